#!/usr/bin/env bash
# Page bridge figures in a real WebKitGTK window under Xvfb: the round trip of a command call
# page -> back end -> page (median and p99 over 1,000 calls) and the event delivery rate to one
# page. Usage: bench/bridge.sh [build folder]
set -uo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
prog="$build/bridge_webkit"
[ -x "$prog" ] || { echo "bridge: $prog is not built" >&2; exit 1; }
tmp="$(mktemp -d /tmp/tm-bridge-bench.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data"
if [ -n "${DISPLAY:-}" ]; then
  env HOME="$tmp" XDG_DATA_HOME="$tmp/xdg" "$prog" --data "$tmp/data" --bench
else
  env HOME="$tmp" XDG_DATA_HOME="$tmp/xdg" xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$prog" --data "$tmp/data" --bench
fi
