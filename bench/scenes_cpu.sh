#!/usr/bin/env bash
# Whole-program CPU of each built-in scene as display 0's wallpaper under Xvfb with openbox
# (1920x1080, Mesa's software GL): the program and its own WebKit processes over
# BENCH_SCENE_SECONDS (default 20), at the default frame cap (sceneFps 30) and at 60, one after the
# other in the same run. Prints percent of one core; fails only when something cannot be measured.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/tidemark}"
secs="${BENCH_SCENE_SECONDS:-20}"
for tool in xvfb-run openbox xdotool convert python3; do
  command -v "$tool" >/dev/null || { echo "scenes_cpu: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "scenes_cpu: no program at $bin"; exit 1; }
work="$(mktemp -d /tmp/tidemark-bench-scenes-XXXXXX)"
trap 'rm -rf "$work"' EXIT

export TM_PROC_LIB="$(cd "$(dirname "$0")/.." && pwd)/tests/smoke/lib/proc.bash"
export TM_PAGE_STORE_LIB="$(cd "$(dirname "$0")/.." && pwd)/tests/smoke/lib/page_store.bash"
cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; secs="$3"; shift 3
hz=$(getconf CLK_TCK)
source "$TM_PROC_LIB"
openbox >/dev/null 2>&1 &
sleep 1
source "$TM_PAGE_STORE_LIB"
printf '%-10s %12s %12s\n' scene "fps 30 (%)" "fps 60 (%)"
for scene in "$@"; do
  row="$scene"
  for fps in 30 60; do
    home="$work/$scene-$fps"
    data="$home/.local/share/com.brackwell.farrow"
    mkdir -p "$data"
    echo "{\"assignments\":{\"0\":\"builtin-$scene\"},\"sceneFps\":$fps,\"isla\":false}" >"$data/config.json"
    # The settings page's pictures of the built-in scenes are stored already, as after a first
    # start: the figures are the scene's alone, not those of drawing the six pictures.
    scenes_pictured "$home/.local/share"
    # Started with --tray: the settings window stays hidden and costs nothing meanwhile.
    HOME="$home" XDG_DATA_HOME="$home/.local/share" "$bin" --tray >"$home/log" 2>&1 &
    tm=$!
    sleep 10
    a=$(tree_ticks "$tm"); sleep "$secs"; b=$(tree_ticks "$tm")
    kill "$tm" 2>/dev/null; wait "$tm" 2>/dev/null
    row="$row $(awk -v d=$(( b - a )) -v hz="$hz" -v s="$secs" 'BEGIN { printf "%.1f", 100 * d / hz / s }')"
  done
  printf '%-10s %12s %12s\n' $row
done
INNER

scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(sakura ciudad espada aurora seda estrellas)
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inner.sh" "$work" "$bin" "$secs" "${scenes[@]}"
