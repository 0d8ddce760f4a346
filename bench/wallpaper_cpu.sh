#!/usr/bin/env bash
# Whole-program CPU figures of the video wallpaper under Xvfb with openbox (1920x1080), each in
# the same run and at the same priority as its peer:
#  - playing: the program's own process tree (the program and the web processes it started,
#    nothing else on the machine) beside `gst-launch-1.0 playbin` on the same file in a window of
#    the same size (1920x1080; larger sources are scaled to it), each over BENCH_PLAY_SECONDS
#    (default 15), for 1080p30 H.264, 4K H.264, 1080p VP9 and 1080p HEVC sources. The X server's
#    CPU is its own column; frames shown per second are counted by the players themselves (the
#    program's player statistics, fpsdisplaysink for playbin).
#  - covered: the program's tree while a window covers the display, over BENCH_COVERED_SECONDS
#    (default 60);
#  - a cross-fade between two native players (build/bench/video_fade): CPU before, during and
#    after the fade.
# BENCH_SOURCES picks sources (default "h264-1080 h264-4k vp9-1080 hevc-1080"). Prints the
# figures; fails only when something cannot be measured.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/tidemark}"
covered_s="${BENCH_COVERED_SECONDS:-60}"
play_s="${BENCH_PLAY_SECONDS:-15}"
sources="${BENCH_SOURCES:-h264-1080 h264-4k vp9-1080 hevc-1080}"
for tool in xvfb-run openbox xdotool display convert ffmpeg gst-launch-1.0; do
  command -v "$tool" >/dev/null || { echo "wallpaper_cpu: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "wallpaper_cpu: no program at $bin"; exit 1; }

work="$(mktemp -d /tmp/tidemark-bench-wall-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Test clips (25 s loops, 30 frames a second) made here, never kept.
make_clip() {
  local name="$1" out="$work/clips/$1"
  mkdir -p "$work/clips"
  case "$name" in
    h264-1080) ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 25 \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p "$out.mp4" && echo "$out.mp4" ;;
    h264-4k) ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=3840x2160:rate=30 -t 25 \
      -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$out.mp4" && echo "$out.mp4" ;;
    vp9-1080) ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 25 \
      -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 4M -row-mt 1 "$out.webm" && echo "$out.webm" ;;
    hevc-1080) ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 25 \
      -c:v libx265 -preset ultrafast -pix_fmt yuv420p -tag:v hvc1 "$out.mp4" 2>/dev/null && echo "$out.mp4" ;;
  esac
}

