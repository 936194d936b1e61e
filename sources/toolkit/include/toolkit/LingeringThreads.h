#pragma once

#include <atomic>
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
        std::thread thread([work = std::move(work), done]() mutable {
            work();
            work = nullptr;  // what it holds goes before it counts as done
            *done = true;
        });
        std::lock_guard<std::mutex> lock(m_lock);
        m_threads.push_back(Entry{std::move(thread), done});
    }

    void JoinAll() { Join(true); }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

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

    std::mutex m_lock;
    std::vector<Entry> m_threads;
};

}  // namespace Toolkit
