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
const TString<char> ATProtocol::StepMarkers[2] = {"ATS3?", "ATS4?"};
const unsigned ATProtocol::StepMarkerValues[2] = {13, 10};
const TString<char> ATProtocol::StepProbe = "AT";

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

// Whether `line` is the echo of the bytes `sent` for a command: what was
// sent without its last byte (the CR, or the escape byte closing a
// message's text), or with it; case aside.
bool EchoesSent(const TString<char>& sent, const TString<char>& line) {
    if (line.size() + 1 != sent.size() && line.size() != sent.size()) return false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != std::toupper(static_cast<unsigned char>(sent[i])))
            return false;
    }
    return true;
}

// The value of a line that holds one decimal number and nothing else but
// spaces around it (any number of leading zeros), or -1. Values past the
// markers' are all the same.
long DecimalLineValue(const TString<char>& line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == TString<char>::npos) return -1;
    const size_t last = line.find_last_not_of(" \t");
    long value = 0;
    for (size_t i = first; i <= last; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return -1;
        value = std::min(value * 10 + (c - '0'), 1000L);
    }
    return value;
}

// A command line coming back (an echo, whole or cut short): "AT" first, in any case.
bool IsCommandLine(const TString<char>& line) {
    return line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't');
}

// Whether `line` is `text` or the start of it, case aside. With `masked`, a
// '*' in `text` (a secret masked) stands for any character.
bool StartOf(const TString<char>& text, const TString<char>& line, bool masked = false) {
    if (line.empty() || line.size() > text.size()) return false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (!(masked && text[i] == '*') &&
            std::toupper(static_cast<unsigned char>(line[i])) != std::toupper(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// A command's answer owed from now on.
void OweAnswer(ITransport::AnswerStep& step) {
    step.owed.emplace_back();
    step.owed.back().written = step.lastWrite = Toolkit::GetTickCount();
    step.owed.back().opening = step.opening;
}

void RememberWritten(ITransport::AnswerStep& step, const TString<char>& command) {
    auto& written = step.written;
    if (!written.empty() && written.back() == command) return;  // a poll repeated: nothing to move
    const auto known = std::find(written.begin(), written.end(), command);
    if (known != written.end()) written.erase(known);
    if (written.size() >= ITransport::AnswerStep::WrittenKept) written.erase(written.begin());
    written.push_back(command);
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool IsNameMark(char c) { return c == '+' || c == '$' || c == '^' || c == '%'; }

// The names of the extended commands on a command line ("AT+CMEE=1;+CREG=2"
// gives "+CMEE +CREG "), upper case, each followed by a space; none outside
// a command line.
TString<char> CommandNames(const TString<char>& text) {
    TString<char> names;
    if (!IsCommandLine(text)) return names;
    bool quoted = false;
    bool parameters = false;  // after '=' up to the next ';'
    for (size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '=' || c == ';') parameters = c == '=';
        if (parameters || !IsNameMark(c)) continue;
        size_t end = i + 1;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        if (end == i + 1) continue;
        for (size_t k = i; k < end; ++k)
            names.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[k]))));
        names.push_back(' ');
        i = end - 1;
    }
    return names;
}

// The length of the name an information line starts with ("+CREG" of
// "+CREG: 1"), or 0 when it starts with none.
size_t NameLength(const TString<char>& line) {
    if (line.size() < 3 || !IsNameMark(line[0])) return 0;
    size_t end = 1;
    while (end < line.size() && IsNameChar(line[end])) ++end;
    return end > 1 && end < line.size() && line[end] == ':' ? end : 0;
}

