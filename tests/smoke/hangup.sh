#!/usr/bin/env bash
# SIGHUP: started under nohup the program outlives its terminal (the ignored signal stays
# ignored, also once its main loop runs); started plainly, a hang-up ends it cleanly.
source "$(dirname "$0")/lib/common.bash"
start_xvfb

home="$(fresh_home nohup)"
log="$TMP/nohup.log"
env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug nohup "$TIDEMARK_BIN" >"$log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)
check "the program under nohup loads its page" wait_for 60 grep -q "page loaded main" "$log"
kill -HUP "$pid"
# Nothing to wait for but the absence of an exit: a generous while.
sleep 3
check "under nohup, SIGHUP leaves it running" kill -0 "$pid"
kill -TERM "$pid"
wait_for 10 bash -c "! kill -0 $pid"
wait "$pid" 2>/dev/null
status=$?
check "SIGTERM still ends it with status 0 (got $status)" test "$status" -eq 0

home="$(fresh_home plain)"
log="$TMP/plain.log"
# A plain start, even when this script itself runs with SIGHUP ignored (under nohup, say).
env --default-signal=HUP -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)
check "the program started plainly loads its page" wait_for 60 grep -q "page loaded main" "$log"
kill -HUP "$pid"
check "SIGHUP ends it" wait_for 10 bash -c "! kill -0 $pid"
wait "$pid" 2>/dev/null
status=$?
check "with status 0 (got $status)" test "$status" -eq 0

finish
