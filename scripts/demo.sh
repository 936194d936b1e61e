#!/usr/bin/env bash
# The demo: the dashboard against the simulated modem on a fake machine.
#
#   bash scripts/demo.sh [--launcher] [SCREENS_DIR]
#
# Installs the packages, builds what the demo needs in build/demo (no
# sanitizers), starts the simulated modem with a fake sysfs tree and device
# directory for it, and runs stage/bin/mobiledash in a private mount namespace
# (root, or unprivileged user namespaces, is needed). The modem is plugged in
# a few seconds after the dashboard starts.
# With DISPLAY set the window opens there; close it (or press Ctrl-C) to end.
# Without DISPLAY it runs under Xvfb, writes screenshots of the states it
# passes through to SCREENS_DIR (default build/demo/screens), and exits.
# With --launcher the auto-start launcher (stage/bin/autorun) runs instead and
# starts the dashboard when the modem is plugged, per the shipped appstart.ini.
# MD_DEMO_JOBS sets the build's parallel jobs (default: all cores).
# MD_DEMO_SIM=pin starts the modem with a PIN-locked SIM: the PIN screen asks
# for the code (1234; three wrong ones lead to the PUK screen, PUK 12345678).
set -euo pipefail
caller_dir=$PWD
launcher=0
if [ "${1:-}" = "--launcher" ]; then launcher=1; shift; fi
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/demo
jobs=${MD_DEMO_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMD_SANITIZE=OFF -DMD_TSAN=OFF \
  -DMD_BUILD_FUZZ=OFF -DMD_BUILD_BENCHMARKS=OFF -DMD_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target demo

dashboard=$PWD/$build/stage/bin/mobiledash
rig=$PWD/$build/tests/bin/demorig
if [ ! -x "$dashboard" ]; then
  echo "demo: the dashboard program $build/stage/bin/mobiledash was not built" >&2
  exit 1
fi

program=("$dashboard")
# The launcher reads appstart.ini from the stage and starts the dashboard beside it.
[ "$launcher" = 0 ] || program=("$PWD/$build/stage/bin/autorun")

# Shorter port checks, so that the modem shows within seconds.
export MOBILEDASH_CHECK_PERIODS_MS=${MOBILEDASH_CHECK_PERIODS_MS:-5000,2000}
export GDK_BACKEND=x11 GDK_SCALE=1 NO_AT_BRIDGE=1
# The modem answers a dial with a PPP peer on the APN of the sample operator
# profile; as root (with wvdial) the run happens in the dial rig, so that
# Connect on the home screen dials it through the real dial-up back-end.
state=$PWD/$build/sim-state.json
sim='"ppp_peer": true, "apns": ["internet"]'
[ "${MD_DEMO_SIM:-}" != pin ] || sim="$sim"', "sim": "pin", "pin_enabled": true'
echo "{$sim}" >"$state"
modem=(--modem-args "--state $state")
if [ "$(id -u)" = 0 ] && [ -x /usr/bin/wvdial ]; then modem+=(--dial); fi

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: the dashboard opens on $DISPLAY; the modem is plugged in after 3 s"
  exec "$rig" "${modem[@]}" --follow-restart --plug-after 3 -- "${program[@]}"
fi

# A folder given relative is taken from where the script was called.
screens=${1:-$PWD/$build/screens}
case $screens in /*) ;; *) screens=$caller_dir/$screens ;; esac
# Shots of an earlier run are overwritten by name; nothing else is touched.
mkdir -p "$screens"
echo "demo: no display: running under Xvfb, screenshots go to $screens"
# The tool bar's speech bubble, gear and Home, in screen pixels (the frame is
# centred on the 1024x768 display): the SMS and settings screens are shot too.
clicks="466:644@23,690:644@27,334:644@31"
status=0
bash scripts/with-xvfb.sh \
  "$rig" "${modem[@]}" --follow-restart --plug-after 6 --unplug-after 33 --stop-after 39 \
  --screens "$screens" --shots "1-no-modem@5,2-modem-plugged@14,3-modem-ready@22,4-sms@26,5-settings@30,6-modem-unplugged@38" \
  --clicks "$clicks" \
  -- "${program[@]}" || status=$?
echo "demo: screenshots in $screens:"
ls -1 "$screens"/*.png
exit "$status"
