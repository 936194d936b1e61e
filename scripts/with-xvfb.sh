#!/usr/bin/env bash
# Runs a command under a private Xvfb: with-xvfb.sh [-s "server args"] command...
#
# Xvfb chooses a free display itself (-displayfd) and only reports it once it
# listens, so tests started side by side never pick the same number, as
# `xvfb-run -a` does (one test then reaches another's server and is refused).
set -u

server_args="-screen 0 1024x768x24"
if [[ ${1-} == -s ]]; then
  server_args=$2
  shift 2
fi
if [[ $# -eq 0 ]]; then
  echo "usage: with-xvfb.sh [-s \"server args\"] command..." >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 1
xvfb_pid=
child=
cleanup() {
  if [[ -n $child ]]; then
    kill "$child" 2>/dev/null
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

cookie=$(mcookie)
# The server takes every cookie of its file, whatever display an entry names;
# clients look theirs up by display number, known only once Xvfb has chosen.
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie" || exit 1

: >"$dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -auth "$dir/server" $server_args 3>"$dir/display" 2>"$dir/log" &
xvfb_pid=$!

display=
for ((i = 0; i < 1200; i++)); do
  if read -r display <"$dir/display" 2>/dev/null && [[ -n $display ]]; then
    break
  fi
  display=
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
if [[ -z $display ]]; then
  echo "with-xvfb.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi

xauth -q -f "$dir/client" add ":$display" . "$cookie" || exit 1
DISPLAY=":$display" XAUTHORITY="$dir/client" "$@" &
child=$!
wait "$child"
rc=$?
child=
exit "$rc"
