#!/usr/bin/env bash
# The dashboard's cold start and idle cost, under Xvfb, from an optimised
# build without sanitizers (build/bench, or MD_BENCH_BUILD_DIR; the demo's
# build/demo has the same flags and can be reused):
# - cold start: process start to the first painted frame, median of 5 runs;
# - idle: CPU time and resident memory over 60 s (or the first argument) with
#   the simulated modem plugged in, on the demo rig's fake machine.
# Usage: bash scripts/bench-dashboard.sh [idle-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_BENCH_BUILD_DIR:-build/bench}
jobs=${MD_BENCH_JOBS:-3}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMD_SANITIZE=OFF -DMD_TSAN=OFF -DMD_BUILD_FUZZ=OFF \
  -DMD_BUILD_BENCHMARKS=ON -DMD_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target demo dashboard_start_bench

export GDK_BACKEND=x11 GDK_SCALE=1 NO_AT_BRIDGE=1
# The product's own port-check periods: the figures are those of an installation.
unset MOBILEDASH_CHECK_PERIODS_MS
export BENCH_DASHBOARD=$PWD/$build/stage/bin/mobiledash
export BENCH_RIG=$PWD/$build/tests/bin/demorig
export BENCH_START=$PWD/$build/bench/bin/dashboard_start_bench
export BENCH_IDLE=${1:-60}

bash scripts/with-xvfb.sh bash -c '
set -euo pipefail
"$BENCH_START" 5 "$BENCH_DASHBOARD" -apr standard

# Idle with the modem plugged: the rig starts the dashboard; once the modem
# has had time to come up, its CPU ticks and memory are read from /proc.
out=$(mktemp)
"$BENCH_RIG" -- "$BENCH_DASHBOARD" -apr standard >"$out" 2>&1 &
rig=$!
pid=
for _ in $(seq 1 100); do
  pid=$(pgrep -P "$(pgrep -P "$rig" | head -n1)" -x mobiledash 2>/dev/null || pgrep -P "$rig" -x mobiledash 2>/dev/null || true)
  [ -n "$pid" ] && break
  sleep 0.2
done
if [ -z "$pid" ]; then echo "bench: the dashboard did not start"; cat "$out"; kill "$rig"; exit 1; fi
sleep 20
ticks() { awk "{print \$14 + \$15}" "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$BENCH_IDLE"
after=$(ticks)
rss=$(awk "/^VmRSS/ {print \$2}" "/proc/$pid/status")
hwm=$(awk "/^VmHWM/ {print \$2}" "/proc/$pid/status")
kill -TERM "$rig"
wait "$rig" || true
grep -q "plugged USB" "$out" || { echo "bench: the modem was not plugged"; cat "$out"; exit 1; }
awk -v t=$((after - before)) -v hz="$hz" -v s="$BENCH_IDLE" -v rss="$rss" -v hwm="$hwm" "BEGIN {
  printf \"idle with one modem, %d s: CPU %.2f s = %.2f %% of one core; RSS %.1f MB (peak %.1f MB)\n\",
         s, t / hz, 100 * t / hz / s, rss / 1024, hwm / 1024 }"
rm -f "$out"
'
