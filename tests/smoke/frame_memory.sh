#!/usr/bin/env bash
# The real program under Xvfb (1920x1080, openbox) started with --tray, a detailed full-screen
# picture as its wallpaper and the Island: the windows' frames reach the X server as cairo's
# shared-memory images, and a block of cairo's pool is handed out again only once the program
# knows the server has done with it. The program waits for the server after each frame, so the
# wallpaper's frames reuse one block: once started, its shared memory holds a few frames, where
# the frames of its first second (the picture fading in) had grown the pools to 65-80 MB.
source "$(dirname "$0")/lib/common.bash"
start_xvfb
openbox >/dev/null 2>&1 &
STARTED_PIDS+=($!)

home="$(fresh_home frames)"
data="$home/.local/share/com.brackwell.farrow"
mkdir -p "$data/library"
convert -seed 7 -size 1920x1080 plasma:fractal -quality 92 "$data/library/picture.jpg"
cat >"$data/library.json" <<JSON
[{"id":"picture000000000","name":"Picture","kind":"image","src":"$data/library/picture.jpg","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":$(stat -c %s "$data/library/picture.jpg")}]
JSON
echo '{"assignments":{"0":"picture000000000"},"isla":true}' >"$data/config.json"
log="$TMP/tidemark.log"

env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" --tray >"$log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)

check "the wallpaper page loads" wait_for 60 grep -q "page loaded wall-0" "$log"
check "the wallpaper's picture is served" wait_for 30 grep -q "^\[asset\] 200 GET .*/picture.jpg" "$log"
# The picture fades in, then nothing draws.
sleep 5
shm_kb() { awk '/^[0-9a-f]+-[0-9a-f]+ /{n=$6} /^Rss:/{if (n ~ /^\/SYSV/) s+=$2} END{print s+0}' "/proc/$1/smaps"; }
frame_kb=$((1920 * 1080 * 4 / 1024))
kb=$(shm_kb "$pid")
check "the program's X shared memory holds at most 3 full-screen frames ($kb kB, a frame is $frame_kb kB)" \
  test "$kb" -le $((3 * frame_kb))
check "the program still runs" kill -0 "$pid"
finish
