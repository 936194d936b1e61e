#include "atcore/ATProtocol.h"

#include <algorithm>
#include <cctype>

#include "toolkit/Logger.h"
#include "toolkit/Process.h"
#include "toolkit/Thread.h"

namespace ComCore {

const TString<char> ATProtocolConfiguration::DefaultLineTerminator = "\r\n";
const TString<char> ATProtocolConfiguration::DefaultInputLineTerminator = "> ";
const TString<char> ATProtocolConfiguration::DefaultErrorPattern = "^ERROR$|^\\+CM[ES] ERROR: (?<result>.*)$";

ATProtocolConfiguration::ATProtocolConfiguration()
    : m_lineTerminator(DefaultLineTerminator),
      m_inputLineTerminator(DefaultInputLineTerminator),
      m_errorPattern(new Toolkit::RegExp(DefaultErrorPattern)),
      m_terminators{"OK"} {
    static const char* const tokens[] = {"RING",   "NO CARRIER", "BUSY",   "CALV",   "CCCM",   "CCWA",    "CCWV",
                                         "CDEV",   "CDIP",       "CIEV",   "CKEV",   "CLAV",   "CLIP",    "CRING",
                                         "CSSU",   "CTZV",       "CUSD",   "CUUS1U", "ZUSIMR", "ZPSTM",   "ZDONR",
                                         "ZPASR",  "CMTI",       "CDS",    "INWSTATE", "IPDPACT"};
    for (const char* t : tokens) m_unsolicited[t] = false;
    m_unsolicited["CDS"] = true;  // the status-report PDU follows on its own line
}

ATProtocolConfiguration::ATProtocolConfiguration(const ReplyTerminators& terminators,
                                                 const UnsolicitedCommands& unsolicited,
                                                 const TString<char>& lineTerminator,
                                                 const TString<char>& inputLineTerminator,
                                                 const TString<char>& errorPattern)
    : m_unsolicited(unsolicited),
      m_lineTerminator(lineTerminator),
      m_inputLineTerminator(inputLineTerminator),
      m_errorPattern(new Toolkit::RegExp(errorPattern)),
      m_terminators(terminators) {}

ATProtocol::ATProtocol(Toolkit::smart_ptr<ATProtocolConfiguration> configuration)
    : m_configuration(configuration.IsValid() ? configuration
                                              : Toolkit::smart_ptr<ATProtocolConfiguration>(new ATProtocolConfiguration())) {}

namespace {

bool EndsWith(const TString<char>& text, const TString<char>& tail) {
    return !tail.empty() && text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes sent for a command text: the text and CR, or, when the text holds
// a "\xHH" escape, the text before the last one followed by that single byte.
TString<char> TextToSend(const TString<char>& command) {
    size_t pos = command.rfind("\\x");
    if (pos != TString<char>::npos) {
        int value = -1;
        for (size_t i = pos + 2; i < pos + 4 && i < command.size(); ++i) {
            int digit = HexValue(command[i]);
            if (digit < 0) break;
            value = value < 0 ? digit : value * 16 + digit;
        }
        // Without a hexadecimal digit there is no escape: sent as ordinary text.
        if (value >= 0) {
            TString<char> text(command.substr(0, pos));
            text.push_back(static_cast<char>(value));
            return text;
        }
    }
    return command + "\r";
}

// Lets the transport hide the command's secrets in the stream log for the
// duration of one exchange (the command and its echo).
class StreamSecretsScope {
public:
    StreamSecretsScope(ITransport* transport, const std::vector<TString<char>>& secrets)
        : m_transport(secrets.empty() ? nullptr : transport) {
        if (m_transport) m_transport->SetStreamSecrets(secrets);
    }
    ~StreamSecretsScope() {
        if (m_transport) m_transport->ClearStreamSecrets();
    }
    StreamSecretsScope(const StreamSecretsScope&) = delete;
    StreamSecretsScope& operator=(const StreamSecretsScope&) = delete;

private:
    ITransport* m_transport;
};

}  // namespace

bool ATProtocol::SendCommand(ATCommand& command) {
    command.Clear();
    if (command.HasRejectedParam()) {
        TK_LOG(0, L"ATProtocol::SendCommand refused: the value of " << command.GetRejectedParam()
                                                                    << L" would change the command");
        m_lastError.SetError(InvalidParameter);
        return false;
    }
    StreamSecretsScope secrets(GetTransport(), command.GetSecrets());
    const TString<char> text = TextToSend(command.GetCommand());

    if (!WriteText(text, command.GetWriteTimeout())) {
        m_lastError.SetError(ChannelFailure);
        return false;
    }
    if (!command.WaitReply()) {
        m_lastError.SetError(NoError);
        return true;
    }
    const unsigned readTimeout = command.GetReadTimeout();
    // The wait for the next reply line, counted from the write, a retry or the
    // last reply line; a port that only sends codes or blank lines ends it.
    const bool bounded = readTimeout != Toolkit::INFINITE_TIMEOUT;
    const unsigned replyWait = readTimeout == 0 ? DefaultReplyWait : readTimeout;
    uint32_t lastReply = Toolkit::GetTickCount();
    bool brokenLine = false;
    for (;;) {
        unsigned byteTimeout = readTimeout;
        if (bounded) {
            const uint32_t waited = Toolkit::TicksSince(lastReply);
            if (waited >= replyWait) {
                TK_LOG(1, L"ATProtocol::SendCommand no reply line within " << replyWait << L" ms : "
                                                                          << command.MaskSecrets(text));
                m_lastError.SetError(ChannelFailure);
                return false;
            }
            if (readTimeout != 0) byteTimeout = std::min(readTimeout, replyWait - waited);
        }
        TString<char> line;
        if (!ReadLine(line, byteTimeout)) {
            if (m_lineDiscarded) {
                // The port still works: the command's own final result is read
                // so that it is not taken by the next command.
                brokenLine = true;
                lastReply = Toolkit::GetTickCount();
                if (!command.WaitMultilineReply() && !command.WaitOkReply()) break;
                continue;
            }
            m_lastError.SetError(ChannelFailure);
            return false;
        }
        if (line.empty() || IsEcho(command.GetCommand(), line)) continue;

        if (IsErrorReply(line)) {
            if (command.GetRetryCount() > 0 && command.IsErrorSupported(line)) {
                TK_LOG(2, L"ATProtocol::SendCommand Supported Error : " << command.MaskSecrets(text) << L" -> "
                                                                         << command.MaskSecrets(line) << L" retrying "
                                                                         << command.GetRetryCount());
                command.DecreaseRetryCount();
                Toolkit::Thread::Sleep(command.GetRetryDelay());
                if (WriteText(text, command.GetWriteTimeout())) {
                    lastReply = Toolkit::GetTickCount();
                    continue;
                }
            }
            command.SetFinalResult(line);
            if (command.IsExpectedFinal(line)) {
                TK_LOG(3, L"ATProtocol::SendCommand expected answer : " << command.MaskSecrets(text) << L" -> "
                                                                        << command.MaskSecrets(line));
            } else {
                TK_LOG(0, L"ATProtocol::SendCommand Error : " << command.MaskSecrets(text) << L" -> "
                                                              << command.MaskSecrets(line));
            }
            m_lastError.SetError(ErrorReply);
            return false;
        }

        TString<char> token;
        bool dataFollows = false;
        if (IsUnsolicitedCommand(line, token, dataFollows)) {
            UnsolicitedReply reply(token);
            reply.AddReplyLine(line);
            if (dataFollows) {
                TString<char> data;
                if (ReadLine(data, readTimeout)) {
                    TK_LOG(2, L"Reading next line of unsolicited command " << token);
                    reply.AddReplyLine(data);
                }
            }
            ForwardOrSendUnsolicitedReplyEvent(reply);
            continue;
        }

        if (command.WaitOkReply() && IsReplyEnd(line)) {
            command.SetFinalResult(line);
            break;
        }
        if (brokenLine) {  // what is left of a reply cut short is not kept
            lastReply = Toolkit::GetTickCount();
            if (!command.WaitMultilineReply() && !command.WaitOkReply()) break;
            continue;
        }
        if (command.GetReplies().size() >= MaxReplyLines) {
            TK_LOG(0, L"ATProtocol::SendCommand more than " << static_cast<unsigned>(MaxReplyLines)
                                                            << L" reply lines : " << command.MaskSecrets(text));
            m_lastError.SetError(ChannelFailure);
            return false;
        }
        command.AddLine(line);
        lastReply = Toolkit::GetTickCount();
        if (!command.WaitMultilineReply() && !command.WaitOkReply()) break;
    }
    if (brokenLine) {
        TK_LOG(0, L"ATProtocol::SendCommand a reply line too long : " << command.MaskSecrets(text));
        // A listing with a hole is no listing: none of it is handed on.
        const TString<char> final = command.GetFinalResult();
        command.Clear();
        command.SetFinalResult(final);
        m_lastError.SetError(ChannelFailure);
        return false;
    }
    if (command.IsReplyMatching()) {
        m_lastError.SetError(NoError);
        return true;
    }
    m_lastError.SetError(ReplyMismatch);
    return false;
}

bool ATProtocol::WriteText(const TString<char>& text, unsigned timeout) {
    return Write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()), timeout);
}

