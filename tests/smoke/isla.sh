#!/usr/bin/env bash
# The real program under Xvfb with openbox and a compositor: the Island window sits at the top
# centre above other windows; the pointer on the pill makes it take input and grow into its card;
# away from it, clicks pass through to the window below; the settings page's test alert shows on
# it, its texts read from the page through the accessibility bus; switching the Island off and on
# in the settings leaves a working Island at the top centre again; the notch style hangs it from
# the top edge. Screenshots of each mode go to artifacts/.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/../.." && pwd)/build/tidemark}"
for tool in xvfb-run dbus-run-session openbox xcompmgr xdotool xprop xwininfo import compare convert display node; do
  command -v "$tool" >/dev/null || { echo "isla: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "isla: no program at $bin"; exit 1; }
# Reads the text of the Island's page from the accessibility bus (built beside the program).
reader="$(dirname "$bin")/isla_page_text"
[ -x "$reader" ] || { echo "isla: no page text reader at $reader"; exit 1; }
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "isla: missing at-spi2-core (the accessibility bus)"; exit 1; }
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
# The Island switch at the top of the same view (not scrolled).
switch_at="$( (cd "$here/../pages" && node support/locate.mjs 1200 780 isla '#s-isla' es) )" || exit 1

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; out="$3"; alert_at="$4"; notch_at="$5"; switch_at="$6"; reader="$7"
log="$work/tidemark.log"
fail() { echo "isla: $*"; program_log isla "$log"; exit 1; }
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
# The Island page's text as the accessibility bus reads it.
page_text() { timeout 10 "$reader" "Tidemark Isla" 2>/dev/null; }
wait_text() {  # up to $1 ms for the page to show the text matching $2 (with "!" first: to no longer show it)
  local until=$(( $(now_ms) + $1 )) want="$2" absent=0 text
  [ "$want" = "!" ] && { absent=1; want="$3"; }
  while [ "$(now_ms)" -lt "$until" ]; do
    if text=$(page_text); then
      if echo "$text" | grep -qE -- "$want"; then [ "$absent" = 0 ] && return 0
      else [ "$absent" = 1 ] && return 0; fi
    fi
    sleep 0.1
  done
  return 1
}
source "$TM_X11_LIB"
island_window() { xdotool search --name '^Tidemark Isla$' 2>/dev/null | head -1; }
at_top_centre() {  # the Island window $1: 420 wide, at 750 / 6
  local g; g=$(xwininfo -id "$1" 2>/dev/null) || return 1
  echo "$g" | grep -q "Absolute upper-left X:  750" && echo "$g" | grep -q "Absolute upper-left Y:  6" &&
    echo "$g" | grep -q "Width: 420"
}
commands_open() { xdotool search --onlyvisible --name '^Commands$' >/dev/null 2>&1; }
close_commands() { for w in $(xdotool search --name '^Commands$' 2>/dev/null); do xdotool windowunmap "$w" 2>/dev/null; done; }

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
export LANG=es_ES.UTF-8
unset LC_ALL LC_MESSAGES LANGUAGE NO_AT_BRIDGE
mkdir -p "$HOME"
# The settings window is clicked: no first-run tour over it.
tour_seen "$XDG_DATA_HOME" || fail "could not mark the tour as seen"
# The scenes' pictures are stored, as after a first start: their short-lived web processes come
# and go in the accessibility tree the page's text is read from.
scenes_pictured "$XDG_DATA_HOME" || fail "could not store the scenes' pictures"
openbox >"$work/openbox.log" 2>&1 &
xcompmgr >/dev/null 2>&1 &
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
"$bin" >"$log" 2>&1 &
tm=$!
trap 'kill $tm 2>/dev/null; wait $tm 2>/dev/null' EXIT

