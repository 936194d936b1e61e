#!/usr/bin/env bash
# Builds the foundation's libFuzzer targets (clang, ASan + UBSan) and runs each
# for a while. Usage: scripts/fuzz-foundation.sh [seconds-per-target] [target...]
# Crashes are left as crash-* files in build/fuzz/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
out=build/fuzz
mkdir -p "$out/bin"

flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I sources/toolkit/include)
src=sources/toolkit/src
declare -A sources=(
  [fuzz_stream]="$src/Stream.cpp $src/UTF8.cpp"
  [fuzz_encoders]="$src/Encoders.cpp $src/Stream.cpp $src/UTF8.cpp"
  [fuzz_regexp]="$src/RegExp.cpp $src/UTF8.cpp"
  [fuzz_cmdline]="$src/CmdLineParser.cpp $src/UTF8.cpp"
)
declare -A libs=([fuzz_regexp]="-lpcre2-8")

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_stream fuzz_encoders fuzz_regexp fuzz_cmdline)
fi

# Mutex/SmartPtr are header code over pthreads; the sources above need nothing else.
for t in "${targets[@]}"; do
  echo "== building $t"
  # shellcheck disable=SC2086
  clang++ "${flags[@]}" "sources/toolkit/fuzz/$t.cpp" ${sources[$t]} $src/Mutex.cpp ${libs[$t]:-} -pthread -o "$out/bin/$t"
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The stream target writes a file per input: keep it in memory when possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d -p /dev/shm)
else
  TMPDIR=$(mktemp -d)
fi
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
for t in "${targets[@]}"; do
  echo "== running $t for ${seconds}s"
  mkdir -p "$out/$t/corpus"
  (cd "$out/$t" && "../bin/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -max_len=4096 -print_final_stats=1 corpus 2>&1 | tail -n 15)
done
