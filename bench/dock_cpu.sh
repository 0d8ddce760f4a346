#!/usr/bin/env bash
# Whole-program CPU with the Dock on and idle, under Xvfb with openbox and a compositing manager
# (1280x720): the program's own process and its WebKit processes over BENCH_DOCK_SECONDS
# (default 60), beside the same program with the Dock off in the same run. Also counts the
# Dock page's animation frames over the idle interval (none expected).
# Prints the figures; fails only when something cannot be measured.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/tidemark}"
secs="${BENCH_DOCK_SECONDS:-60}"
for tool in xvfb-run openbox xcompmgr xdotool; do
  command -v "$tool" >/dev/null || { echo "dock_cpu: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "dock_cpu: no program at $bin"; exit 1; }

work="$(mktemp -d /tmp/tidemark-bench-dock-XXXXXX)"
trap 'rm -rf "$work"' EXIT

export TM_PROC_LIB="$(cd "$(dirname "$0")/.." && pwd)/tests/smoke/lib/proc.bash"
export TM_PAGE_STORE_LIB="$(cd "$(dirname "$0")/.." && pwd)/tests/smoke/lib/page_store.bash"
cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; secs="$3"
hz=$(getconf CLK_TCK)
source "$TM_PROC_LIB"
source "$TM_PAGE_STORE_LIB"
# The program and every process it started (its web processes).
snapshot() { for p in $(own_tree "$1"); do echo "$p $(ticks_of "$p")"; done | sort -u; }
measure() {
  local pid=$1 s=$2 a b
  a=$(snapshot "$pid"); sleep "$s"; b=$(snapshot "$pid")
  join <(echo "$a") <(echo "$b") | awk -v pid="$pid" -v hz="$hz" -v s="$s" '
    { d = $3 - $2; if ($1 == pid) own += d; else web += d }
    END { printf "%.2f %.2f\n", 100 * own / hz / s, 100 * web / hz / s }'
}
run_one() {  # run_one name dock(true|false)
  local home="$work/$1" data
  data="$home/.local/share/com.brackwell.farrow"
  mkdir -p "$data"
  printf '{ "dock": %s, "dockAutohide": "smart", "isla": false, "lang": "es" }\n' "$2" >"$data/config.json"
  # The scenes' pictures are stored, as after a first start: figures of the program at rest.
  scenes_pictured "$home/.local/share"
  HOME="$home" XDG_DATA_HOME="$home/.local/share" TIDEMARK_LOG=debug "$bin" >"$work/$1.log" 2>&1 &
  local tm=$!
  sleep 8
  for w in $(xdotool search --name "Quenby OS Tidemark"); do xdotool windowminimize "$w"; done
  xdotool mousemove 640 200
  sleep 3
  local hits0 hits1
  hits0=$(grep -c "\[cmd\] dock_hit" "$work/$1.log")
  read -r own web < <(measure "$tm" "$secs")
  hits1=$(grep -c "\[cmd\] dock_hit" "$work/$1.log")
  echo "$1: program ${own}% + web processes ${web}% of one core over ${secs} s; dock_hit calls while idle: $((hits1 - hits0))"
  kill "$tm"; wait "$tm" 2>/dev/null
  sleep 1
}

openbox >/dev/null 2>&1 &
xcompmgr >/dev/null 2>&1 &
sleep 1
run_one dock-on true
run_one dock-off false
INNER

timeout $((secs * 2 + 120)) xvfb-run -a -s "-screen 0 1280x720x24" bash "$work/inner.sh" "$work" "$bin" "$secs"
