#pragma once

// Where a test holds a thread: a gate a job waits at, and the events thread
// held at a handler's call.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "handset/ProtocolEvents.h"
#include "testsupport/TestEnv.h"

namespace HandsetTest {

// A gate a job waits at until the test opens it (or a generous limit passes,
// so a broken test ends instead of hanging).
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Holds the events thread at its first call of a handler of one token, the
// handle taken and the manager's lock let go, until the test lets it on: the
// moment at which the handler's owner may be let go by another thread.
struct HoldState {
    std::string token;
    std::atomic<bool> entered{false};
    Gate gate;
};
inline std::shared_ptr<HoldState> g_hold;  // read and written atomically

inline void HoldHook(const Devices::ProtocolUnsolicitedReplyEventHandler& handler) {
    std::shared_ptr<HoldState> hold = std::atomic_load(&g_hold);
    if (!hold || std::string(handler.GetToken()) != hold->token || hold->entered.exchange(true)) return;
    hold->gate.Pass();
}

class HeldCall {
public:
    explicit HeldCall(const std::string& token) : m_hold(std::make_shared<HoldState>()) {
        m_hold->token = token;
        std::atomic_store(&g_hold, m_hold);
        Devices::ProtocolEventsManager::SetCallHook(&HoldHook);
    }
    ~HeldCall() {
        Release();
        Devices::ProtocolEventsManager::SetCallHook(nullptr);
        std::atomic_store(&g_hold, std::shared_ptr<HoldState>());
    }
    bool Entered() {
        return TestSupport::WaitFor([this] { return m_hold->entered.load(); }, std::chrono::seconds(20));
    }
    void Release() { m_hold->gate.Open(); }

private:
    std::shared_ptr<HoldState> m_hold;
};

}  // namespace HandsetTest
