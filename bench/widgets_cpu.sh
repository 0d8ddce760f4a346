#!/usr/bin/env bash
# CPU of the program's whole process tree over 60 s (WIDGETS_SECONDS) with a still image as the
# wallpaper, with the clock, calendar and world-clock widgets on it and, in the same run, without
# widgets. Between their 20 s redraws the widgets should cost next to nothing.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${TIDEMARK_BIN:-$here/../build/tidemark}"
secs="${WIDGETS_SECONDS:-60}"
source "$here/../tests/smoke/lib/common.bash"
command -v convert >/dev/null || { echo "widgets_cpu: missing convert"; exit 1; }

run_one() {  # run_one NAME LAYOUT → percent of one core
  local name="$1" layout="$2" home data log tm a b hz
  home="$(fresh_home "$name")"
  data="$home/.local/share/com.brackwell.farrow"
  mkdir -p "$data/library/thumbs"
  convert -size 1920x1080 gradient:'#102030-#305070' "$data/library/still.png"
  cat >"$data/library.json" <<JSON
[{"id":"still00000000000","name":"Still","kind":"image","src":"$data/library/still.png","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":1}]
JSON
  echo "{\"assignments\":{\"0\":\"still00000000000\"},\"isla\":false,\"widgetsGrid\":true,\"widgetLayout\":$layout}" >"$data/config.json"
  # The scenes' pictures are stored, as after a first start: figures of the program at rest.
  scenes_pictured "$home/.local/share"
  log="$TMP/$name.log"
  env HOME="$home" XDG_DATA_HOME="$home/.local/share" TIDEMARK_LOG=debug "$bin" --tray >"$log" 2>&1 &
  tm=$!
  STARTED_PIDS+=($tm)
  wait_for 30 grep -q "\[cmd\] wall_ready" "$log" || { echo "widgets_cpu: $name never loaded"; return 1; }
  sleep 5
  hz=$(getconf CLK_TCK)
  a=$(tree_ticks "$tm"); sleep "$secs"; b=$(tree_ticks "$tm")
  kill -TERM "$tm" 2>/dev/null; wait "$tm" 2>/dev/null
  awk -v d=$((b - a)) -v hz="$hz" -v s="$secs" 'BEGIN { printf "%.2f", 100 * d / hz / s }'
}

start_xvfb
widgets='[{"id":"a","kind":"clock","x":0.6,"y":0.1,"size":"s","text":null,"tz":null},{"id":"b","kind":"calendar","x":0.7,"y":0.1,"size":"s","text":null,"tz":null},{"id":"c","kind":"world","x":0.8,"y":0.1,"size":"s","text":null,"tz":"Asia/Tokyo"}]'
with=$(run_one with "$widgets") || exit 1
without=$(run_one without '[]') || exit 1
echo "widgets_cpu: program tree over ${secs} s, still wallpaper: with clock+calendar+world ${with} % of a core, without widgets ${without} %"
