#!/usr/bin/env bash
# Runs every test suite: C++ (CTest), pages (Node + Chromium), smoke (real binary under Xvfb).
set -uo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
status=0
times=()
took() { times+=("$(printf '%-6s %5d s' "$1" $((SECONDS - $2)))"); }

start=$SECONDS
echo "== C++ tests"
(cd "$build" && ctest --output-on-failure -j "$(nproc)") || status=1
took C++ "$start"

if [ -d tests/pages ] && ls tests/pages/*.test.mjs >/dev/null 2>&1; then
  echo "== page tests"
  start=$SECONDS
  # Each file runs its own headless browser: two at a time on a small machine, four from 8 cores.
  files=$(( $(nproc) / 2 )); [ "$files" -ge 2 ] || files=2; [ "$files" -le 4 ] || files=4
  (cd tests/pages && node --test --test-concurrency="$files" ./*.test.mjs) || status=1
  took pages "$start"
fi

if ls tests/smoke/*.sh >/dev/null 2>&1; then
  echo "== smoke tests"
  pass=0; fail=0
  start=$SECONDS
  for t in tests/smoke/*.sh; do
    one=$SECONDS
    if TIDEMARK_BIN="$PWD/$build/tidemark" bash "$t"; then pass=$((pass+1)); echo "ok   $t ($((SECONDS - one)) s)";
    else fail=$((fail+1)); echo "FAIL $t ($((SECONDS - one)) s)"; status=1; fi
  done
  echo "smoke: $pass passed, $fail failed"
  took smoke "$start"
fi
echo "== suite times (wall)"
printf '%s\n' "${times[@]}"
exit $status
