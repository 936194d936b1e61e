#!/usr/bin/env bash
# A skinned list of many rows under Xvfb: populate and paint, scroll from the
# top to the bottom, and memory after populate/clear cycles.
# Usage: bash scripts/bench-lists.sh [rows] [cycles]   (default 1000 and 100)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMD_SANITIZE=OFF -DMD_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target lists_bench
bash scripts/with-xvfb.sh "$build/bench/bin/lists_bench" "${1:-1000}" "${2:-100}"
