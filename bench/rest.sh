#!/usr/bin/env bash
# What the program costs while nothing happens, beside a bare GTK + WebKitGTK window with one
# small page, all in one run under one Xvfb with openbox (1920x1080): CPU of the whole process
# tree (the program and the web processes it started; nothing else on the machine) in % of one
# core over BENCH_REST_SECONDS (default 30) after BENCH_REST_WARMUP seconds (default 12), and its
# proportional memory (PSS, /proc/PID/smaps_rollup) at the end, for:
#  - first start: the settings window with the guided tour (and the frames per second its web
#    view draws, from the program's debug log);
#  - the settings window with the tour closed;
#  - --tray with an image wallpaper and the Island, on the first start of a data folder (the
#    hidden settings page draws its pictures of the built-in scenes then) and on a data folder
#    that has had one start (those pictures are in its storage);
#  - the same with the menu bar, the Control Center and the Dock (memory per further window);
#  - --tray with a video wallpaper covered by a full-screen window, and the Island.
# The image is a detailed 1920x1080 picture (a fractal, the same in every run) whose JPEG is as
# large as a photograph's. Each figure starts once the start-up work is over: the page has loaded
# and, on a first start, the settings page has drawn its pictures of the built-in scenes; every
# other run starts from a copy of a data folder that has had one start already. BENCH_REST_ONLY
# picks situations (default "bare tour first tray panels video"; "tour" includes the settings
# window after the tour).
# Memory is given twice: PSS, and its part that no file backs (Pss_Anon + Pss_Shmem: what the
# processes allocated, which does not change with the other programs on the machine that map the
# same libraries, as the file-backed part does). BENCH_REST_DETAIL=1 also prints each process's
# figures (on standard error).
# Usage: bench/rest.sh [build folder]. Prints the figures; fails only when something cannot be
# measured.
set -uo pipefail
build="${1:-build}"
secs="${BENCH_REST_SECONDS:-30}"
warm="${BENCH_REST_WARMUP:-12}"
only=" ${BENCH_REST_ONLY:-bare tour first tray panels video} "
cd "$(dirname "$0")/.."
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
tidemark="$build/tidemark"
bare="$build/bench/bare_webview"
for b in "$tidemark" "$bare"; do
  [ -x "$b" ] || { echo "rest: $b is not built" >&2; exit 1; }
done
for tool in openbox xdotool ffmpeg convert display; do
  command -v "$tool" >/dev/null || { echo "rest: missing $tool" >&2; exit 1; }
done

source bench/lib/processes.bash tm-rest-bench
source tests/smoke/lib/video_wallpaper.bash
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
xdotool mousemove 100 900  # away from every window and every screen edge

