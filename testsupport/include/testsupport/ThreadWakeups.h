#pragma once
// The threads of this process and how often each has gone to sleep, from
// /proc: a test shows that a thread at rest stays asleep.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>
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

}  // namespace TestSupport
