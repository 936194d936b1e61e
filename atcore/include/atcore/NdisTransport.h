#pragma once

#include "atcore/Channel.h"
#include "toolkit/SmartPtr.h"

namespace ComCore {

// A network interface seen as a port: Read delivers one 12-byte record
// (byte 0: up with statistics; 4..7 received bytes; 8..11 sent bytes).
class NdisTransport : public ITransport {
public:
    static constexpr unsigned RecordSize = 12;

    static Toolkit::smart_ptr<ITransport> CreateInstance(const TString<wchar_t>& interfaceName);

    explicit NdisTransport(const TString<wchar_t>& interfaceName) : ITransport(interfaceName) {}

    bool Open() override;
    bool Close() override;

protected:
    virtual bool DoOpen() = 0;
    virtual bool DoClose() = 0;
};

class PosixNdisTransport : public NdisTransport {
public:
    explicit PosixNdisTransport(const TString<wchar_t>& interfaceName) : NdisTransport(interfaceName) {}

    bool Write(unsigned char const* data, unsigned length, unsigned timeout) override;
    bool Read(unsigned char* buffer, unsigned length, unsigned& count, unsigned timeout) override;

protected:
    bool DoOpen() override;
    bool DoClose() override;
};

// For ports that carry no traffic: opens and closes, refuses every transfer.
class NullTransport : public ITransport {
public:
    explicit NullTransport(const TString<wchar_t>& portPath) : ITransport(portPath) {}

    bool Open() override { return true; }
    bool Close() override { return true; }
    bool Write(unsigned char const*, unsigned, unsigned) override { return false; }
    bool Read(unsigned char*, unsigned, unsigned& count, unsigned) override {
        count = 0;
        return false;
    }
};

}  // namespace ComCore
