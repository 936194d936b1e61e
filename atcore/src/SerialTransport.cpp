/*
 * Shares one serial port among several holders by counting opens, and moves bytes through it with
 * time-outs and cancellation. The first Open and the last Close reach the device through DoOpen
 * and DoClose; those between only change the count. Input is read in blocks into m_input and
 * handed out from there by Read, while HasWaitingInput may fill that same buffer ahead of it.
 * Waits are cut into slices of at most 100 ms so that a cancellation is noticed. Failures are
 * reported as a false result with the reason in m_lastError.
 */
#include "atcore/SerialTransport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "toolkit/Logger.h"
#include "toolkit/Process.h"
#include "toolkit/Thread.h"
#include "toolkit/UTF8.h"

namespace ComCore {

Toolkit::smart_ptr<ITransport> SerialTransport::CreateInstance(const TString<wchar_t>& portPath,
                                                               const SerialTransportConfiguration& configuration) {
    return Toolkit::smart_ptr<ITransport>(new PosixOSSerialTransport(portPath, configuration));
}

SerialTransport::SerialTransport(const TString<wchar_t>& portPath, const SerialTransportConfiguration& configuration)
    : ITransport(portPath), m_configuration(configuration), m_lastActivity(Toolkit::GetTickCount()) {}

// Each successful Open needs its own Close: after two Opens the first Close takes the count from 2
// to 1 and leaves the port open, and the second closes it.
bool SerialTransport::Open() {
    if (m_openCount > 0) {
        ++m_openCount;
        return true;
    }
    ResetIO();
    // The first speed that opens wins. An entry may be repeated to get another attempt: three
    // equal speeds mean up to three tries. An empty list fails without touching the device.
    for (SerialPortSpeed speed : m_configuration.speeds) {
        if (DoOpen(speed)) {
            m_lastActivity = Toolkit::GetTickCount();
            m_openCount = 1;
            NoteOpened();
            return true;
        }
    }
    TK_LOG(1, L"open port failed: " << m_portPath << L" error: " << static_cast<int>(m_lastError.GetError()) << L"("
                                    << m_lastError.GetInternalError() << L")");
    return false;
}

bool SerialTransport::Close() {
    m_lastActivity = Toolkit::GetTickCount();
    // A surplus Close succeeds and leaves the count at zero, which keeps it from wrapping below.
    if (m_openCount == 0) return true;
    // The count drops before DoClose runs, so the transport counts as closed even when DoClose
    // fails.
    if (--m_openCount == 0) {
        NoteClosed();
        return DoClose();
    }
    return true;
}

// Closes and opens the device under its present holders: m_openCount stays as it is, so their
// later Close calls still balance.
bool SerialTransport::Reopen() {
    if (m_openCount == 0) {
        m_lastError.SetError(NotOpen);
        return false;
    }
    // The result is ignored because the descriptor may already be closed, as after an earlier
    // Reopen that failed; DoOpen only needs m_fd to be negative.
    DoClose();
    for (SerialPortSpeed speed : m_configuration.speeds) {
        if (DoOpen(speed)) {
            m_lastActivity = Toolkit::GetTickCount();
            NoteOpened();
            // Reopened because the modem stayed silent: the job that asked
            // still ends on that silence, so that its channel lets the port
            // go and the port's check can find a modem that is gone.
            m_lastError.SetError(Timeout);
            return true;
        }
    }
    TK_LOG(1, L"reopen port failed: " << m_portPath << L" error: " << static_cast<int>(m_lastError.GetError()));
    return false;
}

// Keeps a pause between a read and a following write, or the reverse; calls in the same direction
// go on at once. With a readwritedelay of 50 and 20 ms gone since the last activity, it sleeps 30
// ms.
void SerialTransport::WaitBeforeCommand(bool write) {
    if (write != m_lastWrite) {
        // Unsigned subtraction gives the right distance even when the tick counter has wrapped in
        // between.
        int32_t elapsed = static_cast<int32_t>(Toolkit::GetTickCount() - m_lastActivity);
        if (elapsed >= 0 && elapsed < m_configuration.readwritedelay)
            Toolkit::Thread::Sleep(static_cast<unsigned>(m_configuration.readwritedelay - elapsed));
    }
    m_lastWrite = write;
}

PosixOSSerialTransport::PosixOSSerialTransport(const TString<wchar_t>& portPath,
                                               const SerialTransportConfiguration& configuration)
    : SerialTransport(portPath, configuration), m_path(Toolkit::UTF8::ToUTF8(portPath)) {
    FD_ZERO(&m_readSet);
    FD_ZERO(&m_exceptSet);
}

// Speed and line settings are applied only with the override option; without it the port keeps the
// settings it has, and the speed goes unused.
bool PosixOSSerialTransport::DoOpen(SerialPortSpeed speed) {
    if (m_fd >= 0) {
        m_lastError.SetError(AlreadyOpen);
        return false;
    }
    // The descriptor stays non-blocking: reads wait in select slices and writes
    // wait for room with a deadline, so nothing blocks past its time-out.
    // Close-on-exec: programs started by any means must not keep the modem open.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        TK_LOG(1, L"Unable to open port : " << m_path);
        m_lastError.SetError(OpenFailed);
        return false;
    }
    termios attributes{};
    const SerialTransportConfiguration& c = m_configuration;
    if (c.override) {
        // Kept for DoClose to put back. Reopen closes first, so what is saved here is again the
        // port's earlier state and not our own settings.
        if (tcgetattr(m_fd, &m_savedAttributes) != 0) {
            TK_LOG(1, L"Unable to get port attributes from " << m_path);
            // close may change errno, so the value tcgetattr left is put back before the error is
            // recorded.
            int saved = errno;
            ::close(m_fd);
            m_fd = -1;
            errno = saved;
            m_lastError.SetError(GetAttributesFailed);
            return false;
        }
        // Built from zero, not from the saved settings: no echo, line editing, signal characters
        // or newline translation, so bytes pass unchanged. CLOCAL keeps a missing carrier from
        // counting as a hang-up.
        attributes.c_cflag = CLOCAL | CREAD;
        if (c.rtscontrol >= 1 && c.rtscontrol <= 3) attributes.c_cflag |= CRTSCTS;
        switch (c.bytesize) {
            case 5: attributes.c_cflag |= CS5; break;
            case 6: attributes.c_cflag |= CS6; break;
            case 7: attributes.c_cflag |= CS7; break;
            default: attributes.c_cflag |= CS8; break;
        }
        if (c.parity) {
            attributes.c_cflag |= PARENB;
            // PARENB without PARODD means even parity, so a paritymode other than 1 gives even.
            if (c.paritymode == 1) attributes.c_cflag |= PARODD;
        }
        if (c.stopbits == 2) attributes.c_cflag |= CSTOPB;
        attributes.c_iflag = IGNBRK;
        attributes.c_oflag = 0;
        attributes.c_lflag = 0;
        attributes.c_cc[VEOF] = 4;
        attributes.c_cc[VTIME] = static_cast<cc_t>(c.readintervaltimeout & 0xFF);
        cfsetispeed(&attributes, static_cast<speed_t>(speed));
        cfsetospeed(&attributes, static_cast<speed_t>(speed));
    }
    tcflush(m_fd, TCIFLUSH);
    DropInput();
    if (c.override) tcsetattr(m_fd, TCSANOW, &attributes);
    // Output may have been left suspended by an earlier holder of the line.
    tcflow(m_fd, TCOON);
    // A pseudo-terminal has no modem-control lines; failures here are expected.
    int lines = 0;
    if (ioctl(m_fd, TIOCMGET, &lines) == 0) {
        // Other modem lines keep the state just read; only these two are raised.
        lines |= TIOCM_DTR | TIOCM_RTS;
        ioctl(m_fd, TIOCMSET, &lines);
    }
    m_lastError.SetError(NoError);
    return true;
}

