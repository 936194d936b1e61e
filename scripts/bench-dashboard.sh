#!/usr/bin/env bash
# The dashboard's start, idle cost and memory beside a floor program (a bare
# wx program of the same toolkit: a frame of the dashboard's size with one
# panel drawing one picture of the pack), under Xvfb, from an optimised build
# without sanitizers (build/bench, or MD_BENCH_BUILD_DIR; configured with the
# benchmark-only MD_BENCH_KNOBS):
# - cold start: process start to the painted title bar, in one loop (MD_BENCH_RUNS,
#   at least 7): the dashboard, the dashboard without its UI plug-ins (a copy
#   of the installation whose plug-ins folder lacks them: what loading every
#   UI plug-in at start costs), the dashboard without any plug-in file (the
#   UI's plug-in loader opens every "*.plugin" of the folder at start, the
#   device layer's plug-ins too), MD_BENCH_BEFORE (another build's
#   mobiledash, if given) and the floor; medians and their ratios to the floor's;
# - at rest: CPU, wake-ups, threads, RSS and anonymous memory over the idle
#   window (the first argument, 60 s by default), the dashboard with the
#   simulated modem plugged on the demo rig's fake machine, the time from the
#   plug to the device's name and signal painted, and the RSS of the files
#   mapped at start (plug-ins, libcurl and OpenSSL, SQLite). MD_BENCH_ROUNDS
#   rounds (2 by default), each: the dashboard with the product's periods
#   (and the floor), MD_BENCH_BEFORE if given, and the dashboard with every
#   period the design gives to what wakes at rest (polled waits, the SMS and
#   unsolicited-code polls, the tool-bar buttons' blink, the download
#   heartbeat) MD_BENCH_POLL_SCALE times longer (20 by default;
#   MOBILEDASH_BENCH_POLL_SCALE, read only by an MD_BENCH_KNOBS build): the
#   difference is what those periodic wakes cost at rest. Each round lists
#   the threads by name with their wake-ups and CPU.
# Usage: bash scripts/bench-dashboard.sh [idle-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MD_BENCH_BUILD_DIR:-build/bench}
jobs=${MD_BENCH_JOBS:-3}
runs=${MD_BENCH_RUNS:-7}
[ "$runs" -ge 7 ] || runs=7
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMD_SANITIZE=OFF -DMD_TSAN=OFF -DMD_BUILD_FUZZ=OFF \
  -DMD_BUILD_BENCHMARKS=ON -DMD_BUILD_TESTS=ON -DMD_BENCH_KNOBS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target demo dashboard_start_bench dashboard_floor dashboard_idle_bench

