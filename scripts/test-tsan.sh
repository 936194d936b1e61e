#!/usr/bin/env bash
# The race check: builds the whole suite with ThreadSanitizer in its own build
# directory and runs every test through CTest. Arguments go to ctest
# (e.g. -R portscan). A reported race or lock-order inversion fails the test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_TSAN_BUILD_DIR:-build/tsan}
jobs=${MD_BUILD_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMD_TSAN=ON -DMD_BUILD_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD="${MD_UNITY_BUILD:-OFF}" \
  -DMD_TESTS_PER_PROCESS="${MD_TESTS_PER_PROCESS:-1}" >/dev/null
cmake --build "$build" -j "$jobs"
# The build's own cost: `times` gives the user and system CPU of this
# shell, then of its children (the build, nearly all of it).
echo "== built in ${SECONDS}s; CPU (user system) of the script, then of the build:"
times

# halt_on_error: the first report fails the test that raised it.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=4}
test_jobs=$(bash scripts/test-jobs.sh)
cd "$build"
# The simulated modem's own suite is Python: nothing of it runs instrumented.
# The display tests (label "gui") run GTK, GLib and X11, which are not built
# with ThreadSanitizer and whose own threads it reports; they run under the
# sanitizer suite instead.
ctest --output-on-failure -j "$test_jobs" --timeout 900 \
  -E '^modemsim_py$|_NOT_BUILT$' -LE '^gui$' "$@"
