/*
 * Builds log lines from chained pieces and passes the accepted ones to Write as wide text. TK_LOG
 * puts SetSeverity first, because the pieces after it are filtered by the calling thread's
 * severity against the logger's level. Values without an overload of their own take the template
 * operator, which tests the level before it formats. The operands of a TK_LOG are evaluated even
 * when the line is filtered out.
 */
#pragma once

#include <sstream>

#include "toolkit/Process.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Toolkit {

// 0 error, 1 recoverable problem, 2 message/trace, 3 detail, 4 everything else.
enum LogSeverity { LogError = 0, LogWarning = 1, LogMessage = 2, LogDetail = 3, LogAll = 4 };

// A type of its own, so that a chain can tell the filter from printed text: a bare LogSeverity
// takes the template operator and prints as a number. TK_LOG(2, ...) sends both, the filter and
// then the digit 2.
class SetSeverity {
public:
    explicit SetSeverity(LogSeverity s) : m_severity(s) {}
    explicit SetSeverity(int s) : m_severity(static_cast<LogSeverity>(s)) {}
    LogSeverity GetSeverity() const { return m_severity; }

private:
    LogSeverity m_severity;
};

// The process logger. A line is a chain of pieces; each piece is filtered by the
// severity of the line being written. That severity is kept per thread so that
// lines written at once by two threads keep their own filter.
class ILogger {
public:
    explicit ILogger(LogSeverity level) : m_level(level) {}
    virtual ~ILogger() = default;
    // Receives one piece, not a whole line, so an implementation must not end the line at each
    // call.
    virtual void Write(const TString<wchar_t>& text) = 0;

    LogSeverity GetLevel() const { return m_level; }
    static LogSeverity CurrentSeverity();

    static void CreateInstance();
    static void ReleaseInstance();
    static smart_ptr<ILogger> Create();
    static ILogger& GetLogger();
    static bool HasInstance();
    static void SetLogger(smart_ptr<ILogger> logger);

    ILogger& operator<<(const SetSeverity& s);
    ILogger& operator<<(const TString<wchar_t>& text);
    ILogger& operator<<(const std::wstring& text) { return *this << TString<wchar_t>(text); }
    ILogger& operator<<(const TString<char>& text);
    ILogger& operator<<(const std::string& text) { return *this << TString<char>(text); }
    ILogger& operator<<(int v);
    ILogger& operator<<(unsigned int v);
    ILogger& operator<<(short v);
    ILogger& operator<<(unsigned short v);
    ILogger& operator<<(long long v);
    ILogger& operator<<(unsigned long long v);
    ILogger& operator<<(const char* v);
    ILogger& operator<<(const wchar_t* v);

    template <class V>
    ILogger& operator<<(const V& v) {
        // The piece goes to the process logger whichever logger stands on the left, and so does
        // the rest of the chain.
        ILogger& target = GetLogger();
        if (target.Accepts()) {
            // A fresh stream per piece keeps the hex mode set for a pointer away from the next
            // number.
            std::wostringstream os;
            Format(os, v);
            target.Write(TString<wchar_t>(os.str()));
        }
        return target;
    }

    static const TString<wchar_t> c_strLogToken1;
    static const TString<wchar_t> c_strLogToken2;
    static const TString<wchar_t> c_strLogToken3;

protected:
    // Lower is more severe: a logger at level 2 takes 0, 1 and 2 and drops 3 and 4.
    bool Accepts() const { return CurrentSeverity() <= m_level; }

private:
    template <class V>
    static void Format(std::wostringstream& os, const V& v) {
        if constexpr (std::is_enum<V>::value) {
            // The cast also covers enum class types, which do not convert to a number by
            // themselves.
            os << static_cast<long long>(v);
        } else if constexpr (std::is_same<V, bool>::value) {
            os << (v ? 1 : 0);
        } else if constexpr (std::is_pointer<V>::value) {
            os << std::hex << reinterpret_cast<uintptr_t>(v);
        } else {
            os << v;
        }
    }

    LogSeverity m_level;
};

// Level 0 makes the template operator skip formatting for severities 1 to 4; pieces of severity 0
// are still formatted, then dropped in Write.
class NullLogger : public ILogger {
public:
    NullLogger() : ILogger(LogError) {}
    void Write(const TString<wchar_t>&) override {}
};

class ConsoleLogger : public ILogger {
public:
    explicit ConsoleLogger(LogSeverity level) : ILogger(level) {}
    void Write(const TString<wchar_t>& text) override;
};

// Inherits Write unchanged, so it differs from ConsoleLogger in type alone.
class DebuggerLogger : public ConsoleLogger {
public:
    explicit DebuggerLogger(LogSeverity level) : ConsoleLogger(level) {}
};

}  // namespace Toolkit

// Writes one standard log line: severity, tick, source line, function, message.
//   TK_LOG(0, L"Open failed: " << path);
#define TK_LOG(sev, message)                                                                        \
    do {                                                                                             \
        ::Toolkit::ILogger::GetLogger()                                                              \
            << ::Toolkit::SetSeverity(sev) << static_cast<::Toolkit::LogSeverity>(sev)               \
            << ::Toolkit::ILogger::c_strLogToken1 << ::Toolkit::GetTickCount()                      \
            << ::Toolkit::ILogger::c_strLogToken2 << static_cast<int>(__LINE__)                      \
            << ::Toolkit::ILogger::c_strLogToken2 << static_cast<const char*>(__func__)              \
            << ::Toolkit::ILogger::c_strLogToken2 << message << ::Toolkit::ILogger::c_strLogToken3;  \
    } while (0)

// Entry and exit traces: ">>> Name()" and "<<< Name()".
#define TK_TRACE_IN() TK_LOG(2, L">>> " << static_cast<const char*>(__func__) << L"()")
// Nothing emits this at scope exit: each return path needs its own.
#define TK_TRACE_OUT() TK_LOG(2, L"<<< " << static_cast<const char*>(__func__) << L"()")
