#!/usr/bin/env bash
# The real program under Xvfb with openbox: a second start brings back the hidden settings window
# of the running instance, and SIGTERM ends a start that is still waiting for the lock, or still
# starting up, with status 0.
source "$(dirname "$0")/lib/common.bash"
for tool in openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/deps.sh)" >&2; exit 1; }
done
start_xvfb
openbox >"$TMP/openbox.log" 2>&1 &
STARTED_PIDS+=($!)
wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }

home="$(fresh_home main)"
data="$home/.local/share/com.brackwell.farrow"
# Started in the background only: the program takes the background job's place.
run() { exec env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" "$@"; }
visible() { xdotool search --all --onlyvisible --name '^Quenby OS Tidemark$' 2>/dev/null | head -n1; }
shown() { test -n "$(visible)"; }
hidden() { test -z "$(visible)"; }

run >"$TMP/first.log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)
check "the settings page loads" wait_for 60 grep -q "page loaded main" "$TMP/first.log"
check "the settings window is visible" wait_for 10 shown

# Closing the window only hides it.
win="$(visible)"
xdotool windowactivate --sync "$win" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
check "closing the settings window hides it" wait_for 10 hidden
check "the program still runs" kill -0 "$pid"
check "the reopen socket is the user's alone (mode $(stat -c %a "$data/instance.sock" 2>/dev/null))" \
  test "$(stat -c %a "$data/instance.sock" 2>/dev/null)" = 600

# A second start waits for the lock, asks the running instance to reopen, and exits 0.
timeout 30 env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" \
  >"$TMP/second.log" 2>&1
second=$?
check "the second start exits 0 (got $second)" test "$second" -eq 0
check "the second start asked the running instance to reopen" \
  grep -q "asked the running instance to reopen" "$TMP/second.log"
check "the hidden settings window is visible again" wait_for 10 shown
check "the first instance took the request" grep -q "a second start asked to reopen" "$TMP/first.log"
check "still one settings window" test "$(xdotool search --all --onlyvisible --name '^Quenby OS Tidemark$' | wc -l)" -eq 1
import -window root "$(dirname "$0")/artifacts/second_start_reopened.png" 2>/dev/null || true

# SIGTERM while a start waits for the lock (about 6 s of tries): status 0, not 143.
run >"$TMP/waiting.log" 2>&1 &
waiting=$!
STARTED_PIDS+=($waiting)
sleep 1.5
check "the waiting start still waits" kill -0 "$waiting"
kill -TERM "$waiting"
wait "$waiting" 2>/dev/null
status=$?
check "SIGTERM while waiting for the lock exits 0 (got $status)" test "$status" -eq 0
check "the first instance still runs" kill -0 "$pid"

kill -TERM "$pid"
wait "$pid" 2>/dev/null
check "SIGTERM ends the first instance with status 0" test $? -eq 0

# SIGTERM early in start-up, as soon as the program's own code runs (before the loop and its
# signal handling exist).
for n in 1 2 3; do
  other="$(fresh_home "early-$n")"
  env -u XDG_DATA_HOME -u APPDATA HOME="$other" TIDEMARK_LOG=debug "$TIDEMARK_BIN" \
    >"$TMP/early-$n.log" 2>&1 &
  early=$!
  STARTED_PIDS+=($early)
  end=$((SECONDS + 30))
  until grep -q "tidemark: start at" "$TMP/early-$n.log" 2>/dev/null || [ $SECONDS -ge $end ]; do :; done
  kill -TERM "$early" 2>/dev/null
  wait "$early" 2>/dev/null
  status=$?
  before="$(grep -c 'setup done' "$TMP/early-$n.log")"
  check "SIGTERM during start-up exits 0 (got $status; setup done before it: $before)" \
    test "$status" -eq 0
done
check "no crash was logged" test ! -e "$data/errores.log"
finish
