#!/usr/bin/env bash
# Builds the C++ test suites with AddressSanitizer and UndefinedBehaviorSanitizer in their own
# build folder and runs them (under Xvfb when it is there, so the GTK shell tests run too).
# Any undefined behaviour, memory error or leak of the program's own code fails the run.
set -uo pipefail
build="${1:-build-sanitize}"
jobs="${2:-4}"
cd "$(dirname "$0")/.."
root="$PWD"

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -DTM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" ${SANITIZE_CMAKE_FLAGS:-} >/dev/null ||
  exit 1
# Only the test programs (and what they link); the program itself and the benchmarks are left out.
targets=$(cmake --build "$build" --target help | awk '/^\.\.\. test_/{print $2}')
[ -n "$targets" ] || { echo "no test targets" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside GTK, WebKit, GLib and their helpers (caches kept for the life of the process) are
# theirs, not ours: each library is named in the file.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan_suppressions.txt:print_suppressions=0"

# The two crash-log tests write through a null pointer on purpose, which the sanitizer reports
# before the program's own handler can log it.
skip='^ErrorLog\.(EachCrashPathAppendsOneBlock|TwoCrashesTwoBlocks)$'
run=(ctest --output-on-failure -j "$jobs" -E "$skip")
if command -v xvfb-run >/dev/null; then
  (cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
else
  (cd "$build" && "${run[@]}")
fi
