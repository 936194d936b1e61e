#pragma once
// Whether a program under test has settled, read from its /proc folder: it
// has taken every input that reached it and done what the input led to. The
// end-to-end helpers give an input again only then (RigScreen::GiveUntil).
#include <dirent.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace RigSettle {

inline std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The state letter of a thread (R running or runnable, S asleep, T stopped,
// ...); 0 when it cannot be read.
inline char ThreadState(const std::string& taskDir) {
    const std::string stat = Read(taskDir + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// The CPU time of a process, user and system, in clock ticks; -1 when its
// stat cannot be read.
inline long long CpuTicks(const std::string& proc) {
    const std::string stat = Read(proc + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    // After the name: state (field 3) ... utime (14), stime (15).
    std::istringstream fields(stat.substr(paren + 1));
    std::string field;
    long long user = -1, system = -1;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) user = std::atoll(field.c_str());
        if (n == 15) system = std::atoll(field.c_str());
    }
    return user < 0 || system < 0 ? -1 : user + system;
}

// The system calls an event loop waits in.
inline bool PollCall(long call) {
    const long calls[] = {
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_ppoll
        SYS_ppoll,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
#ifdef SYS_epoll_pwait
        SYS_epoll_pwait,
#endif
        -1};
    for (long c : calls)
        if (c >= 0 && c == call) return true;
    return false;
}

enum class Wait { Poll, Elsewhere, Hidden };

// Where a sleeping thread waits: its wait channel; where the kernel hides
// it ("0", or nothing to read), the system call it is in.
inline Wait WaitOf(const std::string& taskDir, std::string& seen) {
    std::string channel = Read(taskDir + "/wchan");
    while (!channel.empty() && (channel.back() == '\n' || channel.back() == ' ')) channel.pop_back();
    if (!channel.empty() && channel != "0") {
        seen = "in " + channel;
        return channel.find("poll") != std::string::npos ? Wait::Poll : Wait::Elsewhere;
    }
    std::istringstream line(Read(taskDir + "/syscall"));
    long call = -1;
    if (line >> call && call >= 0) {
        seen = "in system call " + std::to_string(call);
        return PollCall(call) ? Wait::Poll : Wait::Elsewhere;
    }
    seen = "where, the kernel does not tell";
    return Wait::Hidden;
}

struct Verdict {
    bool settled = false;
    // What was seen: why it has not settled, or how it was judged settled.
    std::string why;
    // Judged by the CPU time alone: the kernel hides where threads wait.
    bool byCpuTime = false;
};

// The sampling span of the CPU time, where nothing else tells.
inline void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

// The program of the /proc folder `proc` (such as "/proc/1234"), whose GUI
// thread is `mainTid`, has settled when that thread is asleep in its event
// loop's poll, which it enters only with no event unread and no posted work
// left, and no other thread of it is running. A program stopped, busy, or
// waiting on a lock or a join has not. Where the kernel tells neither the
// wait channel nor the system call, it has settled when no thread runs and
// its CPU time stands still over `pause`: a thread waiting on a lock is then
// not told from the event loop's wait. Work it waits on from the modem is not
// seen here: an input that starts such work reads the modem in its
// `untaken` as well.
inline Verdict Settled(const std::string& proc, const std::string& mainTid,
                       const std::function<void()>& pause = Pause) {
    Verdict verdict;
    const std::string task = proc + "/task";
    const std::string main = task + "/" + mainTid;
    const char state = ThreadState(main);
    if (state != 'S') {
        verdict.why = state ? std::string("its GUI thread is not asleep (state ") + state + ")"
                            : "its GUI thread cannot be read";
        return verdict;
    }
    std::string seen;
    const Wait wait = WaitOf(main, seen);
    if (wait == Wait::Elsewhere) {
        verdict.why = "its GUI thread waits " + seen + ", not in its event loop's poll";
        return verdict;
    }
    long long cpu = -1;
    if (wait == Wait::Hidden) {
        verdict.byCpuTime = true;
        cpu = CpuTicks(proc);
        if (cpu < 0) {
            verdict.why = "the kernel tells neither where its GUI thread waits nor its CPU time";
            return verdict;
        }
        pause();
    }
    DIR* d = opendir(task.c_str());
    if (!d) {
        verdict.why = "its threads cannot be read";
        return verdict;
    }
    std::string running;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && ThreadState(task + "/" + e->d_name) == 'R') running = e->d_name;
    closedir(d);
    if (!running.empty()) {
        verdict.why = "its thread " + running + " runs";
        return verdict;
    }
    if (wait == Wait::Hidden && CpuTicks(proc) != cpu) {
        verdict.why = "its CPU time still moves (the kernel hides where its threads wait)";
        return verdict;
    }
    // Read last, so that a wake between the reads is seen.
    if (ThreadState(main) != 'S') {
        verdict.why = "its GUI thread woke while it was read";
        return verdict;
    }
    verdict.settled = true;
    verdict.why = wait == Wait::Hidden ? "asleep, its CPU time standing still (the kernel hides where threads wait)"
                                       : "asleep in its event loop (" + seen + ")";
    return verdict;
}

}  // namespace RigSettle
