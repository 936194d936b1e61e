#!/usr/bin/env bash
# CPU time over the same wall time of the polling background workers (idle,
# and holding a periodic job that is not yet due) and of the file logger,
# whose writer does not poll: it waits on a condition variable for text.
# Usage: bash scripts/bench-idle-cpu.sh [seconds]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMD_SANITIZE=OFF -DMD_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target toolkit_idle_bench
"$build/bench/bin/toolkit_idle_bench" "${1:-10}"
