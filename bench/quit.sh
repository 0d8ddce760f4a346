#!/usr/bin/env bash
# The time to quit, under a private Xvfb with openbox: the program started with --tray over the
# benchmarks' data at rest (image wallpaper, Island, Dock, Control Center, menu bar), left a few
# seconds after its Island page loaded, then sent SIGTERM. Over BENCH_QUIT_RUNS starts (default
# 5), the milliseconds from the signal to the program's end, and to the end of every process it
# started (its web processes). A process counts as ended once it is a zombie: it has run its
# last, and only its reaping is left, which is its new parent's (init's) business once the
# program is gone.
# Usage: bench/quit.sh [build folder]. Prints the figures; fails only when something cannot be
# measured.
set -uo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
tidemark="${TIDEMARK_BIN:-$PWD/$build/tidemark}"
runs="${BENCH_QUIT_RUNS:-5}"
rest="${BENCH_QUIT_REST_SECONDS:-3}"
for tool in Xvfb openbox convert; do
  command -v "$tool" >/dev/null || { echo "quit: missing $tool"; exit 1; }
done
[ -x "$tidemark" ] || { echo "quit: no program at $tidemark"; exit 1; }
source tests/smoke/lib/proc.bash
source bench/lib/processes.bash tm-quit-bench
source bench/lib/at_rest.bash

openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
home="$tmp/home"
at_rest_home "$home"

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
# Whether process $1 has ended (gone, or a zombie); read without starting a program, so that the
# checks keep up on a busy machine.
ended() {
  local line state
  read -r line 2>/dev/null <"/proc/$1/stat" || return 0
  state=${line##*) }
  state=${state%% *}
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

program=() tree=()
for run in $(seq 1 "$runs"); do
  log="$tmp/tidemark-$run.log"
  start_at_rest "$home" "$log" quit || exit 1
  sleep "$rest"
  children=$(own_tree "$tm" | tail -n +2)
  start=$(date +%s%N)
  kill -TERM "$tm"
  wait "$tm" 2>/dev/null
  status=$?
  program+=("$(ms_since "$start")")
  for _ in $(seq 1 2000); do
    left=0
    for c in $children; do ended "$c" || left=1; done
    [ "$left" = 0 ] && break
    read -rt 0.005 <> <(:) || true
  done
  tree+=("$(ms_since "$start")")
  [ "$left" = 0 ] || echo "  run $run: a web process was still running 10 s after the signal"
  echo "  run $run: program ended in ${program[-1]} ms (status $status), its processes in ${tree[-1]} ms"
done
summary() {  # title, then the figures: median and largest
  local title=$1
  shift
  printf '%s\n' "$@" | sort -n | awk -v t="$title" '{ v[NR] = $1 }
    END { printf "-- %s: median %d ms, largest %d ms over %d runs\n", t, v[int((NR + 1) / 2)], v[NR], NR }'
}
summary "SIGTERM to the program's end" "${program[@]}"
summary "SIGTERM to the end of its web processes" "${tree[@]}"
