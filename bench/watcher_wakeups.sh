#!/usr/bin/env bash
# The program at rest under a private Xvfb with openbox: started with --tray, an image wallpaper
# on the display, the Island, the Dock, the Control Center and the menu bar on, the pointer in the
# middle of the screen and nothing happening. After BENCH_WARMUP_SECONDS (default 12) it counts,
# over BENCH_WAKE_SECONDS (default 30):
#  - each thread's wake-ups per second (context switches in /proc/PID/task/*/status), by thread
#    name, the program's process only (its web processes are one figure each);
#  - the CPU of the whole tree (the program and the web processes it started), in % of one core,
#    and apart from it the CPU of the short-lived programs it ran and reaped meanwhile (pgrep, …),
#    which no snapshot of the tree catches;
#  - the same figures for bench/bare_webview (one small page) in the same run.
# Then the pointer moves along the screen's top edge for a few seconds (the watchers' active
# cadence), and the time from SIGTERM to the program's end.
# Usage: bench/watcher_wakeups.sh [build folder]. Prints the figures; fails only when something
# cannot be measured.
set -uo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
tidemark="${TIDEMARK_BIN:-$PWD/$build/tidemark}"
bare="$(dirname "$tidemark")/bench/bare_webview"
warm="${BENCH_WARMUP_SECONDS:-12}"
secs="${BENCH_WAKE_SECONDS:-30}"
for tool in Xvfb openbox xdotool convert; do
  command -v "$tool" >/dev/null || { echo "watcher_wakeups: missing $tool"; exit 1; }
done
[ -x "$tidemark" ] || { echo "watcher_wakeups: no program at $tidemark"; exit 1; }
source tests/smoke/lib/proc.bash
source bench/lib/processes.bash tm-wakeups-bench
source bench/lib/at_rest.bash
hz=$(getconf CLK_TCK)

# "tid name switches ticks" of every thread of process $1 (spaces in names become _): context
# switches (each time the thread blocked or was put aside: its wake-ups) and CPU ticks so far.
threads_of() {
  local t name n k
  for t in /proc/"$1"/task/*; do
    name=$(tr ' ' '_' <"$t/comm" 2>/dev/null) || continue
    n=$(awk '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 }
             END { print v + n }' "$t/status" 2>/dev/null) || continue
    k=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "$t/stat" 2>/dev/null) || continue
    echo "${t##*/} $name $n $k"
  done 2>/dev/null | sort
}
# The same for every thread of every process below $1, named after its process.
children_of() {
  local c
  for c in $(own_tree "$1" | tail -n +2); do
    threads_of "$c" | awk -v p="$c" -v n="$(tr ' ' '_' <"/proc/$c/comm" 2>/dev/null)" \
      '{ print p ":" $1, n "(" p ")", $3, $4 }'
  done | sort
}
# Per name: threads, wake-ups per second and % of one core over $1 seconds, from two snapshots.
per_name() {
  join <(echo "$2") <(echo "$3") | awk -v s="$1" -v hz="$hz" '
    { d[$2] += $6 - $3; c[$2] += $7 - $4; n[$2]++ }
    END { for (k in d) printf "  %-22s %3d thread(s) %9.2f wake-ups/s %7.2f%% CPU\n", k, n[k], d[k] / s, 100 * c[k] / hz / s }' |
    sort -k4,4gr
}
# CPU ticks of the children process $1 has waited for (programs it ran to their end).
reaped_ticks() {
  awk '{ sub(/.*\) /, ""); print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
# Measures process $1 over $secs and prints its report under the title $2.
report() {
  local pid=$1 title=$2 t0 t1 c0 c1 k0 k1 r0 r1
  t0=$(threads_of "$pid"); c0=$(children_of "$pid"); k0=$(tree_ticks "$pid"); r0=$(reaped_ticks "$pid")
  sleep "$secs"
  t1=$(threads_of "$pid"); c1=$(children_of "$pid"); k1=$(tree_ticks "$pid"); r1=$(reaped_ticks "$pid")
  echo "-- $title at rest, over $secs s: threads of the program by name"
  per_name "$secs" "$t0" "$t1"
  echo "   its other processes (all threads of each)"
  per_name "$secs" "$c0" "$c1"
  join <(echo "$t0") <(echo "$t1") | awk -v s="$secs" -v who="$title" '
    { d += $6 - $3 } END { printf "  %s process, all threads: %.2f wake-ups/s\n", who, d / s }'
  awk -v d=$((k1 - k0)) -v hz="$hz" -v s="$secs" -v who="$title" \
    'BEGIN { printf "  %s whole tree CPU: %.2f%% of one core\n", who, 100 * d / hz / s }'
  awk -v d=$((r1 - r0)) -v hz="$hz" -v s="$secs" -v who="$title" \
    'BEGIN { printf "  %s programs it ran and reaped: %.2f%% of one core\n", who, 100 * d / hz / s }'
}

openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
xdotool mousemove 960 540

# An image wallpaper on display 0 and every panel on.
home="$tmp/home"
at_rest_home "$home"

log="$tmp/tidemark.log"
start_at_rest "$home" "$log" watcher_wakeups || exit 1
sleep "$warm"
report "$tm" "tidemark --tray"

# The pointer along the top edge and back: the watchers at their cadence while it moves.
moving() {
  local x
  for x in $(seq 200 150 1700) $(seq 1700 -150 200); do xdotool mousemove "$x" 1; sleep 0.1; done
  xdotool mousemove 960 540
}
a=$(threads_of "$tm"); start=$(date +%s.%N)
moving
b=$(threads_of "$tm"); span=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
echo "-- tidemark, pointer moving along the top edge for $span s: the watchers"
per_name "$span" "$a" "$b" | grep -E ' (isla-|watch-|wall-monitor|widget-clicks|x-activity)'

sleep 3
start=$(date +%s%N)
kill -TERM "$tm"
wait "$tm" 2>/dev/null
echo "-- quitting: $(( ($(date +%s%N) - start) / 1000000 )) ms from SIGTERM to the program's end"

if [ -x "$bare" ]; then
  "$bare" >/dev/null 2>&1 &
  b=$!
  pids+=($b)
  sleep "$warm"
  report "$b" "bare_webview"
else
  echo "watcher_wakeups: no $bare (build the bench folder) — no reference"
fi
