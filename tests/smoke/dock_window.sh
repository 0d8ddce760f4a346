#!/usr/bin/env bash
# The real program under Xvfb with openbox (and a compositing manager) and "dock": true in config.json: the Dock window sits at
# the bottom of the display above other windows and lets clicks through outside its shelf; with
# auto-hide "always" the pointer at the bottom edge brings the shelf out. Leaves a screenshot in
# tests/smoke/artifacts/dock-window.png.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${TIDEMARK_BIN:-$here/../../build/tidemark}"
for tool in xvfb-run openbox xcompmgr xdotool xprop xwininfo import compare convert display; do
  command -v "$tool" >/dev/null || { echo "dock_window: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "dock_window: no program at $bin"; exit 1; }

work="$(mktemp -d /tmp/tidemark-smoke-dock-XXXXXX)"
trap 'rm -rf "$work"' EXIT
data="$work/home/.local/share/com.brackwell.farrow"
mkdir -p "$data" "$here/artifacts"
cat >"$data/config.json" <<'JSON'
{ "dock": true, "dockAutohide": "always", "isla": false, "lang": "es" }
JSON

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; artifacts="$3"
log="$work/tidemark.log"
fail() { echo "dock_window: $*"; program_log dock_window "$log"; exit 1; }
now_ms() { date +%s%3N; }
wait_for() {  # wait_for ms pattern
  local until=$(( $(now_ms) + $1 ))
  while [ "$(now_ms)" -lt "$until" ]; do grep -q -- "$2" "$log" && return 0; sleep 0.05; done
  return 1
}
# frame_of, top_window_at, until_true, settled, pixels_differ.
source "$TM_X11_LIB"
shelf_geo=700x110+290+610

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
openbox >"$work/openbox.log" 2>&1 &
# Transparent windows need a compositing manager; without one their clear parts show black.
xcompmgr >"$work/xcompmgr.log" 2>&1 &
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
xdotool mousemove 640 200
"$bin" >"$log" 2>&1 &
tm=$!
trap 'kill $tm 2>/dev/null; wait $tm 2>/dev/null' EXIT

wait_for 90000 "\[cmd\] dock_hit" || fail "the Dock page never reported its shelf"
wid=$(xdotool search --name "^Tidemark Dock$" | head -1)
[ -n "$wid" ] || fail "no Dock window"
# The page may report its shelf before the window manager has applied the placement: the
# window gets a bounded while to reach it.
has() { echo "$geo" | grep -q "$1"; }
placed() {
  geo=$(xwininfo -id "$wid")
  has "Absolute upper-left X:  0" && has "Absolute upper-left Y:  340" && has "Width: 1280" && has "Height: 380"
}
until_true 20 placed
has "Absolute upper-left X:  0" || fail "Dock window not at x 0: $geo"
has "Absolute upper-left Y:  340" || fail "Dock window not at the bottom: $geo"
has "Width: 1280" || fail "Dock window not as wide as the display: $geo"
has "Height: 380" || fail "Dock window not 380 high: $geo"
dock_top=$(frame_of "$wid")

# The settings window and another program's window overlap the Dock's band; the Dock stays above.
convert -size 500x300 xc:'#3a6ea5' "$work/other.png"
display -geometry 500x300+390+380 "$work/other.png" &
other=$!
until_true 30 xdotool search --onlyvisible --name "ImageMagick" || fail "the other window never showed"
other_id=$(xdotool search --onlyvisible --name "ImageMagick" | head -1)
# The window manager has stacked it (it is in its list) before the order is read.
until_true 10 eval 'xprop -root _NET_CLIENT_LIST_STACKING | grep -qi "$(printf "0x%x" "$other_id")"'
stack=$(xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | awk '{for (i = 5; i <= NF; i++) print $i}')
pos_dock=$(echo "$stack" | grep -n -i "$(printf '0x%x' "$wid")" | cut -d: -f1)
pos_other=$(echo "$stack" | grep -n -i "$(printf '0x%x' "$other_id")" | cut -d: -f1)
if [ -n "$pos_dock" ] && [ -n "$pos_other" ]; then
  [ "$pos_dock" -gt "$pos_other" ] || fail "the Dock is below another window"
else
  xprop -id "$wid" _NET_WM_WINDOW_TYPE _NET_WM_STATE | grep -q -E "DOCK|ABOVE" || fail "the Dock is not kept above"
fi

# Auto-hide "always": hidden while the pointer is away; the pointer on the bottom edge brings it.
# Each state is waited for (bounded): the watcher and the page take their time on a busy machine.
not_dock_at() { [ "$(top_window_at "$1" "$2")" != "$dock_top" ]; }
dock_at() { [ "$(top_window_at "$1" "$2")" = "$dock_top" ]; }
until_true 10 not_dock_at 100 400 || fail "the Dock window takes clicks outside its shelf"
settled 10 "$shelf_geo" "$work/hidden.png" || fail "the hidden shelf keeps moving"
until_true 10 dock_at 640 719 || fail "the Dock does not take the pointer at the screen edge"
# The pointer stays at the edge, as a person's does, until the shelf is out: a pointer that
# leaves the edge before its stay there counts (a fraction of a second) brings nothing out.
diff=0
shelf_out() {
  dock_at 640 719 || return 1
  settled 5 "$shelf_geo" "$work/shown.png" || return 1
  diff=$(pixels_differ "$work/hidden.png" "$work/shown.png")
  [ "$diff" -gt 5000 ]
}
until_true 15 shelf_out || fail "the shelf did not come out at the edge (changed pixels: $diff)"
import -window root "$artifacts/dock-window.png"
# Out, it takes the pointer on it (a hidden shelf lets it through there).
until_true 5 dock_at 640 680 || fail "the shelf does not take the pointer"
# Away again: it slides out after the activity window and clicks pass through once more.
until_true 15 not_dock_at 100 200 || fail "clicks do not pass through after the pointer left"
kill "$other" 2>/dev/null; wait "$other" 2>/dev/null
kill -0 "$tm" 2>/dev/null || fail "the program ended"
echo "dock_window: placed at the bottom, above others, click-through outside its shelf, shown at the edge"
exit 0
INNER

export TM_X11_LIB="$here/lib/x11.bash"
timeout 300 xvfb-run -a -s "-screen 0 1280x720x24" bash "$work/inner.sh" "$work" "$bin" "$here/artifacts"
