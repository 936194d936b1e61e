#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "toolkit/Logger.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/Thread.h"

namespace Toolkit {

class FFile;

// Writes the log to "<temp>/<name>.cvlog" from its own thread, wrapping to the
// start of the file at the size limit. Callers only queue text. The writer
// sleeps until text comes or it is stopped: a program at rest logs nothing,
// and a writer waking on a timer would keep the processor from resting.
class FileLogger : public ILogger, public Thread {
public:
    static const TString<wchar_t> c_strTickSeparator;  // "-"
    static const TString<wchar_t> c_strLogExtension;   // ".cvlog"
    // Tick-named alternatives tried after the primary name fails, 10 ms apart,
    // before the logger gives up and drops its text.
    static const unsigned c_maxOpenAttempts = 100;
    // How long Flush waits for the writer (a file on a stalled disk must not
    // hold the end of the process for good).
    static constexpr unsigned c_flushWaitMs = 3000;

    // An empty name takes the application name.
    FileLogger(LogSeverity level, const TString<wchar_t>& name, unsigned sizeLimit);
    ~FileLogger() override;

    void Write(const TString<wchar_t>& text) override;
    // Waits, at most c_flushWaitMs, until the writer has written what was
    // queued before the call; true at once when the writer has ended.
    bool Flush();
    // Flushes the process logger when it is a file logger; true otherwise. A
    // process about to end with _exit calls it so that its last lines stay.
    static bool FlushProcessLogger();

    // Ends the writing thread after it has written what is queued; text
    // written afterwards is dropped. The destructor does the same.
    void Stop();

    // The file being written, empty until it is open.
    TString<wchar_t> GetFilePath() const;

protected:
    int DoWork() override;

private:
    bool OpenFile();
    bool Drain();
    // Wakes whoever flushes: nothing more will be written.
    void EndWriter();

    // Lock order: m_mutex (the queue) is never held while m_wakeLock is taken.
    std::deque<TString<wchar_t>> m_queue;
    Mutex m_mutex;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_newText = false;  // guarded by m_wakeLock
    bool m_stop = false;     // guarded by m_wakeLock
    // Pieces queued since the start (guarded by m_mutex) and pieces written
    // and flushed (guarded by m_wakeLock); m_written wakes Flush.
    unsigned long long m_queuedCount = 0;
    unsigned long long m_writtenCount = 0;
    bool m_writerEnded = false;  // guarded by m_wakeLock
    std::condition_variable m_written;
    TString<wchar_t> m_name;
    smart_ptr<FFile> m_file;
    unsigned m_sizeLimit;
    TString<wchar_t> m_path;  // guarded by m_mutex
    std::atomic<bool> m_discard{false};
};

}  // namespace Toolkit
