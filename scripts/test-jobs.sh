#!/usr/bin/env bash
# How many tests CTest runs at once. Most tests spend their time waiting on a
# modem, a timer or a child process rather than computing, so three per core
# keeps a small machine busy; MD_TEST_JOBS overrides.
cores=$(nproc)
jobs=$((cores * 3))
[ "$jobs" -gt 12 ] && jobs=12
[ "$jobs" -lt 4 ] && jobs=4
echo "${MD_TEST_JOBS:-$jobs}"