# CPU time of one process so far in nanoseconds (the scheduler's own account, finer than ticks).
cpu_ns() { awk '{print $1}' "/proc/$1/schedstat" 2>/dev/null || echo 0; }
snapshot() { local p; for p in $(own_tree_of "$1"); do echo "$p $(cpu_ns "$p")"; done | sort -u; }
own_tree_of() { echo "$1"; descendants "$1"; }
# CPU time in nanoseconds of the children PID has waited for (the short-lived programs it runs),
# from the kernel's tick count.
tick_ns=$((1000000000 / $(getconf CLK_TCK)))
reaped_ns() { awk -v t="$tick_ns" '{ sub(/^.*\) /, ""); printf "%.0f\n", ($14 + $15) * t }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# anon_kb PID: the part of the process's PSS that no file backs (anonymous and shared memory), kB.
anon_kb() { awk '/^Pss_(Anon|Shmem):/{k += $2} END{print k + 0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# measure PID SECONDS [NAME]: "<program %> <web processes %> <whole tree %> <PSS of the tree kB>
# <anonymous PSS of the tree kB>"; the
# program's share includes the programs it ran and waited for during the interval; processes
# that start or end during the interval count for the part they share with it.
measure() {
  local pid="$1" s="$2" a b total=0 anon=0 c kb ak r0 r1
  [ -n "${BENCH_REST_DETAIL:-}" ] && echo "  ${3:-}" >&2
  r0=$(reaped_ns "$pid")
  a=$(snapshot "$pid")
  sleep "$s"
  b=$(snapshot "$pid")
  r1=$(reaped_ns "$pid")
  for c in $(own_tree_of "$pid"); do
    kb=$(pss_kb "$c")
    ak=$(anon_kb "$c")
    total=$((total + kb))
    anon=$((anon + ak))
    [ -n "${BENCH_REST_DETAIL:-}" ] &&
      echo "    pss $((kb / 1024)) MiB, anon $((ak / 1024)) MiB  $(tr '\0' ' ' <"/proc/$c/cmdline" | cut -c1-60)" >&2
  done
  join <(echo "$a") <(echo "$b") | awk -v pid="$pid" -v s="$s" -v pss="$total" -v anon="$anon" -v reaped="$((r1 - r0))" '
    { d = $3 - $2; if ($1 == pid) own += d; else web += d }
    END { own += reaped; printf "%.2f %.2f %.2f %d %d\n", own / s / 1e7, web / s / 1e7, (own + web) / s / 1e7, pss, anon }'
}
# Frames per second the web view of window $2 drew, from the log lines after line $3 of log $1.
fps_of() {
  tail -n +"$(($3 + 1))" "$1" | awk -v w="$2" '
    $1 == "tidemark:" && $2 == "frames" && $3 == w { f += $4; ms += $6 }
    END { if (ms > 0) printf "%.1f", f * 1000 / ms; else print "0" }'
}
wait_log() {  # wait_log LOG TEXT SECONDS
  for _ in $(seq 1 $(($3 * 20))); do grep -q "$2" "$1" && return 0; sleep 0.05; done
  return 1
}
# Waits (at most 90 s) until the settings page of log $1 has had every built-in scene drawn for
# its pictures (each in an off-screen window of its own), and for the last one's process to end.
scenes=$(ls ui/scenes/*.html | wc -l)
wait_scenes() {
  for _ in $(seq 1 900); do
    [ "$(grep -c '^tidemark: window destroyed capture$' "$1")" -ge "$scenes" ] && break
    sleep 0.1
  done
  sleep 3
}
want() { [[ "$only" == *" $1 "* ]]; }

data_dir() { echo "$1/.local/share/com.brackwell.farrow"; }
new_home() { local h="$tmp/home-$RANDOM$RANDOM"; mkdir -p "$h"; echo "$h"; }

# start HOME ARGS...: starts the program; sets `tm` and `log`.
start() {
  local home="$1"; shift
  log="$home/log"
  env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$tidemark" "$@" >"$log" 2>&1 &
  tm=$!
  pids+=($tm)
}
stop() { kill -TERM "$tm" 2>/dev/null; wait "$tm" 2>/dev/null; sleep 0.5; }
# A home whose library holds an image and a video (each 1920x1080; the image is its own thumbnail,
# as an import makes it), the image on display 0 and the Island on, that has never started.
seeded="$tmp/seeded"
seed() {
  [ -d "$seeded" ] && return
  mkdir -p "$seeded"
  local data; data="$(data_dir "$seeded")"
  seed_video_wallpaper "$data" benchvideo000000 1920x1080 8 -preset ultrafast >/dev/null 2>&1 ||
    echo "rest: could not make the video" >&2
  # A photograph's detail: its JPEG is about 0.8 MB, where a smooth gradient's is 60 kB.
  convert -seed 7 -size 1920x1080 plasma:fractal -quality 92 "$data/library/benchimage000000.jpg"
  local video; video="$(sed 's/^\[//; s/\]$//' "$data/library.json")"
  cat >"$data/library.json" <<JSON
[{"id":"benchimage000000","name":"Picture","kind":"image","src":"$data/library/benchimage000000.jpg","thumb":"$data/library/benchimage000000.jpg","builtin":false,"added":1700000000,"accent":null,"size":$(stat -c %s "$data/library/benchimage000000.jpg")},$video]
JSON
  echo '{"assignments":{"0":"benchimage000000"},"isla":true}' >"$data/config.json"
}
# copy_home FROM TO: a copy of a home whose library names the copy's files (the program serves no
# file outside its own data folder).
copy_home() {
  mkdir -p "$2"
  cp -a "$1/." "$2/"
  rm -f "$2/log"
  sed -i "s#$(data_dir "$1")/#$(data_dir "$2")/#g" "$(data_dir "$2")/library.json"
}
# home_from FOLDER CONFIG-JSON: a copy of that home with this configuration.
home_from() {
  local h; h="$(new_home)"
  copy_home "$1" "$h"
  echo "$2" >"$(data_dir "$h")/config.json"
  echo "$h"
}
# The seeded home after one start (--tray) with every scene picture drawn; copied for each run at
# rest but the first start's.
primed="$tmp/primed"
prime() {
  [ -d "$primed" ] && return
  seed
  copy_home "$seeded" "$primed"
  start "$primed" --tray
  wait_log "$log" "page loaded main " 60 || echo "rest: the settings page did not load" >&2
  wait_scenes "$log"
  stop
}
# primed_home CONFIG-JSON: a copy of the primed home with this configuration.
primed_home() {
  prime
  home_from "$primed" "$1"
}
settings_window() { xdotool search --all --onlyvisible --name '^Quenby OS Tidemark$' 2>/dev/null | head -n1; }

declare -A result windows
result[bare]="0 0 0 0 0"
# 1. The bare window.
if want bare || want first || want tray; then
  "$bare" 2>"$tmp/bare.log" >/dev/null &
  bpid=$!
  pids+=($bpid)
  wait_log "$tmp/bare.log" "bare: page loaded" 30 || echo "rest: the bare window did not load" >&2
  sleep "$warm"
  result[bare]="$(measure "$bpid" "$secs" bare)"
  kill -TERM "$bpid" 2>/dev/null; wait "$bpid" 2>/dev/null
fi

# 2. First start: the settings window with the tour; 3. the same after closing the tour.
tour_fps=- settings_fps=-
if want tour; then
  home="$(new_home)"
  start "$home"
  wait_log "$log" "page loaded main " 60 || echo "rest: the settings page did not load" >&2
  wait_scenes "$log"
  sleep "$warm"
  lines=$(wc -l <"$log")
  result[tour]="$(measure "$tm" "$secs" tour)"
  tour_fps="$(fps_of "$log" main "$lines")"
  win="$(settings_window)"
  if [ -n "$win" ]; then
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + 600)) $((Y + 400)) key Escape  # the end of the tour
    sleep 1
    xdotool mousemove 100 900
  fi
  sleep "$warm"
  lines=$(wc -l <"$log")
  result[settings]="$(measure "$tm" "$secs" settings)"
  settings_fps="$(fps_of "$log" main "$lines")"
  stop
fi

# 4. --tray, image wallpaper, Island on, on a home's first start and on a primed home; 5. the same
# with the further panel windows.
for k in first tray panels; do
  want "$k" || continue
  case "$k" in
    first) seed; home="$(home_from "$seeded" '{"assignments":{"0":"benchimage000000"},"isla":true}')" ;;
    tray) home="$(primed_home '{"assignments":{"0":"benchimage000000"},"isla":true}')" ;;
    *) home="$(primed_home '{"assignments":{"0":"benchimage000000"},"isla":true,"dock":true,"controlCenter":true,"menuBar":true}')" ;;
  esac
  start "$home" --tray
  wait_log "$log" "page loaded wall-0" 60 || echo "rest: the wallpaper did not load ($k)" >&2
  wait_log "$log" "^\[asset\] 200 GET .*/benchimage000000.jpg" 30 ||
    echo "rest: the wallpaper's picture was not served ($k)" >&2
  [ "$k" = first ] && wait_scenes "$log"
  sleep "$warm"
  result[$k]="$(measure "$tm" "$secs" "$k")"
  windows[$k]=$(grep "^tidemark: window created " "$log" | grep -vc " capture$")
  stop
done

# 6. --tray, video wallpaper covered by a full-screen window, Island on.
if want video; then
  home="$(primed_home '{"assignments":{"0":"benchvideo000000"},"isla":true}')"
  convert -size 1920x1080 xc:navy "$tmp/cover.png"
  start "$home" --tray
  wait_log "$log" "page loaded wall-0" 60 || echo "rest: the video wallpaper did not load" >&2
  sleep 3
  display -geometry 1920x1080+0+0 "$tmp/cover.png" &
  cover=$!
  pids+=($cover)
  sleep "$warm"
  result[video]="$(measure "$tm" "$secs" video)"
  stop
  kill "$cover" 2>/dev/null; wait "$cover" 2>/dev/null
fi

mib() { awk -v k="$1" 'BEGIN{ printf "%.1f", k / 1024 }'; }
times() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "nan" }'; }
read -r _ _ _ bare_pss bare_anon <<<"${result[bare]}"
echo "at rest, whole process tree over $secs s after $warm s (Xvfb $DISPLAY, openbox)"
row() { printf "  %-48s %9s %9s %9s %9s %8s %9s %8s\n" "$@"; }
row "" "program %" "web %" "tree %" "PSS MiB" "x bare" "anon MiB" "x bare"
names=(bare tour settings first tray panels video)
declare -A label=(
  [bare]="bare window, one small page (reference)"
  [tour]="first start: settings window with the tour"
  [settings]="settings window, tour closed, idle"
  [first]="--tray, image wallpaper, Island: first start"
  [tray]="--tray, image wallpaper, Island: primed home"
  [panels]="  + menu bar, Control Center, Dock"
  [video]="--tray, covered video wallpaper, Island"
)
for k in "${names[@]}"; do
  [ -n "${result[$k]:-}" ] || continue
  read -r own web all pss anon <<<"${result[$k]}"
  row "${label[$k]}" "$own" "$web" "$all" "$(mib "$pss")" "$(times "$pss" "$bare_pss")" \
    "$(mib "$anon")" "$(times "$anon" "$bare_anon")"
done
echo "  tour: $tour_fps frames/s drawn by the settings window's web view (tour closed: $settings_fps)"
read -r _ _ _ tray_pss _ <<<"${result[tray]:-}"
read -r _ _ _ panels_pss _ <<<"${result[panels]:-}"
n=$((${windows[panels]:-0} - ${windows[tray]:-0}))
want tray && want panels || n=0
[ "$n" -gt 0 ] && awk -v a="$tray_pss" -v b="$panels_pss" -v n="$n" \
  'BEGIN{ printf "  each of the %d further panel windows adds %.1f MiB\n", n, (b - a) / n / 1024 }'
echo "  goals: tour <= 10%, an idle window of the program's pages <= 0.5%, at rest <= 0.3%;"
echo "         --tray with image wallpaper and Island <= 1.6x bare (first start and primed home);"
echo "         each further panel <= +30 MiB"
