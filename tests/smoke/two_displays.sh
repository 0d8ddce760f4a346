#!/usr/bin/env bash
# The real program on two displays (Xorg's dummy driver: two RandR monitors side by side, which
# GDK sees; Xvfb shows only one) with openbox: two videos imported by dropping them on the
# settings page (the page calls import_paths), one on each display; each display gets its own
# wallpaper window at its rectangle; a full-screen window on display 1 pauses display 1 only; a
# window spanning both displays leaves both playing.
source "$(dirname "$0")/lib/common.bash"
here="$(cd "$(dirname "$0")" && pwd)"
drag="$(dirname "$TIDEMARK_BIN")/drag_files"
for tool in Xorg xrandr openbox xdotool xwininfo import compare convert display ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "two_displays: missing $tool (run scripts/deps.sh)" >&2; exit 1; }
done
[ -x "$drag" ] || { echo "two_displays: $drag is not built" >&2; exit 1; }
[ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
  { echo "two_displays: missing xserver-xorg-video-dummy (run scripts/deps.sh)" >&2; exit 1; }

# ---- an X server with two 1280x720 displays
cat >"$TMP/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2560 720
  EndSubSection
EndSection
CONF
mkdir -p "$TMP/xorg.d"
Xorg -displayfd 3 -noreset -nolisten tcp -config "$TMP/xorg.conf" -configdir "$TMP/xorg.d" \
  -logfile "$TMP/xorg.log" 3>"$TMP/displayfd" >/dev/null 2>&1 &
STARTED_PIDS+=($!)
wait_for 20 test -s "$TMP/displayfd" || { echo "Xorg did not start" >&2; tail -20 "$TMP/xorg.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$TMP/displayfd")"
wait_for 10 xdpyinfo || { echo "Xorg does not answer" >&2; exit 1; }
xrandr --output DUMMY0 --mode 1280x720 --pos 0x0 --primary
xrandr --addmode DUMMY1 1280x720
xrandr --output DUMMY1 --mode 1280x720 --right-of DUMMY0
check "two displays side by side" test "$(xrandr --listmonitors | head -n1)" = "Monitors: 2"
openbox >"$TMP/openbox.log" 2>&1 &
STARTED_PIDS+=($!)
wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }

# ---- two videos, imported from the settings page
media="$TMP/media"
mkdir -p "$media"
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=320x180:rate=25" -t 30 -c:v libx264 \
  -pix_fmt yuv420p "$media/first clip.mp4" &&
  ffmpeg -loglevel error -f lavfi -i "testsrc=size=320x180:rate=25" -t 30 -c:v libx264 \
    -pix_fmt yuv420p "$media/second clip.mp4" || { echo "ffmpeg failed" >&2; exit 1; }

home="$(fresh_home two)"
data="$home/.local/share/com.brackwell.farrow"
# Files are dropped on the settings window: no first-run tour over it.
tour_seen "$home/.local/share" || { echo "could not mark the tour as seen" >&2; exit 1; }
log="$TMP/program.log"
start_program() {  # start_program [OPTION...]
  env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" "$@" >>"$log" 2>&1 &
  tm=$!
  STARTED_PIDS+=($tm)
}
count() { grep -c -- "$1" "$log"; }
more_than() { [ "$(count "$1")" -gt "$2" ]; }  # more_than PATTERN N (re-read at each call)

start_program
check "the settings page loads" wait_for 90 grep -q "page loaded main" "$log"
check "the settings window is visible" wait_for 30 visible_window '^Quenby OS Tidemark$'
win="$(visible_window '^Quenby OS Tidemark$')"
eval "$(xdotool getwindowgeometry --shell "$win")"
check "the settings window takes the pointer at the drop point" wait_for 20 window_at $((X + 600)) $((Y + 380)) "$win"
settled 10 "${WIDTH}x${HEIGHT}+${X}+${Y}" "$TMP/settings.png" 200

# Drag the two files from a file-manager stand-in onto the settings window.
"$drag" 1500 300 "$media/first clip.mp4" "$media/second clip.mp4" >"$TMP/drag.log" 2>&1 &
dragger=$!
STARTED_PIDS+=($dragger)
check "the file-manager stand-in shows" wait_for 30 xdotool search --onlyvisible --name '^drag-files$'
check "the stand-in takes the pointer" wait_for 20 window_at 1560 360 "$(visible_window '^drag-files$')"
xdotool mousemove 1560 360 mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((1560 - step * 90)) $((360 + step * 5))
  sleep 0.1
done
xdotool mousemove $((X + 600)) $((Y + 380))
sleep 0.5
xdotool mousemove $((X + 610)) $((Y + 390))
sleep 0.5
xdotool mouseup 1
check "the page imported the dropped files through import_paths" \
  wait_for 30 grep -q "\[cmd\] import_paths.*ok" "$log"
wait "$dragger" 2>/dev/null
check "the library holds both videos" wait_for 10 python3 - "$data/library.json" <<'PY'
import json, sys
items = [i for i in json.load(open(sys.argv[1])) if not i.get("builtin")]
assert sorted(i["name"] for i in items) == ["First clip", "Second clip"], items
assert all(i["kind"] == "video" for i in items), items
PY

