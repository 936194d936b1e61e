#!/usr/bin/env bash
# The dashboard's processor use while connected with the connected screen
# shown: runs the connection end-to-end test of a build tree with the
# measurement on, and prints it.
#
#   bash uiplugins/connect/bench/connected-cpu.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR defaults to build/asan (a sanitizer build costs several times the
# processor time of a product build: build/demo, made by scripts/demo.sh, is
# the one to measure); SECONDS defaults to 60. Needs root (the dial rig).
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build/asan}
seconds=${2:-60}
test=$build/tests/bin/dashboard_connect_e2e_tests
if [ ! -x "$test" ]; then
  cmake --build "$build" -j3 --target dashboard_connect_e2e_tests
fi
MD_BENCH_CONNECTED_SECONDS=$seconds bash scripts/with-xvfb.sh "$test" \
  --gtest_filter=ConnectEndToEnd.ConnectFromTheHomeScreenThenDisconnect 2>&1 | grep -E "connected screen shown|FAILED|PASSED"
