#!/usr/bin/env bash
# The real program under Xvfb with openbox and the Dock on: the Dock's search item opens the search
# window on the display, typing a file's name lists it (the list grows past the web row), Escape
# hides the window. Leaves screenshots in tests/smoke/artifacts/spot-*.png.
source "$(dirname "$0")/lib/common.bash"
for tool in openbox xcompmgr xdotool xwininfo import compare convert; do
  command -v "$tool" >/dev/null || { echo "spot_search: missing $tool"; exit 1; }
done
art="$(cd "$(dirname "$0")" && pwd)/artifacts"
mkdir -p "$art"

start_xvfb
home="$(fresh_home spot)"
data="$home/.local/share/com.brackwell.farrow"
mkdir -p "$data" "$home/Documents/Projects" "$home/Desktop"
echo hi >"$home/Documents/Projects/smokefile-report.txt"
echo hi >"$home/Desktop/notes.txt"
cat >"$data/config.json" <<'JSON'
{ "dock": true, "dockAutohide": "never", "dockMagnify": false, "isla": false, "lang": "en" }
JSON
openbox >"$TMP/openbox.log" 2>&1 &
STARTED_PIDS+=($!)
xcompmgr >"$TMP/xcompmgr.log" 2>&1 &
STARTED_PIDS+=($!)
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }
log="$TMP/tidemark.log"
xdotool mousemove 960 300
# Started as at login: the settings window stays hidden and covers nothing.
env HOME="$home" XDG_DATA_HOME="$home/.local/share" TIDEMARK_LOG=debug "$TIDEMARK_BIN" --tray >"$log" 2>&1 &
tm=$!
STARTED_PIDS+=($tm)

check "the Dock reports its shelf" wait_for 40 grep -q "\[cmd\] dock_hit" "$log"
check "no settings window is in view" clear_windows "Quenby OS Tidemark" 1
# The Dock's second item is the search launcher: find it on the shelf, left of the centre. Each
# point is clicked once the Dock is the window there; the next is tried if nothing opens.
dock=$(xdotool search --name "^Tidemark Dock$" | head -1)
eval "$(xwininfo -id "$dock" | awk '/Absolute upper-left X/ {print "dx=" $4} /Absolute upper-left Y/ {print "dy=" $4} /Width/ {print "dw=" $2} /Height/ {print "dh=" $2}')"
clicked=0
for off in 60 55 65 50 70 45 75 60 55 65; do
  if click_until 1 $((dx + dw / 2 - off)) $((dy + dh - 40)) "$dock" 5 grep -q "\[event\] spot spot:open" "$log"; then
    clicked=1; break
  fi
done
check "the Dock's search item opens the search window" test "$clicked" = 1
spot=$(xdotool search --name "^Tidemark Buscar$" | head -1)
check "the search window exists" test -n "$spot"
if [ -n "$spot" ]; then
  geo=$(xwininfo -id "$spot")
  x=$(echo "$geo" | awk '/Absolute upper-left X/ {print $4}')
  y=$(echo "$geo" | awk '/Absolute upper-left Y/ {print $4}')
  # Centred, 22 % down the display less 26 px.
  check "placed at the top centre of the display (x $x, y $y)" test "$x" -eq 570 -a "$y" -eq 211
  focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$spot" ]; }
  until_true 10 viewable "$spot"
  until_true 10 eval 'xdotool windowactivate "$spot"; focused'
  check "the search window has the keyboard" focused
  # Typed keys can be lost while the page settles: typed again until the page asks for files.
  files=0
  for _ in 1 2 3; do
    xdotool key ctrl+a BackSpace
    xdotool type --delay 40 "zzqq"
    if until_true 10 grep -q "\[cmd\] spot_files" "$log"; then files=1; break; fi
  done
  check "typing asks for matching files" test "$files" = 1
  settled 10 780x540+570+211 "$TMP/none.png"
  asked=$(grep -c "\[cmd\] spot_files" "$log")
  xdotool key ctrl+a BackSpace
  xdotool type --delay 40 "smokefile"
  until_true 10 test "$(grep -c "\[cmd\] spot_files" "$log")" -gt "$asked"
  diff=0
  row_shown() {
    shot_of 780x540+570+211 "$art/spot-found.png"
    diff=$(pixels_differ "$TMP/none.png" "$art/spot-found.png")
    [ "$diff" -gt 2000 ]
  }
  until_true 20 row_shown
  import -window root "$art/spot-screen.png"
  check "a file row joins the list (changed pixels: $diff)" test "$diff" -gt 2000
  xdotool key Escape
  check "Escape hides the search window" wait_for 5 grep -q "\[cmd\] spot_hide" "$log"
fi
check "the program still runs" kill -0 "$tm"
[ "$FAILURES" -gt 0 ] && { program_log spot_search "$log"; }
finish