wait_count 30000 "page loaded isla" 0 || fail "the Island page never loaded"
wait_count 30000 "page loaded main" 0 || fail "the settings page never loaded"
wait_count 5000 "\[event\] isla isla:visible" 0 || fail "the Island was never announced"
isla=$(xdotool search --name '^Tidemark Isla$' | head -1)
[ -n "$isla" ] || fail "no Island window"
# The watcher places the window once it is shown: wait for the place.
placed() { xwininfo -id "$isla" | grep -q "Absolute upper-left X:  750" && xwininfo -id "$isla" | grep -q "Absolute upper-left Y:  6$"; }
until_true 10 placed || fail "Island not centred 6 px below the top: $(xwininfo -id "$isla" | grep Absolute | tr '\n' ' ')"
geo=$(xwininfo -id "$isla")
echo "$geo" | grep -q "Width: 420" || fail "Island not 420 wide"
xprop -id "$isla" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "Island not kept above"
# The pill's clock, read from the page: the reader sees what the page shows.
wait_text 10000 "[0-9][0-9]:[0-9][0-9]" || fail "cannot read the Island page's text: $(page_text | head -5)"

# The settings window, below the Island's part of the screen.
until_true 30 visible_window '^Quenby OS Tidemark$' || fail "no settings window"
main=$(visible_window '^Quenby OS Tidemark$')
moved_down() {
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$X" -le 10 ] && [ "$Y" -ge 370 ] && [ "$Y" -le 420 ]
}
until_true 20 eval 'xdotool windowmove "$main" 0 370; sleep 0.3; moved_down' || fail "the settings window did not move"
moved_down

# A window below the Island: a left click on it opens its "Commands" window.
convert -size 600x300 xc:navy "$work/below.png"
display -geometry 600x300+660+0 "$work/below.png" &
below=$!
until_true 30 visible_window 'ImageMagick' || fail "the window below never showed"
below_win=$(visible_window 'ImageMagick')
xdotool mousemove 960 700
settled 10 560x380+680+0 "$out/isla-idle.png" || fail "the Island does not settle"
# Made again if lost while the window below was still being mapped; the Island never takes it.
click_until 3 960 200 "$below_win" 5 commands_open ||
  fail "a click in the Island window's empty part did not reach the window below"
close_commands
until_true 10 eval '! commands_open' || fail "the Commands window stays"

# Hover: the Island takes input and grows into its card.
hovers=$(count "\[event\] isla isla:hover")
xdotool mousemove 960 16
wait_count 10000 "\[event\] isla isla:hover" "$hovers" || fail "no hover event with the pointer on the pill"
grown() { settled 5 560x380+680+0 "$out/isla-card.png" && differ isla-idle isla-card; }
until_true 15 grown || fail "the Island did not grow under the pointer"
grep -q "\[cmd\] isla_resize" "$log" || fail "the page never reported its size"
window_at 960 16 "$isla" || fail "the open Island does not take the pointer"
xdotool click 1
# Nothing may come of it: a while (far longer than a click takes to arrive) to see nothing.
sleep 1.5
commands_open && fail "a click on the open Island went through to the window below"

# Away: click-through again.
hovers=$(count "\[event\] isla isla:hover")
xdotool mousemove 960 700
wait_count 10000 "\[event\] isla isla:hover" "$hovers" || fail "no hover end"
closed() { settled 5 560x380+680+0 "$out/isla-back.png" && differ isla-card isla-back; }
until_true 15 closed || fail "the card did not close"
click_until 3 960 200 "$below_win" 5 commands_open || fail "after hovering, clicks no longer pass through"
close_commands
kill "$below"; wait "$below" 2>/dev/null