// Whether the first `length` characters of `line` are one of `names`.
bool NameIn(const TString<char>& line, size_t length, const TString<char>& names) {
    for (size_t at = 0; at < names.size();) {
        const size_t space = names.find(' ', at);
        if (space - at == length) {
            size_t k = 0;
            while (k < length && std::toupper(static_cast<unsigned char>(line[k])) == names[at + k]) ++k;
            if (k == length) return true;
        }
        at = space + 1;
    }
    return false;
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
    ITransport* transport = GetTransport();
    ITransport::AnswerStep& step = transport != nullptr ? transport->GetAnswerStep() : m_ownStep;
    const unsigned readTimeout = command.GetReadTimeout();
    // What is not this command's answer is read away within the time the
    // command would wait for a reply line.
    const unsigned staleWait =
        readTimeout == 0 || readTimeout == Toolkit::INFINITE_TIMEOUT ? DefaultReplyWait : readTimeout;
    if (!ClearTheWay(transport, step, staleWait, readTimeout == 0)) {
        m_lastError.SetError(ChannelFailure);
        return false;
    }

    const std::vector<TString<char>> secretValues = command.GetSecrets();
    StreamSecretsScope secrets(transport, secretValues);
    const TString<char> text = TextToSend(command.GetCommand());
    // The names its information lines carry; a message's text after a
    // prompt is answered under the prompting command's.
    TString<char> names = CommandNames(command.GetCommand());
    if (names.empty() && !IsCommandLine(command.GetCommand())) names = m_promptNames;
    m_promptNames.clear();
    const Exchange exchange{command, text, names,
                            command.GetCommand() == StepMarkers[0] || command.GetCommand() == StepMarkers[1], step};
    if (IsCommandLine(command.GetCommand()))
        RememberWritten(step, secretValues.empty() ? command.GetCommand() : command.MaskSecrets(command.GetCommand()));

    // Owed from the write until the answer has been read to its end; every
    // way out that leaves part of it in the port keeps it owed.
    if (command.WaitReply()) OweAnswer(step);
    if (!WriteText(text, command.GetWriteTimeout())) {
        m_lastError.SetError(ChannelFailure);
        return false;
    }
    if (!command.WaitReply()) {
        m_lastError.SetError(NoError);
        return true;
    }
    // The wait for the next reply line, counted from the write, a retry or the
    // last reply line; a port that only sends codes or blank lines ends it.
    const bool bounded = readTimeout != Toolkit::INFINITE_TIMEOUT;
    const unsigned replyWait = readTimeout == 0 ? DefaultReplyWait : readTimeout;
    uint32_t lastReply = Toolkit::GetTickCount();
    bool brokenLine = false;
    // Lines among a listing's rows that are none of them (a few kept).
    std::vector<TString<char>> unplaced;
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
        if (line.empty()) continue;
        const Verdict verdict = Judge(exchange, line);
        switch (verdict.fate) {
        case Fate::Echo:
            // What its pattern did not take before its echo was the port's own.
            for (const auto& notice : unplaced) step.AddNotice(notice);
            unplaced.clear();
            continue;
        case Fate::Error:
            if (Resent(command, text, line, step)) {
                // Its answer begins again, after its echo.
                unplaced.clear();
                lastReply = Toolkit::GetTickCount();
                continue;
            }
            return false;
        case Fate::Code:
            Dispatch(verdict.token, line, verdict.dataFollows, readTimeout);
            continue;
        case Fate::Final:
            command.SetFinalResult(line);
            break;
        case Fate::NotOwn:
            LogDropped(L"a line not its own dropped", line);
            continue;
        case Fate::Notice:
            LogDropped(L"a notice of the port's dropped", line);
            continue;
        case Fate::Stray:
            LogDropped(L"a line its pattern does not take dropped", line);
            continue;
        case Fate::Unplaced:
            // Read on to its end, where it fails, unless its echo shows the
            // line came before it.
            if (unplaced.size() < ITransport::AnswerStep::NoticesKept) unplaced.push_back(line);
            lastReply = Toolkit::GetTickCount();
            continue;
        case Fate::Untold:
            if (verdict.hasBefore && verdict.before.answered) step.markersTell = true;
            return FailUntold(command, text, step, verdict.hasBefore ? &verdict.before : nullptr, verdict.why);
        case Fate::Ended:
            // Its final result and the other's answer are still to come.
            TK_LOG(1, L"ATProtocol::SendCommand another command's echo after its answer: "
                          << command.MaskSecrets(text));
            CountOwed(step, verdict.before);
            m_lastError.SetError(command.IsReplyMatching() ? NoError : ReplyMismatch);
            return m_lastError.GetError() == NoError;
        case Fate::NoPrompt:
            // The line awaited (a send's prompt) will not come: the answer is over.
            command.SetFinalResult(line);
            step.owed.clear();
            TK_LOG(0, L"ATProtocol::SendCommand a final result in place of the reply line : "
                          << command.MaskSecrets(text) << L" -> " << command.MaskSecrets(line));
            m_lastError.SetError(ReplyMismatch);
            return false;
        case Fate::Own:
            lastReply = Toolkit::GetTickCount();
            if (brokenLine) {  // what is left of a reply cut short is not kept
                if (!command.WaitMultilineReply() && !command.WaitOkReply()) break;
                continue;
            }
            if (command.GetReplies().size() >= MaxReplyLines) {
                TK_LOG(0, L"ATProtocol::SendCommand more than " << static_cast<unsigned>(MaxReplyLines)
                                                                << L" reply lines : " << command.MaskSecrets(text));
                m_lastError.SetError(ChannelFailure);
                return false;
            }
            command.AddReply(verdict.reply);
            if (!command.WaitMultilineReply() && !command.WaitOkReply()) break;
            continue;
        }
        break;
    }
    step.owed.clear();
    if (command.HasReply() && command.GetReplies().back()->GetReply() == m_configuration->GetInputLineTerminator())
        m_promptNames = names;
    return Conclude(command, text, step, brokenLine, unplaced);
}

