#pragma once

namespace Toolkit {

// Benchmark only: a period the design gives to something that wakes at rest:
// a polled wait, the SMS poll, the unsolicited-code poll, the tool-bar
// buttons' blink, the download heartbeat. In a build configured with
// MD_BENCH_KNOBS=ON (the dashboard benchmark's own build),
// MOBILEDASH_BENCH_POLL_SCALE, a whole number from 2 to 1000 read once,
// multiplies every such period, so that the benchmark shows the idle cost
// with those wakes made rare. Any other build gives the product's period
// whatever the environment holds.
unsigned BenchPollMs(unsigned productMs);

}  // namespace Toolkit
