#!/usr/bin/env bash
# The real program under Xvfb with the settings window, one wallpaper, the Island and the Dock:
# one network process and two web processes (the program's own pages, which draw without GL, in
# one, the wallpapers in the other), and for a moment one more for each built-in scene's picture;
# every page loads
# and talks to the back end; when the wallpapers' web process is killed the wallpaper comes back
# and the settings page is left alone and still calls commands and hears back; when the Island
# is switched off its window closes and the other windows go on.
source "$(dirname "$0")/lib/common.bash"
start_xvfb

home="$(fresh_home procs)"
data="$home/.local/share/com.brackwell.farrow"
mkdir -p "$data/library"
convert -size 320x180 gradient:navy-orange "$data/library/pic.png"
cat >"$data/library.json" <<JSON
[{"id":"pic0000000000000","name":"Pic","kind":"image","src":"$data/library/pic.png","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":$(stat -c %s "$data/library/pic.png")}]
JSON
echo '{"assignments":{"0":"pic0000000000000"},"isla":true,"dock":true,"controlCenter":true,"menuBar":true}' \
  >"$data/config.json"
# The settings window is clicked: no first-run tour over it.
tour_seen "$home/.local/share" || { echo "could not mark the tour as seen" >&2; exit 1; }
log="$TMP/tidemark.log"

env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)

check "the settings page loads" wait_for 60 grep -q "page loaded main" "$log"
check "the wallpaper page loads" wait_for 60 grep -q "page loaded wall-0" "$log"
# Every other window the program opened (the Island, the Dock, panels as they exist) loads too.
sleep 2
labels="$(sed -n 's/^tidemark: window created \(.*\)$/\1/p' "$log" | sort -u | tr '\n' ' ')"
for label in $labels; do
  check "the page of $label loads" wait_for 60 grep -q "page loaded $label " "$log"
done
check "several windows of the program's own pages are open ($labels)" \
  test "$(echo "$labels" | wc -w)" -ge 3
# On a first start the settings page has the six built-in scenes drawn, one after the other, each
# in an off-screen window whose web process is its own and ends with it.
check "the six built-in scenes' pictures are drawn" \
  wait_for 120 bash -c "test \$(grep -c '^\[cmd\] capture_scene .* ok' '$log') -ge 6"
# Each a real picture: a capture that fails answers an error, and a blank one is caught here.
check "the six stored pictures are real pictures" until_true 60 scene_pictures_real "$home/.local/share"
scene_pictures_real "$home/.local/share" | sed 's/^/  /'
check "each in a window of its own, which closes" \
  test "$(grep -c '^tidemark: window destroyed capture' "$log")" -ge 6
check "with a web process of its own" \
  test "$(grep -c '^tidemark: web view of capture starts a web process' "$log")" -ge 6
# Several views starting together in one shared process once crashed it (and reloaded every page).
check "no web process ended while the windows opened" bash -c "! grep 'the web process of .* ended' '$log'"
check "the wallpaper page asked for its item" grep -q "\[cmd\] wall_ready" "$log"
check "the wallpaper page got its own events" grep -q "\[event\] wall-0 farrow:" "$log"
kids() { own_tree "$pid" | tail -n +2; }
named() { local p; for p in $(kids); do [ "$(cat /proc/$p/comm 2>/dev/null)" = "$1" ] && echo "$p"; done; }
# The last picture's process ends a moment after its window.
two_web() { test "$(named WebKitWebProces | wc -w)" -eq 2; }
wait_for 20 two_web
sleep 3
web="$(named WebKitWebProces)"
net="$(named WebKitNetworkPr)"
check "one network process (got $(echo $net | wc -w))" test "$(echo $net | wc -w)" -eq 1
check "two web processes for $(echo "$labels" | wc -w) windows (got $(echo $web | wc -w))" \
  test "$(echo $web | wc -w)" -eq 2

