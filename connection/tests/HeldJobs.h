#pragma once
// Jobs a test queues on a device beside its connection: one that holds the
// device's channel as a firmware flash does, one that says it ran.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }
    std::atomic<bool> started{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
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
