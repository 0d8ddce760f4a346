#!/usr/bin/env bash
# The idle Island (pill, nothing playing, pointer elsewhere, settings window hidden) under Xvfb
# with openbox: CPU of the program's own process and of its WebKit processes over
# BENCH_IDLE_SECONDS (default 60); the same program with "isla" off (what the other watchers of
# the program cost); and a bare GTK + WebKitGTK window with one small page, all in the same run. Then the Island page in headless Chromium: animation
# frames requested while idle. Prints the figures; fails only when something cannot be measured.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${TIDEMARK_BIN:-$here/../build/tidemark}"
bare="$(dirname "$bin")/bench/bare_webview"
idle_s="${BENCH_IDLE_SECONDS:-60}"
for tool in xvfb-run openbox xdotool node; do
  command -v "$tool" >/dev/null || { echo "isla_cpu: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "isla_cpu: no program at $bin"; exit 1; }

work="$(mktemp -d /tmp/tidemark-bench-isla-XXXXXX)"
trap 'rm -rf "$work"' EXIT

export TM_PROC_LIB="$(cd "$(dirname "$0")/.." && pwd)/tests/smoke/lib/proc.bash"
export TM_PAGE_STORE_LIB="$(cd "$(dirname "$0")/.." && pwd)/tests/smoke/lib/page_store.bash"
cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; bare="$3"; idle_s="$4"
hz=$(getconf CLK_TCK)
source "$TM_PROC_LIB"
source "$TM_PAGE_STORE_LIB"
# Percent of one core used over the interval by pid $1 and, apart, by its descendants (the web
# processes it started).
measure() {
  local pid=$1 secs=$2 a b
  snap() { for p in $(own_tree "$pid"); do echo "$p $(ticks_of "$p")"; done | sort -u; }
  a=$(snap); sleep "$secs"; b=$(snap)
  join <(echo "$a") <(echo "$b") | awk -v pid="$pid" -v hz="$hz" -v s="$secs" '
    { d = $3 - $2; if ($1 == pid) own += d; else web += d }
    END { printf "%.2f %.2f\n", 100 * own / hz / s, 100 * web / hz / s }'
}

openbox >/dev/null 2>&1 &
sleep 1
xdotool mousemove 960 900
for isla in true false; do
  export HOME="$work/home-$isla" XDG_DATA_HOME="$work/home-$isla/.local/share"
  mkdir -p "$XDG_DATA_HOME/com.brackwell.farrow"
  echo "{\"isla\": $isla}" >"$XDG_DATA_HOME/com.brackwell.farrow/config.json"
  # The scenes' pictures are stored, as after a first start: figures of the program at rest.
  scenes_pictured "$XDG_DATA_HOME"
  "$bin" --tray >"$work/tidemark-$isla.log" 2>&1 &
  tm=$!
  sleep 10
  if [ "$isla" = true ]; then
    xdotool search --name '^Tidemark Isla$' >/dev/null || { echo "isla_cpu: no Island window"; exit 1; }
  fi
  read -r own web < <(measure "$tm" "$idle_s")
  kill "$tm"; wait "$tm" 2>/dev/null
  if [ "$isla" = true ]; then
    on_own=$own
    echo "idle Island: program ${own}%, its web processes ${web}% of one core over ${idle_s} s"
  else
    echo "same program with the Island off: program ${own}%, its web processes ${web}% of one core"
    awk -v a="$on_own" -v b="$own" 'BEGIN { printf "the Island'"'"'s own share of the program: %.2f%% of one core (goal < 0.5%%)\n", a - b }'
  fi
done
if [ -x "$bare" ]; then
  "$bare" >/dev/null 2>&1 &
  b=$!
  sleep 5
  read -r bown bweb < <(measure "$b" "$idle_s")
  kill "$b"; wait "$b" 2>/dev/null
  echo "bare web view, one small page: program ${bown}%, its web processes ${bweb}% of one core over ${idle_s} s"
fi
INNER

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inner.sh" "$work" "$bin" "$bare" "$idle_s"
(cd "$here/../tests/pages" && node ../../bench/isla_frames.mjs)
