#!/usr/bin/env bash
# Start-up and memory of the real program against a bare GTK + WebKitGTK window, measured in
# the same run under one Xvfb: time from exec to the page's load event, and the proportional
# memory (PSS, /proc/PID/smaps_rollup) of the process and of its WebKit child processes.
# Usage: bench/startup.sh [build folder] [runs]
set -uo pipefail
build="${1:-build}"
runs="${2:-5}"
cd "$(dirname "$0")/.."
tidemark="$PWD/$build/tidemark"
bare="$PWD/$build/bench/bare_webview"
for b in "$tidemark" "$bare"; do
  [ -x "$b" ] || { echo "startup: $b is not built" >&2; exit 1; }
done

source bench/lib/processes.bash tm-startup-bench

# measure WINDOW-MARKER LOAD-MARKER COMMAND...: one run; prints
# "<exec to load ms> <own PSS kB> <children PSS kB> <exec to window ms>".
measure() {
  local wmarker="$1" marker="$2"; shift 2
  local home="$tmp/home-$RANDOM$RANDOM"
  mkdir -p "$home"
  local stamp="$tmp/stamp" wstamp="$tmp/wstamp"
  rm -f "$stamp" "$wstamp"
  local start=$EPOCHREALTIME
  env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$@" \
    2> >(while IFS= read -r line; do
           [[ "$line" == *"$wmarker"* && ! -e "$wstamp" ]] && echo "$EPOCHREALTIME" >"$wstamp"
           [[ "$line" == *"$marker"* && ! -e "$stamp" ]] && echo "$EPOCHREALTIME" >"$stamp"
         done) >/dev/null &
  local pid=$!
  pids+=($pid)
  for _ in $(seq 1 600); do [ -s "$stamp" ] && break; sleep 0.05; done
  if [ ! -s "$stamp" ]; then
    echo "startup: no load event from $1" >&2
    kill -KILL "$pid" 2>/dev/null
    echo "nan 0 0 nan"
    return
  fi
  local ms wms
  ms=$(awk -v a="$start" -v b="$(cat "$stamp")" 'BEGIN{printf "%.0f", (b - a) * 1000}')
  wms=$(awk -v a="$start" -v b="$(cat "$wstamp" 2>/dev/null || echo "$start")" \
    'BEGIN{printf "%.0f", (b - a) * 1000}')
  sleep 3  # let the page and the web processes settle before reading memory
  local own children=0 c
  own=$(pss_kb "$pid")
  for c in $(descendants "$pid"); do children=$((children + $(pss_kb "$c"))); done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  sleep 0.5
  echo "$ms $own $children $wms"
}

median() { sort -n | awk '{v[NR]=$1} END{ if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else printf "%.0f\n", (v[NR/2]+v[NR/2+1])/2 }'; }

: >"$tmp/tidemark.txt"
: >"$tmp/bare.txt"
: >"$tmp/same.txt"
# Interleave the runs so that all see the same machine state.
for i in $(seq 1 "$runs"); do
  measure "bare: window created" "bare: page loaded" "$bare" >>"$tmp/bare.txt"
  measure "window created main" "page loaded main" "$tidemark" >>"$tmp/tidemark.txt"
  measure "bare: window created" "bare: page loaded" "$bare" "$PWD/ui" >>"$tmp/same.txt"
done

report() {
  local file="$1"
  local t own kids
  t=$(cut -d' ' -f1 "$file" | median)
  own=$(cut -d' ' -f2 "$file" | median)
  kids=$(cut -d' ' -f3 "$file" | median)
  win=$(cut -d' ' -f4 "$file" | median)
  echo "$t $own $kids $win"
}
read -r tt to tk tw <<<"$(report "$tmp/tidemark.txt")"
read -r bt bo bk bw <<<"$(report "$tmp/bare.txt")"
read -r st so sk sw <<<"$(report "$tmp/same.txt")"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "nan" }'; }

echo "start-up and memory, median of $runs runs each (Xvfb $DISPLAY)"
row() { printf "  %-34s %11s %10s %14s %16s %14s\n" "$@"; }
mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }
row "" "window (ms)" "load (ms)" "PSS own (MiB)" "PSS WebKit (MiB)" "PSS all (MiB)"
row "tidemark (settings page)" "$tw" "$tt" "$(mib "$to")" "$(mib "$tk")" "$(mib $((to + tk)))"
row "bare window, one small page" "$bw" "$bt" "$(mib "$bo")" "$(mib "$bk")" "$(mib $((bo + bk)))"
row "ratio tidemark / bare" "$(ratio "$tw" "$bw")" "$(ratio "$tt" "$bt")" "$(ratio "$to" "$bo")" "$(ratio "$tk" "$bk")" "$(ratio $((to + tk)) $((bo + bk)))"
row "bare window, the settings page" "$sw" "$st" "$(mib "$so")" "$(mib "$sk")" "$(mib $((so + sk)))"
row "ratio tidemark / same page bare" "$(ratio "$tw" "$sw")" "$(ratio "$tt" "$st")" "$(ratio "$to" "$so")" "$(ratio "$tk" "$sk")" "$(ratio $((to + tk)) $((so + sk)))"
echo "  window: exec to the window's creation; load: exec to the page's load event"
echo "  goals: start-up <= 1.20x, memory <= 1.10x of the bare window"
