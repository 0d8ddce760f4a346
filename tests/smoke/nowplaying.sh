#!/usr/bin/env bash
# The real program under Xvfb on a private D-Bus session with mpv (and its MPRIS plug-in) playing
# a tagged track with a cover next to it: the program unpacks its adapter, the Island page asks
# for the record when it loads, "isla:media" goes out with the title, artist, app "mpv" and a JPEG
# cover, and its position moves on. Screenshots of the Island's card go to artifacts/.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/../.." && pwd)/build/tidemark}"
for tool in xvfb-run dbus-run-session mpv playerctl ffmpeg xdotool import; do
  command -v "$tool" >/dev/null || { echo "nowplaying: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "nowplaying: no program at $bin"; exit 1; }
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/artifacts"
mkdir -p "$out"
work="$(mktemp -d /tmp/tidemark-smoke-np-XXXXXX)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/music"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=120" \
  -metadata title="Tide Song" -metadata artist="The Marks" "$work/music/a.ogg" || exit 1
ffmpeg -loglevel error -y -f lavfi -i "color=c=teal:s=300x300" -frames:v 1 "$work/music/cover.jpg" || exit 1

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; out="$3"
log="$work/tidemark.log"
fail() { echo "nowplaying: $*"; echo "--- program log (tail)"; grep -v '^\[event\] \* farrow:media' "$log" | tail -30; exit 1; }
wait_grep() {  # up to $1 s for $2 in the log
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do grep -q -- "$2" "$log" && return 0; sleep 0.2; done
  return 1
}
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
mkdir -p "$HOME"
openbox >"$work/openbox.log" 2>&1 &
sleep 1
"$bin" >"$log" 2>&1 &
tm=$!
mpv --ao=null --no-video --no-config --script=/etc/mpv/scripts/mpris.so "$work/music/a.ogg" >/dev/null 2>&1 &
mp=$!
trap 'kill $tm $mp 2>/dev/null; wait $tm $mp 2>/dev/null' EXIT

wait_grep 30 "page loaded isla" || fail "the Island page never loaded"
wait_grep 10 "\[cmd\] media_now" || fail "the Island page did not ask for the record"
wait_grep 10 "\[cmd\] battery_state" || fail "the Island page did not ask for the power state"
[ -f "$HOME/Library/Application Support/com.brackwell.farrow/mr-adapter-1/mediaremote-adapter.pl" ] \
  || fail "the adapter was not unpacked"
wait_grep 30 '\[nowplaying\] {"title":"Tide Song"' || fail "no record for the track"
line=$(grep '\[nowplaying\] {"title":"Tide Song"' "$log" | head -1)
echo "$line" | grep -q '"artist":"The Marks","app":"mpv","playing":true' || fail "wrong record: $line"
echo "$line" | grep -q '"art":"data:image/jpeg;base64,' || fail "no cover: $line"
grep -q "\[event\] isla isla:media" "$log" || fail "no isla:media event"
p1=$(grep -o '"position":[0-9.]*' "$log" | tail -1 | cut -d: -f2)
sleep 3
p2=$(grep -o '"position":[0-9.]*' "$log" | tail -1 | cut -d: -f2)
awk -v a="$p1" -v b="$p2" 'BEGIN { exit !(b >= a + 2) }' || fail "the position did not move ($p1 -> $p2)"

# The Island's card under the pointer shows the track.
for w in $(xdotool search --name "Quenby OS Tidemark"); do xdotool windowminimize "$w"; done
xdotool mousemove 960 16
sleep 2
import -window root -crop 560x380+680+0 +repage "$out/nowplaying-card.png"
# Its play/pause button (centre of the card's button row) pauses mpv through the adapter.
xdotool mousemove 960 122 click 1
wait_grep 10 "\[cmd\] media_control" || fail "the play/pause button sent no command"
end=$((SECONDS + 10))
until [ "$(playerctl status 2>/dev/null)" = Paused ] || [ $SECONDS -ge $end ]; do sleep 0.2; done
[ "$(playerctl status 2>/dev/null)" = Paused ] || fail "mpv was not paused (playerctl: $(playerctl status 2>&1))"
wait_grep 10 '"playing":false' || fail "the record did not turn to paused"
echo "nowplaying: ok (positions $p1 -> $p2)"
INNER

dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inner.sh" "$work" "$bin" "$out" 2>&1 \
  | grep -v 'dbus-daemon\[' 
exit "${PIPESTATUS[0]}"
