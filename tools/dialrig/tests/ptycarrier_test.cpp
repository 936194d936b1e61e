// The dial rig's preload over the simulated modem's pty: the carrier a
// dialler reads follows the data call, and a DTR drop (speed B0) hangs the
// call up as a modem set to AT&D2 does, so a dialler's hang-up by DTR ends.
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using IoctlFn = int (*)(int, unsigned long, ...);

std::string ReadUntil(int fd, const std::string& marker) {
    std::string got;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (got.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

bool SetSpeed(int fd, speed_t speed) {
    termios t{};
    return tcgetattr(fd, &t) == 0 && cfsetospeed(&t, speed) == 0 && tcsetattr(fd, TCSANOW, &t) == 0;
}

TEST(PtyCarrier, TheCarrierFollowsTheCallAndADtrDropHangsItUp) {
    TestSupport::ModemSim::Options options;
    options.echo = false;
    TestSupport::ModemSim sim(options);
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(sim.Set("guard_ms", "100"));
    // Read once, when the library loads, as in the dialler.
    setenv("PTYCARRIER_CONTROL", sim.ControlPath().c_str(), 1);
    void* shim = dlopen((TestSupport::BinaryDir() + "/tests/lib/ptycarrier.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    unsetenv("PTYCARRIER_CONTROL");
    ASSERT_NE(nullptr, shim) << dlerror();
    const auto shimIoctl = reinterpret_cast<IoctlFn>(dlsym(shim, "ioctl"));
    ASSERT_NE(nullptr, shimIoctl);

    const int fd = open(sim.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    auto lines = [&]() {
        int bits = 0;
        return shimIoctl(fd, TIOCMGET, &bits) == 0 ? bits : -1;
    };
    auto command = [&](const std::string& line, const std::string& final) {
        if (write(fd, (line + "\r").data(), line.size() + 1) != static_cast<ssize_t>(line.size() + 1)) return std::string();
        return ReadUntil(fd, final);
    };

    EXPECT_NE(std::string::npos, command("AT", "OK\r\n").find("OK"));
    const int idle = lines();
    ASSERT_NE(-1, idle);
    EXPECT_FALSE(idle & TIOCM_CAR) << "no call, no carrier";
    EXPECT_TRUE(idle & TIOCM_DTR);
    EXPECT_TRUE(idle & TIOCM_DSR);

    EXPECT_NE(std::string::npos, command("ATD*99***1#", "CONNECT\r\n").find("CONNECT"));
    EXPECT_TRUE(lines() & TIOCM_CAR);
    // Back in command mode by "+++" the call goes on, and so does the carrier.
    usleep(200 * 1000);   // the escape's guard time of silence before it
    ASSERT_EQ(3, write(fd, "+++", 3));
    EXPECT_NE(std::string::npos, ReadUntil(fd, "OK\r\n").find("OK"));
    EXPECT_TRUE(lines() & TIOCM_CAR);
    EXPECT_NE(std::string::npos, command("ATO", "CONNECT\r\n").find("CONNECT"));

    ASSERT_TRUE(SetSpeed(fd, B0));
    const int dropped = lines();
    EXPECT_FALSE(dropped & TIOCM_CAR) << "the DTR drop ends the call";
    EXPECT_FALSE(dropped & TIOCM_DTR);
    EXPECT_NE(std::string::npos, ReadUntil(fd, "NO CARRIER\r\n").find("NO CARRIER"));
    EXPECT_NE(std::string::npos, sim.Control(R"({"op": "status"})").find("\"in_call\": false"));

    ASSERT_TRUE(SetSpeed(fd, B115200));
    const int raised = lines();
    EXPECT_TRUE(raised & TIOCM_DTR);
    EXPECT_FALSE(raised & TIOCM_CAR) << "DTR up again brings no call back";
    EXPECT_NE(std::string::npos, command("AT", "OK\r\n").find("OK"));

    // A pty the modem does not own reads as before: carrier up.
    int master = -1;
    ASSERT_EQ(0, [&] {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        return master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? 0 : -1;
    }());
    const int other = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    int bits = 0;
    EXPECT_EQ(0, shimIoctl(other, TIOCMGET, &bits));
    EXPECT_TRUE(bits & TIOCM_CAR);
    close(other);
    close(master);
    close(fd);
    dlclose(shim);
}

}  // namespace