# Which process serves the wallpapers cannot be read from outside: the smallest is tried first
# (one page against several). A wrong guess ends the program's own pages of that process, which
# load again on their own; then the next one is tried.
pss() { awk '/^Pss:/{print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
since() { tail -n +"$(( $1 + 1 ))" "$log"; }
by_size() { local p; for p in $web; do echo "$(pss "$p") $p"; done | sort -n | awk '{print $2}'; }
wall_proc=""
for p in $(by_size); do
  mark=$(wc -l <"$log")
  main_loads=$(grep -c 'page loaded main ' "$log")
  ready_before=$(grep -c '\[cmd\] wall_ready' "$log")
  kill -KILL "$p"
  wait_for 20 bash -c "tail -n +$((mark + 1)) '$log' | grep -q 'the web process of .* ended'"
  if since "$mark" | grep -q "the web process of wall-0 ended"; then wall_proc=$p; break; fi
  for label in $(since "$mark" | sed -n 's/^tidemark: the web process of \(.*\) ended.*$/\1/p' | sort -u); do
    check "the page of $label loads again after its process ended" \
      wait_for 60 bash -c "tail -n +$((mark + 1)) '$log' | grep -q 'page loaded $label '"
  done
  sleep 2
  web="$(named WebKitWebProces)"
done
check "one of the web processes serves the wallpapers" test -n "$wall_proc"
own_procs() { local p; for p in $web; do [ "$p" != "$wall_proc" ] && echo "$p"; done; }
own="$(own_procs)"
all_alive() { local p; for p in $own; do kill -0 "$p" 2>/dev/null || return 1; done; }
check "the end of the wallpapers' process is reported for the wallpaper" \
  wait_for 20 bash -c "tail -n +$((mark + 1)) '$log' | grep -q 'the web process of wall-0 ended (crashed)'"
check "the wallpaper page loads again" \
  wait_for 60 bash -c "tail -n +$((mark + 1)) '$log' | grep -q 'page loaded wall-0'"
check "the wallpaper asks for its item again" \
  wait_for 30 bash -c "test \$(grep -c '\[cmd\] wall_ready' '$log') -gt $ready_before"
check "the program's own pages were not touched" \
  bash -c "! tail -n +$((mark + 1)) '$log' | grep 'the web process of .* ended' | grep -qv 'of wall-'"
check "the processes of the program's own pages still run" all_alive
check "the settings page was not loaded again" test "$(grep -c 'page loaded main ' "$log")" -eq "$main_loads"
sleep 2
web="$(named WebKitWebProces)"
check "still two web processes after the recovery (got $(echo $web | wc -w))" \
  test "$(echo $web | wc -w)" -eq 2
# Without a GPU, WebKit's GPU painting of the wallpapers' layers keeps their pictures again as
# software-GL textures: the web processes are started painting on the CPU.
cpu_painting() { local p; for p in $web; do tr '\0' '\n' <"/proc/$p/environ" | grep -qx WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 || return 1; done; }
check "the web processes paint their layers on the CPU" cpu_painting
check "the program still runs" kill -0 "$pid"

# Pages talk through input, as a person would. Without a window manager the full-screen
# wallpaper window lies over the settings window: it is raised first.
count() { grep -c -- "$1" "$log"; }
more_than() {  # more_than PATTERN N: the log holds more than N lines matching
  test "$(count "$1")" -gt "$2"
}
geometry() {  # geometry WINDOW PREFIX: PREFIXx, PREFIXy, PREFIXw, PREFIXh
  eval "$(xwininfo -id "$1" | awk -v p="$2" '/Absolute upper-left X/ {print p "x=" $4}
    /Absolute upper-left Y/ {print p "y=" $4} /Width:/ {print p "w=" $2} /Height:/ {print p "h=" $2}')"
}
foot_shot() {  # the side bar's foot of the settings window: state line and "Pause all"
  import -window root -crop "200x110+$((sx + 10))+$((sy + sh - 130))" "$TMP/foot-$1.png"
}
settings="$(xdotool search --all --onlyvisible --name '^Quenby OS Tidemark$' 2>/dev/null | head -n1)"
dock="$(xdotool search --name '^Tidemark Dock$' 2>/dev/null | head -n1)"
control="$(xdotool search --name '^Tidemark Centro de control$' 2>/dev/null | head -n1)"
check "the settings window, the Dock and the Control Center are there" \
  test -n "$settings" -a -n "$dock" -a -n "$control"
if [ -n "$settings" ] && [ -n "$dock" ] && [ -n "$control" ]; then
  raised() { xdotool windowraise "$settings"; window_at $((sx + 600)) $((sy + 400)) "$settings"; }
  geometry "$settings" s
  geometry "$dock" d
  geometry "$control" c
  check "the settings window is raised over the wallpaper" until_true 20 raised
  settled 10 "200x110+$((sx + 10))+$((sy + sh - 130))" "$TMP/foot-before.png"
  pauses=$(count '\[cmd\] toggle_pause .* ok')
  check "after the wallpapers' process ended the settings page still calls a command" \
    click_until 3 $((sx + 90)) $((sy + sh - 81)) "$settings" 20 more_than '\[cmd\] toggle_pause .* ok' "$pauses"  # "Pause all"
  foot_changed() {
    foot_shot after
    ! cmp -s <(convert "$TMP/foot-before.png" rgb:-) <(convert "$TMP/foot-after.png" rgb:-)
  }
  check "and shows what came back (the side bar says paused)" until_true 10 foot_changed

  # The Island's window closes; the other windows of its process go on.
  view_geo="${sw}x${sh}+${sx}+${sy}"
  shot_of "$view_geo" "$TMP/view-before.png"
  island_view() { sleep 0.5; shot_of "$view_geo" "$TMP/view-after.png"; [ "$(pixels_differ "$TMP/view-before.png" "$TMP/view-after.png")" -gt 500 ]; }
  check "the Island view opens" click_until 3 $((sx + 68)) $((sy + 202)) "$settings" 10 island_view
  settled 10 "$view_geo" "$TMP/view-after.png" 200
  ended=$(count 'the web process of .* ended')
  check "switching the Island off closes its window" \
    click_until 3 $((sx + 994)) $((sy + 79)) "$settings" 20 grep -q "window destroyed isla" "$log"  # its on/off switch
  sleep 2
  check "the processes of the program's own pages still run" all_alive
  web="$(named WebKitWebProces)"
  check "still two web processes with the Island closed (got $(echo $web | wc -w))" \
    test "$(echo $web | wc -w)" -eq 2
  pauses=$(count '\[cmd\] toggle_pause .* ok')
  check "with the Island closed the settings page still calls commands" \
    click_until 3 $((sx + 90)) $((sy + sh - 81)) "$settings" 20 more_than '\[cmd\] toggle_pause .* ok' "$pauses"  # "Resume"
  hits=$(count '\[cmd\] dock_hit')
  xdotool mousemove $((dx + dw / 2 - 60)) $((dy + dh - 40))
  sleep 0.3
  xdotool mousemove $((dx + dw / 2 + 20)) $((dy + dh - 40))
  check "with the Island closed the Dock still calls commands (its shelf grows under the pointer)" \
    wait_for 20 more_than '\[cmd\] dock_hit' "$hits"
  hits=$(count '\[cmd\] control_hit')
  check "with the Island closed the Control Center still calls commands (its panel opens)" \
    click_until 3 $((cx + cw - 38)) $((cy + 20)) "" 20 more_than '\[cmd\] control_hit' "$hits"  # its pill
  check "the Island's close ended no web process" \
    test "$(count 'the web process of .* ended')" -eq "$ended"
fi
kill -TERM "$pid"
check "SIGTERM ends the program" wait_for 15 bash -c "! kill -0 $pid 2>/dev/null"
if [ "$FAILURES" -gt 0 ]; then echo "--- log (tail)"; grep -v "^\[" "$log" | tail -40; fi
finish
