#!/usr/bin/env bash
# Runs every benchmark program of a build folder and the whole-program scripts next to this file.
set -uo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
status=0
for b in "$build"/bench/*_bench "$build"/bench_updater; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
for s in bench/*_cpu.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  TIDEMARK_BIN="$PWD/$build/tidemark" bash "$s" || status=1
done
# The settings page with a large library, in headless Chromium.
if [ -f bench/pages_bench.mjs ]; then
  echo "== pages_bench.mjs"
  node bench/pages_bench.mjs || status=1
fi
# Whole-program figures under Xvfb: start-up and memory against a bare web view, the page bridge,
# the program at rest (CPU and memory of the whole tree, the tour's frames per second, the
# watchers' wake-ups, the time to quit).
for s in bench/startup.sh bench/bridge.sh bench/processes.sh bench/rest.sh bench/watcher_wakeups.sh \
  bench/quit.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  bash "$s" "$build" || status=1
done
exit $status
