#!/usr/bin/env bash
# Memory of the program's processes by the windows it shows, with the windows sharing web
# processes (the program's own pages in one, the wallpapers in another) beside one web process
# per window (TIDEMARK_WEB_PROCESS_PER_WINDOW=1), in the same run under one Xvfb; and a bare
# WebKitGTK window showing the settings page as the reference. PSS of the program and all its
# descendants (/proc/PID/smaps_rollup), after every window's page has loaded; start-up time to
# the settings page's load event.
# Usage: bench/processes.sh [build folder] [runs]
set -uo pipefail
build="${1:-build}"
runs="${2:-3}"
cd "$(dirname "$0")/.."
tidemark="$PWD/$build/tidemark"
bare="$PWD/$build/bench/bare_webview"
for b in "$tidemark" "$bare"; do
  [ -x "$b" ] || { echo "processes: $b is not built" >&2; exit 1; }
done
source tests/smoke/lib/video_wallpaper.bash

source bench/lib/processes.bash tm-processes-bench
now() { date +%s%3N; }
scenes=$(ls ui/scenes/*.html | wc -l)

# One data folder with a video wallpaper, copied for each run.
seed="$tmp/seed/.local/share/com.brackwell.farrow"
seed_video_wallpaper "$seed" bench000000000000 1280x720 10 >/dev/null 2>&1 || {
  echo "processes: could not make the video" >&2
  exit 1
}

# run CONFIG-JSON PER-WINDOW: prints "<windows> <web processes> <PSS all kB> <ms to settings>".
run() {
  local config="$1" per_window="$2"
  local home="$tmp/home-$RANDOM$RANDOM"
  mkdir -p "$home/.local/share"
  cp -r "$tmp/seed/.local/share/com.brackwell.farrow" "$home/.local/share/"
  echo "$config" >"$home/.local/share/com.brackwell.farrow/config.json"
  local log="$home/log" start
  start=$(now)
  env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug \
    TIDEMARK_WEB_PROCESS_PER_WINDOW="$per_window" "$tidemark" >"$log" 2>&1 &
  local pid=$!
  pids+=($pid)
  local ms="nan"
  for _ in $(seq 1 1200); do
    if [ "$ms" = nan ] && grep -q "page loaded main " "$log"; then ms=$(($(now) - start)); fi
    local made loaded
    made=$(grep "^tidemark: window created " "$log" | grep -vc " capture$")
    loaded=$(grep -o "^tidemark: page loaded [^ ]*" "$log" | grep -v " capture$" | sort -u | wc -l)
    [ "$ms" != nan ] && [ "$made" -gt 0 ] && [ "$loaded" -ge "$made" ] && break
    sleep 0.05
  done
  # The settings page has the built-in scenes drawn, each in an off-screen window with a web
  # process of its own; the figures are those of the windows that stay.
  for _ in $(seq 1 1200); do
    [ "$(grep -c '^tidemark: window destroyed capture$' "$log")" -ge "$scenes" ] && break
    sleep 0.1
  done
  sleep 4  # let the pages and the web processes settle before reading memory
  local total c web=0 windows
  total=$(pss_kb "$pid")
  for c in $(descendants "$pid"); do
    total=$((total + $(pss_kb "$c")))
    [ "$(cat "/proc/$c/comm" 2>/dev/null)" = WebKitWebProces ] && web=$((web + 1))
  done
  windows=$(grep "^tidemark: window created " "$log" | grep -vc " capture$")
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  sleep 0.5
  echo "$windows $web $total $ms"
}

bare_run() {
  local start stamp="$tmp/bare-stamp" pid total c
  rm -f "$stamp"
  start=$(now)
  "$bare" "$PWD/ui" 2> >(while IFS= read -r line; do
    [[ "$line" == *"bare: page loaded"* && ! -e "$stamp" ]] && echo "$(now)" >"$stamp"
  done) >/dev/null &
  pid=$!
  pids+=($pid)
  for _ in $(seq 1 600); do [ -s "$stamp" ] && break; sleep 0.05; done
  sleep 4
  total=$(pss_kb "$pid")
  for c in $(descendants "$pid"); do total=$((total + $(pss_kb "$c"))); done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "1 1 $total $(($(cat "$stamp" 2>/dev/null || echo "$start") - start))"
}

declare -A configs=(
  [a]='{"isla":false}'
  [b]='{"assignments":{"0":"bench000000000000"},"isla":false}'
  [c]='{"assignments":{"0":"bench000000000000"},"isla":true,"dock":true,"controlCenter":true,"menuBar":true}'
)
declare -A names=([a]="settings only" [b]="settings + wallpaper" [c]="settings + wallpaper + panels")
for i in $(seq 1 "$runs"); do
  for k in a b c; do
    run "${configs[$k]}" 0 >>"$tmp/$k-shared.txt"
    run "${configs[$k]}" 1 >>"$tmp/$k-own.txt"
  done
  bare_run >>"$tmp/bare.txt"
done

median() { sort -n | awk '{v[NR]=$1} END{ if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else printf "%.0f\n", (v[NR/2]+v[NR/2+1])/2 }'; }
col() { cut -d' ' -f"$2" "$1" | median; }
mib() { awk -v k="$1" 'BEGIN{ if (k == "nan") print "nan"; else printf "%.1f", k / 1024 }'; }

echo "web processes and memory by windows shown, median of $runs runs each (Xvfb $DISPLAY)"
row() { printf "  %-32s %8s %13s %15s %13s %15s\n" "$@"; }
row "" "windows" "shared: web" "shared: PSS MiB" "own: web" "own: PSS MiB"
for k in a b c; do
  row "${names[$k]}" "$(col "$tmp/$k-shared.txt" 1)" "$(col "$tmp/$k-shared.txt" 2)" \
    "$(mib "$(col "$tmp/$k-shared.txt" 3)")" "$(col "$tmp/$k-own.txt" 2)" \
    "$(mib "$(col "$tmp/$k-own.txt" 3)")"
done
bare_pss=$(col "$tmp/bare.txt" 3)
row "bare window, the settings page" 1 1 "$(mib "$bare_pss")" "" ""
a=$(col "$tmp/a-shared.txt" 3)
b=$(col "$tmp/b-shared.txt" 3)
c=$(col "$tmp/c-shared.txt" 3)
nc=$(col "$tmp/c-shared.txt" 1)
nb=$(col "$tmp/b-shared.txt" 1)
awk -v a="$a" -v b="$b" -v c="$c" -v n=$((nc - nb)) -v bare="$bare_pss" 'BEGIN{
  printf "  the wallpaper (first window of its process) adds %.1f MiB\n", (b - a) / 1024
  if (n > 0) printf "  each of the %d panel windows (in the settings page'"'"'s process) adds %.1f MiB\n", n, (c - b) / n / 1024
  printf "  the full set is %.2fx the bare window with the settings page\n", c / bare
}'
echo "  start-up to the settings page loaded (ms): shared $(col "$tmp/a-shared.txt" 4)," \
  "one process per window $(col "$tmp/a-own.txt" 4), bare window $(col "$tmp/bare.txt" 4)"
echo "  goals: each window after the first in its process adds < 30 MiB; the full set <= 1.6x" \
  "the bare window; start-up no worse than one process per window"
