#!/usr/bin/env bash
# Whole-program CPU figures of the wallpaper engine under Xvfb with openbox (1920x1080):
#  1. wallpaper covered, every watcher running: the program's own process and its WebKit
#     processes over BENCH_COVERED_SECONDS (default 60);
#  2. wallpaper playing a 1080p H.264 loop, beside `gst-launch-1.0 playbin` playing the same file
#     in a window of the same size, each over BENCH_PLAY_SECONDS (default 20), in the same run.
# Prints the figures; fails only when something cannot be measured.
set -uo pipefail

bin="${TIDEMARK_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/tidemark}"
covered_s="${BENCH_COVERED_SECONDS:-60}"
play_s="${BENCH_PLAY_SECONDS:-20}"
for tool in xvfb-run openbox xdotool display convert ffmpeg gst-launch-1.0; do
  command -v "$tool" >/dev/null || { echo "wallpaper_cpu: missing $tool"; exit 1; }
done
[ -x "$bin" ] || { echo "wallpaper_cpu: no program at $bin"; exit 1; }

work="$(mktemp -d /tmp/tidemark-bench-wall-XXXXXX)"
trap 'rm -rf "$work"' EXIT
data="$work/home/.local/share/com.brackwell.farrow"
source "$(dirname "$0")/../tests/smoke/lib/video_wallpaper.bash"
seed_video_wallpaper "$data" wbench00000000000000 1920x1080 30 -preset veryfast || exit 1
video="$data/library/wbench00000000000000.mp4"

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
work="$1"; bin="$2"; covered_s="$3"; play_s="$4"; video="$5"
hz=$(getconf CLK_TCK)
ticks_of() { local f; f=$(cut -d' ' -f14,15 "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }; echo $(( ${f% *} + ${f#* } )); }
web_pids() { pgrep -f 'WebKit(Web|Network|GPU)Process' || true; }
# Per-process tick snapshot "pid ticks" of the program and its web processes.
snapshot() { for p in "$@" $(web_pids); do echo "$p $(ticks_of "$p")"; done | sort -u; }
# Percent of one core used over the interval by pid $1 alone and by the web processes.
measure() {
  local pid=$1 secs=$2 a b
  a=$(snapshot "$pid"); sleep "$secs"; b=$(snapshot "$pid")
  join <(echo "$a") <(echo "$b") | awk -v pid="$pid" -v hz="$hz" -v s="$secs" '
    { d = $3 - $2; if ($1 == pid) own += d; else web += d }
    END { printf "%.2f %.2f\n", 100 * own / hz / s, 100 * web / hz / s }'
}

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
openbox >/dev/null 2>&1 &
sleep 1
"$bin" >"$work/tidemark.log" 2>&1 &
tm=$!
trap 'kill $tm 2>/dev/null' EXIT
sleep 8
for w in $(xdotool search --name "Quenby OS Tidemark"); do xdotool windowminimize "$w"; done
sleep 2

read -r own web < <(measure "$tm" "$play_s")
echo "playing 1080p H.264: program ${own}% + web processes ${web}% of one core over ${play_s} s"
tm_total=$(awk -v a="$own" -v b="$web" 'BEGIN { printf "%.2f", a + b }')

convert -size 1920x1080 xc:navy "$work/cover.png"
display -geometry 1920x1080+0+0 "$work/cover.png" &
cover=$!
sleep 3
read -r cown cweb < <(measure "$tm" "$covered_s")
echo "covered, all watchers running: program ${cown}% (goal < 0.5%), web processes ${cweb}% of one core over ${covered_s} s"
kill "$cover"; wait "$cover" 2>/dev/null
kill "$tm"; wait "$tm" 2>/dev/null
sleep 2

gst-launch-1.0 -q playbin "uri=file://$video" video-sink=ximagesink >/dev/null 2>&1 &
gst=$!
sleep 2
read -r gown _ < <(measure "$gst" "$play_s")
kill "$gst" 2>/dev/null; wait "$gst" 2>/dev/null
echo "gst-launch-1.0 playbin, same file, same size: ${gown}% of one core over ${play_s} s"
awk -v t="$tm_total" -v g="$gown" 'BEGIN { if (g > 0) printf "ratio program+web / playbin: %.2f\n", t / g; else print "ratio: playbin used no measurable CPU" }'
INNER

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/inner.sh" "$work" "$bin" "$covered_s" "$play_s" "$video"
