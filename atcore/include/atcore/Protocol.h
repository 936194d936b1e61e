#pragma once

#include <vector>

#include "atcore/Channel.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace ComCore {

// An unsolicited result code: its token ("CMTI", "RING") and its lines (the
// code's own line and, for "CDS", the data line that follows it).
class UnsolicitedReply {
public:
    explicit UnsolicitedReply(const TString<char>& token) : m_token(token) {}
    UnsolicitedReply(const UnsolicitedReply&) = default;

    void AddReplyLine(const TString<char>& line) { m_lines.push_back(line); }
    const TString<char>& GetToken() const { return m_token; }
    const std::vector<TString<char>>& GetReplyLines() const { return m_lines; }

private:
    TString<char> m_token;
    std::vector<TString<char>> m_lines;
};

class IProtocolEvent {
public:
    virtual ~IProtocolEvent() = default;
    virtual void OnUnsolicitedReply(const UnsolicitedReply&) {}
};

// A channel stacked on a parent channel (a transport or another protocol).
class IProtocol : public IChannel, public Toolkit::EventNotifier<IProtocolEvent> {
public:
    IProtocol() = default;
    ~IProtocol() override = default;

    void SetParent(Toolkit::smart_ptr<ITransport> parent);
    void SetParent(Toolkit::smart_ptr<IProtocol> parent);
    const Toolkit::smart_ptr<IChannel>& GetParent() const { return m_parent; }
    // The transport at the bottom of the stack, or null.
    ITransport* GetTransport() const;

    bool Open() override;
    bool Close() override;
    bool Write(unsigned char const* data, unsigned length, unsigned timeout) override;
    bool Read(unsigned char* buffer, unsigned length, unsigned& count, unsigned timeout) override;

    // Replies reach the listeners of the lowest protocol of a stack.
    void ForwardOrSendUnsolicitedReplyEvent(UnsolicitedReply& reply);

protected:
    Toolkit::smart_ptr<IChannel> m_parent;
};

}  // namespace ComCore
