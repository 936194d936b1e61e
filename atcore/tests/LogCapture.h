#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "atcore/Channel.h"
#include "toolkit/Logger.h"
#include "toolkit/Mutex.h"

// Installs a logger that keeps every finished line; the previous (null)
// logger comes back on destruction.
class LogCapture {
public:
    class Sink : public Toolkit::ILogger {
    public:
        Sink() : ILogger(Toolkit::LogAll) {}
        void Write(const TString<wchar_t>& text) override {
            Toolkit::MutexLocker lock(m_mutex);
            for (wchar_t c : text) {
                if (c == L'\n') {
                    m_lines.push_back(m_current);
                    m_current.clear();
                } else {
                    m_current.push_back(c);
                }
            }
        }
        std::vector<std::wstring> Lines() {
            Toolkit::MutexLocker lock(m_mutex);
            return m_lines;
        }
        void Clear() {
            Toolkit::MutexLocker lock(m_mutex);
            m_lines.clear();
        }

    private:
        Toolkit::Mutex m_mutex;
        std::wstring m_current;
        std::vector<std::wstring> m_lines;
    };

    LogCapture() : m_sink(new Sink()) { Toolkit::ILogger::SetLogger(m_sink.StaticCast<Toolkit::ILogger>()); }
    ~LogCapture() { Toolkit::ILogger::SetLogger(Toolkit::smart_ptr<Toolkit::ILogger>()); }

    std::vector<std::wstring> Lines() { return m_sink->Lines(); }
    void Clear() { m_sink->Clear(); }

    // The message part of every line written by `function`.
    std::vector<std::wstring> Messages(const std::wstring& function) {
        std::vector<std::wstring> out;
        const std::wstring tag = L" : " + function + L" : ";
        for (const auto& l : Lines()) {
            auto pos = l.find(tag);
            if (pos != std::wstring::npos) out.push_back(l.substr(pos + tag.size()));
        }
        return out;
    }

    // True when some line contains `part`.
    bool Contains(const std::wstring& part) {
        for (const auto& l : Lines())
            if (l.find(part) != std::wstring::npos) return true;
        return false;
    }

    // True when the message of some line, after its level, time, source line
    // and function, contains `part`: a line's time may hold any digits.
    bool MessageContains(const std::wstring& part) {
        for (const auto& l : Lines()) {
            size_t at = 0;
            for (int field = 0; field < 3 && at != std::wstring::npos; ++field) {
                at = l.find(L" : ", at);
                if (at != std::wstring::npos) at += 3;
            }
            if (at != std::wstring::npos && l.find(part, at) != std::wstring::npos) return true;
        }
        return false;
    }

private:
    Toolkit::smart_ptr<Sink> m_sink;
};

// The log and the bytes on the port (stream lines) of one case, printed when
// that case brought the test its first failure: a fault seen only on a
// loaded machine says what the engine read and did.
class TraceOnFailure {
public:
    TraceOnFailure() : m_failedBefore(::testing::Test::HasFailure()) { ComCore::ITransport::EnableStreamLogs(true); }
    ~TraceOnFailure() {
        ComCore::ITransport::EnableStreamLogs(false);
        if (m_failedBefore || !::testing::Test::HasFailure()) return;
        for (const auto& line : m_log.Lines()) std::fprintf(stderr, "  log: %ls\n", line.c_str());
    }
    TraceOnFailure(const TraceOnFailure&) = delete;
    TraceOnFailure& operator=(const TraceOnFailure&) = delete;

    LogCapture& Log() { return m_log; }

private:
    const bool m_failedBefore;
    LogCapture m_log;
};
