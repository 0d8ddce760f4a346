#!/usr/bin/env bash
# Video wallpapers drawn natively (GStreamer into gtksink under the wallpaper page), under Xvfb
# with openbox:
#  1. the real program: the video plays natively (frames change, the player's position
#     advances), pauses when a full-screen window covers the display (position stops, the
#     program's whole process tree goes quiet), plays again when uncovered; when the page loads
#     again (its web process killed) the old player goes and the new page's plays; a file the player
#     cannot play is said once in the debug log; without gtksink (a GStreamer registry made
#     without it) the page plays the video itself and the debug log says so once;
#  2. the GTK shell's video layer with real players: a cross-fade leaves one player after
#     650 ms, a page box over the video stays visible (screenshot artifact
#     tests/smoke/artifacts/video_native_overlay.png), pause and loop, bad files, a file deleted
#     and a window closed while playing.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/../.." && pwd)/build/tidemark}"
src="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in xvfb-run openbox xdotool import compare convert display ffmpeg gst-inspect-1.0; do
  command -v "$tool" >/dev/null || { echo "video_native: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "video_native: no program at $bin"; exit 1; }
gst-inspect-1.0 gtksink >/dev/null 2>&1 || { echo "video_native: gtksink missing (gstreamer1.0-gtk3)"; exit 1; }

work="$(mktemp -d /tmp/tidemark-smoke-video-XXXXXX)"
trap 'rm -rf "$work"' EXIT
data="$work/home/.local/share/com.brackwell.farrow"
source "$(dirname "$0")/lib/video_wallpaper.bash"
export TM_PROC_LIB="$(cd "$(dirname "$0")" && pwd)/lib/proc.bash"
export TM_X11_LIB="$(cd "$(dirname "$0")" && pwd)/lib/x11.bash"
seed_video_wallpaper "$data" wnative000000000000 640x360 6 || exit 1
# A wallpaper whose file is noise of a video's size.
bad="$work/home-bad/.local/share/com.brackwell.farrow"
seed_video_wallpaper "$bad" wbroken00000000000 320x180 1 || exit 1
head -c "$(stat -c %s "$bad/library/wbroken00000000000.mp4")" /dev/urandom >"$bad/library/wbroken00000000000.mp4"
# The system's GStreamer plugins but the one that holds gtksink.
gtk_plugin="$(gst-inspect-1.0 gtksink | awk '/^ *Filename/{print $2}')"
[ -f "$gtk_plugin" ] || { echo "video_native: gtksink's plugin file not found"; exit 1; }
mkdir -p "$work/gst-plugins"
for f in "$(dirname "$gtk_plugin")"/*.so; do
  [ "$f" = "$gtk_plugin" ] || ln -s "$f" "$work/gst-plugins/"
done
mkdir -p "$src/tests/smoke/artifacts"

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; src="$3"
log="$work/tidemark.log"
fail() { echo "video_native: $*"; program_log video_native "$log"; exit 1; }
now_ms() { date +%s%3N; }
wait_log() {  # wait_log MS PATTERN [COUNT]: until the log holds more than COUNT lines matching
  local until=$(( $(now_ms) + $1 ))
  while [ "$(now_ms)" -lt "$until" ]; do
    [ "$(grep -c -- "$2" "$log")" -gt "${3:-0}" ] && return 0
    sleep 0.05
  done
  return 1
}
# The last "<position> <frames>" of the player's periodic debug line.
last_stats() { grep -o 'video wall-0#[0-9]* at [0-9.]* s, [0-9]* frames' "$log" | tail -1 | awk '{print $4, $6}'; }
stats_count() { grep -c 'video wall-0#[0-9]* at [0-9.]* s, ' "$log"; }
hz=$(getconf CLK_TCK)
source "$TM_PROC_LIB"
# Percent of one core used by the program's whole process tree over $1 seconds.
tree_cpu() { local a b; a=$(tree_ticks "$tm"); sleep "$1"; b=$(tree_ticks "$tm"); echo $(( (b - a) * 100 / hz / $1 )); }
frames_differ() {
  import -window root "$work/f1.png"; sleep 1; import -window root "$work/f2.png"
  local diff; diff=$(compare -metric AE "$work/f1.png" "$work/f2.png" null: 2>&1 || true)
  [ "${diff%% *}" -gt 1000 ] 2>/dev/null
}

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
source "$TM_X11_LIB"
openbox >"$work/openbox.log" 2>&1 &
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
# Started as at login: the settings window stays hidden, the wallpaper is in view.
"$bin" --tray >"$log" 2>&1 &
tm=$!
trap 'kill $tm 2>/dev/null; wait $tm 2>/dev/null' EXIT

wait_log 90000 "wall-0 draws videos natively" || fail "the wallpaper window has no native video layer"
wait_log 90000 "video wall-0#[0-9]* playing from" || fail "the native player never started"
clear_windows "Quenby OS Tidemark" 1 || fail "a settings window keeps showing"
# On a first start the settings page has the six built-in scenes drawn, one after the other, each
# in an off-screen window with a web process of its own: the figures below are the video's.
wait_log 120000 '^tidemark: window destroyed capture' 5 || fail "the scenes' pictures were not drawn"
until_true 30 frames_differ || fail "the video does not play (frames do not change)"
import -window root "$src/tests/smoke/artifacts/video_native_playing.png"
n=$(stats_count)
wait_log 30000 'video wall-0#[0-9]* at [0-9.]* s, ' "$n" || fail "no player statistics"
read -r q1 f1 < <(last_stats)
n=$(stats_count)
wait_log 30000 'video wall-0#[0-9]* at [0-9.]* s, ' "$n" || fail "no player statistics"
read -r q2 f2 < <(last_stats)
[ "$f2" -gt $(( f1 + 20 )) ] || fail "the player shows no new frames ($f1 then $f2)"
# Two seconds apart the position has moved (either way: the 6 s clip may have wrapped between).
awk -v a="$q1" -v b="$q2" 'BEGIN { d = b - a; if (d < 0) d = -d; exit !(d >= 0.2) }' ||
  fail "the player's position does not advance ($q1 s then $q2 s)"
playing=$(tree_cpu 3)

# A window over the whole display pauses the player: its last frame stays, nothing is decoded.
convert -size 1280x720 xc:navy "$work/cover.png"
paused_before=$(grep -c "video wall-0#[0-9]* paused at" "$log")
display -geometry 1280x720+0+0 "$work/cover.png" &
cover=$!
wait_log 15000 "video wall-0#[0-9]* paused at" "$paused_before" || fail "covering the display did not pause the player"
sleep 1
n=$(stats_count)
wait_log 30000 'video wall-0#[0-9]* at [0-9.]* s, ' "$n" || fail "no player statistics"
read -r p1 c1 < <(last_stats)
covered=$(tree_cpu 4)
for _ in 1 2; do c=$(tree_cpu 3); [ "$c" -lt "$covered" ] && covered=$c; done
read -r p2 c2 < <(last_stats)
[ "$p1" = "$p2" ] || fail "the position moved while paused ($p1 then $p2)"
[ "$c1" = "$c2" ] || fail "frames were shown while paused ($c1 then $c2)"

# Uncovered: it plays on.
played_before=$(grep -c "video wall-0#[0-9]* playing from" "$log")
kill "$cover"; wait "$cover" 2>/dev/null
wait_log 15000 "video wall-0#[0-9]* playing from" "$played_before" || fail "uncovering did not play the player again"
until_true 30 frames_differ || fail "the video does not play again"
again=$(tree_cpu 3)
kill -0 "$tm" 2>/dev/null || fail "the program ended"

echo "video_native: program tree CPU (% of one core): playing $playing, covered $covered, playing again $again; paused at ${p1}s"
# Wide margins: the machine may be busy; covered must be a small fraction of playing.
[ "$covered" -le 3 ] || fail "the program kept working while covered (${covered}%)"
[ "$covered" -le $(( playing / 4 )) ] || fail "covered (${covered}%) is not well below playing (${playing}%)"

# The wallpaper's page loads again (its web process ended): its player goes with the old page
# and the new page's player, numbered afresh, plays. The wallpapers' process is guessed as the
# web process started last; if that was the settings page's, the other one is ended too.
old_player=$(grep -o 'video wall-0#[0-9]* opens' "$log" | tail -1 | awk '{print $2}')
started() { cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null || echo 0; }
webs=$(for p in $(own_tree "$tm"); do [ "$(cat /proc/$p/comm 2>/dev/null)" = WebKitWebProces ] && echo "$p"; done)
[ "$(echo $webs | wc -w)" -eq 2 ] || fail "expected two web processes, found: $webs"
guess=""
for p in $webs; do
  if [ -z "$guess" ] || [ "$(started "$p")" -gt "$(started "$guess")" ]; then guess=$p; fi
done
ended_before=$(grep -c "the web process of wall-0 ended" "$log")
kill -KILL "$guess"
if ! wait_log 10000 "the web process of wall-0 ended" "$ended_before"; then
  for p in $webs; do [ "$p" != "$guess" ] && kill -KILL "$p"; done
  wait_log 10000 "the web process of wall-0 ended" "$ended_before" || fail "the wallpaper's web process did not end"
fi
wait_log 20000 "video $old_player closed" || fail "the player of the replaced page was not closed"
wait_log 90000 "video wall-0#[0-9]* opens" 1 || fail "the page loaded again opened no player"
new_player=$(grep -o 'video wall-0#[0-9]* opens' "$log" | tail -1 | awk '{print $2}')
[ "$new_player" != "$old_player" ] || fail "the page loaded again numbers its player as the old page did ($new_player)"
wait_log 90000 "video $new_player playing from" || fail "the player of the page loaded again does not play"
until_true 30 frames_differ || fail "the video does not play after its page loaded again"
! grep -q "video wall-0#[0-9]* cannot play" "$log" || fail "a player failed"
echo "video_native: page loaded again: player ${old_player#*#} closed, ${new_player#*#} plays"
kill "$tm"; wait "$tm" 2>/dev/null

# A file the player cannot play: one debug line says so, and the program goes on.
log="$work/broken.log"
HOME="$work/home-bad" XDG_DATA_HOME="$work/home-bad/.local/share" "$bin" --tray >"$log" 2>&1 &
tm=$!
wait_log 90000 "video wall-0#[0-9]* cannot play .*wbroken" || fail "the broken file was never reported"
sleep 4
said=$(grep -c "video wall-0#[0-9]* cannot play" "$log")
[ "$said" -eq 1 ] || fail "the broken file was reported $said times"
kill -0 "$tm" 2>/dev/null || fail "the program ended after the broken file"
kill "$tm"; wait "$tm" 2>/dev/null

# No gtksink: the page plays the video itself, and the debug log says so once.
log="$work/no-gtksink.log"
env -u GST_PLUGIN_PATH -u GST_PLUGIN_PATH_1_0 GST_PLUGIN_SYSTEM_PATH_1_0="$work/gst-plugins" \
  GST_REGISTRY_1_0="$work/gst-registry.bin" "$bin" --tray >"$log" 2>&1 &
tm=$!
missing="no native video (the GStreamer element gtksink is missing); videos play in the page"
wait_log 90000 "$missing" || fail "the missing gtksink was not said"
wait_log 90000 "\[cmd\] wall_ready" || fail "the wallpaper page never asked for its item"
clear_windows "Quenby OS Tidemark" 1 || fail "a settings window keeps showing"
until_true 30 frames_differ || fail "without gtksink the page's own video does not play (frames do not change)"
import -window root "$src/tests/smoke/artifacts/video_native_page_fallback.png"
[ "$(grep -c -- "$missing" "$log")" -eq 1 ] || fail "the missing gtksink was said more than once"
! grep -q "draws videos natively\|video wall-0#" "$log" || fail "a native player was used without gtksink"
kill -0 "$tm" 2>/dev/null || fail "the program ended without gtksink"
exit 0
INNER

status=0
timeout 600 xvfb-run -a -s "-screen 0 1280x720x24" bash "$work/inner.sh" "$work" "$bin" "$src" || status=1

# The video layer of the GTK shell with real players.
tests_bin="$(dirname "$bin")/test_platform"
if [ -x "$tests_bin" ]; then
  HOME="$work/home2" TM_SOURCE_DIR="$src" TIDEMARK_LOG=debug timeout 180 xvfb-run -a -s "-screen 0 1280x720x24" \
    "$tests_bin" --gtest_filter='GtkVideoTest.*' --gtest_brief=1 >"$work/gtk.log" 2>&1 || status=1
  grep -v '^ALSA\|^AL lib' "$work/gtk.log" | tail -20
else
  echo "video_native: $tests_bin is not built"; status=1
fi
exit $status