bool PosixOSSerialTransport::DoClose() {
    if (m_fd < 0) {
        m_lastError.SetError(CloseFailed);
        return false;
    }
    // Output still queued is thrown away as well, so bytes a successful Write handed over just
    // before may never leave.
    tcflush(m_fd, TCIOFLUSH);
    DropInput();
    // No TCOOFF here: a suspended output outlives the descriptor and would
    // stall the next opener of the line.
    m_lastError.SetError(NoError);
    // Without override nothing was saved, so there is nothing to restore. A failed restore still
    // closes the port and returns true; only the error code tells of it.
    if (m_configuration.override && tcsetattr(m_fd, TCSANOW, &m_savedAttributes) != 0)
        m_lastError.SetError(RestoreAttributesFailed);
    ::close(m_fd);
    m_fd = -1;
    return true;
}

// Success means that the system took all the bytes, not that the device has received them.
bool PosixOSSerialTransport::Write(unsigned char const* data, unsigned length, unsigned timeout) {
    if (m_fd < 0) {
        m_lastError.SetError(NotOpen);
        return false;
    }
    DumpStream(data, length, true);
    WaitBeforeCommand(true);
    if (timeout == 0)
        timeout = m_configuration.writetotaltimeoutconstant != 0 ? m_configuration.writetotaltimeoutconstant
                                                                 : DefaultWriteTimeout;
    const uint32_t start = Toolkit::GetTickCount();
    unsigned written = 0;
    for (;;) {
        // Tested before the completion check, so a cancellation seen after the last byte still
        // ends the call as Canceled.
        if (IsIOCanceled()) {
            m_lastActivity = Toolkit::GetTickCount();
            m_lastError.SetError(Canceled);
            return false;
        }
        if (written == length) break;
        ssize_t n = ::write(m_fd, data + written, length - written);
        if (n > 0) {
            written += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            m_lastActivity = Toolkit::GetTickCount();
            m_lastError.SetError(SystemError);
            return false;
        }
        // The output queue is full: wait for room, in slices so that a
        // cancellation is seen, until the time-out has passed.
        uint32_t elapsed = Toolkit::TicksSince(start);
        if (timeout != Toolkit::INFINITE_TIMEOUT && elapsed >= timeout) {
            m_lastActivity = Toolkit::GetTickCount();
            errno = ETIMEDOUT;
            m_lastError.SetError(Timeout);
            return false;
        }
        unsigned slice = 100;
        // The last slice is shortened to the time left: with a time-out of 250 and 200 ms gone, it
        // waits 50 ms.
        if (timeout != Toolkit::INFINITE_TIMEOUT) slice = std::min<unsigned>(slice, timeout - elapsed);
        fd_set writeSet;
        FD_ZERO(&writeSet);
        FD_SET(m_fd, &writeSet);
        timeval tv{0, static_cast<suseconds_t>(slice) * 1000};
        if (::select(m_fd + 1, nullptr, &writeSet, nullptr, &tv) < 0 && errno != EINTR) {
            m_lastActivity = Toolkit::GetTickCount();
            m_lastError.SetError(SystemError);
            return false;
        }
    }
    m_lastActivity = Toolkit::GetTickCount();
    m_lastError.SetError(NoError);
    return true;
}

