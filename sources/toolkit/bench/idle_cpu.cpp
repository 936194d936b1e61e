// CPU time of idle workers over the same wall-clock time: the polling loops
// (an idle background worker and a worker holding a periodic job that is not
// yet due, against a bare thread sleeping in the same 100 ms slices), and the
// file logger, which polls nothing: its writer waits on a condition variable
// until text comes or it stops.
// Usage: toolkit_idle_bench [seconds]   (default 10)
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <atomic>

#include "toolkit/BackgroundProcess.h"
#include "toolkit/FileLogger.h"

namespace {

struct Usage {
    double cpuMs;
    long wakeups;
};

Usage Now() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {ms(ru.ru_utime) + ms(ru.ru_stime), ru.ru_nvcsw + ru.ru_nivcsw};
}

class NeverDue : public Toolkit::BackgroundOperation {
public:
    NeverDue() : BackgroundOperation(3600 * 1000) {}
    void DoOperation() override {}
};

void Measure(const char* what, unsigned seconds, const std::function<void()>& setUp,
             const std::function<void()>& tearDown) {
    setUp();
    Toolkit::Thread::Sleep(500);  // let start-up work settle
    Usage before = Now();
    Toolkit::Thread::Sleep(seconds * 1000);
    Usage after = Now();
    tearDown();
    const double cpu = after.cpuMs - before.cpuMs;
    std::printf("%-34s %8.1f ms CPU in %u s  (%.4f%% of a core, %ld context switches)\n", what, cpu, seconds,
                cpu / (seconds * 10.0), after.wakeups - before.wakeups);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned seconds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 10;

    // The logger writes into a private temporary directory.
    char dir[] = "/tmp/idlebench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("TMPDIR", dir, 1);

    using Worker = Toolkit::BackgroundProcess<Toolkit::BackgroundOperation>;
    Worker* worker = nullptr;
    Measure("nothing running (baseline)", seconds, [] {}, [] {});
    // The floor for any 100 ms poll: a bare thread that only sleeps in 100 ms slices.
    std::atomic<bool> stop{false};
    std::thread sleeper;
    Measure("bare thread, 100 ms sleeps", seconds,
            [&] {
                sleeper = std::thread([&] {
                    while (!stop) Toolkit::Thread::Sleep(100);
                });
            },
            [&] {
                stop = true;
                sleeper.join();
            });
    Measure("idle BackgroundProcess", seconds, [&] { worker = new Worker(true); }, [&] { delete worker; });
    Measure("BackgroundProcess, job not due", seconds,
            [&] {
                worker = new Worker(true);
                Toolkit::smart_ptr<NeverDue> job(new NeverDue());
                job->UpdateLastOperationDate();
                worker->AddOperation(job.StaticCast<Toolkit::BackgroundOperation>(), false);
            },
            [&] { delete worker; });
    Toolkit::FileLogger* logger = nullptr;
    Measure("idle FileLogger", seconds, [&] { logger = new Toolkit::FileLogger(Toolkit::LogMessage, L"idlebench", 0x100000); },
            [&] { delete logger; });

    unlink((std::string(dir) + "/idlebench.cvlog").c_str());
    rmdir(dir);
    return 0;
}
