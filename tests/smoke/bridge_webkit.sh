#!/usr/bin/env bash
# The page bridge in real WebKitGTK windows under Xvfb: calls and answers, events by target,
# H.264 and VP9 videos from local file addresses, a hostile frame that gets nothing, and a frame
# flooding the bridge with large messages while another page keeps calling.
source "$(dirname "$0")/lib/common.bash"
prog="$(dirname "$TIDEMARK_BIN")/bridge_webkit"
if [ ! -x "$prog" ]; then echo "  FAIL: $prog is not built" >&2; exit 1; fi
start_xvfb

data="$TMP/data with space"
mkdir -p "$data"
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 4 \
  -c:v libx264 -pix_fmt yuv420p "$data/clip.mp4"
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 4 \
  -c:v libvpx-vp9 -b:v 200k "$data/clip.webm"
check "ffmpeg made the test videos" test -s "$data/clip.mp4" -a -s "$data/clip.webm"

env HOME="$TMP" XDG_DATA_HOME="$TMP/xdg" timeout 90 "$prog" --data "$data"
status=$?
check "the bridge checks in WebKitGTK pass (status $status)" test "$status" -eq 0

env HOME="$TMP" XDG_DATA_HOME="$TMP/xdg" timeout 120 "$prog" --data "$data" --flood
status=$?
check "a flooding frame leaves the bridge answering (status $status)" test "$status" -eq 0
finish