// Returns true only once the full length has come. On failure, count tells how many bytes are
// already in the buffer; they have been consumed and a later Read does not give them again.
bool PosixOSSerialTransport::Read(unsigned char* buffer, unsigned length, unsigned& count, unsigned timeout) {
    count = 0;
    if (m_fd < 0) {
        m_lastActivity = Toolkit::GetTickCount();
        m_lastError.SetError(NotOpen);
        return false;
    }
    WaitBeforeCommand(false);
    if (timeout == 0) timeout = m_configuration.readtotaltimeoutconstant;
    // The limit is a number of turns, not a clock: 250 gives 3 turns, thus up to about 300 ms of
    // waiting, and 0 still gives one. A turn that brings data uses one up too.
    const unsigned slices = timeout / 100 + 1;
    for (unsigned slice = 0; slice < slices; ++slice) {
        if (IsIOCanceled()) {
            m_lastActivity = Toolkit::GetTickCount();
            m_lastError.SetError(Canceled);
            return false;
        }
        // The device is asked only when m_input is used up, since the read below overwrites it
        // from the start.
        if (m_inStart == m_inEnd) {
            // select changes the sets it is given, so they are filled anew for each wait.
            FD_ZERO(&m_readSet);
            FD_ZERO(&m_exceptSet);
            FD_SET(m_fd, &m_readSet);
            FD_SET(m_fd, &m_exceptSet);
            timeval tv{0, 100000};
            int ready = ::select(m_fd + 1, &m_readSet, nullptr, &m_exceptSet, &tv);
            if (ready < 0) {
                if (errno == EINTR) continue;
                m_lastError.SetError(SystemError);
                return false;
            }
            if (ready == 0) {
                m_lastError.SetError(Timeout);
                continue;
            }
            ssize_t n = ::read(m_fd, m_input, sizeof(m_input));
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // Readable but nothing to read: the device is gone (hot unplug
                // gives end of file or EIO). Waiting on would spin until the time-out.
                if (n == 0) errno = EIO;
                m_lastActivity = Toolkit::GetTickCount();
                m_lastError.SetError(SystemError);
                return false;
            }
            m_inStart = 0;
            m_inEnd = static_cast<size_t>(n);
        }
        // What the caller did not ask for stays buffered: if 10 bytes came and 4 were wanted,
        // m_inStart becomes 4 and the next Read takes the other 6 without waiting.
        size_t take = std::min<size_t>(m_inEnd - m_inStart, length - count);
        std::memcpy(buffer + count, m_input + m_inStart, take);
        m_inStart += take;
        count += static_cast<unsigned>(take);
        if (count == length) {
            m_lastActivity = Toolkit::GetTickCount();
            DumpStream(buffer, length, false);
            m_lastError.SetError(NoError);
            return true;
        }
    }
    m_lastActivity = Toolkit::GetTickCount();
    m_lastError.SetError(Timeout);
    return false;
}

// True means at least one byte is ready, not a whole line or answer. Buffered bytes count even
// after a cancellation.
bool PosixOSSerialTransport::HasWaitingInput() {
    if (m_inStart != m_inEnd) return true;
    if (m_fd < 0 || IsIOCanceled()) return false;
    // The descriptor is non-blocking: this read never waits. What it takes is
    // handed out by the next Read; a failure is left for that Read to find.
    ssize_t n = ::read(m_fd, m_input, sizeof(m_input));
    if (n <= 0) return false;
    m_inStart = 0;
    m_inEnd = static_cast<size_t>(n);
    return true;
}

}  // namespace ComCore
