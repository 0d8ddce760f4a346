#!/usr/bin/env bash
# The program idle with the Dock, the Control Center and the menu bar switched on one after
# another: CPU of the program's own process (its watchers) over PANELS_SECONDS (60), and PSS of
# the whole process tree, beside the same program with the panels off, in the same run.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
secs="${PANELS_SECONDS:-60}"
source "$here/../tests/smoke/lib/common.bash"

own_ticks() { local f; f=$(cut -d' ' -f14,15 "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }; echo $(( ${f% *} + ${f#* } )); }
tree_pss_mb() {
  local total=0 p kb
  for p in $(own_tree "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null)
    total=$((total + ${kb:-0}))
  done
  echo $((total / 1024))
}

run_one() {  # run_one NAME CONFIG-JSON → "cpu% pssMB"
  local name="$1" cfg="$2" home data log tm a b
  home="$(fresh_home "$name")"
  data="$home/.local/share/com.brackwell.farrow"
  mkdir -p "$data"
  echo "$cfg" >"$data/config.json"
  # The scenes' pictures are stored, as after a first start: figures of the program at rest.
  scenes_pictured "$home/.local/share"
  log="$TMP/$name.log"
  env HOME="$home" XDG_DATA_HOME="$home/.local/share" TIDEMARK_LOG=debug "$TIDEMARK_BIN" --tray >"$log" 2>&1 &
  tm=$!
  STARTED_PIDS+=($tm)
  wait_for 30 grep -q "page loaded main" "$log" || { echo "panels_cpu: $name did not start"; return 1; }
  sleep 8
  a=$(own_ticks "$tm"); sleep "$secs"; b=$(own_ticks "$tm")
  local pss; pss=$(tree_pss_mb "$tm")
  kill -TERM "$tm" 2>/dev/null; wait "$tm" 2>/dev/null
  awk -v d=$((b - a)) -v hz="$(getconf CLK_TCK)" -v s="$secs" -v m="$pss" 'BEGIN { printf "%.2f %d", 100 * d / hz / s, m }'
}

start_xvfb
xdotool mousemove 960 600 2>/dev/null
echo "panels_cpu: program idle for ${secs} s (own process CPU, % of a core; PSS of all its processes)"
base=""
for set in "off|{\"isla\":false}" \
           "dock|{\"isla\":false,\"dock\":true}" \
           "dock+control|{\"isla\":false,\"dock\":true,\"controlCenter\":true}" \
           "dock+control+menubar|{\"isla\":false,\"dock\":true,\"controlCenter\":true,\"menuBar\":true}"; do
  name="${set%%|*}"; cfg="${set#*|}"
  out=$(run_one "${name//+/-}" "$cfg") || exit 1
  cpu=${out% *}; pss=${out#* }
  [ -z "$base" ] && base=$pss
  printf '  %-22s CPU %5s %%   PSS %5d MB (+%d MB over panels off)\n' "$name" "$cpu" "$pss" $((pss - base))
done
