#!/usr/bin/env bash
# The dashboard's start, idle cost and memory beside a floor program (a bare
# wx program of the same toolkit: a frame of the dashboard's size with one
# panel drawing one picture of the pack), under Xvfb, from an optimised build
# without sanitizers (build/bench, or MD_BENCH_BUILD_DIR; the demo's
# build/demo has the same flags and can be reused):
# - cold start: process start to the painted title bar, both programs started
#   in turn in one loop (MD_BENCH_RUNS, at least 7), medians and their ratio;
# - at rest: CPU, wake-ups, threads, RSS and anonymous memory over the idle
#   window (the first argument, 60 s by default), the dashboard with the
#   simulated modem plugged on the demo rig's fake machine, and the time from
#   the plug to the device's name and signal painted.
# Usage: bash scripts/bench-dashboard.sh [idle-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_BENCH_BUILD_DIR:-build/bench}
jobs=${MD_BENCH_JOBS:-3}
runs=${MD_BENCH_RUNS:-7}
[ "$runs" -ge 7 ] || runs=7
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMD_SANITIZE=OFF -DMD_TSAN=OFF -DMD_BUILD_FUZZ=OFF \
  -DMD_BUILD_BENCHMARKS=ON -DMD_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target demo dashboard_start_bench dashboard_floor dashboard_idle_bench

export GDK_BACKEND=x11 GDK_SCALE=1 NO_AT_BRIDGE=1
# The product's own port-check periods: the figures are those of an installation.
unset MOBILEDASH_CHECK_PERIODS_MS
export BENCH_DASHBOARD=$PWD/$build/stage/bin/mobiledash
export BENCH_START=$PWD/$build/bench/bin/dashboard_start_bench
export BENCH_IDLE_BENCH=$PWD/$build/bench/bin/dashboard_idle_bench
export BENCH_FLOOR=$PWD/$build/bench/bin/dashboard_floor
export BENCH_PNG=$PWD/$build/stage/share/mobiledash/ressources/standard.ar/graphics/frame.png
export BENCH_SHOTS=$PWD/$build/bench/shots
export BENCH_IDLE=${1:-60} BENCH_RUNS=$runs
mkdir -p "$BENCH_SHOTS"

echo "machine: $(nproc) cores;$(uptime | sed 's/.*load/ load/')"
bash scripts/with-xvfb.sh bash -c '
set -euo pipefail
"$BENCH_START" "$BENCH_RUNS" "$BENCH_DASHBOARD" -apr standard --vs "$BENCH_FLOOR" "$BENCH_PNG"
"$BENCH_IDLE_BENCH" "$BENCH_IDLE" "$BENCH_SHOTS" "$BENCH_FLOOR" "$BENCH_PNG" -- "$BENCH_DASHBOARD" -apr standard
'
echo "screens at rest: $BENCH_SHOTS; after: $(uptime | sed 's/.*load/load/')"
