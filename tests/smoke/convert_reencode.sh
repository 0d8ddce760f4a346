#!/usr/bin/env bash
# The real program under Xvfb: a 4K video wallpaper in the library is made lighter by "Optimize"
# in the settings window. The copy (1080 rows on this 1920 × 1080 display, H.264) takes the
# video's place in library.json, the wallpaper window is told to load it and plays it, and the old
# file is deleted. Screenshots go to tests/smoke/artifacts/.
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/video_wallpaper.bash"
for tool in xdotool import compare ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "convert_reencode: missing $tool"; exit 1; }
done
start_xvfb
# A window manager keeps the wallpaper window below the settings window.
openbox >/dev/null 2>&1 &
STARTED_PIDS+=($!)
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }
out="$(cd "$(dirname "$0")" && pwd)/artifacts"
mkdir -p "$out"

home="$(fresh_home en)"
data="$home/.local/share/com.brackwell.farrow"
id=wreencode000000000
seed_video_wallpaper "$data" "$id" 3840x2160 3 -r 10 -preset ultrafast || { echo "could not make the 4K clip"; exit 1; }
video="$data/library/$id.mp4"
copy="$data/library/$id.opt.mp4"
# A thumbnail is already there, so the job does not wait for one.
sed -i 's/"thumb":null/"thumb":"thumbs\/'"$id"'.jpg"/' "$data/library.json"
echo "{\"assignments\":{\"0\":\"$id\"},\"isla\":false,\"lang\":\"en\"}" >"$data/config.json"
# The settings window is clicked: no first-run tour over it.
tour_seen "$home/.local/share" || { echo "could not mark the tour as seen"; exit 1; }
# The scenes' pictures are stored, as after a first start: their short-lived web processes are
# not part of what is tested here.
scenes_pictured "$home/.local/share" || { echo "could not store the scenes' pictures"; exit 1; }

# The wallpaper plays: the widest strip beside the settings window changes between two frames
# 0.4 s apart (the clip lasts three seconds and loops).
moving() {
  local left=$((X - 10)) right=$((1920 - X - WIDTH - 10)) crop
  if [ "$left" -ge "$right" ]; then crop="${left}x1080+0+0"; else crop="${right}x1080+$((X + WIDTH + 10))+0"; fi
  import -window root -crop "$crop" "$TMP/f1.png" 2>/dev/null
  sleep 0.4
  import -window root -crop "$crop" "$TMP/f2.png" 2>/dev/null
  local diff
  diff="$(compare -metric AE "$TMP/f1.png" "$TMP/f2.png" null: 2>&1 || true)"
  diff="${diff%% *}"
  [[ "$diff" =~ ^[0-9]+$ ]] && [ "$diff" -gt 1000 ]
}

log="$TMP/log"
env -u XDG_DATA_HOME HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)
check "the settings page loads" wait_for 60 grep -q "page loaded main" "$log"
check "the wallpaper page asks for its item" wait_for 60 grep -q "\[cmd\] wall_ready" "$log"
check "the settings window is visible" wait_for 30 visible_window '^Quenby OS Tidemark$'
win="$(visible_window '^Quenby OS Tidemark$')"
[ -n "$win" ] || finish
eval "$(xdotool getwindowgeometry --shell "$win")"
check "the old video plays" wait_for 90 moving
# The side bar's "Settings" entry, then "Optimize" in that view: each click is made once the
# settings window is the window at the point, and again when what it leads to does not come (a
# click can be lost while the page settles).
geo="${WIDTH}x${HEIGHT}+${X}+${Y}"
shot_of "$geo" "$TMP/library-view.png"
settings_view() {
  sleep 0.5
  shot_of "$geo" "$TMP/settings-view.png"
  [ "$(pixels_differ "$TMP/library-view.png" "$TMP/settings-view.png")" -gt 500 ]
}
optimize_clicked() {
  click_until 3 $((X + 84)) $((Y + 282)) "$win" 10 settings_view || return 1
  click_until 3 $((X + 948)) $((Y + 747)) "$win" 15 grep -q "\[cmd\] optimize_videos" "$log"
}
check "Optimize starts one job" optimize_clicked
import -window root "$out/reencode-started.png" 2>/dev/null

check "the copy replaces the video in the library" \
  wait_for 240 grep -q "\"src\": \"$copy\"" "$data/library.json"
check "the wallpaper window is told to load the copy" \
  wait_for 20 grep -q "\[event\] wall-0 farrow:load" "$log"
check "the old file is deleted" wait_for 20 test ! -e "$video"
check "every window hears of the optimized item" wait_for 20 grep -q "farrow:optimized" "$log"
height="$(ffprobe -v error -select_streams v:0 -show_entries stream=height,codec_name -of csv=p=0 "$copy" 2>/dev/null)"
check "the copy is H.264 with 1080 rows ($height)" test "$height" = "h264,1080"
size="$(grep -o '"size": [0-9]*' "$data/library.json" | grep -o '[0-9]*')"
check "the library holds the copy's size" test "$size" = "$(stat -c %s "$copy")"

check "the wallpaper moves after the swap" moving
import -window root "$out/reencode-done.png" 2>/dev/null
check "the program is still running" kill -0 "$pid"
echo "--- log lines of the re-encoding"
grep -E "optimize_videos|farrow:toast|farrow:load|farrow:optimized" "$log" | head -20
finish
