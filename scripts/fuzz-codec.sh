#!/usr/bin/env bash
# Builds the SMS PDU fuzz targets with libFuzzer, ASan and UBSan and runs each for
# a while (FUZZ_SECONDS, default 120). Crashes land in build/fuzz-codec/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-120}
out=${FUZZ_BUILD_DIR:-build/fuzz-codec}
mkdir -p "$out"

cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -Wall -Wextra
       -Iencoding/include -Iencoding/src -Isources/toolkit/include $(wx-config --cxxflags base))
sources=(encoding/src/GSMCharSet.cpp encoding/src/UCS2Encoding.cpp encoding/src/Pdu.cpp
         encoding/src/PduCommon.cpp encoding/src/PduEncoder.cpp encoding/src/PduDecoder.cpp
         sources/toolkit/src/DateTime.cpp sources/toolkit/src/UTF8.cpp sources/toolkit/src/Mutex.cpp
         sources/toolkit/src/Logger.cpp sources/toolkit/src/Process.cpp)
libs=($(wx-config --libs base) -pthread)

# Seeds: the worked examples of the tests, one hex PDU a line (blanks ignored), with
# a leading flag byte (0 = service-centre field present, zone read).
seeds="$out/seeds"
rm -rf "$seeds" && mkdir -p "$seeds"
n=0
while read -r line; do
  hex=$(printf '%s' "$line" | tr -d ' ')
  [ -z "$hex" ] && continue
  printf '00%s' "$hex" | xxd -r -p > "$seeds/seed$n"
  n=$((n + 1))
done < encoding/fuzz/seeds.txt

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for src in encoding/fuzz/*.cpp; do
  name=$(basename "$src" .cpp)
  echo "== building $name"
  mkdir -p "$out/bin"
  "$cxx" "${flags[@]}" "$src" "${sources[@]}" "${libs[@]}" -o "$out/bin/$name"
  corpus="$out/$name/corpus"
  mkdir -p "$corpus"
  echo "== running $name for ${seconds}s"
  if ! (cd "$out/$name" && "../bin/$name" -max_total_time="$seconds" -max_len=600 -print_final_stats=1 \
        corpus "../seeds" 2>&1 | tail -n 25); then
    status=1
  fi
  if ls "$out/$name"/crash-* "$out/$name"/leak-* "$out/$name"/timeout-* >/dev/null 2>&1; then
    echo "!! $name found failures:"; ls "$out/$name"/crash-* "$out/$name"/leak-* "$out/$name"/timeout-* 2>/dev/null
    status=1
  fi
done
exit $status
