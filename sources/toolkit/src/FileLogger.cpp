/*
 * Writes log text to a file from a thread of its own, and passes wxWidgets' log records into the
 * same logging stream. Write puts text in m_queue under m_mutex and wakes DoWork, which takes the
 * whole queue in Drain and writes it without holding a lock. Flags and m_writtenCount are guarded
 * by m_wakeLock, which also serves both condition variables. The two locks are taken one after the
 * other, not nested. A stop ends the loop, writes what is left and then releases whoever waits in
 * Flush.
 */
#include "toolkit/FileLogger.h"

#include <limits.h>
#include <unistd.h>

#include <chrono>

#include <wx/filename.h>

#include "toolkit/Files.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"
#include "toolkit/WxLogForwarder.h"

namespace Toolkit {

const TString<wchar_t> FileLogger::c_strTickSeparator = L"-";
const TString<wchar_t> FileLogger::c_strLogExtension = L".cvlog";

namespace {

// Without a path manager the name comes from the executable's file name minus its last extension,
// so /opt/x/tool.bin gives "tool". readlink adds no terminating zero, hence the string is built
// from the returned length.
TString<wchar_t> ApplicationName() {
    smart_ptr<PathManager> paths = PathManager::GetInstance();
    if (paths.IsValid()) return paths->GetApplicationName();
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return TString<wchar_t>(L"log");
    std::string exe(buf, static_cast<size_t>(n));
    exe = exe.substr(exe.rfind('/') + 1);
    auto dot = exe.rfind('.');
    if (dot != std::string::npos) exe.erase(dot);
    return UTF8::ToUNICODE(exe);
}

// The path manager may already be gone when a logger outlives the modules.
TString<wchar_t> TempDirPrefix() {
    smart_ptr<PathManager> paths = PathManager::GetInstance();
    if (paths.IsValid()) return paths->GetTempDir() + paths->GetPathSeparator();
    return TString<wchar_t>(wxFileName::GetTempDir().ToStdWstring()) + L"/";
}

}  // namespace

FileLogger::FileLogger(LogSeverity level, const TString<wchar_t>& name, unsigned sizeLimit)
    : ILogger(level),
      m_name(name.empty() ? ApplicationName() : name),
      m_sizeLimit(sizeLimit) {
    Run();
}

// The thread uses this object's members, so it has to end before they are destroyed.
FileLogger::~FileLogger() { Stop(); }

void FileLogger::Stop() {
    {
        // Setting the flag under the lock keeps the writer from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_stop = true;
    }
    m_wake.notify_all();
    Thread::Wait();
}

void FileLogger::Write(const TString<wchar_t>& text) {
    if (m_discard) return;
    {
        MutexLocker lock(m_mutex);
        m_queue.push_back(text);
        // Counted under the same lock as the push, so the count matches the texts queued so far.
        ++m_queuedCount;
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_newText = true;
    }
    m_wake.notify_one();
}

TString<wchar_t> FileLogger::GetFilePath() const {
    MutexLocker lock(m_mutex);
    return m_path;
}

// Tries name.cvlog first, then names with the tick count, such as name-12345.cvlog. The 10 ms wait
// before each retry lets the tick count move on to a new name, and a stop request cuts it short.
// m_path is set after a success, so GetFilePath does not report a name that failed.
bool FileLogger::OpenFile() {
    const TString<wchar_t> prefix = TempDirPrefix();
    TString<wchar_t> path = prefix + m_name + c_strLogExtension;
    bool opened = m_file->CreatePrivate(path);
    // Bounded: a directory where nothing can be created must not keep the queue growing.
    for (unsigned attempt = 0; !opened && attempt < c_maxOpenAttempts; ++attempt) {
        {
            std::unique_lock<std::mutex> lock(m_wakeLock);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stop; })) return false;
        }
        path = prefix + m_name + c_strTickSeparator + TString<wchar_t>(GetTickCount()) + c_strLogExtension;
        opened = m_file->CreatePrivate(path);
    }
    if (opened) {
        MutexLocker lock(m_mutex);
        m_path = path;
    }
    return opened;
}

