#pragma once
// The set-up the end-to-end suites share when they run the dashboard inside
// the dial rig, where the real dial-up back-end dials the simulated modem.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testsupport/DialRig.h"
#include "testsupport/TestEnv.h"

namespace RigDialSetUp {

// Fails the test where the dial rig cannot run; writes to `stateFile` the
// simulated modem's state, a network that answers PPP and serves `apns` (a
// JSON list), and quickens the dashboard's checks. Call it under
// ASSERT_NO_FATAL_FAILURE, so that the test stops where it fails.
inline void Prepare(const std::string& stateFile, const std::string& apns = "[\"internet\"]") {
    std::string why;
    ASSERT_TRUE(TestSupport::DialRig::Available(&why)) << why;
    setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    TestSupport::WriteFile(stateFile, "{\"ppp_peer\": true, \"apns\": " + apns + "}");
}

}  // namespace RigDialSetUp
