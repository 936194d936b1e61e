#!/usr/bin/env bash
# SMS reading figures: SIM 50 + device 250 messages read from the simulated
# modem by the AT SMS store in list mode and in single mode (time and number
# of AT commands), next to a bare AT+CMGL=4 of the same memories.
# Usage: bash scripts/bench-sms.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMD_SANITIZE=OFF -DMD_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target smsat_bench
"$build/bench/bin/smsat_bench" "${1:-3}"
