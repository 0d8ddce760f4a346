#!/usr/bin/env bash
# Video wallpapers drawn natively (GStreamer into gtksink under the wallpaper page), under Xvfb
# with openbox:
#  1. the real program: the video plays natively (frames change, the player's position
#     advances), pauses when a full-screen window covers the display (position stops, the
#     program's whole process tree goes quiet), plays again when uncovered;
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
seed_video_wallpaper "$data" wnative000000000000 640x360 6 || exit 1
mkdir -p "$src/tests/smoke/artifacts"

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; src="$3"
log="$work/tidemark.log"
fail() { echo "video_native: $*"; echo "--- program log (tail)"; grep -v '^ALSA' "$log" | tail -30; exit 1; }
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
tree() { local p=$1 c; echo "$p"; for c in $(pgrep -P "$p"); do tree "$c"; done; }
ticks_of_tree() {
  local t=0 p f
  for p in $(tree "$1"); do
    f=$(cut -d' ' -f14,15 "/proc/$p/stat" 2>/dev/null) || continue
    t=$(( t + ${f% *} + ${f#* } ))
  done
  echo "$t"
}
# Percent of one core used by the program's whole process tree over $1 seconds.
tree_cpu() { local a b; a=$(ticks_of_tree "$tm"); sleep "$1"; b=$(ticks_of_tree "$tm"); echo $(( (b - a) * 100 / hz / $1 )); }
frames_differ() {
  import -window root "$work/f1.png"; sleep 1; import -window root "$work/f2.png"
  local diff; diff=$(compare -metric AE "$work/f1.png" "$work/f2.png" null: 2>&1 || true)
  [ "${diff%% *}" -gt 1000 ] 2>/dev/null
}

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
openbox >"$work/openbox.log" 2>&1 &
sleep 1
"$bin" >"$log" 2>&1 &
tm=$!
trap 'kill $tm 2>/dev/null; wait $tm 2>/dev/null' EXIT

wait_log 20000 "wall-0 draws videos natively" || fail "the wallpaper window has no native video layer"
wait_log 20000 "video wall-0#1 playing from" || fail "the native player never started"
for w in $(xdotool search --name "Quenby OS Tidemark"); do xdotool windowminimize "$w"; done
sleep 3
frames_differ || fail "the video does not play (frames do not change)"
import -window root "$src/tests/smoke/artifacts/video_native_playing.png"
n=$(stats_count)
wait_log 5000 'video wall-0#[0-9]* at [0-9.]* s, ' "$n" || fail "no player statistics"
read -r _ f1 < <(last_stats)
n=$(stats_count)
wait_log 5000 'video wall-0#[0-9]* at [0-9.]* s, ' "$n" || fail "no player statistics"
read -r _ f2 < <(last_stats)
[ "$f2" -gt $(( f1 + 20 )) ] || fail "the player shows no new frames ($f1 then $f2)"
playing=$(tree_cpu 3)

# A window over the whole display pauses the player: its last frame stays, nothing is decoded.
convert -size 1280x720 xc:navy "$work/cover.png"
paused_before=$(grep -c "video wall-0#[0-9]* paused at" "$log")
display -geometry 1280x720+0+0 "$work/cover.png" &
cover=$!
wait_log 5000 "video wall-0#[0-9]* paused at" "$paused_before" || fail "covering the display did not pause the player"
sleep 1
n=$(stats_count)
wait_log 5000 'video wall-0#[0-9]* at [0-9.]* s, ' "$n" || fail "no player statistics"
read -r p1 c1 < <(last_stats)
covered=$(tree_cpu 4)
for _ in 1 2; do c=$(tree_cpu 3); [ "$c" -lt "$covered" ] && covered=$c; done
read -r p2 c2 < <(last_stats)
[ "$p1" = "$p2" ] || fail "the position moved while paused ($p1 then $p2)"
[ "$c1" = "$c2" ] || fail "frames were shown while paused ($c1 then $c2)"

# Uncovered: it plays on.
played_before=$(grep -c "video wall-0#[0-9]* playing from" "$log")
kill "$cover"; wait "$cover" 2>/dev/null
wait_log 5000 "video wall-0#[0-9]* playing from" "$played_before" || fail "uncovering did not play the player again"
sleep 1
frames_differ || fail "the video does not play again"
again=$(tree_cpu 3)
kill -0 "$tm" 2>/dev/null || fail "the program ended"

echo "video_native: program tree CPU (% of one core): playing $playing, covered $covered, playing again $again; paused at ${p1}s"
# Wide margins: the machine may be busy; covered must be a small fraction of playing.
[ "$covered" -le 3 ] || fail "the program kept working while covered (${covered}%)"
[ "$covered" -le $(( playing / 4 )) ] || fail "covered (${covered}%) is not well below playing (${playing}%)"
exit 0
INNER

status=0
timeout 150 xvfb-run -a -s "-screen 0 1280x720x24" bash "$work/inner.sh" "$work" "$bin" "$src" || status=1

# The video layer of the GTK shell with real players.
tests_bin="$(dirname "$bin")/test_platform"
if [ -x "$tests_bin" ]; then
  HOME="$work/home2" TM_SOURCE_DIR="$src" timeout 180 xvfb-run -a -s "-screen 0 1280x720x24" \
    "$tests_bin" --gtest_filter='GtkVideoTest.*' --gtest_brief=1 >"$work/gtk.log" 2>&1 || status=1
  grep -v '^ALSA\|^AL lib' "$work/gtk.log" | tail -20
else
  echo "video_native: $tests_bin is not built"; status=1
fi
exit $status
