#!/usr/bin/env bash
# Installs a release build into a temporary DESTDIR and checks it: the tree
# under the prefix is the build's stage tree file for file, every installed
# library, plug-in and program resolves its libraries inside the installation
# (no build paths in RPATHs, nothing "not found"), every library and plug-in
# loads with dlopen, and the shipped databases open.
# Usage: bash scripts/install-check.sh [prefix]   (default /usr)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

prefix=${1:-/usr}
build=${MD_INSTALL_BUILD_DIR:-build/install}
jobs=${MD_BUILD_JOBS:-$(nproc)}
# No optimisation: the layout and the linking are what is checked, and CI time counts.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DMD_INSTALL_PREFIX="$prefix" \
  -DMD_BUILD_TESTS=OFF -DMD_BUILD_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD="${MD_UNITY_BUILD:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"
# The build's own cost: `times` gives the user and system CPU of this
# shell, then of its children (the build, nearly all of it).
echo "== built in ${SECONDS}s; CPU (user system) of the script, then of the build:"
times

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$dest$prefix"
fail=0
problem() { echo "!! $*"; fail=1; }

# 1. Nothing outside the prefix, and the same files as the stage.
outside=$(cd "$dest" && find . -mindepth 1 \( -type f -o -type l \) | sed 's|^\.||' | grep -v "^$prefix/" || true)
[ -z "$outside" ] || problem "installed outside $prefix: $outside"
stage_list=$(cd "$build/stage" && find . -type f | sed 's|^\./||' | sort)
installed_list=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
if [ "$stage_list" != "$installed_list" ]; then
  problem "installed tree differs from the build's stage tree:"
  diff <(echo "$stage_list") <(echo "$installed_list") | sed -n '/^[<>]/p' | sed 's/^</  only in the stage:/; s/^>/  only installed:/'
fi
# What every installation has, whatever else joins it.
for f in lib/libfoundation.so lib/libatlink.so lib/libportscan.so \
         share/mobiledash/config/devicesParameters.db \
         share/mobiledash/ressources/plugins/SerialDiscovery.plugin \
         share/mobiledash/ressources/plugins/NetifDiscovery.plugin; do
  [ -f "$root/$f" ] || problem "missing $prefix/$f"
done

# 2. RPATHs and library resolution.
mapfile -t elves < <(find "$root" -type f \( -name '*.so*' -o -name '*.plugin' -o -path "$root/bin/*" \) | sort)
project_libs=$(cd "$root/lib" 2>/dev/null && ls -- *.so* 2>/dev/null | tr '\n' ' ')
for f in "${elves[@]}"; do
  rel=${f#"$root"/}
  rpath=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  for entry in ${rpath//:/ }; do
    case $entry in
      '$ORIGIN'*) ;;
      *) problem "$rel: RPATH entry $entry is not relative to \$ORIGIN" ;;
    esac
  done
  deps=$(env -i PATH=/usr/bin:/bin ldd "$f" 2>&1)
  if grep -q "not found" <<<"$deps"; then
    problem "$rel: $(grep 'not found' <<<"$deps" | tr -s ' \t' ' ')"
  fi
  for lib in $project_libs; do
    where=$(awk -v l="$lib" '$1 == l && $2 == "=>" {print $3}' <<<"$deps")
    if [ -n "$where" ] && [ "$(realpath "$where")" != "$(realpath "$root/lib/$lib")" ]; then
      problem "$rel: $lib resolves to $where, not to the installed one"
    fi
  done
done

# 3. Every library and plug-in loads (all its symbols bound), with no search path help.
mapfile -t loadable < <(printf '%s\n' "${elves[@]}" | grep -E '\.(so[.0-9]*|plugin)$' || true)
if [ ${#loadable[@]} -gt 0 ]; then
  if ! env -i PATH=/usr/bin:/bin python3 - "${loadable[@]}" <<'PY'
import ctypes, os, sys
bad = 0
for path in sys.argv[1:]:
    try:
        ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    except OSError as e:
        print(f"!! cannot load {path}: {e}")
        bad = 1
sys.exit(bad)
PY
  then
    fail=1
  fi
fi

# 4. Shipped databases open and hold tables.
while IFS= read -r db; do
  check=$(sqlite3 -readonly "$db" "PRAGMA integrity_check;" 2>&1 || true)
  tables=$(sqlite3 -readonly "$db" "SELECT count(*) FROM sqlite_master WHERE type='table';" 2>&1 || echo 0)
  [ "$check" = "ok" ] && [ "$tables" -gt 0 ] 2>/dev/null || problem "${db#"$root"/}: integrity '$check', $tables tables"
done < <(find "$root/share" -name '*.db' -type f)

if [ $fail -ne 0 ]; then
  echo "install check FAILED"
  exit 1
fi
echo "install check passed: $(echo "$installed_list" | wc -l) files under $prefix, ${#elves[@]} binaries resolve and load"
