/*
 * Holds one pending callback per owner pointer and runs them on demand, the latest added owner
 * first. All three methods share one process-wide list behind a mutex, and RunAll empties the list
 * before calling anything.
 */
#include "toolkit/LastWrites.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Toolkit {

namespace {

struct Writes {
    std::mutex lock;  // a leaf: the writes run without it
    std::vector<std::pair<const void*, LastWrites::Write>> entries;
};

// Never destroyed: a module may be released while the process's statics go.
Writes& TheWrites() {
    static Writes* writes = new Writes;
    return *writes;
}

}  // namespace

void LastWrites::Add(const void* owner, Write write) {
    Writes& writes = TheWrites();
    std::lock_guard<std::mutex> lock(writes.lock);
    for (auto& entry : writes.entries) {
        if (entry.first != owner) continue;
        // A second Add for the same owner replaces its callback but keeps its place in the order.
        entry.second = std::move(write);
        return;
    }
    writes.entries.emplace_back(owner, std::move(write));
}

void LastWrites::Remove(const void* owner) {
    Writes& writes = TheWrites();
    std::lock_guard<std::mutex> lock(writes.lock);
    for (auto it = writes.entries.begin(); it != writes.entries.end(); ++it) {
        if (it->first != owner) continue;
        writes.entries.erase(it);
        return;
    }
}

void LastWrites::RunAll() {
    std::vector<std::pair<const void*, Write>> entries;
    {
        Writes& writes = TheWrites();
        std::lock_guard<std::mutex> lock(writes.lock);
        // Once swapped out, an entry is beyond the reach of Remove and still runs.
        entries.swap(writes.entries);
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) it->second();
}

}  // namespace Toolkit
