// Cold start of the dashboard to its first painted frame, on the display of
// $DISPLAY: each run starts the program with a fresh HOME, waits until the
// screen shows the frame's title bar at its centred place, and stops it.
//   dashboard_start_bench RUNS PROGRAM [ARGS...]
// Prints each time and the median, in seconds.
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
        std::fprintf(stderr, "usage: %s RUNS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    wxInitializer wx;
    const int runs = std::atoi(argv[1]);
    std::vector<std::string> program(argv + 2, argv + argc);
    wxImage screen = TestSupport::GrabScreen();
    if (!screen.IsOk()) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double t = OneRun(program, screen.GetWidth(), screen.GetHeight());
        if (t < 0) {
            std::fprintf(stderr, "run %d: the frame never showed\n", i + 1);
            return 1;
        }
        std::printf("run %d: %.3f s\n", i + 1, t);
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("cold start to the first painted frame: median %.3f s of %d runs (min %.3f, max %.3f)\n",
                times[times.size() / 2], runs, times.front(), times.back());
    return 0;
}
