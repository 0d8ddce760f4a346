# Helpers for the smoke tests: a private X server, a temporary HOME, process clean-up.
# Source it; it sets TMP (removed at exit) and kills every process it started.
set -uo pipefail

: "${TIDEMARK_BIN:?TIDEMARK_BIN must point at the tidemark binary}"
TMP="$(mktemp -d /tmp/tm-smoke.XXXXXX)"
STARTED_PIDS=()
FAILURES=0

cleanup() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  sleep 0.3
  for pid in "${STARTED_PIDS[@]}"; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$TMP"
}
trap cleanup EXIT

fail() { echo "  FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }
pass() { echo "  ok: $*"; }
check() {  # check "what" command...
  local what="$1"; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Starts Xvfb on a free display and exports DISPLAY.
start_xvfb() {
  local fifo="$TMP/displayfd"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  STARTED_PIDS+=($!)
  local i
  for i in $(seq 1 100); do
    if [ -s "$fifo" ]; then break; fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$fifo")"
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }
}

# A fresh home for the program: HOME set, XDG_DATA_HOME and APPDATA unset.
fresh_home() {
  local home="$TMP/home-$1"
  mkdir -p "$home"
  echo "$home"
}

# wait_for SECONDS command...: polls until the command succeeds.
wait_for() {
  local secs="$1"; shift
  local end=$((SECONDS + secs))
  while [ $SECONDS -lt $end ]; do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# own_tree, ticks_of, tree_ticks, cpu_over, busiest_over.
source "$(dirname "${BASH_SOURCE[0]}")/proc.bash"
# Waits for windows, points and pictures: until_true, window_at, clear_windows, settled,
# click_until, ... The scripts that run inside their own X server's script source it through
# $TM_X11_LIB.
export TM_X11_LIB="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/x11.bash"
source "$TM_X11_LIB"

finish() {
  if [ "$FAILURES" -gt 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
  fi
  exit 0
}
