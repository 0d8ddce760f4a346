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
sleep 1
xdotool mousemove 960 600
log="$TMP/tidemark.log"
env HOME="$home" XDG_DATA_HOME="$home/.local/share" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$log" 2>&1 &
tm=$!
STARTED_PIDS+=($tm)

check "the Control Center reports its pill" wait_for 40 grep -q "\[cmd\] control_hit" "$log"
check "the menu bar reports its bar" wait_for 20 grep -q "\[cmd\] menubar_hit" "$log"
for w in $(xdotool search --name "Quenby OS Tidemark" 2>/dev/null); do xdotool windowminimize "$w"; done
geo_of() { xwininfo -id "$(xdotool search --name "$1" | head -1)" 2>/dev/null; }
cc=$(geo_of "^Tidemark Centro de control$")
mb=$(geo_of "^Tidemark Menu$")
check "the Control Center window is at the top right" bash -c "echo '$cc' | grep -q 'Absolute upper-left X:  1540' && echo '$cc' | grep -q 'Absolute upper-left Y:  0'"
check "the menu bar window is at the top left" bash -c "echo '$mb' | grep -q 'Absolute upper-left X:  0' && echo '$mb' | grep -q 'Absolute upper-left Y:  0'"
for label in "^Tidemark Centro de control$" "^Tidemark Menu$"; do
  wid=$(xdotool search --name "$label" | head -1)
  check "$label is kept above" bash -c "xprop -id $wid _NET_WM_STATE | grep -q ABOVE"
done
sleep 2
import -window root "$art/top-panels-before.png"
# Hover the pill: the watcher lets the pointer in, the page opens the panel.
xdotool mousemove 1880 20
check "hovering the pill is reported" wait_for 5 grep -q "\[event\] control control:hover" "$log"
sleep 1.5
import -window root "$art/top-panels-open.png"
diff=$(compare -metric AE -crop 360x500+1550+40 "$art/top-panels-before.png" "$art/top-panels-open.png" null: 2>&1 || true)
check "the panel opened under the pill (changed pixels: ${diff%% *})" test "${diff%% *}" -gt 20000 2>/dev/null
# The footer link "Ajustes…" at the panel's bottom right opens the settings on the desktop view.
# The settings window is minimised at this point; the link must bring it back on screen.
main_viewable() { [ -n "$(xdotool search --onlyvisible --name '^Quenby OS Tidemark$' 2>/dev/null)" ]; }
main_hidden() { ! main_viewable; }
check "the settings window is off screen before the click" wait_for 10 main_hidden
found=0
for y in $(seq 400 8 560); do
  xdotool mousemove 1875 "$y" click 1
  sleep 0.3
  if grep -q "\[event\] main farrow:goto" "$log"; then found=1; break; fi
  xdotool mousemove 1880 20
  sleep 0.6
done
check "\"Ajustes…\" sends the settings window to its desktop view" test "$found" = 1
check "\"Ajustes…\" shows the settings window" wait_for 15 main_viewable
check "the program still runs" kill -0 "$tm"
[ "$FAILURES" -gt 0 ] && { echo "--- program log (tail)"; tail -30 "$log"; }
finish
