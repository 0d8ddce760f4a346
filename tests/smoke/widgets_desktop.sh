#!/usr/bin/env bash
# The real program under Xvfb with openbox: a widget layout in config.json draws its cards on the
# primary display's wallpaper and reports their zones; the screenshot is kept as an artifact.
source "$(dirname "$0")/lib/common.bash"
for tool in openbox xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "widgets_desktop: missing $tool"; exit 1; }
done
art="$(cd "$(dirname "$0")" && pwd)/artifacts"
mkdir -p "$art"

start_xvfb
home="$(fresh_home widgets)"
data="$home/.local/share/com.brackwell.farrow"
mkdir -p "$data/library/thumbs"
cat >"$data/config.json" <<'JSON'
{"assignments":{"0":"builtin-aurora"},"isla":false,"widgetsGrid":true,
 "widgetLayout":[{"id":"c1","kind":"clock","x":0.6,"y":0.1,"size":"s","text":null,"tz":null},
                 {"id":"c2","kind":"calendar","x":0.75,"y":0.1,"size":"s","text":null,"tz":null},
                 {"id":"n1","kind":"notes","x":0.6,"y":0.45,"size":"m","text":"<b>not bold</b>","tz":null}]}
JSON
openbox >"$TMP/openbox.log" 2>&1 &
STARTED_PIDS+=($!)
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }
log="$TMP/tidemark.log"
# Started as at login: the settings window stays hidden, the desktop is in view.
env HOME="$home" XDG_DATA_HOME="$home/.local/share" TIDEMARK_LOG=debug "$TIDEMARK_BIN" --tray >"$log" 2>&1 &
tm=$!
STARTED_PIDS+=($tm)

check "the wallpaper page asks for its item" wait_for 30 grep -q "\[cmd\] wall_ready" "$log"
check "the widgets report their zones" wait_for 20 grep -q "\[cmd\] widgets_hit" "$log"
check "no settings window is in view" clear_windows "Quenby OS Tidemark" 1
# The cards are lighter than the dark wallpaper behind them: the clock's corner of the screen
# holds light pixels (the clock's digits). A busy machine may take a while to draw them.
light=""
clock_drawn() {
  import -window root "$art/widgets_desktop.png" 2>/dev/null
  light=$(convert "$art/widgets_desktop.png" -crop 400x200+1150+100 -colorspace Gray -threshold 80% -format "%[fx:mean*w*h]" info: 2>/dev/null)
  [ "${light%.*}" -gt 50 ] 2>/dev/null
}
until_true 30 clock_drawn
check "the clock card draws on the wallpaper (light pixels: ${light:-none})" test "${light%.*}" -gt 50 2>/dev/null
check "the program still runs" kill -0 "$tm"
[ "$FAILURES" -gt 0 ] && { program_log widgets_desktop "$log"; }
finish
