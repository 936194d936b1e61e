/*
 * Builds the text of one AT command, keeps the reply lines read for it, and decides whether they
 * fit the expected pattern. Values are first put into "{name}" placeholders; one that would alter
 * the command is refused and remembered, and ATProtocol::SendCommand then declines to send.
 * SendCommand clears old replies, adds the lines it reads and asks for the match at the end. The
 * reply objects share the command's compiled pattern and run it on demand. Codes given as secrets
 * or found in the command text are masked for logs.
 */
#include "atcore/ATCommand.h"

#include <algorithm>
#include <cctype>

#include "toolkit/Logger.h"

namespace ComCore {

ATReply::ATReply(Toolkit::smart_ptr<Toolkit::RegExp> pattern, const TString<char>& line)
    : m_pattern(pattern), m_line(line) {}

// A negative m_matching means the pattern has not been run yet; afterwards the stored 0 or 1 is
// returned. It becomes 0 before Match is called, so a pattern that throws counts as a mismatch and
// is not run again. Without a pattern any line matches.
bool ATReply::IsReplyMatching() {
    if (!m_pattern.IsValid()) return true;
    if (m_matching >= 0) return m_matching != 0;
    m_matching = 0;
    try {
        m_match = m_pattern->Match(m_line);
        m_matching = m_match.IsValid() && m_match->Success() ? 1 : 0;
    } catch (Toolkit::smart_ptr<Toolkit::RegExpException>& e) {
        TK_LOG(0, L"Error while parsing AT response" << e->message());
    }
    return m_matching != 0;
}

// Reads the match stored by IsReplyMatching, so it fails until that has run. On failure `value` is
// left as it was.
bool ATReply::GetParam(const TString<char>& name, TString<char>& value) const {
    if (!m_pattern.IsValid() || !m_match.IsValid()) return false;
    Toolkit::smart_ptr<Toolkit::Group> group = (*m_match)[name];
    if (!group.IsValid()) return false;
    value = group->Value();
    return true;
}

ATCommand::ATCommand(const TString<char>& command, const TString<char>& replyPattern, unsigned readTimeout,
                     unsigned writeTimeout, bool waitOkReply, bool waitMultilineReply, bool waitReply,
                     bool firstReplyOnly)
    : m_writeTimeout(writeTimeout),
      m_readTimeout(readTimeout),
      m_command(command),
      m_waitReply(waitReply),
      m_waitOkReply(waitOkReply),
      m_waitMultilineReply(waitMultilineReply),
      m_firstReplyOnly(firstReplyOnly) {
    // An empty pattern leaves m_pattern null: IsReplyMatching then accepts anything, while
    // IsPatternOf accepts nothing.
    if (!replyPattern.empty()) m_pattern = new Toolkit::RegExp(replyPattern);
}

namespace {

// Whether `value` may stand at `pos` of `text` without changing the command's
// structure: inside quotes only a quote could close the string; outside them a
// ';' would chain a second command. Control bytes end the command anywhere, and
// a backslash could form the "\x" byte escape of the send.
bool IsSafeValue(const TString<char>& text, size_t pos, const TString<char>& value) {
    // An odd number of quotes before `pos` means the place is inside a string. In AT+CPIN="{pin}"
    // one quote precedes the placeholder, so a ';' in the value would be allowed there.
    size_t quotes = 0;
    for (size_t i = 0; i < pos; ++i)
        if (text[i] == '"') ++quotes;
    const bool quoted = quotes % 2 == 1;
    for (char c : value) {
        // Without the cast, bytes above 0x7F would be negative where char is signed and be refused
        // as control bytes.
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '"' || c == '\\') return false;
        if (c == ';' && !quoted) return false;
    }
    return true;
}

// A list of parameters for a place outside quotes: (',' field)* where a field
// is empty, bare, or a quoted text that IsSafeValue takes inside quotes.
bool IsSafeList(const TString<char>& text, size_t pos, const TString<char>& value) {
    size_t quotes = 0;
    for (size_t i = 0; i < pos; ++i)
        if (text[i] == '"') ++quotes;
    if (quotes % 2 == 1) return false;
    size_t i = 0;
    while (i < value.size()) {
        // Each round must start at a comma, so text straight after a closing quote is refused. The
        // value ,1,"a;b", passes: a bare field, a quoted one, an empty one. An empty list passes
        // too.
        if (value[i] != ',') return false;
        ++i;
        if (i < value.size() && value[i] == '"') {
            const size_t close = value.find('"', i + 1);
            if (close == TString<char>::npos) return false;
            // The one-quote text makes the count odd, so the field is judged as standing inside
            // quotes.
            if (!IsSafeValue("\"", 1, value.substr(i + 1, close - i - 1))) return false;
            i = close + 1;
            continue;
        }
        for (; i < value.size() && value[i] != ','; ++i) {
            const unsigned char b = static_cast<unsigned char>(value[i]);
            if (!std::isalnum(b) && b != '+' && b != '*' && b != '#' && b != '.') return false;
        }
    }
    return true;
}

}  // namespace

