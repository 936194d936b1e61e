#pragma once
// The close of the running dashboard under demorig, timed as the user lives
// it: from the act (a stop signal, the close button) to the process's end,
// with the part of that time the program spent waiting (every thread asleep:
// on a port, a timer, a join) told apart from the part it worked, which a
// loaded machine stretches.
#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "RigProcess.h"
#include "RigScreen.h"
#include "RigSettle.h"

namespace RigClose {

// The dashboard demorig runs: its child named mobiledash; -1 when none.
inline pid_t ProgramOf(const RigProcess& rig) {
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    pid_t found = -1;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold blanks, the last ')' ends it.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            line.substr(open + 1, close - open - 1) != "mobiledash")
            continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == rig.Pid())
            found = static_cast<pid_t>(pid);
    }
    closedir(proc);
    return found;
}

// Every thread of `pid` asleep: it waits on something rather than working or
// waiting for a processor. False once it is gone.
inline bool AllAsleep(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return false;
    int threads = 0;
    bool asleep = true;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const char state = RigSettle::ThreadState(tasks + "/" + e->d_name);
        if (state == 0) continue;
        ++threads;
        asleep = asleep && state == 'S';
    }
    closedir(dir);
    return asleep && threads > 0;
}

struct Timing {
    bool ended = false;
    std::chrono::steady_clock::duration took{};     // from the act to demorig's report of the end
    std::chrono::steady_clock::duration waiting{};  // of it, every thread asleep
    long long TookMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(took).count(); }
    long long WaitingMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(waiting).count(); }
};

// Gives `act` and follows `program` until demorig reports its end, for at
// most `limit` (a program still there then is killed, and `ended` is false).
// demorig reports the end once it has reaped the program: never earlier.
inline Timing Follow(RigProcess& rig, pid_t program, const std::function<void()>& act,
                     std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    using namespace std::chrono_literals;
    int before = 0;
    for (const std::string& l : rig.Lines())
        before += l.rfind("demorig: program exited with status ", 0) == 0 ||
                  l.rfind("demorig: program ended by signal ", 0) == 0;
    Timing timing;
    const auto start = std::chrono::steady_clock::now();
    act();
    auto sampled = start;
    bool asleep = false;
    while (!(timing.ended = RigScreen::ProgramEnded(rig, before, 20ms)) &&
           std::chrono::steady_clock::now() - start < limit) {
        const auto now = std::chrono::steady_clock::now();
        if (asleep) timing.waiting += now - sampled;
        sampled = now;
        asleep = AllAsleep(program);
    }
    timing.took = std::chrono::steady_clock::now() - start;
    // A program that hangs is not left running past the test.
    if (!timing.ended) kill(program, SIGKILL);
    return timing;
}

}  // namespace RigClose
