#!/usr/bin/env bash
# Port discovery figures: plug-to-announce (symlink created -> OnPortFound with
# the IMEI), unplug-to-lost (symlink removed -> OnPortLost) and the CPU time of
# discovery running idle for 30 s with one simulated modem plugged.
# Needs root (or unprivileged user namespaces) for the private /sys mount.
# Usage: bash scripts/bench-discovery.sh [runs] [idle seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMD_SANITIZE=OFF -DMD_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target discovery_bench
"$build/bench/bin/discovery_bench" "${1:-5}" "${2:-30}"
