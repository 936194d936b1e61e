#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Toolkit {

// Work handed to a thread of its own so that the caller need not wait for it
// (a hang-up, channels stopping). A thread is joined once its work is done:
// at the next Start, or by JoinAll. The lock is a leaf, never held while
// joining; a thread that ends up joining itself (its work dropped the last
// handle of the owner) is detached instead.
class LingeringThreads {
public:
    LingeringThreads() = default;
    LingeringThreads(const LingeringThreads&) = delete;
    LingeringThreads& operator=(const LingeringThreads&) = delete;
    ~LingeringThreads() { JoinAll(); }

    void Start(std::function<void()> work) {
        Join(false);
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread may outlive this object (LetGo): it reaches only what it holds.
        std::thread thread([work = std::move(work), done, ends = m_ends]() mutable {
            work();
            work = nullptr;  // what it holds goes before it counts as done
            std::lock_guard<std::mutex> lock(ends->mutex);
            *done = true;
            ends->ended.notify_all();
        });
        std::lock_guard<std::mutex> lock(m_lock);
        m_threads.push_back(Entry{std::move(thread), done});
    }

    void JoinAll() { Join(true); }

    // Joins every thread whose work ends within `bound`, woken by each end;
    // true when none is left running.
    bool JoinAllWithin(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        {
            std::unique_lock<std::mutex> lock(m_ends->mutex);
            m_ends->ended.wait_until(lock, deadline, [this] { return AllDone(); });
        }
        Join(false);
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads.empty();
    }

    // The threads still running go on by themselves, no longer joined (the
    // process is ending and must not wait for them).
    void LetGo() {
        std::lock_guard<std::mutex> lock(m_lock);
        for (Entry& entry : m_threads) entry.thread.detach();
        m_threads.clear();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    struct Ends {
        std::mutex mutex;
        std::condition_variable ended;
    };

    // Under the ends' mutex (the lock order: ends, then m_lock).
    bool AllDone() {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Entry& entry : m_threads)
            if (!*entry.done) return false;
        return true;
    }

    void Join(bool all) {
        std::vector<Entry> finished;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto it = m_threads.begin(); it != m_threads.end();) {
                if (all || *it->done) {
                    finished.push_back(std::move(*it));
                    it = m_threads.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Entry& entry : finished) {
            if (entry.thread.get_id() == std::this_thread::get_id())
                entry.thread.detach();
            else
                entry.thread.join();
        }
    }

    std::shared_ptr<Ends> m_ends{std::make_shared<Ends>()};
    std::mutex m_lock;
    std::vector<Entry> m_threads;
};

}  // namespace Toolkit
