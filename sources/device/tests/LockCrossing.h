#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "handset/Device.h"
#include "testsupport/TestEnv.h"

namespace HandsetTest {

// What a listener of the device layer does when it ends something that
// another thread is starting: it takes a lock of its own that the other
// thread holds while that thread calls into the device (a connection that is
// torn down on a lost modem while the GUI thread queues its job on the same
// modem). Cross() runs inside an event's delivery: it starts the other thread,
// waits until that thread holds the lock and calls the device, then takes the
// lock itself with a time limit. Were the event delivered under the device's
// lock, the two threads would wait for each other: the limit runs out and
// Cross() returns false.
class LockCrossing {
public:
    ~LockCrossing() { Join(); }

    bool Cross(Devices::Device& device) {
        m_other = std::thread([this, &device] {
            std::lock_guard<std::mutex> hold(m_lock);
            m_holding = true;
            // What another thread sees of the device while its event is out
            // (the ports are read under the device's lock).
            std::set<unsigned short> ports = device.GetPorts();
            Detection::Features features = device.GetFeatures();
            std::lock_guard<std::mutex> seen(m_seenMutex);
            m_ports = ports;
            m_features = features;
        });
        TestSupport::WaitFor([this] { return m_holding.load(); });
        // Polled: the sanitizers see every try, and a lost wait ends.
        if (!TestSupport::WaitFor([this] { return m_lock.try_lock(); }, std::chrono::seconds(10))) return false;
        m_lock.unlock();
        // The other thread let its lock go, so it is done with the device.
        Join();
        return true;
    }

    // The other thread is joined only once the delivery that started it is
    // over: a thread stuck on the device's lock needs it to end.
    void Join() {
        if (m_other.joinable()) m_other.join();
    }

    std::set<unsigned short> Ports() {
        std::lock_guard<std::mutex> seen(m_seenMutex);
        return m_ports;
    }
    Detection::Features Features() {
        std::lock_guard<std::mutex> seen(m_seenMutex);
        return m_features;
    }

private:
    std::mutex m_lock;
    std::atomic<bool> m_holding{false};
    std::thread m_other;
    std::mutex m_seenMutex;
    std::set<unsigned short> m_ports;
    Detection::Features m_features = 0;
};

}  // namespace HandsetTest
