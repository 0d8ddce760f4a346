#!/usr/bin/env bash
# Starts the program; under a virtual X server when there is no display.
set -euo pipefail
bin="$1"; shift || true
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no DISPLAY, starting under xvfb-run"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$bin" "$@"
fi
exec "$bin" "$@"
