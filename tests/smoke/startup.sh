#!/usr/bin/env bash
# The real program under Xvfb: it starts, shows the settings window with its page, keeps its
# data folder, hands over to a running instance, and ends cleanly on SIGTERM.
source "$(dirname "$0")/lib/common.bash"
start_xvfb

home="$(fresh_home main)"
data="$home/.local/share/com.brackwell.farrow"
log="$TMP/first.log"
env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)

check "the settings page loads" wait_for 60 grep -q "page loaded main" "$log"
check "a visible window titled 'Quenby OS Tidemark'" wait_for 30 visible_window '^Quenby OS Tidemark$'
win="$(visible_window '^Quenby OS Tidemark$')"
if [ -n "$win" ]; then
  geometry="$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')"
  check "the window is 1200x780 (got $geometry)" test "$geometry" = "1200x780"
  corner="$(xwininfo -id "$win" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x "," y}')"
  check "the window is centred on the 1920x1080 screen (got $corner)" test "$corner" = "360,150"
fi

colours=0
painted() {
  import -window root "$TMP/screen.png" 2>/dev/null
  colours="$(identify -format '%k' "$TMP/screen.png" 2>/dev/null || echo 0)"
  [ "${colours:-0}" -gt 8 ]
}
until_true 30 painted  # the page paints in its own time
check "the screen shows the page (colours: $colours)" test "${colours:-0}" -gt 8

check "the data folder exists" test -d "$data"
check "instance.lock holds the pid and the program path" \
  test "$(cat "$data/instance.lock" 2>/dev/null)" = "$(printf '%s\n%s' "$pid" "$(readlink -f "$TIDEMARK_BIN")")"
check "no 404 or 500 for the settings page itself" bash -c "! grep -q '\\[page\\] [45]0[0-9] /index.html' '$log'"

# A second start while the first runs: it tries for about 6 s and exits 0.
start=$SECONDS
env -u XDG_DATA_HOME -u APPDATA HOME="$home" timeout 30 "$TIDEMARK_BIN" >"$TMP/second.log" 2>&1
second=$?
check "a second instance exits 0 (got $second)" test "$second" -eq 0
check "the second instance tried for several seconds ($((SECONDS - start)) s)" test $((SECONDS - start)) -ge 4
check "the second instance opened no window" \
  test "$(xdotool search --all --onlyvisible --name '^Quenby OS Tidemark$' 2>/dev/null | wc -l)" -eq 1
check "the first instance still runs" kill -0 "$pid"
check "the lock still names the first instance" test "$(head -n1 "$data/instance.lock")" = "$pid"

# SIGTERM: a clean exit with status 0, WebKit's processes gone with it.
tree="$(own_tree "$pid")"
kill -TERM "$pid"
wait_for 10 bash -c "! kill -0 $pid"
wait "$pid" 2>/dev/null
status=$?
check "SIGTERM ends the program with status 0 (got $status)" test "$status" -eq 0
tree_gone() { local p; for p in $tree; do kill -0 "$p" 2>/dev/null && return 1; done; return 0; }
check "no process of the program is left within 5 s" wait_for 5 tree_gone
check "no crash was logged" test ! -e "$data/errores.log"

# After the first has ended, a new start takes the lock at once.
env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$TMP/third.log" 2>&1 &
third=$!
STARTED_PIDS+=($third)
check "a later start runs and loads its page" wait_for 60 grep -q "page loaded main" "$TMP/third.log"
check "the lock now names the new instance" test "$(head -n1 "$data/instance.lock")" = "$third"
kill -TERM "$third"; wait "$third" 2>/dev/null

finish
