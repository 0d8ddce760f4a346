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
fail() { echo "nowplaying: $*"; program_log nowplaying "$log"; exit 1; }
wait_grep() {  # up to $1 s for $2 in the log
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do grep -q -- "$2" "$log" && return 0; sleep 0.2; done
  return 1
}
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
mkdir -p "$HOME"
source "$TM_X11_LIB"
openbox >"$work/openbox.log" 2>&1 &
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
# Started as at login: the settings window (and its first-run tour) stays hidden, so nothing but
# the Island is at the top of the screen.
"$bin" --tray >"$log" 2>&1 &
tm=$!
mpv --ao=null --no-video --no-config --script=/etc/mpv/scripts/mpris.so "$work/music/a.ogg" >/dev/null 2>&1 &
mp=$!
trap 'kill $tm $mp 2>/dev/null; wait $tm $mp 2>/dev/null' EXIT

wait_grep 60 "page loaded isla" || fail "the Island page never loaded"
wait_grep 30 "\[cmd\] media_now" || fail "the Island page did not ask for the record"
wait_grep 30 "\[cmd\] battery_state" || fail "the Island page did not ask for the power state"
[ -f "$HOME/Library/Application Support/com.brackwell.farrow/mr-adapter-1/mediaremote-adapter.pl" ] \
  || fail "the adapter was not unpacked"
wait_grep 60 '\[nowplaying\] {"title":"Tide Song"' || fail "no record for the track"
line=$(grep '\[nowplaying\] {"title":"Tide Song"' "$log" | head -1)
echo "$line" | grep -q '"artist":"The Marks","app":"mpv","playing":true' || fail "wrong record: $line"
echo "$line" | grep -q '"art":"data:image/jpeg;base64,' || fail "no cover: $line"
wait_grep 10 "\[event\] isla isla:media" || fail "no isla:media event"
# The position moves on: two records at least two seconds of play apart (records come every
# second or so; a busy machine may send them later, so up to 30 s for the second).
position() { grep -o '"position":[0-9.]*' "$log" | tail -1 | cut -d: -f2; }
p1=$(position)
moved() { awk -v a="$p1" -v b="$(position)" 'BEGIN { exit !(b >= a + 2) }'; }
until_true 30 moved || fail "the position did not move ($p1 -> $(position))"
p2=$(position)

# The Island's card under the pointer shows the track: the Island window is the one at the pill
# (no other window mapped over it), the page saw the hover, and the card has grown and stopped
# moving at its play/pause button (the centre of the card's button row).
isla=$(xdotool search --name '^Tidemark Isla$' | head -1)
[ -n "$isla" ] || fail "no Island window"
clear_windows "Quenby OS Tidemark" 1 || fail "a settings window keeps showing"
button="180x50+870+97"
shot_of "$button" "$work/button-idle.png"
card_open() {
  window_at 960 16 "$isla" || return 1
  wait_grep 5 "\[event\] isla isla:hover" || return 1
  settled 10 "$button" "$work/button-open.png" 40 || return 1
  [ "$(pixels_differ "$work/button-idle.png" "$work/button-open.png")" -gt 200 ]
}
until_true 30 card_open || fail "the card did not open under the pointer"
import -window root -crop 560x380+680+0 +repage "$out/nowplaying-card.png"
# Its play/pause button pauses mpv through the adapter. A click lost while the card settles is
# made again once the card is open (after a generous wait, so a slow command is not doubled).
controls() { grep -c "\[cmd\] media_control" "$log"; }
pressed() { [ "$(controls)" -gt 0 ]; }
try=0
until pressed || [ $try -ge 3 ]; do
  try=$((try + 1))
  until_true 30 card_open || continue
  window_at 960 122 "$isla" || continue
  xdotool click 1
  until_true 15 pressed && break
done
pressed || fail "the play/pause button sent no command ($try clicks)"
until_true 20 test "$(playerctl status 2>/dev/null)" = Paused ||
  fail "mpv was not paused (playerctl: $(playerctl status 2>&1))"
wait_grep 20 '"playing":false' || fail "the record did not turn to paused"
echo "nowplaying: ok (positions $p1 -> $p2, $try click(s))"
INNER

export TM_X11_LIB="$here/lib/x11.bash"
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inner.sh" "$work" "$bin" "$out" 2>&1 \
  | grep -v 'dbus-daemon\[' 
exit "${PIPESTATUS[0]}"
