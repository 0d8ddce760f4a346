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
fail() { echo "dock_window: $*"; echo "--- program log (tail)"; tail -30 "$log"; exit 1; }
now_ms() { date +%s%3N; }
wait_for() {  # wait_for ms pattern
  local until=$(( $(now_ms) + $1 ))
  while [ "$(now_ms)" -lt "$until" ]; do grep -q -- "$2" "$log" && return 0; sleep 0.05; done
  return 1
}
# The window manager's frame of a window: its ancestor just below the root window.
frame_of() {
  local w="$1" parent root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while :; do
    parent=$(xwininfo -tree -id "$w" | awk '/Parent window id:/ {print $4}')
    [ -z "$parent" ] || [ "$parent" = "$root" ] && break
    w=$parent
  done
  printf '%d' "$w"
}
under_pointer() { local WINDOW=; eval "$(xdotool getmouselocation --shell)"; echo "$WINDOW"; }
shelf() { import -window root -crop 700x110+290+610 "$1"; }

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
openbox >"$work/openbox.log" 2>&1 &
# Transparent windows need a compositing manager; without one their clear parts show black.
xcompmgr >"$work/xcompmgr.log" 2>&1 &
sleep 1
xdotool mousemove 640 200
"$bin" >"$log" 2>&1 &
tm=$!
trap 'kill $tm 2>/dev/null; wait $tm 2>/dev/null' EXIT

wait_for 30000 "\[cmd\] dock_hit" || fail "the Dock page never reported its shelf"
wid=$(xdotool search --name "^Tidemark Dock$" | head -1)
[ -n "$wid" ] || fail "no Dock window"
dock_top=$(frame_of "$wid")
geo=$(xwininfo -id "$wid")
echo "$geo" | grep -q "Absolute upper-left X:  0" || fail "Dock window not at x 0: $geo"
echo "$geo" | grep -q "Absolute upper-left Y:  340" || fail "Dock window not at the bottom: $geo"
echo "$geo" | grep -q "Width: 1280" || fail "Dock window not as wide as the display"
echo "$geo" | grep -q "Height: 380" || fail "Dock window not 380 high"

# The settings window and another program's window overlap the Dock's band; the Dock stays above.
convert -size 500x300 xc:'#3a6ea5' "$work/other.png"
display -geometry 500x300+390+380 "$work/other.png" &
other=$!
for _ in $(seq 1 200); do
  xdotool search --onlyvisible --name "ImageMagick" >/dev/null 2>&1 && break
  sleep 0.05
done
sleep 1
stack=$(xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | awk '{for (i = 5; i <= NF; i++) print $i}')
pos_dock=$(echo "$stack" | grep -n -i "$(printf '0x%x' "$wid")" | cut -d: -f1)
other_id=$(xdotool search --onlyvisible --name "ImageMagick" | head -1)
pos_other=$(echo "$stack" | grep -n -i "$(printf '0x%x' "$other_id")" | cut -d: -f1)
if [ -n "$pos_dock" ] && [ -n "$pos_other" ]; then
  [ "$pos_dock" -gt "$pos_other" ] || fail "the Dock is below another window"
else
  xprop -id "$wid" _NET_WM_WINDOW_TYPE _NET_WM_STATE | grep -q -E "DOCK|ABOVE" || fail "the Dock is not kept above"
fi

# Auto-hide "always": hidden while the pointer is away; the pointer on the bottom edge brings it.
xdotool mousemove 100 400
sleep 1.5
[ "$(under_pointer)" != "$dock_top" ] || fail "the Dock window takes clicks outside its shelf"
shelf "$work/hidden.png"
xdotool mousemove 640 719
sleep 1.5
[ "$(under_pointer)" = "$dock_top" ] || fail "the Dock does not take the pointer at the screen edge"
xdotool mousemove 640 680
sleep 1
shelf "$work/shown.png"
import -window root "$artifacts/dock-window.png"
diff=$(compare -metric AE "$work/hidden.png" "$work/shown.png" null: 2>&1 || true)
[ "${diff%% *}" -gt 5000 ] 2>/dev/null || fail "the shelf did not come out at the edge (changed pixels: $diff)"
[ "$(under_pointer)" = "$dock_top" ] || fail "the shelf does not take the pointer"
# Away again: it slides out after the activity window and clicks pass through once more.
xdotool mousemove 100 200
sleep 2.5
[ "$(under_pointer)" != "$dock_top" ] || fail "clicks do not pass through after the pointer left"
kill "$other" 2>/dev/null; wait "$other" 2>/dev/null
kill -0 "$tm" 2>/dev/null || fail "the program ended"
echo "dock_window: placed at the bottom, above others, click-through outside its shelf, shown at the edge"
exit 0
INNER

timeout 150 xvfb-run -a -s "-screen 0 1280x720x24" bash "$work/inner.sh" "$work" "$bin" "$here/artifacts"
