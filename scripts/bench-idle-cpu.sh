#!/usr/bin/env bash
# CPU time of an idle background worker and an idle file logger (and of a
# worker holding a periodic job that is not yet due) over the same wall time.
# Usage: bash scripts/bench-idle-cpu.sh [seconds]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMD_SANITIZE=OFF -DMD_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target toolkit_idle_bench
"$build/bench/bin/toolkit_idle_bench" "${1:-10}"
