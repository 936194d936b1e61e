#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "atcore/SerialTransport.h"
#include "toolkit/UTF8.h"

// A bare pseudo-terminal for transport-level tests: the test plays the far
// end on the master side.
class Pty {
public:
    Pty() {
        termios raw{};
        cfmakeraw(&raw);
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, &raw, nullptr) == 0) {
            m_name = name;
            // The test's own ends stay out of programs the test starts.
            fcntl(m_master, F_SETFD, FD_CLOEXEC);
            fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        }
        // Keep one slave descriptor open so the master never sees a hang-up
        // between two opens of the transport.
    }
    ~Pty() {
        CloseMaster();
        if (m_slave >= 0) close(m_slave);
    }
    bool Ok() const { return m_master >= 0 && !m_name.empty(); }
    const std::string& Name() const { return m_name; }
    TString<wchar_t> Path() const { return Toolkit::UTF8::ToUNICODE(m_name); }
    int Master() const { return m_master; }
    int Slave() const { return m_slave; }

    void CloseMaster() {
        if (m_master >= 0) close(m_master);
        m_master = -1;
    }

    bool Send(const std::string& bytes) { return write(m_master, bytes.data(), bytes.size()) == (ssize_t)bytes.size(); }

    // Reads until `n` bytes came or `ms` passed.
    std::string Receive(size_t n, int ms = 5000) {
        std::string out;
        while (out.size() < n) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) break;
            char buf[4096];
            ssize_t r = read(m_master, buf, std::min(sizeof(buf), n - out.size()));
            if (r <= 0) break;
            out.append(buf, static_cast<size_t>(r));
        }
        return out;
    }

    static ComCore::SerialTransportConfiguration Config(bool override = true) {
        ComCore::SerialTransportConfiguration c;
        c.override = override;
        c.speeds = {ComCore::SerialSpeed115200, ComCore::SerialSpeed115200, ComCore::SerialSpeed115200};
        c.readtotaltimeoutconstant = 1000;
        return c;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};
