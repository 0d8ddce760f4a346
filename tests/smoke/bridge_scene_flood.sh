#!/usr/bin/env bash
# The page bridge in real WebKitGTK windows under Xvfb, against memory floods: an imported scene
# sending 30 MB every 50 ms for 20 s by every way it has, while pages keep calling; then twenty
# 30 MB calls of a page, after which the program's memory must come back.
source "$(dirname "$0")/lib/common.bash"
prog="$(dirname "$TIDEMARK_BIN")/bridge_webkit"
if [ ! -x "$prog" ]; then echo "  FAIL: $prog is not built" >&2; exit 1; fi
start_xvfb

data="$TMP/data"
mkdir -p "$data"

env HOME="$TMP" XDG_DATA_HOME="$TMP/xdg" timeout 150 "$prog" --data "$data" --scene-flood
status=$?
check "a scene flooding by every way it has reaches nothing (status $status)" test "$status" -eq 0

env HOME="$TMP" XDG_DATA_HOME="$TMP/xdg" timeout 360 "$prog" --data "$data" --burst
status=$?
check "memory comes back after a burst of large calls (status $status)" test "$status" -eq 0
finish