// Builds the result aside and assigns it only at the end, so a refusal at a second occurrence
// leaves the command unchanged. A missing placeholder also returns false, but records no
// rejection.
bool ATCommand::Substitute(const TString<char>& name, const TString<char>& value, bool list) {
    const TString<char> placeholder = "{" + name + "}";
    TString<char> out;
    size_t from = 0;
    bool found = false;
    for (size_t pos = m_command.find(placeholder); pos != TString<char>::npos;
         pos = m_command.find(placeholder, from)) {
        if (list ? !IsSafeList(m_command, pos, value) : !IsSafeValue(m_command, pos, value)) {
            m_rejectedParam = placeholder;
            TK_LOG(0, L"ATCommand::SetParam refused the value of " << placeholder
                                                                    << L": it would change the command");
            return false;
        }
        out.append(m_command, from, pos - from);
        out += value;
        from = pos + placeholder.size();
        found = true;
    }
    if (!found) return false;
    out.append(m_command, from, TString<char>::npos);
    m_command = out;
    return true;
}

bool ATCommand::SetParam(const TString<char>& name, const TString<char>& value) { return Substitute(name, value); }

bool ATCommand::SetParamList(const TString<char>& name, const TString<char>& value) {
    return Substitute(name, value, true);
}

bool ATCommand::SetSecretParam(const TString<char>& name, const TString<char>& value) {
    bool done = Substitute(name, value);
    // An empty secret must stay out: the search in MaskSecrets would find it at the same position
    // for ever.
    if (done && !value.empty()) m_secrets.push_back(value);
    return done;
}

// `count` is the number of resends after the first attempt: 2 allows three sends in all.
void ATCommand::SetRetryOnErrorParameters(unsigned count, unsigned delay, const std::vector<TString<char>>& errors) {
    m_retryCount = count;
    m_retryDelay = delay;
    m_retryErrors = errors;
}

bool ATCommand::IsErrorSupported(const TString<char>& line) const {
    // A plain substring test: an entry "+CMS ERROR: 50" also accepts "+CMS ERROR: 500".
    for (const auto& e : m_retryErrors)
        if (line.find(e) != TString<char>::npos) return true;
    return false;
}

void ATCommand::DecreaseRetryCount() {
    // The count is unsigned and would wrap to a huge value below zero.
    if (m_retryCount > 0) --m_retryCount;
}

// The retry count is kept, since SendCommand clears the replies after each resend.
void ATCommand::Clear() {
    m_replies.clear();
    m_finalResult.clear();
}

void ATCommand::AddLine(const TString<char>& line) {
    m_replies.push_back(Toolkit::smart_ptr<ATReply>(new ATReply(m_pattern, line)));
}

bool ATCommand::IsReplyMatching() {
    if (!m_pattern.IsValid()) return true;
    if (m_replies.empty()) return false;
    if (m_firstReplyOnly) return m_replies.front()->IsReplyMatching();
    bool all = true;
    // The call stands left of && so that every reply is matched, even after a mismatch; GetParam
    // needs the stored match.
    for (auto& r : m_replies) all = r->IsReplyMatching() && all;
    return all;
}

bool ATCommand::IsPatternOf(const TString<char>& line) const {
    if (!m_pattern.IsValid()) return false;
    ATReply probe(m_pattern, line);
    return probe.IsReplyMatching();
}

namespace {

struct SecretCommand {
    const char* name;
    unsigned args;  // bit i set: argument i carries a code
};

// 3GPP TS 27.007: +CPIN=<pin>[,<newpin>], +CPWD=<fac>,<oldpwd>,<newpwd>,
// +CLCK=<fac>,<mode>[,<passwd>[,<class>]].
const SecretCommand c_secretCommands[] = {{"+CPIN", 0x3}, {"+CPWD", 0x6}, {"+CLCK", 0x4}};

void AddCommandSecrets(const TString<char>& text, std::vector<TString<char>>& secrets) {
    // The upper-case copy only locates the command; the codes are taken from `text` in their own
    // case, at the same positions.
    TString<char> upper(text);
    upper.ToUpper();
    for (const auto& sc : c_secretCommands) {
        const TString<char> head = TString<char>(sc.name) + "=";
        for (size_t pos = upper.find(head); pos != TString<char>::npos; pos = upper.find(head, pos + 1)) {
            size_t i = pos + head.size();
            unsigned arg = 0;
            TString<char> current;
            bool quoted = false;
            for (; i <= text.size(); ++i) {
                // A ';' is supplied past the end so that the last argument is closed like the
                // others.
                char c = i < text.size() ? text[i] : ';';
                if (c == '"') {
                    quoted = !quoted;
                    continue;
                }
                if (!quoted && (c == ',' || c == ';' || c == '\r')) {
                    if ((sc.args >> arg) & 1u) {
                        if (!current.empty()) secrets.push_back(current);
                    }
                    current.clear();
                    ++arg;
                    if (c != ',') break;
                    continue;
                }
                current.push_back(c);
            }
        }
    }
}

}  // namespace

std::vector<TString<char>> ATCommand::GetSecrets() const {
    std::vector<TString<char>> secrets = m_secrets;
    AddCommandSecrets(m_command, secrets);
    return secrets;
}

// Each character becomes one '*', so the length is kept; ATProtocol relies on this when it
// compares an echo with a masked command.
TString<char> ATCommand::MaskSecrets(const TString<char>& text) const {
    TString<char> masked(text);
    // Longest first: a code that starts with a shorter one (a new PIN that
    // extends the old) would otherwise keep its tail in clear.
    std::vector<TString<char>> secrets = GetSecrets();
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const TString<char>& a, const TString<char>& b) { return a.size() > b.size(); });
    for (const auto& s : secrets) {
        for (size_t pos = masked.find(s); pos != TString<char>::npos; pos = masked.find(s, pos + s.size()))
            masked.replace(pos, s.size(), s.size(), '*');
    }
    return masked;
}

}  // namespace ComCore