void ATProtocol::DiscardRestOfLine(TString<char>& line, unsigned timeout) {
    // Left in the port, the rest would be read as the next command's replies.
    const TString<char>& lineEnd = m_configuration->GetLineTerminator();
    size_t discarded = line.size();
    TString<char> tail(line.substr(line.size() - 1));
    line.clear();
    while (discarded < MaxDiscardedLength) {
        unsigned char byte = 0;
        unsigned count = 0;
        if (!Read(&byte, 1, count, timeout)) return;
        ++discarded;
        tail.push_back(static_cast<char>(byte));
        if (EndsWith(tail, lineEnd)) {
            m_lineDiscarded = true;
            return;
        }
        if (tail.size() > lineEnd.size()) tail.erase(0, tail.size() - lineEnd.size());
    }
}

bool ATProtocol::ReadLine(TString<char>& line, unsigned timeout) {
    m_lineDiscarded = false;
    line.clear();
    const TString<char>& lineEnd = m_configuration->GetLineTerminator();
    const TString<char>& prompt = m_configuration->GetInputLineTerminator();
    for (;;) {
        unsigned char byte = 0;
        unsigned count = 0;
        if (!Read(&byte, 1, count, timeout)) return false;
        line.push_back(static_cast<char>(byte));
        if (line.size() >= 2 && (EndsWith(line, lineEnd) || EndsWith(line, prompt))) break;
        if (line.size() > MaxLineLength) {
            TK_LOG(1, L"ATProtocol::ReadLine no line end after " << static_cast<unsigned>(MaxLineLength)
                                                                  << L" bytes");
            DiscardRestOfLine(line, timeout);
            m_lastError.SetError(ChannelFailure);
            return false;
        }
    }
    size_t first = line.find_first_not_of("\r\n");
    if (first == TString<char>::npos) {
        line.clear();
        return true;
    }
    size_t last = line.find_last_not_of("\r\n");
    line = TString<char>(line.substr(first, last - first + 1));
    return true;
}

