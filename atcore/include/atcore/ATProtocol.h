#pragma once

#include <map>
#include <set>

#include "atcore/ATCommand.h"
#include "atcore/Protocol.h"
#include "toolkit/RegExp.h"

namespace ComCore {

// What counts as an error reply, a reply terminator and an unsolicited code.
// Never changed after construction, so one may be shared by many protocols.
class ATProtocolConfiguration {
public:
    using UnsolicitedCommands = std::map<TString<char>, bool>;
    using ReplyTerminators = std::set<TString<char>>;

    static const TString<char> DefaultLineTerminator;
    static const TString<char> DefaultInputLineTerminator;
    static const TString<char> DefaultErrorPattern;

    ATProtocolConfiguration();
    ATProtocolConfiguration(const ReplyTerminators& terminators, const UnsolicitedCommands& unsolicited,
                            const TString<char>& lineTerminator, const TString<char>& inputLineTerminator,
                            const TString<char>& errorPattern);

    const UnsolicitedCommands& GetUnsolicitedCommands() const { return m_unsolicited; }
    const TString<char>& GetLineTerminator() const { return m_lineTerminator; }
    const TString<char>& GetInputLineTerminator() const { return m_inputLineTerminator; }
    Toolkit::smart_ptr<Toolkit::RegExp> GetErrorRegex() const { return m_errorPattern; }
    const ReplyTerminators& GetReplyTerminators() const { return m_terminators; }

private:
    UnsolicitedCommands m_unsolicited;
    TString<char> m_lineTerminator;
    TString<char> m_inputLineTerminator;
    Toolkit::smart_ptr<Toolkit::RegExp> m_errorPattern;
    ReplyTerminators m_terminators;
};

class ATProtocol : public IProtocol {
public:
    // Longest reply line accepted; a longer one is taken as a broken line: the
    // rest of it is discarded (up to MaxDiscardedLength bytes), the command
    // reads on to its final result and fails, the next command starts clean.
    static constexpr size_t MaxLineLength = 8192;
    static constexpr size_t MaxDiscardedLength = 4u << 20;
    // Most reply lines one command may collect, far above the longest listing
    // (a full message list is about 600 lines); past it the command fails.
    static constexpr size_t MaxReplyLines = 4096;
    // How long a command whose read time-out is the transport's default (0)
    // waits for its next reply line.
    static constexpr unsigned DefaultReplyWait = 10000;

    explicit ATProtocol(Toolkit::smart_ptr<ATProtocolConfiguration> configuration =
                            Toolkit::smart_ptr<ATProtocolConfiguration>());

    // Writes the command and reads its replies. A command keeps the port for
    // as long as its reply lines keep coming: it fails (error 14) when no reply
    // line arrived within its read time-out (DefaultReplyWait when that is 0)
    // since the write, a retry or the last reply line. Unsolicited codes, blank
    // lines and the echo are still read but do not extend that wait. An
    // infinite read time-out waits without bound. A command that collects
    // more than MaxReplyLines lines fails too (error 14).
    bool SendCommand(ATCommand& command);
    bool ReadLine(TString<char>& line, unsigned timeout);

    bool IsEcho(const TString<char>& command, const TString<char>& line) const { return command == line; }
    bool IsReplyEnd(const TString<char>& line) const;
    bool IsErrorReply(const TString<char>& line) const;
    bool IsUnsolicitedCommand(const TString<char>& line, TString<char>& token, bool& dataFollows) const;

    const Toolkit::smart_ptr<ATProtocolConfiguration>& GetConfiguration() const { return m_configuration; }

private:
    bool WriteText(const TString<char>& text, unsigned timeout);
    void DiscardRestOfLine(TString<char>& line, unsigned timeout);

    Toolkit::smart_ptr<ATProtocolConfiguration> m_configuration;
    // The last ReadLine failed on a line too long whose end was then found.
    bool m_lineDiscarded = false;
};

}  // namespace ComCore
