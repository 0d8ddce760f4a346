#!/usr/bin/env bash
# The GTK shell's own tests with real web views, and the X activity listener, under a private
# X server.
source "$(dirname "$0")/lib/common.bash"
tests_bin="$(dirname "$TIDEMARK_BIN")/test_platform"
if [ ! -x "$tests_bin" ]; then
  echo "  FAIL: $tests_bin is not built" >&2
  exit 1
fi
start_xvfb
HOME="$(fresh_home platform)" timeout 180 "$tests_bin" --gtest_filter='GtkShellTest.*:X11ActivityTest.*' --gtest_brief=1
