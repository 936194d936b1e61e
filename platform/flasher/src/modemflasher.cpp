// The stand-in flasher library. A firmware file is named
// "<model>_<version>.fw": it applies to a modem whose version reply names the
// model (as a whole word) and not yet that version. Updater checks that the
// process holds the port no more, talks to the modem through it once, then
// steps through the phases.
//
// Environment, for tests and the demo:
//   MODEMFLASHER_RESULT   the code Updater returns after the phases (default 1)
//   MODEMFLASHER_STEP_MS  the time of one tenth of a phase (default 150: a
//                         flash of some 7 s, whose phases the screen shows)
//   MODEMFLASHER_HOLD     a file: while it exists, flashing waits at phase 3
//   MODEMFLASHER_RECORD   a file to which each flashing adds its lines:
//                         "flashing <file> through <port>" once the modem
//                         answered, "ended <code>" when Updater returns
// Built with MODEMFLASHER_WITHOUT_UPDATER it lacks that entry (a test variant).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modemflasher/ModemFlasher.h"

namespace {

std::atomic<int> g_phase{0};
std::atomic<int> g_percent{0};
std::mutex g_choiceMutex;
std::string g_choice;

#ifndef MODEMFLASHER_WITHOUT_UPDATER
int EnvInt(const char* name, int fallback) {
    const char* v = getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    return (*end == '\0' && n >= INT_MIN && n <= INT_MAX) ? static_cast<int>(n) : fallback;
}

#endif

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// `word` appears in `text` with no word character right before or after it.
bool HasWord(const std::string& text, const std::string& word) {
    if (word.empty()) return false;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool before = at == 0 || !IsWordChar(text[at - 1]);
        size_t after = at + word.size();
        if (before && (after == text.size() || !IsWordChar(text[after]))) return true;
    }
    return false;
}

bool Applies(const std::string& path, const std::string& version) {
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const std::string ext = ".fw";
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
    name.resize(name.size() - ext.size());
    size_t sep = name.find('_');
    if (sep == std::string::npos || sep == 0 || sep + 1 == name.size()) return false;
    return HasWord(version, name.substr(0, sep)) && !HasWord(version, name.substr(sep + 1));
}

#ifndef MODEMFLASHER_WITHOUT_UPDATER
// Whether this process still has `path` open.
bool HeldByThisProcess(const char* path) {
    char wanted[PATH_MAX];
    if (realpath(path, wanted) == nullptr) return false;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return false;
    bool held = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (strcmp(target, wanted) == 0) held = true;
    }
    closedir(dir);
    return held;
}

// One "AT" through the port; true when the modem answered OK.
bool Greet(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    const char cmd[] = "AT\r";
    if (write(fd, cmd, sizeof cmd - 1) != static_cast<ssize_t>(sizeof cmd - 1)) return false;
    std::string reply;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reply.find("OK") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) reply.append(buf, static_cast<size_t>(n));
    }
    return reply.find("OK") != std::string::npos;
}

// A line added to MODEMFLASHER_RECORD, when set: what a test reads to know
// that this library, not the program, talked to the modem. False when it
// could not be written whole (the test then misses it).
bool Record(const std::string& line) {
    const char* path = getenv("MODEMFLASHER_RECORD");
    if (path == nullptr || *path == '\0') return true;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = line + "\n";
    const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return whole;
}

void Step(int phase, int stepMs, const char* hold) {
    g_phase = phase;
    for (int percent = 0; percent <= 100; percent += 10) {
        g_percent = percent;
        if (phase == 3 && percent == 50 && hold != nullptr && *hold != '\0')
            while (access(hold, F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* CheckFirmwareVersion(const char* versionText,
                                                                                   const char* fileList) {
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    g_choice.clear();
    if (versionText == nullptr || fileList == nullptr) return g_choice.c_str();
    for (const std::string& path : Split(fileList, ';'))
        if (Applies(path, versionText)) {
            g_choice = path;
            break;
        }
    return g_choice.c_str();
}

#ifndef MODEMFLASHER_WITHOUT_UPDATER
extern "C" __attribute__((visibility("default"))) int Updater(const char* file, const char* portPath, int, int, int,
                                                              int, int, int, int) {
    g_phase = 1;
    g_percent = 0;
    if (file == nullptr || access(file, R_OK) != 0) return 2;   // file not found
    if (portPath == nullptr || HeldByThisProcess(portPath)) return 6;   // the port was not handed over
    int fd = open(portPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 3;   // device not found
    bool greeted = Greet(fd);
    if (!greeted) {
        close(fd);
        return 4;   // AT error
    }
    Record(std::string("flashing ") + file + " through " + portPath);
    int stepMs = EnvInt("MODEMFLASHER_STEP_MS", 150);
    const char* hold = getenv("MODEMFLASHER_HOLD");
    for (int phase = 1; phase <= 4; ++phase) Step(phase, stepMs, hold);
    close(fd);
    const int result = EnvInt("MODEMFLASHER_RESULT", 1);
    Record("ended " + std::to_string(result));
    return result;
}
#endif

extern "C" __attribute__((visibility("default"))) void Progress(int* phase, int* percent) {
    if (phase != nullptr) *phase = g_phase;
    if (percent != nullptr) *percent = g_percent;
}
