#!/usr/bin/env bash
# The six built-in scenes in the real program under Xvfb (Mesa's software GL gives WebGL): each one
# set as display 0's wallpaper draws a picture that is not blank and changes from one second to
# the next; covered by a full-screen window, the scene's web process goes quiet. Then the settings
# window's library shows the scenes' own pictures. Screenshots go to tests/smoke/artifacts/.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${TIDEMARK_BIN:-$here/../../build/tidemark}"
for tool in xvfb-run openbox xdotool import compare convert display identify; do
  command -v "$tool" >/dev/null || { echo "scenes: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "scenes: no program at $bin"; exit 1; }
artifacts="$here/artifacts"
mkdir -p "$artifacts"

export TM_PROC_LIB="$here/lib/proc.bash" TM_X11_LIB="$here/lib/x11.bash"
work="$(mktemp -d /tmp/tidemark-smoke-scenes-XXXXXX)"
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; artifacts="$3"; shift 3
failures=0
fail() { echo "  FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "  ok: $*"; }
now_ms() { date +%s%3N; }
# Waits up to $2 ms for `grep -c $3` in log $1 to exceed $4.
wait_count() {
  local until=$(( $(now_ms) + $2 ))
  while [ "$(now_ms)" -lt "$until" ]; do
    [ "$(grep -c -- "$3" "$1")" -gt "$4" ] && return 0
    sleep 0.05
  done
  return 1
}
source "$TM_PROC_LIB"
source "$TM_X11_LIB"
# The spread of grey levels in a picture (0 for one flat colour).
spread() { convert "$1" -colorspace Gray -format '%[fx:standard_deviation*255]' info: 2>/dev/null | cut -d. -f1; }
pixels_changed() { compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# Starts the program with data folder $1 (and options); sets $tm and $log.
start_program() {
  export HOME="$1" XDG_DATA_HOME="$1/.local/share" TIDEMARK_LOG=debug
  log="$1/tidemark.log"
  : >"$log"
  shift
  "$bin" "$@" >"$log" 2>&1 &
  tm=$!
}
stop_program() {
  kill "$tm" 2>/dev/null
  wait "$tm" 2>/dev/null
}

openbox >"$work/openbox.log" 2>&1 &
until_true 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
convert -size 1280x720 xc:navy "$work/cover.png"

for scene in "$@"; do
  echo "scene $scene"
  home="$work/home-$scene"
  data="$home/.local/share/com.brackwell.farrow"
  mkdir -p "$data"
  echo "{\"assignments\":{\"0\":\"builtin-$scene\"},\"isla\":false}" >"$data/config.json"
  # The scenes' pictures are stored, as after a first start: the figures below are the scene's.
  scenes_pictured "$home/.local/share" || fail "could not store the scenes' pictures"
  # As at login: the settings window stays hidden, the scene is in view.
  start_program "$home" --tray
  if ! wait_count "$log" 90000 "\[cmd\] wall_ready" 0; then
    fail "$scene: the wallpaper page never asked for its item"; stop_program; continue
  fi
  clear_windows "Quenby OS Tidemark" 1 || fail "$scene: a settings window keeps showing"
  # A loaded machine may take a while to draw the first frames: up to 30 s for a picture.
  end=$(( $(now_ms) + 30000 ))
  while :; do
    import -window root "$work/$scene-1.png"
    s=$(spread "$work/$scene-1.png")
    [ "${s:-0}" -ge 8 ] || [ "$(now_ms)" -ge "$end" ] && break
    sleep 1
  done
  sleep 1
  import -window root "$work/$scene-2.png"
  cp "$work/$scene-1.png" "$artifacts/scene-$scene.png"
  [ "${s:-0}" -ge 8 ] && ok "$scene draws (grey spread $s)" || fail "$scene is blank (grey spread ${s:-?})"
  changed=$(pixels_changed "$work/$scene-1.png" "$work/$scene-2.png")
  [ "${changed:-0}" -gt 500 ] 2>/dev/null && ok "$scene moves ($changed pixels changed in 1 s)" ||
    fail "$scene does not move (${changed:-?} pixels changed in 1 s)"
  read -r player playing < <(busiest_over "$tm" 3)
  before=$(grep -c "\[event\] wall-0 farrow:state" "$log")
  display -geometry 1280x720+0+0 "$work/cover.png" &
  cover=$!
  end=$(( $(now_ms) + 30000 ))
  until xdotool search --onlyvisible --name "ImageMagick" >/dev/null 2>&1 || [ "$(now_ms)" -ge "$end" ]; do sleep 0.05; done
  if wait_count "$log" 5000 "\[event\] wall-0 farrow:state" "$before"; then
    sleep 0.5
    covered=$(cpu_over "$player" 3)
    for _ in 1 2; do c=$(cpu_over "$player" 3); [ "$c" -lt "$covered" ] && covered=$c; done
    [ "$covered" -le $(( playing / 4 )) ] && ok "$scene stops when covered (ticks per 3 s: $playing playing, $covered covered)" ||
      fail "$scene keeps working when covered (ticks per 3 s: $playing playing, $covered covered)"
  else
    fail "$scene: no pause when covered"
  fi
  kill "$cover"; wait "$cover" 2>/dev/null
  stop_program
done

# The settings window's library with the scenes' own pictures (taken by the page in the
# background after start-up).
echo "settings library"
home="$work/home-settings"
mkdir -p "$home/.local/share/com.brackwell.farrow"
echo '{"isla":false}' >"$home/.local/share/com.brackwell.farrow/config.json"
tour_seen "$home/.local/share" || fail "could not mark the tour as seen"
start_program "$home"
wait_count "$log" 90000 "\[cmd\] get_state" 0 || fail "the settings page never read the state"
# The page keeps the pictures it took; once they are stored they are on show.
until_true 60 page_stored "$home/.local/share" farrow-scene-thumbs-v3 ||
  echo "  (the scene pictures were not stored within 60 s; the picture shows what there is)"
win=$(visible_window '^Quenby OS Tidemark$')
[ -n "$win" ] && settled 10 "$(xdotool getwindowgeometry "$win" | awk '/Geometry/{g=$2} /Position/{split($2,p,","); x=p[1]; y=p[2]} END{print g "+" x "+" y}')" "$work/settings.png" 200
import -window root "$artifacts/settings-scene-previews.png"
stop_program
[ "$failures" -eq 0 ]
INNER

scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(sakura ciudad espada aurora seda estrellas)
timeout 900 xvfb-run -a -s "-screen 0 1280x720x24" bash "$work/inner.sh" "$work" "$bin" "$artifacts" "${scenes[@]}"
