#!/usr/bin/env bash
# The real program under Xvfb with openbox: an H.264 video in the library assigned to display 0
# plays in a desktop-level window covering the display; a window over the whole display pauses
# it within a second (and its web process goes quiet); closing that window plays it again.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/../.." && pwd)/build/tidemark}"
for tool in xvfb-run openbox xdotool xprop xwininfo import compare convert display ffmpeg; do
  command -v "$tool" >/dev/null || { echo "wallpaper_play: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "wallpaper_play: no program at $bin"; exit 1; }

work="$(mktemp -d /tmp/tidemark-smoke-wall-XXXXXX)"
trap 'rm -rf "$work"' EXIT
data="$work/home/.local/share/com.brackwell.farrow"

# The library holds one imported video, assigned to display 0.
source "$(dirname "$0")/lib/video_wallpaper.bash"
export TM_PROC_LIB="$(cd "$(dirname "$0")" && pwd)/lib/proc.bash"
export TM_X11_LIB="$(cd "$(dirname "$0")" && pwd)/lib/x11.bash"
seed_video_wallpaper "$data" wsmoke0000000000000 640x360 8 || exit 1

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"
log="$work/tidemark.log"
fail() { echo "wallpaper_play: $*"; program_log wallpaper_play "$log"; exit 1; }
now_ms() { date +%s%3N; }
# Waits up to $1 ms for `grep -c $2` in the log to exceed $3.
wait_count() {
  local until=$(( $(now_ms) + $1 ))
  while [ "$(now_ms)" -lt "$until" ]; do
    [ "$(grep -c -- "$2" "$log")" -gt "$3" ] && return 0
    sleep 0.02
  done
  return 1
}
states() { grep -c -- "\[event\] wall-0 farrow:state" "$log"; }
source "$TM_PROC_LIB"
frames_differ() {
  import -window root "$work/f1.png"; sleep 1; import -window root "$work/f2.png"
  local diff; diff=$(compare -metric AE "$work/f1.png" "$work/f2.png" null: 2>&1 || true)
  [ "${diff%% *}" -gt 1000 ] 2>/dev/null
}

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
source "$TM_X11_LIB"
# The scenes' pictures are stored, as after a first start: the figures below are the player's.
scenes_pictured "$XDG_DATA_HOME" || fail "could not store the scenes' pictures"
openbox >"$work/openbox.log" 2>&1 &
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
# Started as at login: the settings window stays hidden, the wallpaper is in view.
"$bin" --tray >"$log" 2>&1 &
tm=$!
trap 'kill $tm 2>/dev/null; wait $tm 2>/dev/null' EXIT

wait_count 20000 "\[cmd\] wall_ready" 0 || fail "the wallpaper page never asked for its item"
wid=$(xdotool search --name "Tidemark fondo" | head -1)
[ -n "$wid" ] || fail "no wallpaper window"
xprop -id "$wid" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DESKTOP || fail "not at desktop level"
geo=$(xwininfo -id "$wid")
echo "$geo" | grep -q "Absolute upper-left X:  0" || fail "window not at x 0"
echo "$geo" | grep -q "Width: 1280" || fail "window not as wide as the display"
echo "$geo" | grep -q "Height: 720" || fail "window not as high as the display"

# Get the settings window out of the way, then watch the video move.
clear_windows "Quenby OS Tidemark" 1 || fail "a settings window keeps showing"
until_true 30 frames_differ || fail "the video does not play"
read -r player playing < <(busiest_over "$tm" 3)
[ -n "${player:-}" ] || fail "no process of the program found"

# A window over the whole display.
convert -size 1280x720 xc:navy "$work/cover.png"
before=$(states)
display -geometry 1280x720+0+0 "$work/cover.png" &
cover=$!
# The time counts from the moment the window is on screen.
end=$(( $(now_ms) + 30000 ))
until xdotool search --onlyvisible --name "ImageMagick" >/dev/null 2>&1 || [ "$(now_ms)" -ge "$end" ]; do
  sleep 0.01
done
t0=$(now_ms)
# The watcher pauses within a second; a busy machine gets a wide margin (the time is printed).
wait_count 5000 "\[event\] wall-0 farrow:state" "$before" || fail "no pause within 5 s"
took=$(( $(now_ms) - t0 ))
grep -q "\[event\] main farrow:status" "$log" || fail "no status sent to the settings window"
# The lowest of three readings: the settings page may be busy with work of its own meanwhile.
paused=$(cpu_over "$player" 3)
for _ in 1 2; do p=$(cpu_over "$player" 3); [ "$p" -lt "$paused" ] && paused=$p; done

# Close it: the video plays again.
before=$(states)
kill "$cover"; wait "$cover" 2>/dev/null
wait_count 3000 "\[event\] wall-0 farrow:state" "$before" || fail "no play after uncovering"
until_true 30 frames_differ || fail "the video does not play again"
again=$(cpu_over "$player" 3)

# Windows that come and go while the probes read them (X errors on vanished windows) do not
# stop the program or its monitor.
for i in 1 2 3 4 5 6 7 8; do
  display -geometry "$((100 + i * 40))x$((80 + i * 30))+$((i * 50))+$((i * 20))" "$work/cover.png" &
  churn=$!
  sleep "0.$((i % 4 + 1))"
  kill "$churn" 2>/dev/null; wait "$churn" 2>/dev/null
done
kill -0 "$tm" 2>/dev/null || fail "the program ended while windows came and went"
before=$(states)
display -geometry 1280x720+0+0 "$work/cover.png" &
cover=$!
# As for the first cover, the 3 s count from the moment the window is on screen (a loaded machine
# may take a while to show it).
end=$(( $(now_ms) + 30000 ))
until xdotool search --onlyvisible --name "ImageMagick" >/dev/null 2>&1 || [ "$(now_ms)" -ge "$end" ]; do
  sleep 0.01
done
wait_count 3000 "\[event\] wall-0 farrow:state" "$before" || fail "the monitor stopped after the churn"
kill "$cover"; wait "$cover" 2>/dev/null

echo "wallpaper_play: covered after ${took} ms; ticks per 3 s of the player (pid $player): playing $playing, covered $paused, playing again $again"
# Covered, the player is idle: well under a quarter of its playing figure, whatever else runs.
[ "$paused" -le $(( playing / 4 )) ] || fail "the web process kept working while covered"
exit 0
INNER

timeout 120 xvfb-run -a -s "-screen 0 1280x720x24" bash "$work/inner.sh" "$work" "$bin"
