/*
 * Collects what the toolkit logs in one string that a test can search, guarded by a mutex.
 * ScopedCaptureLogger installs such a logger for as long as it lives.
 */
#include "testsupport/CaptureLogger.h"

namespace TestSupport {

void CaptureLogger::Write(const TString<wchar_t>& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text += text;
}

TString<wchar_t> CaptureLogger::Text() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

bool CaptureLogger::Has(const TString<wchar_t>& piece) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text.find(piece) != TString<wchar_t>::npos;
}

size_t CaptureLogger::Count(const TString<wchar_t>& piece) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty piece matches without moving the search on, so the loop below would not end.
    if (piece.empty()) return 0;
    size_t n = 0;
    // Resumes after the whole match, so overlaps do not count: "aa" occurs once in "aaa".
    for (size_t at = m_text.find(piece); at != TString<wchar_t>::npos; at = m_text.find(piece, at + piece.size())) ++n;
    return n;
}

ScopedCaptureLogger::ScopedCaptureLogger() : m_logger(new CaptureLogger()) {
    Toolkit::ILogger::SetLogger(Toolkit::smart_ptr<Toolkit::ILogger>(m_logger));
}

ScopedCaptureLogger::~ScopedCaptureLogger() { Toolkit::ILogger::SetLogger(Toolkit::smart_ptr<Toolkit::ILogger>()); }

}  // namespace TestSupport
