#pragma once

#include <set>
#include <vector>

#include "toolkit/RegExp.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace ComCore {

// One reply line with the result of matching it against the command's pattern.
class ATReply {
public:
    ATReply(Toolkit::smart_ptr<Toolkit::RegExp> pattern, const TString<char>& line);

    const TString<char>& GetReply() const { return m_line; }
    // Matched once; later calls give the same result.
    bool IsReplyMatching();
    bool GetParam(const TString<char>& name, TString<char>& value) const;

private:
    Toolkit::smart_ptr<Toolkit::RegExp> m_pattern;
    Toolkit::smart_ptr<Toolkit::MatchResult> m_match;
    TString<char> m_line;
    int m_matching = -1;  // not matched yet
};

// A configured AT command: text with "{name}" placeholders, reply pattern,
// time-outs, reading flags, retry rule, and the replies of its last send.
class ATCommand {
public:
    using Replies = std::vector<Toolkit::smart_ptr<ATReply>>;

    ATCommand(const TString<char>& command, const TString<char>& replyPattern, unsigned readTimeout,
              unsigned writeTimeout, bool waitOkReply, bool waitMultilineReply, bool waitReply,
              bool firstReplyOnly);

    // Replaces every "{name}". A value that could end the command or chain
    // another (control bytes, a double quote, a backslash, or ';' outside
    // quotes) is refused: false, the text unchanged, and the command will not
    // be sent (see HasRejectedParam).
    bool SetParam(const TString<char>& name, const TString<char>& value);
    // Replaces "{name}", outside quotes, by a list of extra parameters, each
    // after a comma: a quoted text or a bare value of letters, digits, '+',
    // '*', '#' and '.'. Quoted texts are checked as SetParam checks a value, so
    // the list adds parameters but can neither end the command nor chain
    // another; any other value is refused as SetParam refuses one.
    bool SetParamList(const TString<char>& name, const TString<char>& value);
    // The same for a value that must never be logged (a PIN, PUK, lock code or password).
    bool SetSecretParam(const TString<char>& name, const TString<char>& value);

    void SetRetryOnErrorParameters(unsigned count, unsigned delay, const std::vector<TString<char>>& errors);
    bool IsErrorSupported(const TString<char>& line) const;
    void DecreaseRetryCount();

    // Final results the caller expects as an answer, besides OK (an empty
    // index's "+CMS ERROR: 321" for a read that walks the indexes). The send
    // still fails on them, but they are no fault of the modem's: the engine
    // logs them as detail, not as an error. Lines are compared whole.
    void SetExpectedFinals(const std::set<TString<char>>& finals) { m_expectedFinals = finals; }
    bool IsExpectedFinal(const TString<char>& line) const { return m_expectedFinals.count(line) != 0; }
    // The final result line of the last send ("OK" or the error line), empty
    // when it ended without one (a time-out, a broken port, no reply awaited).
    const TString<char>& GetFinalResult() const { return m_finalResult; }
    void SetFinalResult(const TString<char>& line) { m_finalResult = line; }

    void Clear();
    void AddLine(const TString<char>& line);
    // A reply line matched against the command's pattern, to be added (or
    // not) once it is known to be the command's own.
    Toolkit::smart_ptr<ATReply> NewReply(const TString<char>& line) const {
        return Toolkit::smart_ptr<ATReply>(new ATReply(m_pattern, line));
    }
    void AddReply(const Toolkit::smart_ptr<ATReply>& reply) { m_replies.push_back(reply); }
    // Whether the pattern tells its lines: it has one, and the next line is
    // not past a first-reply-only command's first.
    bool PatternDecides() const { return m_pattern.IsValid() && !(m_firstReplyOnly && !m_replies.empty()); }
    bool HasPattern() const { return m_pattern.IsValid(); }
    bool IsReplyMatching();
    // Whether the reply pattern names this line itself (a "CONNECT" awaited).
    bool IsPatternOf(const TString<char>& line) const;
    bool HasReply() const { return !m_replies.empty(); }
    const ATReply& GetReply() const { return *m_replies.front(); }
    const Replies& GetReplies() const { return m_replies; }

    const TString<char>& GetCommand() const { return m_command; }
    unsigned GetReadTimeout() const { return m_readTimeout; }
    unsigned GetWriteTimeout() const { return m_writeTimeout; }
    bool WaitReply() const { return m_waitReply; }
    bool WaitOkReply() const { return m_waitOkReply; }
    bool WaitMultilineReply() const { return m_waitMultilineReply; }
    unsigned GetRetryDelay() const { return m_retryDelay; }
    unsigned GetRetryCount() const { return m_retryCount; }

    bool HasRejectedParam() const { return !m_rejectedParam.empty(); }
    const TString<char>& GetRejectedParam() const { return m_rejectedParam; }

    // The secrets this command carries: values given to SetSecretParam and the
    // code arguments of the PIN, password-change and facility-lock commands.
    std::vector<TString<char>> GetSecrets() const;
    // `text` with every secret of the command replaced by '*'.
    TString<char> MaskSecrets(const TString<char>& text) const;

private:
    bool Substitute(const TString<char>& name, const TString<char>& value, bool list = false);

    unsigned m_writeTimeout;
    unsigned m_readTimeout;
    TString<char> m_command;
    Toolkit::smart_ptr<Toolkit::RegExp> m_pattern;
    Replies m_replies;
    bool m_waitReply;
    bool m_waitOkReply;
    bool m_waitMultilineReply;
    std::vector<TString<char>> m_retryErrors;
    unsigned m_retryDelay = 0;
    unsigned m_retryCount = 0;
    bool m_firstReplyOnly;

    std::set<TString<char>> m_expectedFinals;
    TString<char> m_finalResult;

    TString<char> m_rejectedParam;
    std::vector<TString<char>> m_secrets;
};

}  // namespace ComCore
