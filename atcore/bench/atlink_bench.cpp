// Round trips of simple commands to the simulated modem: through the AT
// engine (SendCommand) and through a minimal raw termios client, in one run.
//
//   atlink_bench [commands]        (default 2000, alternating AT and AT+CSQ)

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "atcore/ATProtocol.h"
#include "atcore/SerialTransport.h"
#include "testsupport/ModemSim.h"
#include "toolkit/UTF8.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both clients pick from this table with i % 2, so even rounds send AT, odd rounds send AT+CSQ,
// and the two rates come from the same sequence.
const char* const c_commands[] = {"AT", "AT+CSQ"};

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Writes the command and reads in bulk until the final result.
bool RawRoundTrip(int fd, const std::string& command) {
    std::string out = command + "\r";
    size_t sent = 0;
    // write may take only part of the data, so the loop goes on from the first unsent byte.
    while (sent < out.size()) {
        ssize_t n = write(fd, out.data() + sent, out.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    // A reply can arrive in pieces, so the search runs over all the text so far. If one read ends
    // in "\r\nO" and the next starts with "K\r\n", the result is still found.
    std::string in;
    for (;;) {
        // select overwrites the set and may change the timeout, so both are built again before
        // each wait. The five seconds therefore limit each wait, not the whole reply.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{5, 0};
        if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) return false;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) return false;
        in.append(buf, static_cast<size_t>(n));
        if (in.find("\r\nOK\r\n") != std::string::npos) return true;
        // An error counts only once the text ends in a line break, so a line such as "+CME ERROR:
        // 10" is read to its end before the function gives up.
        if (in.find("ERROR") != std::string::npos && in.size() >= 2 && in.compare(in.size() - 2, 2, "\r\n") == 0)
            return false;
    }
}

// Returns commands per second, or 0 when the port cannot be opened or a command fails.
double RunRaw(const std::string& path, unsigned n) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return 0;
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode turns off echo, line buffering and the translation of carriage returns. With that
    // translation on, the "\r\nOK\r\n" searched for above might never appear.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    // Drops input left unread earlier, so that an old OK is not taken as the answer to the first
    // command.
    tcflush(fd, TCIFLUSH);
    auto start = Clock::now();
    for (unsigned i = 0; i < n; ++i) {
        if (!RawRoundTrip(fd, c_commands[i % 2])) {
            std::fprintf(stderr, "raw client: command %u failed\n", i);
            close(fd);
            return 0;
        }
    }
    double rate = n / Seconds(start);
    close(fd);
    return rate;
}

double RunEngine(const std::string& path, unsigned n) {
    ComCore::SerialTransportConfiguration c;
    c.override = true;
    c.speeds = {ComCore::SerialSpeed115200};
    c.readtotaltimeoutconstant = 5000;
    auto transport = ComCore::SerialTransport::CreateInstance(Toolkit::UTF8::ToUNICODE(path), c);
    Toolkit::smart_ptr<ComCore::ATProtocol> protocol(new ComCore::ATProtocol());
    protocol->SetParent(transport);
    if (!protocol->Open()) return 0;
    // The clock starts after Open, as it does after the port setup in RunRaw, so setup time is in
    // neither rate.
    auto start = Clock::now();
    for (unsigned i = 0; i < n; ++i) {
        bool csq = i % 2 == 1;
        // For AT+CSQ the engine also has a pattern to match: "+CSQ: 15,99" gives rssi 15 and ber
        // 99. The raw client only looks for the final result.
        ComCore::ATCommand command(c_commands[i % 2], csq ? "^\\+CSQ: (?<rssi>\\d+),(?<ber>\\d+)$" : "", 0, 0, true,
                                   false, true, false);
        if (!protocol->SendCommand(command)) {
            std::fprintf(stderr, "engine: command %u failed with %d\n", i,
                         static_cast<int>(protocol->GetLastError().GetError()));
            protocol->Close();
            return 0;
        }
    }
    double rate = n / Seconds(start);
    protocol->Close();
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned n = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
    // strtoul gives 0 for text that is not a number, so such an argument falls back to the default
    // just as a plain 0 does.
    if (n == 0) n = 2000;
    // One simulator serves all the runs. The clients use its path in turn, and each closes the
    // port before the other opens it.
    TestSupport::ModemSim sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "the simulated modem did not start\n");
        return 1;
    }
    // Warm up both paths once, then measure each twice, alternating, and keep the best.
    RunRaw(sim.Path(), 50);
    RunEngine(sim.Path(), 50);
    double raw = 0, engine = 0;
    for (int round = 0; round < 2; ++round) {
        double r = RunRaw(sim.Path(), n);
        double e = RunEngine(sim.Path(), n);
        // A failed run returns 0 and cannot replace a good rate, so one good round per client is
        // enough.
        if (r > raw) raw = r;
        if (e > engine) engine = e;
    }
    // This also keeps the ratio below from dividing by zero.
    if (raw <= 0 || engine <= 0) return 1;
    std::printf("commands (AT, AT+CSQ alternating): %u per client\n", n);
    std::printf("raw termios client: %10.1f commands/s\n", raw);
    std::printf("AT engine:          %10.1f commands/s\n", engine);
    // Rates of 3000 raw and 2000 through the engine print 1.50. The target is only printed; a
    // higher ratio does not change the exit code.
    std::printf("ratio raw/engine:   %10.2f (target <= 1.50)\n", raw / engine);
    return 0;
}
