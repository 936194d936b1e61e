// A program for the launcher's tests. With FAKEAPP_LOG set to a directory it
// writes "<name>.<pid>" holding its arguments, one per line, then waits for a
// signal. SIGTERM is noted in "<name>.<pid>.term"; the stubborn build goes on
// running after it.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string g_base;
volatile sig_atomic_t g_terminate = 0;

void OnTerm(int) { g_terminate = 1; }

}  // namespace

int main(int argc, char** argv) {
    std::string name = argv[0];
    name = name.substr(name.find_last_of('/') + 1);
    const char* dir = std::getenv("FAKEAPP_LOG");
    if (dir) g_base = std::string(dir) + "/" + name + "." + std::to_string(getpid());

    struct sigaction action {};
    action.sa_handler = OnTerm;
    sigaction(SIGTERM, &action, nullptr);
    // Held back until sigsuspend, so that no request is lost between checks.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGTERM);

    if (!g_base.empty()) {
        const std::string tmp = g_base + ".tmp";
        {
            std::ofstream out(tmp);
            for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
        }
        rename(tmp.c_str(), g_base.c_str());
    }
    for (;;) {
        sigsuspend(&waiting);
        if (g_terminate) {
            if (!g_base.empty()) std::ofstream(g_base + ".term") << "term\n";
            if (!FAKEAPP_STUBBORN) return 0;
            g_terminate = 0;
        }
    }
}