export GDK_BACKEND=x11 GDK_SCALE=1 NO_AT_BRIDGE=1
# The product's own port-check periods: the figures are those of an installation.
unset MOBILEDASH_CHECK_PERIODS_MS MOBILEDASH_BENCH_POLL_SCALE
export BENCH_DASHBOARD=$PWD/$build/stage/bin/mobiledash
export BENCH_START=$PWD/$build/bench/bin/dashboard_start_bench
export BENCH_IDLE_BENCH=$PWD/$build/bench/bin/dashboard_idle_bench
export BENCH_FLOOR=$PWD/$build/bench/bin/dashboard_floor
export BENCH_PNG=$PWD/$build/stage/share/mobiledash/ressources/standard.ar/graphics/frame.png
export BENCH_SHOTS=$PWD/$build/bench/shots
export BENCH_IDLE=${1:-60} BENCH_RUNS=$runs BENCH_ROUNDS=${MD_BENCH_ROUNDS:-2} BENCH_SCALE=${MD_BENCH_POLL_SCALE:-20}
export BENCH_BEFORE=${MD_BENCH_BEFORE:-}
rm -rf "$BENCH_SHOTS"
mkdir -p "$BENCH_SHOTS"

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-dashboard.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -a "$build/stage" "$work/stage"
rm -f "$work"/stage/share/mobiledash/ressources/plugins/*-ui.plugin
export BENCH_NOUI=$work/stage/bin/mobiledash
cp -a "$build/stage" "$work/bare"
rm -f "$work"/bare/share/mobiledash/ressources/plugins/*.plugin
export BENCH_NOPLUGINS=$work/bare/bin/mobiledash

echo "machine: $(nproc) cores;$(uptime | sed 's/.*load/ load/')"
# GTK chooses its visuals with a GL probe (Mesa and LLVM loaded: about 50 MB
# of RSS and a tenth of a second) unless an earlier GTK program left the
# choice on the root window, as in any desktop session. The server keeps it
# (no reset when its last client goes) and the floor, started once first,
# leaves it: every program measured starts as on a desktop, none pays the probe.
bash scripts/with-xvfb.sh -s "-screen 0 1024x768x24 -noreset" bash -c '
set -euo pipefail
"$BENCH_START" 1 "$BENCH_FLOOR" "$BENCH_PNG" >/dev/null
before=()
[ -z "$BENCH_BEFORE" ] || before=(--and before "$BENCH_BEFORE" -apr standard)
"$BENCH_START" "$BENCH_RUNS" "$BENCH_DASHBOARD" -apr standard --and "without UI plug-ins" "$BENCH_NOUI" -apr standard \
  --and "without any plug-in" "$BENCH_NOPLUGINS" -apr standard \
  "${before[@]}" --vs "$BENCH_FLOOR" "$BENCH_PNG"
for round in $(seq "$BENCH_ROUNDS"); do
  echo "== round $round: the product'"'"'s periods"
  mkdir -p "$BENCH_SHOTS/$round-product"
  "$BENCH_IDLE_BENCH" "$BENCH_IDLE" "$BENCH_SHOTS/$round-product" "$BENCH_FLOOR" "$BENCH_PNG" -- "$BENCH_DASHBOARD" -apr standard
  if [ -n "$BENCH_BEFORE" ]; then
    echo "== round $round: before"
    mkdir -p "$BENCH_SHOTS/$round-before"
    "$BENCH_IDLE_BENCH" "$BENCH_IDLE" "$BENCH_SHOTS/$round-before" - "$BENCH_PNG" -- "$BENCH_BEFORE" -apr standard
  fi
  echo "== round $round: the periods of the design (polled waits, SMS and unsolicited-code polls, blink, heartbeat) $BENCH_SCALE times longer"
  mkdir -p "$BENCH_SHOTS/$round-slow"
  MOBILEDASH_BENCH_POLL_SCALE=$BENCH_SCALE \
    "$BENCH_IDLE_BENCH" "$BENCH_IDLE" "$BENCH_SHOTS/$round-slow" - "$BENCH_PNG" -- "$BENCH_DASHBOARD" -apr standard
done
' | tee "$work/out.txt"

# The shares of the design, from the figures above.
awk -v scale="$BENCH_SCALE" '
function median(list, n,   i, j, t, a) {
  n = split(list, a, " ");
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2;
}
/^cold start to the first painted frame, / {
  label = $0; sub(/^cold start to the first painted frame, /, "", label); sub(/: median.*/, "", label);
  m = $0; sub(/.*median /, "", m); sub(/ s .*/, "", m); start[label] = m
}
/^== round / { kind = $0 ~ /longer/ ? "slow" : ($0 ~ /before/ ? "before" : "product") }
/^CPU, % of one core/ { cpu[kind] = cpu[kind] " " $(NF - 1) }
/^wake-ups\/s/ { wake[kind] = wake[kind] " " $(NF - 1) }
END {
  print "";
  print "--- shares of the design ---";
  if (("program" in start) && ("without UI plug-ins" in start) && ("floor" in start))
    printf "start: loading every UI plug-in at start %.3f s of the %.3f s (%.0f %%); without them %.2fx the floor\n",
      start["program"] - start["without UI plug-ins"], start["program"],
      100 * (start["program"] - start["without UI plug-ins"]) / start["program"],
      start["without UI plug-ins"] / start["floor"];
  if (("program" in start) && ("without any plug-in" in start) && ("floor" in start))
    printf "start: opening every plug-in file at start %.3f s of the %.3f s (%.0f %%); without any %.2fx the floor\n",
      start["program"] - start["without any plug-in"], start["program"],
      100 * (start["program"] - start["without any plug-in"]) / start["program"],
      start["without any plug-in"] / start["floor"];
  if (cpu["product"] != "" && cpu["slow"] != "") {
    p = median(cpu["product"]); s = median(cpu["slow"]);
    pw = median(wake["product"]); sw = median(wake["slow"]);
    # What is left at 1/scale of their rate counted back in.
    polls = (p - s) / (1 - 1 / scale); wpolls = (pw - sw) / (1 - 1 / scale);
    printf "idle (medians): product periods %.2f %% of a core, %.1f wake-ups/s; the periods of the design %dx longer %.2f %%, %.1f/s\n", p, pw, scale, s, sw;
    printf "idle: the periodic wakes of the design cost about %.2f %% of a core (%.0f %% of the idle CPU), %.1f wake-ups/s; the rest %.2f %%\n",
      polls, (p > 0 ? 100 * polls / p : 0), wpolls, p - polls;
  }
  if (cpu["before"] != "")
    printf "idle before (medians): %.2f %% of a core, %.1f wake-ups/s\n", median(cpu["before"]), median(wake["before"]);
}' "$work/out.txt"
echo "screens at rest: $BENCH_SHOTS; after: $(uptime | sed 's/.*load/load/')"