export TM_PROC_LIB="$(cd "$(dirname "$0")/.." && pwd)/tests/smoke/lib/proc.bash"
export TM_PAGE_STORE_LIB="$(cd "$(dirname "$0")/.." && pwd)/tests/smoke/lib/page_store.bash"
cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; covered_s="$3"; play_s="$4"; shift 4
hz=$(getconf CLK_TCK)
xpid=$(pgrep -f "Xvfb $DISPLAY " | head -1)
source "$TM_PROC_LIB"
source "$TM_PAGE_STORE_LIB"
# "pid ticks" of a process tree, one a line.
snapshot() { local p; for p in $(own_tree "$1"); do echo "$p $(ticks_of "$p")"; done | sort; }
pct() { awk -v d="$1" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.1f", 100 * d / hz / s }'; }
# Percent of one core over $2 seconds: the tree of pid $1, and the X server.
measure() {
  local a b xa xb d
  a=$(snapshot "$1"); xa=$(ticks_of "$xpid")
  sleep "$2"
  b=$(snapshot "$1"); xb=$(ticks_of "$xpid")
  d=$(join <(echo "$a") <(echo "$b") | awk '{ s += $3 - $2 } END { print s + 0 }')
  echo "$(pct "$d" "$2") $(pct $(( xb - xa )) "$2")"
}
now() { date +%s.%N; }
stats_lines() { grep -c 'video wall-0#[0-9]* at ' "$1"; }
last_frames() { grep -o 'video wall-0#[0-9]* at [0-9.]* s, [0-9]* frames' "$1" | tail -1 | awk '{print $6}'; }
# Waits for the next player statistics line of the program; prints "time frames".
next_stats() {
  local n; n=$(stats_lines "$1")
  for _ in $(seq 1 100); do
    [ "$(stats_lines "$1")" -gt "$n" ] && { echo "$(now) $(last_frames "$1")"; return; }
    sleep 0.05
  done
  echo "$(now) 0"
}
last_rendered() { grep -ao 'rendered: [0-9]*' "$1" | tail -1 | awk '{print $2}'; }
fps() { awk -v f="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.1f", f / t; else print "?" }'; }

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TIDEMARK_LOG=debug
data="$XDG_DATA_HOME/com.brackwell.farrow"
openbox >/dev/null 2>&1 &
sleep 1
echo "source        | program tree %  | X server % | frames/s | playbin % | X server % | frames/s | ratio program/playbin"
for entry in "$@"; do
  name="${entry%%=*}"; clip="${entry#*=}"
  # The library holds this clip, assigned to display 0.
  rm -rf "$work/home"; mkdir -p "$data/library"
  ext="${clip##*.}"; cp "$clip" "$data/library/wbench00000000000000.$ext"
  printf '[{"id":"wbench00000000000000","name":"Bench","kind":"video","src":"%s","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":%s}]\n' \
    "$data/library/wbench00000000000000.$ext" "$(stat -c %s "$clip")" >"$data/library.json"
  echo '{"assignments":{"0":"wbench00000000000000"},"isla":false}' >"$data/config.json"
  # The scenes' pictures are stored, as after a first start: figures of the program at rest.
  scenes_pictured "$XDG_DATA_HOME"

  log="$work/tidemark-$name.log"
  "$bin" >"$log" 2>&1 &
  tm=$!
  sleep 8
  for w in $(xdotool search --name "Quenby OS Tidemark"); do xdotool windowminimize "$w"; done
  sleep 2
  read -r t0 f0 < <(next_stats "$log")
  read -r own x_own < <(measure "$tm" "$play_s")
  read -r t1 f1 < <(next_stats "$log")
  own_fps=$(fps $(( f1 - f0 )) "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  native=$(grep -c "draws videos natively" "$log")
  nice_tm=$(ps -o ni= -p "$tm" | tr -d ' ')

  if [ "$name" = "h264-1080" ]; then
    convert -size 1920x1080 xc:navy "$work/cover.png"
    display -geometry 1920x1080+0+0 "$work/cover.png" &
    cover=$!
    sleep 3
    read -r cown cx < <(measure "$tm" "$covered_s")
    kill "$cover"; wait "$cover" 2>/dev/null
    covered_line="covered, all watchers running: program tree ${cown}% of one core (goal < 0.5%), X server ${cx}%, over ${covered_s} s"
  fi
  kill "$tm"; wait "$tm" 2>/dev/null
  sleep 2

  # The same file in a plain player, in a window of the display's size.
  glog="$work/gst-$name.log"
  sink="fpsdisplaysink text-overlay=false video-sink=ximagesink"
  [ "$name" = "h264-4k" ] && sink="videoscale ! video/x-raw,width=1920,height=1080 ! $sink"
  gst-launch-1.0 -v playbin "uri=file://$clip" video-sink="$sink" >"$glog" 2>&1 &
  gst=$!
  sleep 3
  g0=$(last_rendered "$glog"); s0=$(now)
  read -r gown x_gst < <(measure "$gst" "$play_s")
  g1=$(last_rendered "$glog"); s1=$(now)
  gst_fps=$(fps $(( ${g1:-0} - ${g0:-0} )) "$(awk -v a="$s0" -v b="$s1" 'BEGIN { print b - a }')")
  nice_gst=$(ps -o ni= -p "$gst" | tr -d ' ')
  kill "$gst" 2>/dev/null; wait "$gst" 2>/dev/null
  ratio=$(awk -v t="$own" -v g="$gown" 'BEGIN { if (g > 0) printf "%.2f", t / g; else print "?" }')
  [ "$native" -gt 0 ] || ratio="$ratio (page <video>: no native layer)"
  [ "$nice_tm" = "$nice_gst" ] || ratio="$ratio (priorities differ: $nice_tm / $nice_gst)"
  printf '%-13s | %14s | %10s | %8s | %9s | %10s | %8s | %s\n' "$name" "$own" "$x_own" "$own_fps" "$gown" "$x_gst" "$gst_fps" "$ratio"
done
echo "(source frames/s: 30; goal for h264-1080: ratio <= 1.2, frames shown >= 28.5/s)"
[ -n "${covered_line:-}" ] && echo "$covered_line"
# A cross-fade between two native players on the first clip: its extra cost lasts only the fade.
if [ -x "${FADE_BIN:-}" ]; then
  "$FADE_BIN" "${1#*=}" 1920 1080 2>/dev/null || echo "cross-fade: could not be measured"
fi
exit 0
INNER

args=()
for s in $sources; do
  clip=$(make_clip "$s") || { echo "wallpaper_cpu: cannot make the $s clip"; continue; }
  [ -n "$clip" ] && args+=("$s=$clip")
done
[ ${#args[@]} -gt 0 ] || { echo "wallpaper_cpu: no clip"; exit 1; }
FADE_BIN="$(dirname "$bin")/bench/video_fade" \
  xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inner.sh" "$work" "$bin" "$covered_s" "$play_s" "${args[@]}"
