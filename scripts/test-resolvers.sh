#!/usr/bin/env bash
# Runs the tests of a build on a machine whose name resolver behaves as asked,
# to show that no test leans on the machine's own:
#   refuse  every name refused at once (a machine without a network)
#   hang    no name ever answered (a resolver that times out)
#   answer  every name resolves, to 127.53.53.53, whose port 80 takes connections
# The machine's name server is tools/demorig/machine_resolver.py on
# 127.53.53.53, asked first through a private /etc/nsswitch.conf and
# /etc/resolv.conf (a private mount namespace; the network stays the
# machine's, with its X servers). As root. Arguments after the manner go to
# ctest.
#   bash scripts/test-resolvers.sh hang -R 'Walk|Shortcut' -j 3
set -euo pipefail
cd "$(dirname "$0")/.."

manner=${1:-}
case "$manner" in
  refuse | hang | answer) shift ;;
  *)
    echo "usage: $0 refuse|hang|answer [ctest arguments]" >&2
    exit 2
    ;;
esac
build=${MD_TEST_BUILD_DIR:-build/asan}
[ -d "$build" ] || { echo "$0: no build in $build" >&2; exit 2; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export MD_RESOLVER_MANNER=$manner MD_SOURCE=$PWD MD_BUILD=$build
python=$(command -v python3)
export MD_PYTHON_BIN=$python

exec unshare --mount --propagation private bash -c '
  set -euo pipefail
  machine=$(mktemp -d)
  trap "kill \$server 2>/dev/null || true; wait \$server 2>/dev/null || true; rm -rf \"\$machine\"" EXIT
  sed "s/^[[:space:]]*hosts:.*/hosts: files dns/" /etc/nsswitch.conf >"$machine/nsswitch.conf"
  grep -q "^hosts:" "$machine/nsswitch.conf" || echo "hosts: files dns" >>"$machine/nsswitch.conf"
  printf "nameserver 127.53.53.53\n" >"$machine/resolv.conf"
  mount --bind "$machine/nsswitch.conf" /etc/nsswitch.conf
  mount --bind "$machine/resolv.conf" /etc/resolv.conf
  "$MD_PYTHON_BIN" "$MD_SOURCE/tools/demorig/machine_resolver.py" --manner "$MD_RESOLVER_MANNER" --web \
    --listen 127.53.53.53 --address 127.53.53.53 \
    >"$machine/queries" &
  server=$!
  for _ in $(seq 100); do grep -q "^ready" "$machine/queries" && break; sleep 0.1; done
  grep -q "^ready" "$machine/queries" || { echo "the machine resolver did not start" >&2; exit 1; }
  # What the machine itself answers, for the record.
  start=$(date +%s.%N)
  seen=$(getent hosts www.example.com || true)
  echo "== machine resolver: $MD_RESOLVER_MANNER; www.example.com: ${seen:-unknown}" \
    "in $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $start }") s"
  asked=$(grep -c "^query " "$machine/queries" || true)
  cd "$MD_BUILD"
  rc=0
  ctest --output-on-failure --timeout 900 "$@" || rc=$?
  echo "== the machine resolver was asked $(($(grep -c "^query " "$machine/queries" || true) - asked)) times during the tests"
  exit $rc
' test-resolvers "$@"
