#include "skinui/Runner.h"

#include <mutex>

#include <wx/app.h>

#include "toolkit/LingeringThreads.h"
#include "toolkit/Thread.h"

namespace UIKit {

struct Runner::State {
    std::mutex lock;
    bool alive = true;
    // A job's end is handed back only while the runner is still at the
    // generation the job started in.
    unsigned generation = 0;
    unsigned pending = 0;
};

namespace {

// Every runner's threads: a job outlives its runner, not the program.
Toolkit::LingeringThreads& Threads() {
    static Toolkit::LingeringThreads threads;
    return threads;
}

}  // namespace

Runner::Runner() : m_state(std::make_shared<State>()) {}

Runner::~Runner() {
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->alive = false;
    ++m_state->generation;
    m_state->pending = 0;
}

void Runner::Start(std::function<void()> work, std::function<void()> done) {
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        generation = m_state->generation;
        ++m_state->pending;
    }
    Threads().Start([state = m_state, generation, work = std::move(work), done = std::move(done)]() mutable {
        Toolkit::Thread::SetCurrentName("runner");
        work();
        work = nullptr;
        std::lock_guard<std::mutex> lock(state->lock);
        if (!state->alive || state->generation != generation) return;
        // The runner is destroyed on the GUI thread, before the application:
        // while it lives, the application does.
        wxAppConsole* app = wxAppConsole::GetInstance();
        if (!done || !app) {
            --state->pending;
            return;
        }
        app->CallAfter([state, generation, done = std::move(done)] {
            {
                std::lock_guard<std::mutex> hold(state->lock);
                if (!state->alive || state->generation != generation) return;
                --state->pending;
            }
            done();
        });
    });
}

bool Runner::IsBusy() const {
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->pending != 0;
}

void Runner::Cancel() {
    std::lock_guard<std::mutex> lock(m_state->lock);
    ++m_state->generation;
    m_state->pending = 0;
}

void Runner::JoinAll() { Threads().JoinAll(); }

}  // namespace UIKit
