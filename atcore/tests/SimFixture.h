#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "atcore/ATProtocol.h"
#include "atcore/SerialTransport.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"
#include "toolkit/UTF8.h"

// Milliseconds since `t`, for the tests that look at how long a wait took.
inline long long MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// A serial transport and an AT protocol on the simulated modem.
class SimFixture : public ::testing::Test {
protected:
    virtual TestSupport::ModemSim::Options SimOptions() { return {}; }

    void SetUp() override {
        sim.reset(new TestSupport::ModemSim(SimOptions()));
        ASSERT_TRUE(sim->Start());
        ComCore::SerialTransportConfiguration c;
        c.override = true;
        c.speeds = {ComCore::SerialSpeed115200, ComCore::SerialSpeed115200, ComCore::SerialSpeed115200};
        c.readtotaltimeoutconstant = 3000;
        transport = ComCore::SerialTransport::CreateInstance(Toolkit::UTF8::ToUNICODE(sim->Path()), c);
        protocol = new ComCore::ATProtocol();
        protocol->SetParent(transport);
        ASSERT_TRUE(protocol->Open());
    }

    void TearDown() override {
        if (protocol.IsValid()) protocol->Close();
        protocol = Toolkit::smart_ptr<ComCore::ATProtocol>();
        transport = Toolkit::smart_ptr<ComCore::ITransport>();
        sim.reset();
    }

    // wait-reply + wait-OK, the form of most configured commands.
    static ComCore::ATCommand Cmd(const char* text, const char* pattern = "", unsigned readTimeout = 0) {
        return ComCore::ATCommand(text, pattern, readTimeout, 0, true, false, true, false);
    }
    // The same for a listing: several reply lines of its name.
    static ComCore::ATCommand List(const char* text, const char* pattern = "", unsigned readTimeout = 0) {
        return ComCore::ATCommand(text, pattern, readTimeout, 0, true, true, true, false);
    }

    std::unique_ptr<TestSupport::ModemSim> sim;
    Toolkit::smart_ptr<ComCore::ITransport> transport;
    Toolkit::smart_ptr<ComCore::ATProtocol> protocol;
};
