#!/usr/bin/env bash
# The real program under Xvfb with openbox and a compositor: the Island window sits at the top
# centre above other windows; the pointer on the pill makes it take input and grow into its card;
# away from it, clicks pass through to the window below; the settings page's test alert shows on
# it; the notch style hangs it from the top edge. Screenshots of each mode go to artifacts/.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/../.." && pwd)/build/tidemark}"
for tool in xvfb-run openbox xcompmgr xdotool xprop xwininfo import compare convert display node; do
  command -v "$tool" >/dev/null || { echo "isla: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "isla: no program at $bin"; exit 1; }
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/artifacts"
mkdir -p "$out"

work="$(mktemp -d /tmp/tidemark-smoke-isla-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Where the settings page shows its controls at its window size (1200 × 780), measured on the same
# page in Chromium: the Island view's "Probar" (test alert) and "Notch" buttons once scrolled down.
locate() { (cd "$here/../pages" && node support/locate.mjs 1200 780 isla "$1" es bottom); }
alert_at="$(locate '#test-alert')" || { echo "isla: cannot measure the settings page"; exit 1; }
notch_at="$(locate '#s-islastyle [data-v="notch"]')" || exit 1

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; out="$3"; alert_at="$4"; notch_at="$5"
log="$work/tidemark.log"
fail() { echo "isla: $*"; echo "--- program log (tail)"; tail -30 "$log"; exit 1; }
now_ms() { date +%s%3N; }
wait_count() {  # up to $1 ms for `grep -c $2` in the log to exceed $3
  local until=$(( $(now_ms) + $1 ))
  while [ "$(now_ms)" -lt "$until" ]; do
    [ "$(grep -c -- "$2" "$log")" -gt "$3" ] && return 0
    sleep 0.02
  done
  return 1
}
count() { grep -c -- "$1" "$log"; }
# The top centre of the screen, where the Island lives.
shot() { import -window root -crop 560x380+680+0 +repage "$out/$1.png"; }
differ() {
  local d; d=$(compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 || true)
  [ "${d%% *}" -gt 500 ] 2>/dev/null
}
commands_open() { xdotool search --onlyvisible --name '^Commands$' >/dev/null 2>&1; }
close_commands() { for w in $(xdotool search --name '^Commands$' 2>/dev/null); do xdotool windowunmap "$w" 2>/dev/null; done; }

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
export LANG=es_ES.UTF-8
unset LC_ALL LC_MESSAGES LANGUAGE
mkdir -p "$HOME"
openbox >"$work/openbox.log" 2>&1 &
xcompmgr >/dev/null 2>&1 &
sleep 1
"$bin" >"$log" 2>&1 &
tm=$!
trap 'kill $tm 2>/dev/null; wait $tm 2>/dev/null' EXIT

wait_count 30000 "page loaded isla" 0 || fail "the Island page never loaded"
wait_count 30000 "page loaded main" 0 || fail "the settings page never loaded"
wait_count 5000 "\[event\] isla isla:visible" 0 || fail "the Island was never announced"
isla=$(xdotool search --name '^Tidemark Isla$' | head -1)
[ -n "$isla" ] || fail "no Island window"
geo=$(xwininfo -id "$isla")
echo "$geo" | grep -q "Absolute upper-left X:  750" || fail "Island not centred: $(echo "$geo" | grep Absolute)"
echo "$geo" | grep -q "Absolute upper-left Y:  6" || fail "Island not 6 px below the top"
echo "$geo" | grep -q "Width: 420" || fail "Island not 420 wide"
xprop -id "$isla" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "Island not kept above"

# The settings window: past its tour, and below the Island's part of the screen.
main=$(xdotool search --onlyvisible --name '^Quenby OS Tidemark$' | head -1)
[ -n "$main" ] || fail "no settings window"
eval "$(xdotool getwindowgeometry --shell "$main")"
sleep 2  # the first-run tour
xdotool mousemove $((X + 600)) $((Y + 12)) click 1 key Escape
sleep 0.5
xdotool windowmove --sync "$main" 0 370
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"

# A window below the Island: a left click on it opens its "Commands" window.
convert -size 600x300 xc:navy "$work/below.png"
display -geometry 600x300+660+0 "$work/below.png" &
below=$!
until xdotool search --onlyvisible --name 'ImageMagick' >/dev/null 2>&1; do sleep 0.05; done
sleep 1
xdotool mousemove 960 700
sleep 1
shot isla-idle
xdotool mousemove 960 200 click 1
sleep 1
commands_open || fail "a click in the Island window's empty part did not reach the window below"
close_commands
sleep 0.5

# Hover: the Island takes input and grows into its card.
hovers=$(count "\[event\] isla isla:hover")
xdotool mousemove 960 16
wait_count 3000 "\[event\] isla isla:hover" "$hovers" || fail "no hover event with the pointer on the pill"
sleep 1.2
shot isla-card
differ isla-idle isla-card || fail "the Island did not grow under the pointer"
grep -q "\[cmd\] isla_resize" "$log" || fail "the page never reported its size"
xdotool click 1
sleep 0.7
commands_open && fail "a click on the open Island went through to the window below"

# Away: click-through again.
hovers=$(count "\[event\] isla isla:hover")
xdotool mousemove 960 700
wait_count 3000 "\[event\] isla isla:hover" "$hovers" || fail "no hover end"
sleep 1.2
shot isla-back
differ isla-card isla-back || fail "the card did not close"
xdotool mousemove 960 200 click 1
sleep 1
commands_open || fail "after hovering, clicks no longer pass through"
close_commands
kill "$below"; wait "$below" 2>/dev/null

# The settings page's test alert.
xdotool mousemove $((X + 114)) $((Y + 204)) click 1
sleep 0.8
xdotool mousemove $((X + 800)) $((Y + 500))
for _ in $(seq 1 25); do xdotool click 5; done
sleep 0.8
xdotool mousemove $((X + ${alert_at% *})) $((Y + ${alert_at#* })) click 1
wait_count 3000 "\[event\] isla isla:alert" 0 || { import -window root "$out/isla-debug.png"; fail "the test alert never reached the Island"; }
xdotool mousemove 960 700
sleep 0.6
shot isla-alert
differ isla-back isla-alert || fail "the alert does not show"
grep -q "\[cmd\] isla_peek" "$log" || fail "the alert did not ask for a peek"
sleep 4

# The notch style: no notch here, so a 150 × 30 notch hanging from the top edge.
xdotool mousemove $((X + ${notch_at% *})) $((Y + ${notch_at#* })) click 1
wait_count 5000 "\[event\] isla isla:style" 0 || fail "no style event after choosing the notch"
xdotool mousemove 960 700
sleep 1.5
xwininfo -id "$isla" | grep -q "Absolute upper-left Y:  0" || fail "the notch does not hang from the top edge"
shot isla-notch
differ isla-back isla-notch || fail "the notch looks like the pill"
xdotool mousemove 960 10
sleep 1.5
shot isla-notch-card

kill -0 "$tm" 2>/dev/null || fail "the program ended"
grep -q "panicked" "$log" && fail "a crash was logged"
echo "isla: window at the top centre and above, hover takes input and grows, clicks pass through, alert and notch shown"
exit 0
INNER

timeout 180 xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inner.sh" "$work" "$bin" "$out" "$alert_at" "$notch_at"
