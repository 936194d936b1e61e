#!/usr/bin/env bash
# Set up the machine, build the sanitizer build and run every test.
# MD_UNITY_BUILD=ON builds in batches of sources (cmake/Unity.cmake): faster
# from scratch, slower to rebuild after a small change. MD_BUILD_JOBS: build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_TEST_BUILD_DIR:-build/asan}
jobs=${MD_BUILD_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMD_SANITIZE=ON -DMD_BUILD_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD="${MD_UNITY_BUILD:-OFF}" \
  -DMD_TESTS_PER_PROCESS="${MD_TESTS_PER_PROCESS:-1}" >/dev/null
cmake --build "$build" -j "$jobs"
# The build's own cost: `times` gives the user and system CPU of this
# shell, then of its children (the build, nearly all of it).
echo "== built in ${SECONDS}s; CPU (user system) of the script, then of the build:"
times

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
test_jobs=$(bash scripts/test-jobs.sh)
cd "$build"
ctest --output-on-failure -j "$test_jobs" --timeout 600 "$@"
