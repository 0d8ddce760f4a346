#!/usr/bin/env bash
# Runs every test suite: C++ (CTest), pages (Node + Chromium), smoke (real binary under Xvfb).
set -uo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
status=0

echo "== C++ tests"
(cd "$build" && ctest --output-on-failure -j "$(nproc)") || status=1

if [ -d tests/pages ] && ls tests/pages/*.test.mjs >/dev/null 2>&1; then
  echo "== page tests"
  (cd tests/pages && node --test --test-concurrency=4 ./*.test.mjs) || status=1
fi

if ls tests/smoke/*.sh >/dev/null 2>&1; then
  echo "== smoke tests"
  pass=0; fail=0
  for t in tests/smoke/*.sh; do
    if TIDEMARK_BIN="$PWD/$build/tidemark" bash "$t"; then pass=$((pass+1)); echo "ok   $t";
    else fail=$((fail+1)); echo "FAIL $t"; status=1; fi
  done
  echo "smoke: $pass passed, $fail failed"
fi
exit $status
