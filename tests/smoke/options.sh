#!/usr/bin/env bash
# Start-up paths that end at once: the option that exists only elsewhere, and no display.
source "$(dirname "$0")/lib/common.bash"

home="$(fresh_home icons)"
out="$(env -u DISPLAY HOME="$home" timeout 20 "$TIDEMARK_BIN" --tray --mac-icons-public 2>&1)"
status=$?
check "--mac-icons-public exits with status -1 (255; got $status)" test "$status" -eq 255
check "--mac-icons-public prints nothing" test -z "$out"
check "--mac-icons-public touches no file" test -z "$(ls -A "$home")"

home="$(fresh_home nodisplay)"
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u APPDATA HOME="$home" timeout 30 \
  "$TIDEMARK_BIN" >"$TMP/nodisplay.log" 2>&1
status=$?
check "without a display the program ends with status 101 (got $status)" test "$status" -eq 101
check "the reason is on standard error" grep -q "error al iniciar Tidemark: cannot open the display" "$TMP/nodisplay.log"
logfile="$home/.local/share/com.brackwell.farrow/errores.log"
check "the failure is one block in errores.log" \
  test "$(grep -c '^\[[0-9]*\] v0.9.0 panicked at ' "$logfile" 2>/dev/null)" = 1

appdata="$TMP/appdata"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" APPDATA="$appdata" timeout 30 "$TIDEMARK_BIN" >/dev/null 2>&1
check "with APPDATA set the block goes to APPDATA/com.brackwell.farrow/errores.log" \
  grep -q "error al iniciar Tidemark" "$appdata/com.brackwell.farrow/errores.log"

# A home whose data folder cannot be made: a clear message, no lock, no hang.
start_xvfb
blocked="$TMP/blocked-home"
mkdir -p "$blocked/.local"
echo "not a folder" >"$blocked/.local/share"
env -u XDG_DATA_HOME -u APPDATA HOME="$blocked" "$TIDEMARK_BIN" >"$TMP/blocked.log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)
check "an unusable data folder is reported on standard error" \
  wait_for 30 grep -q "going on without the single-instance lock" "$TMP/blocked.log"
kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null

finish