// Writes the pieces queued so far (not those that come meanwhile); true when
// anything was written.
bool FileLogger::Drain() {
    std::deque<TString<wchar_t>> pending;
    unsigned long long queued = 0;
    {
        MutexLocker lock(m_mutex);
        pending.swap(m_queue);
        // Taken together with the swap, so the count covers exactly the texts now in pending and
        // those before them. With 3 written earlier and 2 pending it is 5, which releases a Flush
        // that wanted 5.
        queued = m_queuedCount;
    }
    for (const TString<wchar_t>& text : pending) m_file->Write(text);
    if (!pending.empty()) m_file->Flush();
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_writtenCount = queued;
    }
    m_written.notify_all();
    return !pending.empty();
}

// Waits for the texts queued before the call, not for later ones. False means the time ran out; a
// writer that has ended also gives true, even if it dropped the text.
bool FileLogger::Flush() {
    unsigned long long wanted = 0;
    {
        MutexLocker lock(m_mutex);
        wanted = m_queuedCount;
    }
    std::unique_lock<std::mutex> lock(m_wakeLock);
    return m_written.wait_for(lock, std::chrono::milliseconds(c_flushWaitMs),
                              [&] { return m_writtenCount >= wanted || m_writerEnded; });
}

// No logger, or one that is not a FileLogger, leaves nothing to wait for and counts as success.
bool FileLogger::FlushProcessLogger() {
    if (!ILogger::HasInstance()) return true;
    auto* file = dynamic_cast<FileLogger*>(&ILogger::GetLogger());
    return file == nullptr || file->Flush();
}

void FileLogger::EndWriter() {
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_writerEnded = true;
    }
    m_written.notify_all();
}

int FileLogger::DoWork() {
    m_file = new FFile();
    if (!OpenFile()) {
        // Without a file the queue would grow for nothing, so later text is refused and the queued
        // text dropped. EndWriter then spares Flush its full waiting time.
        m_discard = true;
        {
            MutexLocker lock(m_mutex);
            m_queue.clear();
        }
        EndWriter();
        return 1;
    }
    m_file->SeekEnd(0);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_wakeLock);
            m_wake.wait(lock, [this] { return m_newText || m_stop; });
            // Looked at on every pass: threads that keep logging must not
            // keep the writer, and whoever stops it, waiting.
            if (m_stop) break;
            // Cleared before draining: text that arrives during Drain sets it again and brings
            // another pass.
            m_newText = false;
        }
        // The limit is tested after a whole batch, so the file can grow somewhat past it. With a
        // limit of 1000, a batch that ends at 1040 moves the position to 0, and the next text
        // overwrites the oldest.
        if (Drain() && m_file->GetOffset() >= static_cast<long long>(m_sizeLimit)) m_file->Seek(0, true);
    }
    // What was queued up to the stop is written once; later text is dropped.
    m_discard = true;
    Drain();
    m_file->Close();
    EndWriter();
    return 0;
}

// ---- WxLogForwarder

WxLogForwarder::WxLogForwarder() { wxLog::SetActiveTarget(this); }

// A target set by someone else in the meantime is left in place.
WxLogForwarder::~WxLogForwarder() {
    if (wxLog::GetActiveTarget() == this) wxLog::SetActiveTarget(nullptr);
}

// Lower numbers are more severe; levels not listed here get 4.
int WxLogForwarder::SeverityOf(wxLogLevel level) {
    switch (level) {
        case wxLOG_FatalError:
        case wxLOG_Error:
            return 0;
        case wxLOG_Warning:
            return 1;
        case wxLOG_Message:
        case wxLOG_Status:
            return 2;
        case wxLOG_Info:
        case wxLOG_Debug:
        case wxLOG_Trace:
            return 3;
        default:
            return 4;
    }
}

void WxLogForwarder::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
    if (!ILogger::HasInstance()) return;
    const int severity = SeverityOf(level);
    ILogger::GetLogger() << SetSeverity(severity) << static_cast<LogSeverity>(severity) << ILogger::c_strLogToken1
                         << ILogger::c_strLogToken2 << L"wx" << ILogger::c_strLogToken2
                         << static_cast<long>(info.timestamp) << ILogger::c_strLogToken2
                         << TString<wchar_t>(msg.ToStdWstring()) << ILogger::c_strLogToken3;
}

}  // namespace Toolkit
