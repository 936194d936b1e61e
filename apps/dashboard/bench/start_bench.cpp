// Cold start of the dashboard to its first painted frame, on the display of
// $DISPLAY: each run starts the program with a fresh HOME, waits until the
// screen shows the frame's title bar at its centred place, and stops it.
//   dashboard_start_bench RUNS PROGRAM [ARGS...] [--and LABEL PROGRAM [ARGS...]]... [--vs FLOOR [ARGS...]]
// With --vs or --and the programs start in turn, one loop for all, so that
// the machine's load falls on all alike (--and adds another variant of the
// program under its label). Prints each time, the medians, in seconds, and
// the ratio of each median to the floor's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <wx/image.h>
#include <wx/init.h>

#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

// The sample pack's title bar, beside the title, of a 400x580 frame centred on the screen.
bool TitleShown(int screenWidth, int screenHeight) {
    const int x = (screenWidth - 400) / 2 + 318, y = (screenHeight - 580) / 2 + 20;
    wxImage pixel = TestSupport::GrabScreen(x, y, 1, 1);
    if (!pixel.IsOk()) return false;
    return std::abs(pixel.GetRed(0, 0) - 0x16) < 8 && std::abs(pixel.GetGreen(0, 0) - 0x32) < 8 &&
           std::abs(pixel.GetBlue(0, 0) - 0x4F) < 8;
}

double OneRun(const std::vector<std::string>& program, int width, int height) {
    TestSupport::TempDir home("startbench-home"), tmp("startbench-tmp"), run("startbench-run");
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.Path().c_str(), 1);
        setenv("TMPDIR", tmp.Path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", run.Path().c_str(), 1);
        std::vector<char*> argv;
        for (const auto& a : program) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    double seconds = -1;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (TitleShown(width, height)) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The frame is gone before the next run looks for it.
    while (TitleShown(width, height)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM [ARGS...] [--vs FLOOR [ARGS...]]\n", argv[0]);
        return 2;
    }
    wxInitializer wx;
    const int runs = std::atoi(argv[1]);
    std::vector<std::vector<std::string>> programs(1);
    std::vector<std::string> labels{"program"};
    bool floor = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--vs" && !floor) {
            floor = true;
            programs.emplace_back();
            labels.push_back("floor");
        } else if (arg == "--and" && !floor && i + 1 < argc) {
            programs.emplace_back();
            labels.push_back(argv[++i]);
        } else {
            programs.back().push_back(arg);
        }
    }
    for (const auto& program : programs)
        if (program.empty()) {
            std::fprintf(stderr, "%s: a program is missing\n", argv[0]);
            return 2;
        }
    wxImage screen = TestSupport::GrabScreen();
    if (!screen.IsOk()) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    std::vector<std::vector<double>> times(programs.size());
    for (int i = 0; i < runs; ++i) {
        std::printf("run %d:", i + 1);
        for (size_t p = 0; p < programs.size(); ++p) {
            double t = OneRun(programs[p], screen.GetWidth(), screen.GetHeight());
            if (t < 0) {
                std::fprintf(stderr, "\nrun %d: the frame of %s never showed\n", i + 1, programs[p][0].c_str());
                return 1;
            }
            std::printf(" %s %.3f s", labels[p].c_str(), t);
            times[p].push_back(t);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::vector<double> medians;
    for (size_t p = 0; p < programs.size(); ++p) {
        auto& t = times[p];
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
        std::printf("cold start to the first painted frame, %s: median %.3f s of %d runs (min %.3f, max %.3f)\n",
                    labels[p].c_str(), medians.back(), runs, t.front(), t.back());
    }
    if (floor)
        for (size_t p = 0; p + 1 < programs.size(); ++p)
            std::printf("start ratio (%s / floor, medians): %.2f\n", labels[p].c_str(),
                        medians[p] / medians.back());
    return 0;
}
