#pragma once

#include <sys/select.h>
#include <termios.h>

#include <cstdint>
#include <vector>

#include "atcore/Channel.h"
#include "toolkit/SmartPtr.h"

namespace ComCore {

// A termios speed code, passed unchanged to cfsetispeed/cfsetospeed.
enum SerialPortSpeed : uint32_t {
    SerialSpeed9600 = B9600,
    SerialSpeed19200 = B19200,
    SerialSpeed38400 = B38400,
    SerialSpeed57600 = B57600,
    SerialSpeed115200 = B115200,
    SerialSpeed230400 = B230400,
    SerialSpeed460800 = B460800,
    SerialSpeed921600 = B921600
};

// One port's serial settings, filled from the device database's serial
// configuration row (the member names are its column names).
struct SerialTransportConfiguration {
    bool override = false;
    std::vector<SerialPortSpeed> speeds;
    uint32_t inputbuffersize = 0;
    uint32_t outputbuffersize = 0;
    int32_t readwritedelay = 0;
    bool parity = false;
    bool outxctsflow = false;
    bool outxdsrflow = false;
    int32_t dtrcontrol = 0;
    bool dsrsensitivity = false;
    bool txcontinueonxoff = false;
    bool outx = false;
    bool inx = false;
    int32_t rtscontrol = 0;
    uint16_t xofflim = 0;
    uint16_t xonlim = 0;
    uint8_t bytesize = 8;
    int32_t paritymode = 0;
    int32_t stopbits = 1;
    char xonchar = 0x11;
    char xoffchar = 0x13;
    uint32_t readintervaltimeout = 0;
    uint32_t readtotaltimeoutmultiplier = 0;
    uint32_t readtotaltimeoutconstant = 0;
    uint32_t writetotaltimeoutmultiplier = 0;
    uint32_t writetotaltimeoutconstant = 0;
};

class SerialTransport : public ITransport {
public:
    static Toolkit::smart_ptr<ITransport> CreateInstance(const TString<wchar_t>& portPath,
                                                         const SerialTransportConfiguration& configuration);

    SerialTransport(const TString<wchar_t>& portPath, const SerialTransportConfiguration& configuration);

    bool Open() override;
    bool Close() override;
    bool Reopen() override;

    void WaitBeforeCommand(bool write);
    const SerialTransportConfiguration& GetConfiguration() const { return m_configuration; }

protected:
    virtual bool DoOpen(SerialPortSpeed speed) = 0;
    virtual bool DoClose() = 0;

    SerialTransportConfiguration m_configuration;
    uint32_t m_lastActivity;
    bool m_lastWrite = false;
};

class PosixOSSerialTransport : public SerialTransport {
public:
    // Used for a write given no time-out and no configured one.
    static constexpr unsigned DefaultWriteTimeout = 5000;

    PosixOSSerialTransport(const TString<wchar_t>& portPath, const SerialTransportConfiguration& configuration);

    bool Write(unsigned char const* data, unsigned length, unsigned timeout) override;
    bool Read(unsigned char* buffer, unsigned length, unsigned& count, unsigned timeout) override;
    bool HasWaitingInput() override;

protected:
    bool DoOpen(SerialPortSpeed speed) override;
    bool DoClose() override;

private:
    void DropInput() { m_inStart = m_inEnd = 0; }

    int m_fd = -1;
    TString<char> m_path;
    // Bytes taken from the device in one read and not yet handed out: the AT
    // engine reads one byte per call, and a system call per byte halves its
    // speed. Dropped whenever the device's own input queue is flushed.
    unsigned char m_input[4096];
    size_t m_inStart = 0;
    size_t m_inEnd = 0;
    termios m_savedAttributes{};
    fd_set m_readSet;
    fd_set m_exceptSet;
};

}  // namespace ComCore
