#pragma once
// Jobs a test queues on a device beside its connection: one that holds the
// device's channel as a firmware flash does, one that says it ran.

#include <atomic>

#include "Holds.h"
#include "handset/CommunicationJob.h"

namespace ConnectionTest {

// A job that holds the device's channel until released, as a firmware
// flash holds its port for minutes.
class FlashJob : public Devices::CommunicationJob {
public:
    FlashJob() : CommunicationJob(0) {}
    Detection::Features GetFeatures() const override { return 0x1; }
    void DoOperation() override {
        started = true;
        m_gate.Pass();
    }
    void Release() { m_gate.Open(); }
    std::atomic<bool> started{false};

private:
    HandsetTest::Gate m_gate;
};

// A job that notes that it ran.
class MarkJob : public Devices::CommunicationJob {
public:
    MarkJob() : CommunicationJob(0) {}
    Detection::Features GetFeatures() const override { return 0x1; }
    void DoOperation() override { ran = true; }
    std::atomic<bool> ran{false};
};

}  // namespace ConnectionTest
