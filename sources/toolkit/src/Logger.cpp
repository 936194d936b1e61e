/*
 * Sends streamed log values to one process-wide logger, filtered by severity. Streaming a
 * SetSeverity sets the calling thread's severity, and later insertions on that thread are written
 * only if it is at most the target's level. The target is looked up again through GetLogger for
 * each insertion, so it need not be the object the operator was called on.
 */
#include "toolkit/Logger.h"

#include <iostream>

#include "toolkit/UTF8.h"

namespace Toolkit {

const TString<wchar_t> ILogger::c_strLogToken1 = L" ";
const TString<wchar_t> ILogger::c_strLogToken2 = L" : ";
const TString<wchar_t> ILogger::c_strLogToken3 = L"\n";

namespace {
smart_ptr<ILogger>* s_pInstance = nullptr;
// Kept per thread so that threads logging at once do not change each other's severity. It stays in
// force until the next SetSeverity.
thread_local LogSeverity t_current = LogAll;

template <class N>
ILogger& WriteNumber(N v) {
    ILogger& target = ILogger::GetLogger();
    if (ILogger::CurrentSeverity() <= target.GetLevel()) {
        std::wostringstream os;
        os << v;
        target.Write(TString<wchar_t>(os.str()));
    }
    return target;
}

// Used when a library logs outside the foundation module's lifetime.
NullLogger& FallbackLogger() {
    static NullLogger* fallback = new NullLogger();
    return *fallback;
}
}  // namespace

LogSeverity ILogger::CurrentSeverity() { return t_current; }

void ILogger::CreateInstance() {
    if (!s_pInstance) s_pInstance = new smart_ptr<ILogger>(Create());
}

void ILogger::ReleaseInstance() {
    if (s_pInstance) {
        smart_ptr<ILogger>* p = s_pInstance;
        // Cleared before the logger is let go, so that anything logged during its destruction
        // reaches the fallback.
        s_pInstance = nullptr;
        *p = nullptr;
        delete p;
    }
}

smart_ptr<ILogger> ILogger::Create() { return smart_ptr<ILogger>(new NullLogger()); }

bool ILogger::HasInstance() { return s_pInstance != nullptr && s_pInstance->IsValid(); }

ILogger& ILogger::GetLogger() {
    if (!HasInstance()) return FallbackLogger();
    return **s_pInstance;
}

// Also works before CreateInstance, which then keeps the logger set here. An invalid pointer
// installs a NullLogger.
void ILogger::SetLogger(smart_ptr<ILogger> logger) {
    if (!s_pInstance) s_pInstance = new smart_ptr<ILogger>();
    if (logger.IsValid())
        *s_pInstance = logger;
    else
        *s_pInstance = Create();
}

ILogger& ILogger::operator<<(const SetSeverity& s) {
    t_current = s.GetSeverity();
    return GetLogger();
}

ILogger& ILogger::operator<<(const TString<wchar_t>& text) {
    ILogger& target = GetLogger();
    if (t_current <= target.GetLevel()) target.Write(text);
    return target;
}

ILogger& ILogger::operator<<(const TString<char>& text) {
    ILogger& target = GetLogger();
    if (t_current <= target.GetLevel()) target.Write(UTF8::ToUNICODE(text));
    return target;
}

ILogger& ILogger::operator<<(const char* v) {
    ILogger& target = GetLogger();
    if (t_current <= target.GetLevel()) {
        // Narrow text is widened byte by byte, as a stream would.
        TString<wchar_t> w;
        // The step through unsigned char prevents sign extension: byte 0xE9 becomes 233, not a
        // negative value. A null pointer writes empty text.
        for (const char* p = v ? v : ""; *p; ++p) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        target.Write(w);
    }
    return target;
}

ILogger& ILogger::operator<<(const wchar_t* v) { return *this << TString<wchar_t>(v ? v : L""); }
ILogger& ILogger::operator<<(int v) { return WriteNumber(v); }
ILogger& ILogger::operator<<(unsigned int v) { return WriteNumber(v); }
ILogger& ILogger::operator<<(short v) { return WriteNumber(v); }
ILogger& ILogger::operator<<(unsigned short v) { return WriteNumber(v); }
ILogger& ILogger::operator<<(long long v) { return WriteNumber(v); }
ILogger& ILogger::operator<<(unsigned long long v) { return WriteNumber(v); }

void ConsoleLogger::Write(const TString<wchar_t>& text) { std::wcout << text; }

}  // namespace Toolkit