bool ATProtocol::IsReplyEnd(const TString<char>& line) const {
    return m_configuration->GetReplyTerminators().count(line) != 0;
}

bool ATProtocol::IsErrorReply(const TString<char>& line) const {
    Toolkit::smart_ptr<Toolkit::RegExp> pattern = m_configuration->GetErrorRegex();
    if (!pattern.IsValid()) return false;
    try {
        return pattern->IsMatch(line);
    } catch (Toolkit::smart_ptr<Toolkit::RegExpException>& e) {
        TK_LOG(0, L"ATProtocol::IsErrorReply regex exception : " << e->message());
        return false;
    }
}

bool ATProtocol::IsUnsolicitedCommand(const TString<char>& line, TString<char>& token, bool& dataFollows) const {
    token = line;
    size_t mark = line.find_first_of("+^%");
    if (mark != TString<char>::npos) {
        size_t colon = line.find(':', mark + 1);
        if (colon != TString<char>::npos) token = TString<char>(line.substr(mark + 1, colon - mark - 1));
    }
    const auto& table = m_configuration->GetUnsolicitedCommands();
    auto it = table.find(token);
    if (it == table.end()) return false;
    TK_LOG(2, L"Unsolicited AT command : " << token);
    dataFollows = it->second;
    return true;
}

}  // namespace ComCore
