#!/usr/bin/env bash
# The real program under Xvfb with openbox and "controlCenter": true, "menuBar": true: the Control
# Center sits at the top right and the menu bar at the top left, above other windows; hovering the
# Control Center's pill opens its panel, and its "Ajustes…" link shows the settings window on the
# desktop view. Screenshots before and after: tests/smoke/artifacts/top-panels-*.png.
source "$(dirname "$0")/lib/common.bash"
for tool in openbox xcompmgr xdotool xwininfo xprop import compare convert; do
  command -v "$tool" >/dev/null || { echo "top_panels: missing $tool"; exit 1; }
done
art="$(cd "$(dirname "$0")" && pwd)/artifacts"
mkdir -p "$art"

start_xvfb
home="$(fresh_home panels)"
data="$home/.local/share/com.brackwell.farrow"
mkdir -p "$data"
echo '{ "controlCenter": true, "menuBar": true, "isla": false, "lang": "es" }' >"$data/config.json"
openbox >"$TMP/openbox.log" 2>&1 &
STARTED_PIDS+=($!)
xcompmgr >"$TMP/xcompmgr.log" 2>&1 &
STARTED_PIDS+=($!)
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }
xdotool mousemove 960 600
log="$TMP/tidemark.log"
env HOME="$home" XDG_DATA_HOME="$home/.local/share" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$log" 2>&1 &
tm=$!
STARTED_PIDS+=($tm)

check "the Control Center reports its pill" wait_for 40 grep -q "\[cmd\] control_hit" "$log"
check "the menu bar reports its bar" wait_for 20 grep -q "\[cmd\] menubar_hit" "$log"
# The settings window (and a tour in it) is minimised, again if it shows late.
check "no settings window is in view" clear_windows '^Quenby OS Tidemark$' 2
geo_of() { xwininfo -id "$(xdotool search --name "$1" | head -1)" 2>/dev/null; }
cc=$(geo_of "^Tidemark Centro de control$")
mb=$(geo_of "^Tidemark Menu$")
check "the Control Center window is at the top right" bash -c "echo '$cc' | grep -q 'Absolute upper-left X:  1540' && echo '$cc' | grep -q 'Absolute upper-left Y:  0'"
check "the menu bar window is at the top left" bash -c "echo '$mb' | grep -q 'Absolute upper-left X:  0' && echo '$mb' | grep -q 'Absolute upper-left Y:  0'"
for label in "^Tidemark Centro de control$" "^Tidemark Menu$"; do
  wid=$(xdotool search --name "$label" | head -1)
  check "$label is kept above" bash -c "xprop -id $wid _NET_WM_STATE | grep -q ABOVE"
done
settled 10 360x500+1550+40 "$TMP/panel-before.png"
import -window root "$art/top-panels-before.png"
# Hover the pill: the watcher lets the pointer in, and the page opens the panel on the pointer's
# next move over the pill, as a hand makes many (a pointer put there that stays still sends the
# page none). Each try moves it a little, until the panel is there.
xdotool mousemove 1880 20
check "hovering the pill is reported" wait_for 15 grep -q "\[event\] control control:hover true" "$log"
diff=0
panel_open() {
  settled 5 360x500+1550+40 "$TMP/panel-open.png" || return 1
  diff=$(pixels_differ "$TMP/panel-before.png" "$TMP/panel-open.png")
  [ "$diff" -gt 20000 ]
}
open_panel() {
  xdotool mousemove 1876 16 sleep 0.1 mousemove 1880 20
  panel_open
}
until_true 30 open_panel
import -window root "$art/top-panels-open.png"
check "the panel opened under the pill (changed pixels: $diff)" test "$diff" -gt 20000
# The footer link "Ajustes…" at the panel's bottom right (about 330 px right of the window's left
# edge and 394 px down) opens the settings on the desktop view. The settings window is minimised
# at this point; the link must bring it back on screen. A click lost on a busy machine is tried
# again, over a few rows of the link, with the panel opened again first if it closed meanwhile.
main_viewable() { [ -n "$(xdotool search --onlyvisible --name '^Quenby OS Tidemark$' 2>/dev/null)" ]; }
main_hidden() { ! main_viewable; }
check "the settings window is off screen before the click" wait_for 10 main_hidden
found=0
for _ in 1 2 3 4 5; do
  until_true 20 open_panel || continue
  for y in 394 390 398; do
    xdotool mousemove 1870 "$y" click 1
    if wait_for 3 grep -q "\[event\] main farrow:goto" "$log"; then found=1; break 2; fi
  done
  xdotool mousemove 1880 20
done
check "\"Ajustes…\" sends the settings window to its desktop view" test "$found" = 1
check "\"Ajustes…\" shows the settings window" wait_for 15 main_viewable
check "the program still runs" kill -0 "$tm"
[ "$FAILURES" -gt 0 ] && { program_log top_panels "$log"; }
finish