# One video on each display (assigned by id in the program's own configuration), then restart.
kill -TERM "$tm"; wait "$tm" 2>/dev/null
python3 - "$data" <<'PY'
import json, sys, os
data = sys.argv[1]
items = {i["name"]: i["id"] for i in json.load(open(os.path.join(data, "library.json")))}
path = os.path.join(data, "config.json")
config = json.load(open(path))
config["assignments"] = {"0": items["First clip"], "1": items["Second clip"]}
config["isla"] = False
json.dump(config, open(path, "w"))
PY
: >"$log"
# As at login: the settings window stays hidden, both wallpapers are in view.
start_program --tray
check "both wallpaper pages ask for their item" \
  wait_for 90 bash -c "grep -q '\[cmd\] wall_ready.*' '$log' && [ \$(grep -c '\[cmd\] wall_ready' '$log') -ge 2 ]"
check "no settings window is in view" clear_windows '^Quenby OS Tidemark$' 1

geometry_of() {  # label index → "x,y WxH" of its window
  local id; id="$(xdotool search --name "Tidemark fondo" | while read -r w; do
    xwininfo -id "$w" | awk -v want="$1" '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
      /Width:/{w=$2} /Height:/{h=$2} END{ if ((want == 0 && x == 0) || (want == 1 && x == 1280)) print x "," y " " w "x" h }'
  done | head -n1)"
  echo "$id"
}
check "display 1 has its wallpaper window at 0,0 1280x720 (got '$(geometry_of 0)')" \
  test "$(geometry_of 0)" = "0,0 1280x720"
check "display 2 has its wallpaper window at 1280,0 1280x720 (got '$(geometry_of 1)')" \
  test "$(geometry_of 1)" = "1280,0 1280x720"
check "two wallpaper windows" test "$(xdotool search --name 'Tidemark fondo' | wc -l)" -eq 2

# Whether the picture in a region of the screen moves: two shots 1 s apart.
moves() {  # WxH+X+Y
  import -window root -crop "$1" +repage "$TMP/a.png"; sleep 1
  import -window root -crop "$1" +repage "$TMP/b.png"
  local diff; diff=$(compare -metric AE "$TMP/a.png" "$TMP/b.png" null: 2>&1 || true)
  [ "${diff%% *}" -gt 500 ] 2>/dev/null
}
check "the video on display 1 plays" wait_for 30 moves 1280x720+0+0
check "the video on display 2 plays" wait_for 30 moves 1280x720+1280+0
import -window root "$here/artifacts/two_displays_playing.png" 2>/dev/null

# A full-screen window on display 1 pauses display 1 only.
convert -size 1280x720 xc:navy "$TMP/cover.png"
s0=$(count "\[event\] wall-0 farrow:state"); s1=$(count "\[event\] wall-1 farrow:state")
display -title cover -geometry 1280x720+0+0 "$TMP/cover.png" &
cover=$!
STARTED_PIDS+=($cover)
wait_for 30 xdotool search --onlyvisible --name '^cover$'
check "display 1 is told to pause" \
  wait_for 5 more_than "\[event\] wall-0 farrow:state" "$s0"
sleep 2
check "display 2 is not told anything" test "$(count "\[event\] wall-1 farrow:state")" -eq "$s1"
check "the video on display 2 still plays" moves 1280x720+1280+0
import -window root "$here/artifacts/two_displays_one_covered.png" 2>/dev/null
s0=$(count "\[event\] wall-0 farrow:state")
kill "$cover"; wait "$cover" 2>/dev/null
check "display 1 plays again once uncovered" \
  wait_for 10 more_than "\[event\] wall-0 farrow:state" "$s0"

# A window across both displays (half of each) leaves both playing.
sleep 1
s0=$(count "\[event\] wall-0 farrow:state"); s1=$(count "\[event\] wall-1 farrow:state")
display -title across -geometry 1280x720+640+0 "$TMP/cover.png" &
across=$!
STARTED_PIDS+=($across)
wait_for 30 xdotool search --onlyvisible --name '^across$'
sleep 3
check "a window across both displays pauses neither" \
  test "$(count "\[event\] wall-0 farrow:state")" -eq "$s0" -a "$(count "\[event\] wall-1 farrow:state")" -eq "$s1"
check "display 1 still plays beside it" moves 600x720+0+0
check "display 2 still plays beside it" moves 600x720+1960+0
check "the status went to the settings window" grep -q "\[event\] main farrow:status" "$log"
import -window root "$here/artifacts/two_displays_across.png" 2>/dev/null
kill "$across"; wait "$across" 2>/dev/null

check "the program still runs" kill -0 "$tm"
kill -TERM "$tm"; wait "$tm" 2>/dev/null
check "SIGTERM ends it with status 0" test $? -eq 0
check "no crash was logged" test ! -e "$data/errores.log"
finish
