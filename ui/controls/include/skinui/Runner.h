#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace UIKit {

// Runs work off the GUI thread and hands its end back to the GUI thread.
//
// Start (GUI thread) runs `work` on a thread of its own; when it has ended,
// `done` runs on the GUI thread, unless the runner was cancelled or destroyed
// in between: then the result is dropped. Neither Cancel nor the destructor
// waits for the work: a job still waiting on the modem when its window goes
// ends on its own, its thread joined by a later job or by JoinAll. The work
// therefore holds only what it owns (copies, shared handles), never the
// window that started it; `done` may use the window.
//
// Locks: the runner's state lock is a leaf. It is held while the end is
// queued to the GUI thread (wx's pending-event lock is taken under it) and
// never while work runs or a thread is joined.
class Runner {
public:
    Runner();
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    void Start(std::function<void()> work, std::function<void()> done = {});

    // `done` receives what `work` returned.
    template <class R>
    void Start(std::function<R()> work, std::function<void(R)> done) {
        auto result = std::make_shared<R>();
        Start([work = std::move(work), result] { *result = work(); },
              [done = std::move(done), result] {
                  if (done) done(std::move(*result));
              });
    }

    // A job started whose end has not been handed back yet (without `done`:
    // whose work has not ended).
    bool IsBusy() const;
    // The ends of the jobs under way are dropped.
    void Cancel();

    // Waits for every job still running, those of runners gone included:
    // for the end of the program.
    static void JoinAll();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace UIKit
