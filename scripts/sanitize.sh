#!/usr/bin/env bash
# Builds the C++ test suites with sanitizers in their own build folder and runs them (under Xvfb
# when it is there, so the GTK shell tests run too).
#   scripts/sanitize.sh [BUILD] [JOBS] [address|thread]
# address (the default): AddressSanitizer and UndefinedBehaviorSanitizer; any undefined
#   behaviour, memory error or leak of the program's own code fails the run.
# thread: ThreadSanitizer; any data race, lock-order inversion or other thread fault reported in
#   the program's own code fails the run.
# Extra ctest arguments may be given in SANITIZE_CTEST_ARGS (for example -R to pick suites), more
# tests to leave out in SANITIZE_SKIP.
set -uo pipefail
build="${1:-build-sanitize}"
jobs="${2:-$(nproc)}"
mode="${3:-address}"
cd "$(dirname "$0")/.."
root="$PWD"

case "$mode" in
  address)
    sanitizers="address,undefined"
    flags="-fsanitize=$sanitizers -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    ;;
  thread)
    sanitizers="thread"
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    ;;
  *) echo "sanitize: unknown mode $mode (address or thread)" >&2; exit 2 ;;
esac

# A compiler cache speeds up repeated builds when the machine has one; it is never required.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Line tables only (-g1): the reports still name files and lines, and the build takes about 40 %
# less time than with full debug information.
cmake -S . -B "$build" -DTM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" "${launcher[@]}" ${SANITIZE_CMAKE_FLAGS:-} \
  >/dev/null || exit 1
# Only the test programs (and what they link); the program itself and the benchmarks are left out.
cmake --build "$build" -j "$jobs" --target tm_tests || exit 1

# The two crash-log tests write through a null pointer on purpose, which the sanitizer reports
# before the program's own handler can log it.
skip='^ErrorLog\.(EachCrashPathAppendsOneBlock|TwoCrashesTwoBlocks)$'
if [ "$mode" = thread ]; then
  # This test forks the test process, threads and all, and the child starts the quit watchdog's
  # thread: ThreadSanitizer cannot start a thread after a fork of a multi-threaded process.
  skip="$skip|^Quit\.HungCleanUpStillExitsWithStatusZero$"
fi
# More tests to leave out, as a ctest regular expression (while one is being mended elsewhere).
[ -z "${SANITIZE_SKIP:-}" ] || skip="$skip|$SANITIZE_SKIP"
if [ "$mode" = address ]; then
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # Leaks inside GTK, WebKit, GLib and their helpers (caches kept for the life of the process) are
  # theirs, not ours: each library is named in the file.
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan_suppressions.txt:print_suppressions=0"
else
  # Races reported wholly inside GTK, GLib, WebKit and the other libraries (built without the
  # sanitizer, so their own locking is invisible to it) are named in the file; a report with a
  # frame of the program's own code in it is never suppressed there.
  export TSAN_OPTIONS="suppressions=$root/scripts/tsan_suppressions.txt:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:print_suppressions=0"
  # GLib's slice allocator hands blocks between threads under its own locks (futexes the
  # sanitizer cannot see); with plain malloc and free the sanitizer follows every block.
  export G_SLICE=always-malloc
fi

# shellcheck disable=SC2206
run=(ctest --output-on-failure -j "$jobs" -E "$skip" ${SANITIZE_CTEST_ARGS:-})
if command -v xvfb-run >/dev/null; then
  (cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
else
  (cd "$build" && "${run[@]}")
fi
