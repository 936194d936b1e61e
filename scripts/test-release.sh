#!/usr/bin/env bash
# The suite in an optimised build (RelWithDebInfo, no sanitizers, in
# build/rel): a test whose waits hold only at a sanitizer's speed, or that
# acts faster than a hand can, fails here. With "e2e" first, only the
# end-to-end tests and what they need are built and run (ctest -L e2e).
# Further arguments go to ctest.
#   bash scripts/test-release.sh
#   bash scripts/test-release.sh e2e -R Walk
set -euo pipefail
cd "$(dirname "$0")/.."

target=all
labels=()
if [[ ${1-} == e2e ]]; then
  target=e2e
  labels=(-L e2e)
  shift
fi

bash scripts/setup.sh

build=${MD_RELEASE_BUILD_DIR:-build/rel}
jobs=${MD_BUILD_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMD_SANITIZE=OFF -DMD_TSAN=OFF \
  -DMD_BUILD_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD="${MD_UNITY_BUILD:-OFF}" \
  -DMD_TESTS_PER_PROCESS="${MD_TESTS_PER_PROCESS:-1}" >/dev/null
cmake --build "$build" -j "$jobs" --target "$target"
# The build's own cost: `times` gives the user and system CPU of this
# shell, then of its children (the build, nearly all of it).
echo "== built in ${SECONDS}s; CPU (user system) of the script, then of the build:"
times

test_jobs=$(bash scripts/test-jobs.sh)
cd "$build"
ctest --output-on-failure -j "$test_jobs" --timeout 600 "${labels[@]}" "$@"