# The settings page's test alert: the Island view (the window changes), scrolled to its foot
# (the window stops moving), then "Probar".
geo="${WIDTH}x${HEIGHT}+${X}+${Y}"
shot_of "$geo" "$work/view-before.png"
view_changed() { sleep 0.5; shot_of "$geo" "$work/view-after.png"; [ "$(pixels_differ "$work/view-before.png" "$work/view-after.png")" -gt 500 ]; }
click_until 3 $((X + 114)) $((Y + 204)) "$main" 10 view_changed || fail "the Island view did not open"
scroll_to() {  # scroll_to 4|5: to the top or the foot of the view, until it stops moving
  window_at $((X + 800)) $((Y + 500)) "$main" || return 1
  for _ in $(seq 1 25); do xdotool click "$1"; done
  settled 10 "$geo" "$work/scrolled.png" 200
}
scroll_to 5 || fail "the Island view does not scroll"
click_until 3 $((X + ${alert_at% *})) $((Y + ${alert_at#* })) "$main" 10 grep -q "\[event\] isla isla:alert" "$log" ||
  { import -window root "$out/isla-debug.png"; fail "the test alert never reached the Island"; }
xdotool mousemove 960 700
wait_text 3000 "Hola desde Tidemark" || fail "the alert's title is not on the page: $(page_text | head -5)"
page_text | grep -qF "Así se ven los avisos en la Isla" || fail "the alert's text is not on the page: $(page_text | head -5)"
shot isla-alert
differ isla-back isla-alert || fail "the alert does not show"
grep -q "\[cmd\] isla_peek" "$log" || fail "the alert did not ask for a peek"
# It goes after its time (3.5 s) and the page shows no trace of it.
wait_text 10000 ! "Hola desde Tidemark" || fail "the alert never went"

# The Island switched off and on again from the settings: the window goes, and comes back as a
# working Island at the top centre.
scroll_to 4 || fail "the Island view does not scroll back"
loads=$(count "page loaded isla")
no_island() { [ -z "$(island_window)" ]; }
click_until 3 $((X + ${switch_at% *})) $((Y + ${switch_at#* })) "$main" 10 no_island ||
  fail "the Island window stayed after switching it off"
# The switch has settled in its off place before it is clicked again.
settled 10 "$geo" "$work/switched-off.png" 200
reloaded() { [ "$(count "page loaded isla")" -gt "$loads" ]; }
click_until 3 $((X + ${switch_at% *})) $((Y + ${switch_at#* })) "$main" 30 reloaded ||
  fail "the Island page did not load again after switching it on"
isla=""
for _ in $(seq 1 100); do
  isla=$(island_window)
  [ -n "$isla" ] && at_top_centre "$isla" && break
  sleep 0.1
done
[ -n "$isla" ] || fail "no Island window after switching it on"
at_top_centre "$isla" || fail "the Island is not back at the top centre: $(xwininfo -id "$isla" | grep -E 'Absolute|Width')"
xprop -id "$isla" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the Island is no longer kept above"
wait_text 10000 "[0-9][0-9]:[0-9][0-9]" || fail "the new Island page shows nothing"
xdotool mousemove 960 700
settled 10 560x380+680+0 "$out/isla-again.png" || fail "the new Island does not settle"
hovers=$(count "\[event\] isla isla:hover")
xdotool mousemove 960 16
wait_count 10000 "\[event\] isla isla:hover" "$hovers" || fail "the new Island does not see the pointer"
grown_again() { settled 5 560x380+680+0 "$out/isla-again-card.png" && differ isla-again isla-again-card; }
until_true 15 grown_again || fail "the new Island does not grow under the pointer"
hovers=$(count "\[event\] isla isla:hover")
xdotool mousemove 960 700
wait_count 10000 "\[event\] isla isla:hover" "$hovers" || fail "the new Island keeps the hover"
scroll_to 5 || fail "the Island view does not scroll"

# The notch style: no notch here, so a 150 × 30 notch hanging from the top edge.
click_until 3 $((X + ${notch_at% *})) $((Y + ${notch_at#* })) "$main" 10 grep -q "\[event\] isla isla:style" "$log" ||
  { import -window root "$out/isla-notch-debug.png"; fail "no style event after choosing the notch"; }
xdotool mousemove 960 700
until_true 10 eval 'xwininfo -id "$isla" | grep -q "Absolute upper-left Y:  0"' || fail "the notch does not hang from the top edge"
notched() { settled 5 560x380+680+0 "$out/isla-notch.png" && differ isla-back isla-notch; }
until_true 15 notched || fail "the notch looks like the pill"
xdotool mousemove 960 10
settled 10 560x380+680+0 "$out/isla-notch-card.png"

kill -0 "$tm" 2>/dev/null || fail "the program ended"
grep -q "panicked" "$log" && fail "a crash was logged"
echo "isla: window at the top centre and above, hover takes input and grows, clicks pass through, alert text shown, off and on again, notch shown"
exit 0
INNER

# A private session bus carries the accessibility bus that the page text is read from.
export TM_X11_LIB="$here/lib/x11.bash"
timeout 300 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inner.sh" \
  "$work" "$bin" "$out" "$alert_at" "$notch_at" "$switch_at" "$reader"