bool ATProtocol::ClearTheWay(ITransport* transport, ITransport::AnswerStep& step, unsigned wait, bool quietEnds) {
    if (transport != nullptr && (m_pushedBack >= 0 || transport->HasWaitingInput()))
        DropWaitingInput(transport, step, wait);
    for (int round = 0; step.Owing(); ++round) {
        // A second round only when a prompt came after the marker's answer.
        if (round == 2 || !GetBackInStep(step, wait, quietEnds)) return false;
        if (transport != nullptr && (m_pushedBack >= 0 || transport->HasWaitingInput()))
            DropWaitingInput(transport, step, wait);
    }
    return true;
}

bool ATProtocol::Resent(ATCommand& command, const TString<char>& text, const TString<char>& line,
                        ITransport::AnswerStep& step) {
    bool resent = false;
    if (command.GetRetryCount() > 0 && command.IsErrorSupported(line)) {
        TK_LOG(2, L"ATProtocol::SendCommand Supported Error : " << command.MaskSecrets(text) << L" -> "
                                                                 << command.MaskSecrets(line) << L" retrying "
                                                                 << command.GetRetryCount());
        command.DecreaseRetryCount();
        Toolkit::Thread::Sleep(command.GetRetryDelay());
        if (WriteText(text, command.GetWriteTimeout())) {
            command.Clear();
            return true;
        }
        resent = true;  // perhaps in part: what it brings is not known
    }
    if (!resent) step.owed.clear();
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

bool ATProtocol::Conclude(ATCommand& command, const TString<char>& text, ITransport::AnswerStep& step,
                          bool brokenLine, std::vector<TString<char>>& unplaced) {
    if (brokenLine || !unplaced.empty()) {
        if (brokenLine) TK_LOG(0, L"ATProtocol::SendCommand a reply line too long : " << command.MaskSecrets(text));
        if (!unplaced.empty()) {
            TK_LOG(0, L"ATProtocol::SendCommand cannot tell whose answer this is (a line it cannot place): "
                          << command.MaskSecrets(text));
            if (!command.WaitMultilineReply()) {
                // The whole answer, so that the next one can be set against it.
                for (const auto& reply : command.GetReplies()) unplaced.push_back(reply->GetReply());
                step.AddDoubts(text, unplaced);
            }
        }
        // A listing with a hole is no listing: none of it is handed on.
        return FailWhole(command);
    }
    if (command.HasPattern() && !command.WaitMultilineReply() && command.GetReplies().size() > 1) {
        // One answer whose first line alone counts (a model in two lines):
        // set against the others, a notice among its lines makes it untold.
        std::vector<TString<char>> lines;
        for (const auto& reply : command.GetReplies()) lines.push_back(reply->GetReply());
        step.AddDoubts(text, lines);
        if (std::any_of(lines.begin(), lines.end(), [&](const TString<char>& l) { return step.IsNotice(l); })) {
            TK_LOG(0, L"ATProtocol::SendCommand cannot tell whose answer this is (a notice among its lines): "
                          << command.MaskSecrets(text));
            return FailWhole(command);
        }
    }
    if (command.IsReplyMatching()) {
        m_lastError.SetError(NoError);
        return true;
    }
    m_lastError.SetError(ReplyMismatch);
    return false;
}

bool ATProtocol::FailWhole(ATCommand& command) {
    const TString<char> final = command.GetFinalResult();
    command.Clear();
    command.SetFinalResult(final);
    m_lastError.SetError(ChannelFailure);
    return false;
}

void ATProtocol::CountOwed(ITransport::AnswerStep& step, const ITransport::AnswerStep::Owed& before) {
    // Ahead of the command's own, which stays owed.
    ITransport::AnswerStep::Owed owed = before;
    owed.opening = step.opening;
    owed.written = step.lastWrite = Toolkit::GetTickCount();
    step.owed.insert(step.owed.empty() ? step.owed.end() : step.owed.end() - 1, owed);
}

bool ATProtocol::FailUntold(ATCommand& command, const TString<char>& text, ITransport::AnswerStep& step,
                            const ITransport::AnswerStep::Owed* before, const wchar_t* why) {
    TK_LOG(0, L"ATProtocol::SendCommand cannot tell whose answer this is (" << why
                                                                            << L"): " << command.MaskSecrets(text));
    if (before != nullptr) CountOwed(step, *before);
    return FailWhole(command);
}

ATProtocol::Verdict ATProtocol::Judge(const Exchange& x, const TString<char>& line) const {
    Verdict v;
    const ATCommand& command = x.command;
    // Its echo, whole or cut short: the start of what was sent, before its answer.
    const bool ownText = StartOf(x.text, line);
    if (ownText && !command.HasReply()) {
        v.fate = Fate::Echo;
        return v;
    }
    if (IsErrorReply(line)) {
        v.fate = Fate::Error;
        return v;
    }
    if (IsUnsolicitedCommand(line, v.token, v.dataFollows)) {
        v.fate = Fate::Code;
        return v;
    }
    if (command.WaitOkReply() && IsReplyEnd(line)) {
        v.fate = Fate::Final;
        return v;
    }
    if (x.step.IsNotice(line)) {
        v.fate = Fate::Notice;
        return v;
    }
    if (ownText && IsCommandLine(line)) {
        // Its echo comes first: the lines before were not its answer, which follows.
        v.fate = Fate::Untold;
        v.why = L"its own echo after lines of an answer";
        return v;
    }
    if (ownText && command.WaitMultilineReply()) {
        // Not its echo, whatever its pattern says ("A" reads as hexadecimal).
        v.fate = Fate::Unplaced;
        return v;
    }
    if (IsWrittenEcho(x.step, line)) {
        // Another command's echo: its answer follows, or a marker's.
        v.hasBefore = true;
        for (int kind = 0; kind < 2; ++kind) {
            if (StartOf(StepMarkers[kind], line)) v.before.marker = kind;
        }
        if (line.size() == StepProbe.size()) v.before.marker = ITransport::AnswerStep::ProbeKind;
        // Its one answer came whole under its name (a send's reference):
        // that much is told, whatever follows.
        if (!command.WaitMultilineReply() && command.HasReply()) {
            const TString<char>& last = command.GetReplies().back()->GetReply();
            const size_t length = NameLength(last);
            if (length != 0 && NameIn(last, length, x.names)) {
                v.fate = Fate::Ended;
                return v;
            }
        }
        v.fate = Fate::Untold;
        v.why = L"another command's echo in its answer";
        return v;
    }
    const long value = x.isMarker ? -1 : DecimalLineValue(line);
    if (value == static_cast<long>(StepMarkerValues[0]) || value == static_cast<long>(StepMarkerValues[1])) {
        // A marker answered late, its final result maybe still to come.
        v.fate = Fate::Untold;
        v.why = L"a marker's value in its answer";
        v.hasBefore = true;
        v.before.marker = value == static_cast<long>(StepMarkerValues[0]) ? 0 : 1;
        v.before.answered = true;
        return v;
    }
    bool named = false;
    const size_t nameLength = NameLength(line);
    if (nameLength != 0 && !x.names.empty()) {
        if (!NameIn(line, nameLength, x.names)) {
            v.fate = Fate::NotOwn;  // an unsolicited report the table does not hold
            return v;
        }
        named = true;
        // An unsolicited report under its own name ("+CSQ: 7,99" during "AT+CSQ").
        if (!command.WaitMultilineReply() && command.HasReply() &&
            command.GetReplies().back()->GetReply().compare(0, nameLength + 1, line, 0, nameLength + 1) == 0) {
            v.fate = Fate::Untold;
            v.why = L"two lines of its name where one is given";
            return v;
        }
    }
    if (!command.WaitMultilineReply() && IsReplyEnd(line) && !command.IsPatternOf(line)) {
        v.fate = Fate::NoPrompt;
        return v;
    }
    // Its own, unless its pattern says otherwise. A line named for it is its
    // own whatever the pattern says.
    v.reply = command.NewReply(line);
    const bool decides = !named && command.PatternDecides();
    if (decides && !v.reply->IsReplyMatching()) {
        // Left out of one answer, it changes nothing of it; among a
        // listing's rows it may be one of them, broken, unless it carries
        // another command's name (a command without one: "ATI").
        v.fate = nameLength != 0 ? Fate::NotOwn : command.WaitMultilineReply() ? Fate::Unplaced : Fate::Stray;
        return v;
    }
    if (decides && !command.WaitMultilineReply() && command.HasReply()) {
        // Two lines its pattern takes where it gives one (a free text and a
        // notice not known yet): which is the answer is not known.
        v.fate = Fate::Unplaced;
        return v;
    }
    return v;
}

bool ATProtocol::IsWrittenEcho(const ITransport::AnswerStep& step, const TString<char>& line) {
    if (!IsCommandLine(line)) return false;
    if (StartOf(StepMarkers[0], line) || StartOf(StepMarkers[1], line) || StartOf(StepProbe, line)) return true;
    return std::any_of(step.written.begin(), step.written.end(),
                       [&](const TString<char>& command) { return StartOf(command, line, true); });
}

void ATProtocol::LogDropped(const wchar_t* what, const TString<char>& line) {
    // Only its size and name: a listing's lines carry messages and phonebook
    // entries. A line named like a code is most likely one the table does not hold.
    const size_t colon = line.find(':');
    const TString<char> name(colon != TString<char>::npos && colon < 16 ? line.substr(0, colon) : TString<char>());
    TK_LOG(NameLength(line) != 0 ? 2 : 1, L"ATProtocol::SendCommand " << what << L" ("
                                              << static_cast<unsigned>(line.size()) << L" bytes"
                                              << (name.empty() ? L"" : L", ") << name << L")");
}

void ATProtocol::Dispatch(const TString<char>& token, const TString<char>& line, bool dataFollows, unsigned timeout) {
    UnsolicitedReply reply(token);
    reply.AddReplyLine(line);
    if (dataFollows) {
        TString<char> data;
        if (ReadLine(data, timeout)) {
            TK_LOG(2, L"Reading next line of unsolicited command " << token);
            reply.AddReplyLine(data);
        }
    }
    ForwardOrSendUnsolicitedReplyEvent(reply);
}

void ATProtocol::TakeStaleLine(const TString<char>& line, ITransport::AnswerStep& step, unsigned wait) {
    if (line.empty()) return;
    auto& owed = step.owed;
    TString<char> token;
    bool dataFollows = false;
    if (IsUnsolicitedCommand(line, token, dataFollows)) {
        // Its data line follows at once; the bound is for a port that breaks off.
        Dispatch(token, line, dataFollows, wait);
        return;
    }
    if (line == m_configuration->GetInputLineTerminator()) {
        step.lastHeard = Toolkit::GetTickCount();
        // An earlier send's prompt: the modem takes whatever comes next as the
        // message, the markers written since included, so none of them will be
        // answered, and what came before the prompt is over. ESC cancels the
        // message; the cancelled command's final result is all that is owed.
        TK_LOG(1, L"ATProtocol::SendCommand a prompt nobody waits for, cancelled");
        const unsigned char escape = 0x1B;
        Write(&escape, 1, 0);
        owed.clear();
        OweAnswer(step);
        return;
    }
    if (IsWrittenEcho(step, line)) {
        // An echo, whole or cut short: the engine's own are not logged, and
        // a command line coming back may carry a code.
        if (!StartOf(StepMarkers[0], line) && !StartOf(StepMarkers[1], line) && line.size() != StepProbe.size())
            TK_LOG(1, L"ATProtocol::SendCommand an earlier command's echo dropped");
        return;
    }
    // A marker's answer, read by its value: whatever was owed before it has
    // been answered.
    const long value = DecimalLineValue(line);
    for (size_t i = 0; value >= 0 && i < owed.size(); ++i) {
        if (owed[i].marker < 0 || owed[i].marker == ITransport::AnswerStep::ProbeKind || owed[i].answered) continue;
        if (static_cast<unsigned long>(value) == StepMarkerValues[owed[i].marker]) {
            step.lastHeard = Toolkit::GetTickCount();
            if (i > 0) TK_LOG(1, L"ATProtocol::SendCommand " << static_cast<unsigned>(i) << L" owed answers did not come");
            owed.erase(owed.begin(), owed.begin() + static_cast<std::ptrdiff_t>(i));
            owed.front().answered = true;
            step.markersTell = true;
            return;
        }
    }
    const bool error = IsErrorReply(line);
    if (error || IsReplyEnd(line)) {
        step.lastHeard = Toolkit::GetTickCount();
        // The final result of the first thing owed whose answer is not over.
        // A command's ends its answer. One in a marker's place ends the
        // marker's: an error (a modem without S-registers refuses it), or a
        // bare OK from a port whose markers never told their value; where
        // they did, the value is still to come and the OK is nobody's.
        auto it = std::find_if(owed.begin(), owed.end(),
                               [](const ITransport::AnswerStep::Owed& o) { return o.marker >= 0 || !o.answered; });
        if (it == owed.end() || (it->marker >= 0 && it->marker != ITransport::AnswerStep::ProbeKind && !it->answered &&
                                 !error && step.markersTell)) {
            TK_LOG(1, L"ATProtocol::SendCommand a final result of no command's dropped");
        } else if (it->marker < 0) {
            TK_LOG(1, L"ATProtocol::SendCommand an earlier command's final result dropped: " << line);
            it->answered = true;
        } else {
            if (!it->answered && it->marker != ITransport::AnswerStep::ProbeKind)
                TK_LOG(1, L"ATProtocol::SendCommand the marker answered without its value: " << line);
            owed.erase(owed.begin(), it + 1);
        }
        return;
    }
    LogDropped(L"a line of no command's dropped", line);
    // With no command's answer to come, it is the port's own, a notice; a
    // number or a command line could be a marker's value or someone's echo,
    // a named report the very answer of a command asked later.
    if (DecimalLineValue(line) < 0 && !IsCommandLine(line) && NameLength(line) == 0 &&
        std::none_of(owed.begin(), owed.end(),
                     [](const ITransport::AnswerStep::Owed& o) { return o.marker < 0 && !o.answered; }))
        step.AddNotice(line);
}

void ATProtocol::DropWaitingInput(ITransport* transport, ITransport::AnswerStep& step, unsigned wait) {
    // Bounded: a port that keeps talking does not keep the command unsent.
    const uint32_t start = Toolkit::GetTickCount();
    while (Toolkit::TicksSince(start) < wait && (m_pushedBack >= 0 || transport->HasWaitingInput())) {
        TString<char> line;
        if (!ReadLine(line, WaitingLineWait)) {
            if (m_lineDiscarded) continue;
            const size_t first = m_unfinished.find_first_not_of("\r\n");
            const TString<char> text(first == TString<char>::npos
                                         ? TString<char>()
                                         : m_unfinished.substr(first, m_unfinished.find_last_not_of("\r\n") - first + 1));
            if (text.empty() || IsWrittenEcho(step, text) || (text.size() == 1 && (text[0] == 'A' || text[0] == 'a'))) {
                // An echo (a marker's, never answered) or a line end: no answer's.
                TK_LOG(2, L"ATProtocol::SendCommand an unfinished echo dropped");
                return;
            }
            // A line cut off: its end may still come.
            TK_LOG(1, L"ATProtocol::SendCommand an unfinished line dropped");
            if (!step.Owing()) OweAnswer(step);
            return;
        }
        TakeStaleLine(line, step, wait);
    }
}

bool ATProtocol::WriteMarker(ITransport::AnswerStep& step) {
    auto& owed = step.owed;
    // The other kind than the last marker still owed. Only two kinds exist:
    // an older one of the same kind, owed since before the port was opened
    // twice, is given up rather than confused with the new one.
    int which = step.lastMarker < 0 ? 0 : 1 - step.lastMarker;
    for (auto it = owed.rbegin(); it != owed.rend(); ++it) {
        if (it->marker >= 0 && it->marker != ITransport::AnswerStep::ProbeKind) {
            which = 1 - it->marker;
            break;
        }
    }
    step.lastMarker = which;
    // Where markers tell nothing, their kind does not matter, and each one
    // still owed keeps its place in the count.
    for (auto it = owed.begin(); step.markersTell && it != owed.end(); ++it) {
        if (it->marker == which) {
            owed.erase(it);
            break;
        }
    }
    ITransport::AnswerStep::Owed marker;
    marker.marker = which;
    marker.opening = step.opening;
    marker.written = step.lastWrite = Toolkit::GetTickCount();
    owed.push_back(marker);
    if (step.markersTell) return WriteText(TextToSend(StepMarkers[which]), 0);
    // The probe that every modem answers, so that a marker never answered
    // leaves the count one short rather than nothing to count.
    marker.marker = ITransport::AnswerStep::ProbeKind;
    owed.push_back(marker);
    return WriteText(TextToSend(StepMarkers[which]) + TextToSend(StepProbe), 0);
}

bool ATProtocol::GetBackInStep(ITransport::AnswerStep& step, unsigned wait, bool quietEnds) {
    auto& owed = step.owed;
    // The marker awaited: the first one written on this opening of the port.
    auto live = [&]() -> const ITransport::AnswerStep::Owed* {
        for (const auto& o : owed)
            if (o.marker >= 0 && o.opening == step.opening) return &o;
        return nullptr;
    };
    const uint32_t start = Toolkit::GetTickCount();
    for (;;) {
        if (!step.markersTell && UntilQuiet(step) == 0) {
            TK_LOG(2, L"ATProtocol::SendCommand back in step: nothing owed can come any more");
            owed.clear();
            return true;
        }
        // Where markers tell nothing and only markers are owed, from an
        // earlier opening, a new one would tell no more than the quiet line
        // and only put it off: each job opens the port anew.
        if (live() == nullptr &&
            (step.markersTell || std::any_of(owed.begin(), owed.end(), [](const ITransport::AnswerStep::Owed& o) {
                 return o.marker < 0 && !o.answered;
             }))) {
            TK_LOG(1, L"ATProtocol::SendCommand an earlier answer may still come: getting back in step");
            if (!WriteMarker(step)) return false;
        }
        const uint32_t waited = Toolkit::TicksSince(start);
        if (waited >= wait) break;
        // Once the last marker is answered, its final result follows at once
        // (a modem told not to give result codes gives none).
        const bool answered = owed.back().answered;
        unsigned timeout = answered ? WaitingLineWait : quietEnds ? 0 : wait - waited;
        // A port whose markers tell nothing: read until the line has been
        // quiet long enough, when that comes first. (Only a short quiet when
        // the port's own read time-out ends the wait: a silent modem is still
        // found as soon as before.)
        const unsigned quiet = step.markersTell || answered ? Toolkit::INFINITE_TIMEOUT : UntilQuiet(step);
        const bool quietFirst = timeout == 0 ? quiet <= QuietWait : quiet < timeout;
        if (quietFirst) timeout = std::max(quiet, 1u);
        TString<char> line;
        if (!ReadLine(line, timeout)) {
            if (m_lineDiscarded) continue;
            ITransport* transport = GetTransport();
            const bool silence = transport == nullptr || transport->GetLastError().GetError() == Timeout;
            if (!silence) return false;  // the port failed or the job was cancelled
            if (quietFirst) continue;
            if (!answered) break;
            owed.clear();
        } else {
            TakeStaleLine(line, step, wait);
        }
        if (!step.Owing()) {
            TK_LOG(2, L"ATProtocol::SendCommand back in step");
            return true;
        }
    }
    const ITransport::AnswerStep::Owed* awaited = live();
    if (awaited != nullptr && Toolkit::TicksSince(awaited->written) >= MarkerWait) {
        // A modem that lost the marker, or a late final result that never
        // came and a refused marker taken for it: the queues are flushed, and
        // the next command asks with a marker of the other kind, so that a
        // late answer of the old one is not taken for it.
        TK_LOG(0, L"ATProtocol::SendCommand no answer to the marker within " << MarkerWait
                                                                              << L" ms: the port is opened again");
        ITransport* transport = GetTransport();
        if (transport == nullptr || !transport->Reopen()) ++step.opening;
        // Where the markers tell, nothing is known owed, but the port is in
        // step only through a marker. Where they do not, what was owed stays,
        // of an earlier opening now, for the quiet line to outlast.
        if (step.markersTell) {
            owed.clear();
            OweAnswer(step);
            owed.back().answered = true;
        }
        return false;
    }
    TK_LOG(0, L"ATProtocol::SendCommand no answer to the marker within " << wait << L" ms: the port is out of step");
    return false;
}

unsigned ATProtocol::UntilQuiet(const ITransport::AnswerStep& step) const {
    const uint32_t quietFor = std::min(Toolkit::TicksSince(step.lastHeard), Toolkit::TicksSince(step.lastWrite));
    unsigned left = quietFor >= QuietWait ? 0 : QuietWait - quietFor;
    for (const auto& o : step.owed) {
        if (o.answered) continue;
        const uint32_t age = Toolkit::TicksSince(o.written);
        // A marker's bare OK may come as late as the marker is awaited; a
        // command's answer as late as it likes until LateAnswerLife.
        const unsigned life = o.marker >= 0 ? MarkerWait : ITransport::LateAnswerLife;
        if (age < life) left = std::max(left, life - static_cast<unsigned>(age));
    }
    return left;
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
        if (m_pushedBack >= 0) {
            byte = static_cast<unsigned char>(m_pushedBack);
            m_pushedBack = -1;
        } else if (!Read(&byte, 1, count, timeout)) {
            m_unfinished.swap(line);
            line.clear();
            return false;
        }
        // An echo ends at its CR (V.250 echoes the command line as it came):
        // what follows it without a LF is the next line.
        if (byte != '\n' && line.size() >= 3 && line.back() == '\r' && IsCommandLine(line)) {
            m_pushedBack = byte;
            break;
        }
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

bool ATProtocol::IsEcho(const TString<char>& command, const TString<char>& line) const {
    return EchoesSent(TextToSend(command), line);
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
