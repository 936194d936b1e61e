#!/usr/bin/env bash
# Builds every libFuzzer target of the project (clang, ASan + UBSan; each
# deliverable declares its own with md_add_fuzzer) and runs each for a while.
# Usage: bash scripts/fuzz.sh [-j parallel-runs] [seconds-per-target] [target...]
#   seconds default 60; no target: all of them; -j default 1.
# Corpora grow in build/fuzz/runs/<target>/corpus; crash-*, leak-*, timeout-*
# and oom-* inputs are left beside them; a failure makes the exit status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '4,5s/^# \{0,1\}//p' "$0"; }
whole() { [[ $1 =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ]; }

case ${1:-} in
  -h | --help) usage; exit 0 ;;
esac
parallel=1
if [ "${1:-}" = "-j" ]; then
  whole "${2:-}" || { usage >&2; exit 2; }
  parallel=$2
  shift 2
fi
seconds=${1:-60}
whole "$seconds" || { usage >&2; exit 2; }
shift || true

bash scripts/setup.sh

build=${MD_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${MD_BUILD_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMD_BUILD_FUZZ=ON -DMD_BUILD_TESTS=OFF -DMD_BUILD_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD="${MD_UNITY_BUILD:-OFF}" >/dev/null

confdir="$build/fuzz/targets"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for conf in "$confdir"/*.conf; do
    targets+=("$(basename "$conf" .conf)")
  done
fi
for t in "${targets[@]}"; do
  [ -f "$confdir/$t.conf" ] || { echo "no fuzz target named $t" >&2; exit 2; }
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Targets that read files write one per input: keep them in memory when possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d -p /dev/shm)
else
  TMPDIR=$(mktemp -d)
fi
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# Seeds: a folder as it is, or a text file of hexadecimal inputs, one a line.
seed_dir() {
  local src=$1 dest=$2
  if [ -d "$src" ]; then
    echo "$src"
    return
  fi
  rm -rf "$dest" && mkdir -p "$dest"
  python3 - "$src" "$dest" <<'PY'
import sys
n = 0
for line in open(sys.argv[1]):
    line = line.split('#', 1)[0].replace(' ', '').strip()
    if line:
        open(f"{sys.argv[2]}/seed{n}", "wb").write(bytes.fromhex(line))
        n += 1
PY
  echo "$dest"
}

run_one() {
  local t=$1 seeds="" max_len=4096 key value
  while IFS='=' read -r key value; do
    case $key in
      SEEDS) seeds=$value ;;
      MAX_LEN) max_len=$value ;;
    esac
  done < "$confdir/$t.conf"
  local dir="$build/fuzz/runs/$t"
  mkdir -p "$dir/corpus"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*
  local inputs=("$dir/corpus")
  if [ -n "$seeds" ]; then
    inputs+=("$(seed_dir "$seeds" "$dir/seeds")")
  fi
  local status=0
  "$build/fuzz/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$dir/" "${inputs[@]}" >"$dir/log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  if [ $status -ne 0 ] || ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* >/dev/null 2>&1; then
    echo "!! $t failed after ${runs:-?} inputs (log: $dir/log)"
    tail -n 40 "$dir/log"
    ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null || true
    return 1
  fi
  echo "ok $t: ${runs:-?} inputs in ${seconds}s, corpus $(ls "$dir/corpus" | wc -l) files"
}

echo "== running ${#targets[@]} fuzz targets for ${seconds}s each, $parallel at a time"
failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || failed=1
done
exit $failed
