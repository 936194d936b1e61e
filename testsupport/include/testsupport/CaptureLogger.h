#pragma once

#include <cstddef>
#include <mutex>

#include "toolkit/Logger.h"
#include "toolkit/TString.h"

namespace TestSupport {

// Keeps every log line written through it, for tests that check what was logged.
class CaptureLogger : public Toolkit::ILogger {
public:
    CaptureLogger() : ILogger(Toolkit::LogAll) {}
    void Write(const TString<wchar_t>& text) override;

    TString<wchar_t> Text();
    bool Has(const TString<wchar_t>& piece);
    // How often `piece` occurs in the text logged so far.
    size_t Count(const TString<wchar_t>& piece);

private:
    std::mutex m_mutex;
    TString<wchar_t> m_text;
};

// Makes a new CaptureLogger the process logger for the object's life; no
// logger is installed afterwards.
class ScopedCaptureLogger {
public:
    ScopedCaptureLogger();
    ~ScopedCaptureLogger();
    ScopedCaptureLogger(const ScopedCaptureLogger&) = delete;
    ScopedCaptureLogger& operator=(const ScopedCaptureLogger&) = delete;

    CaptureLogger* operator->() const { return m_logger; }
    CaptureLogger& operator*() const { return *m_logger; }

private:
    CaptureLogger* m_logger;  // owned by the process logger handle
};

}  // namespace TestSupport
