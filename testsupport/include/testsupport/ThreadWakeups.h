#pragma once
// The threads of this process and how often each has gone to sleep, from
// /proc: a test shows that a thread at rest stays asleep.
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

inline std::vector<int> ThreadIds() {
    std::vector<int> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return ids;
    while (dirent* e = readdir(tasks))
        if (std::atoi(e->d_name) > 0) ids.push_back(std::atoi(e->d_name));
    closedir(tasks);
    return ids;
}

// The voluntary context switches of thread `tid`: one per sleep; -1 when it is gone.
inline long long ThreadSleeps(int tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atoll(line.c_str() + 24);
    return -1;
}

// The scheduler state of thread `tid` ('R' running, 'S' asleep, ...); 0 when it is gone.
inline char ThreadState(int tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may hold spaces: the state follows the last ')'.
    const std::string::size_type close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// True once thread `tid` is asleep and has stayed so over two looks `gapMs`
// apart: a freshly started thread has reached its wait, not a page fault or
// a lock on its way there.
inline bool ThreadSettled(int tid, int gapMs = 50) {
    const long long before = ThreadSleeps(tid);
    if (before < 0 || ThreadState(tid) != 'S') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    return ThreadState(tid) == 'S' && ThreadSleeps(tid) == before;
}

}  // namespace TestSupport
