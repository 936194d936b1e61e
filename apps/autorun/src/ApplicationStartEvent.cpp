/*
 * Starts and stops a configured program as ports, USB devices and drives come and go. The event
 * handlers check the entry's filters, record under m_lock what keeps the program wanted (m_ports,
 * m_usbCount, m_drive), and then call start and stop steps that the derived classes supply. The
 * Posix class runs a child process, while the plug-in class calls into a library instead. Handlers
 * hold m_lock while the Posix steps take it again, so the lock must allow re-entry by the same
 * thread.
 */
#include "autorun/ApplicationStartEvent.h"

#include <signal.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "portscan/Port.h"
#include "toolkit/CmdLineParser.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

using Toolkit::MutexLocker;
using Toolkit::smart_ptr;
using W = TString<wchar_t>;

const W ApplicationStartEvent::c_strDrivePathPattern = L"%ms%";
const W ApplicationStartEvent::c_strActivateAppTopic = L"IPC_STARTAPP";
const W ApplicationStartEvent::c_strActivateAppTopicSep = L"#";

smart_ptr<ApplicationStartEvent> ApplicationStartEvent::CreateInstance(const smart_ptr<AppConf>& entry) {
    return smart_ptr<ApplicationStartEvent>(new PosixApplicationStartEvent(entry));
}

ApplicationStartEvent::ApplicationStartEvent(const smart_ptr<AppConf>& entry) : m_entry(entry) {}

size_t ApplicationStartEvent::GetPortCount() const {
    MutexLocker lock(m_lock);
    return m_ports.size();
}

// Splits before replacing, so a drive path with blanks stays one argument: "-mspath %ms%" with
// "/media/my disk" gives "-mspath" and "/media/my disk". With an empty drive, as for a port or USB
// start, the second word becomes empty but is still passed on.
ApplicationStartEvent::Arguments ApplicationStartEvent::MakeArguments(const W& argumentText, const W& drive) {
    Arguments words;
    Toolkit::CmdLineParser::Tokenize(argumentText, words);
    for (auto& word : words) word.Replace(c_strDrivePathPattern, drive);
    return words;
}

bool ApplicationStartEvent::StartApplication(const W& drive) {
    W shown = m_entry->GetArguments();
    shown.Replace(c_strDrivePathPattern, drive);
    TK_LOG(2, L"Starting : " << m_entry->GetExecutablePath() << L" " << shown);
    if (!DoStartApplication(MakeArguments(m_entry->GetArguments(), drive))) {
        TK_LOG(0, L"Error");
        return false;
    }
    return true;
}

// An empty result means that there is no detector or that the detector does not know the drive;
// OnDriveLost uses this to notice that a drive has gone.
W ApplicationStartEvent::DriveInstancePath(const W& drive) {
    W path;
    auto detector = DriveDetector::GetInstance();
    if (detector.IsValid()) detector->GetDriveInstancePath(drive, path);
    return path;
}

void ApplicationStartEvent::OnPortFound(uint16_t id) {
    MutexLocker lock(m_lock);
    if (m_ports.count(id)) return;
    // The port is locked while m_lock is held, here and in OnPortLost; keep that order in both, or
    // two threads could block each other.
    Detection::PortLocker port(id, Toolkit::INFINITE_TIMEOUT);
    if (!port.GetPort().IsValid()) return;
    if (!m_entry->StartAppOnDeviceFound() && !m_entry->IsModemSupported(port.GetPort()->status.instancePath)) return;
    // The id is recorded even if the program is already running, because this port now also keeps
    // it wanted.
    m_ports.insert(id);
    if (!IsApplicationRunning()) StartApplication(W());
}

void ApplicationStartEvent::OnPortLost(uint16_t id) {
    MutexLocker lock(m_lock);
    Detection::PortLocker port(id, Toolkit::INFINITE_TIMEOUT);
    if (m_entry->StartAppOnDeviceFound()) {
        m_ports.erase(id);
        return;
    }
    if (!port.GetPort().IsValid() || !m_entry->IsModemSupported(port.GetPort()->status.instancePath)) return;
    // Only the loss of a port that started or kept the program may stop it.
    if (m_ports.erase(id) && m_ports.empty()) DoStopApplication();
}

void ApplicationStartEvent::OnUsbDeviceFound(const W& identifier) {
    MutexLocker lock(m_lock);
    if (!m_entry->IsDeviceSupported(identifier)) return;
    // Devices are counted, not remembered by identifier, so finds and losses must come in pairs.
    // UsbDetector provides this by reporting an identifier once when it appears and once when it
    // goes.
    ++m_usbCount;
    if (!IsApplicationRunning()) StartApplication(W());
}

void ApplicationStartEvent::OnUsbDeviceLost(const W& identifier) {
    MutexLocker lock(m_lock);
    // The zero check keeps a loss without an earlier find from taking the count below zero.
    if (!m_entry->IsDeviceSupported(identifier) || m_usbCount == 0) return;
    if (--m_usbCount == 0) DoStopApplication();
}

void ApplicationStartEvent::OnDriveFound(const W& drive) {
    TK_LOG(2, L"F " << drive);
    if (!m_entry->IsDriveSupported(DriveInstancePath(drive))) return;
    MutexLocker lock(m_lock);
    if (IsApplicationRunning()) return;
    // Set just when this drive causes a start: a drive found while the program runs does not
    // become the one whose loss stops it.
    m_drive = drive;
    StartApplication(drive);
}

void ApplicationStartEvent::OnDriveLost(const W& drive) {
    TK_LOG(2, L"L " << drive);
    if (m_entry->StartAppOnDeviceFound()) return;
    MutexLocker lock(m_lock);
    // The second test catches a remembered drive that has vanished although the event names
    // another one. It works because DriveDetector rebuilds its map before it forwards the event.
    if (drive == m_drive || (!m_drive.empty() && DriveInstancePath(m_drive).empty())) {
        DoStopApplication();
        m_drive.clear();
    }
}

void ApplicationStartEvent::OnExecute(const W& text) {
    if (!text.HasSubstring(c_strActivateAppTopic)) return;
    MutexLocker lock(m_lock);
    if (IsApplicationRunning()) return;
    if (m_entry->StartAppOnDeviceFound()) {
        StartApplication(W());
        return;
    }
    std::vector<W> drives;
    auto detector = DriveDetector::GetInstance();
    if (detector.IsValid()) detector->GetDrives(drives);
    W drive;
    const auto sep = text.find(c_strActivateAppTopicSep);
    if (sep != W::npos) {
        // Whatever follows the first separator is the drive, so "IPC_STARTAPP#/media/disk/" gives
        // "/media/disk/". The trailing separator is then cut to fit the detector's spelling, but a
        // lone "/" is kept.
        drive = text.substr(sep + 1);
        auto paths = Toolkit::PathManager::GetInstance();
        const wchar_t separator = paths.IsValid() ? paths->GetPathSeparator()[0] : L'/';
        if (drive.size() > 1 && drive.back() == separator) drive.pop_back();
    } else {
        for (const auto& d : drives) {
            if (m_entry->IsDriveSupported(DriveInstancePath(d))) {
                drive = d;
                break;
            }
        }
    }
    m_drive = drive;
    // A drive named in the request must be one the detector lists. If no drive was named and none
    // fits the filters, the drive is empty and the request ends in the log line.
    if (std::find(drives.begin(), drives.end(), drive) != drives.end())
        StartApplication(drive);
    else
        TK_LOG(0, L"No drive");
}

PosixApplicationStartEvent::PosixApplicationStartEvent(const smart_ptr<AppConf>& entry, const StartTiming& timing)
    : ApplicationStartEvent(entry), m_matcher(std::string()), m_timing(timing) {
    // No program is guessed for an entry without one: it never starts.
    const W& path = entry->GetExecutablePath();
    if (path.empty()) return;
    const auto slash = path.find_last_of(L'/');
    m_programPath = Toolkit::UTF8::ToUTF8(path);
    m_programName = Toolkit::UTF8::ToUTF8(slash == W::npos ? path : W(path.substr(slash + 1)));
    m_matcher = Launcher::ProgramMatcher(m_programPath);
}

void PosixApplicationStartEvent::ReapFinished() {
    // Called for its side effect: IsAlive reaps the child if it has ended and sets its pid to 0.
    m_child.IsAlive();
    m_earlier.erase(std::remove_if(m_earlier.begin(), m_earlier.end(),
                                   [](Launcher::OwnChild& c) { return !c.IsAlive(); }),
                    m_earlier.end());
}

bool PosixApplicationStartEvent::IsApplicationRunning() {
    if (m_programPath.empty()) return false;
    MutexLocker lock(m_lock);
    ReapFinished();
    // Looks at processes in general, not just our own child, so a copy started by somebody else
    // also prevents a second start.
    return m_matcher.IsRunning();
}

bool PosixApplicationStartEvent::DoStartApplication(const Arguments& arguments) {
    if (m_programPath.empty()) return false;
    MutexLocker lock(m_lock);
    ReapFinished();
    std::vector<std::string> narrow;
    for (const auto& a : arguments) narrow.push_back(Toolkit::UTF8::ToUTF8(a));
    int error = 0;
    const pid_t pid = Launcher::StartChild(m_programPath, narrow, error);
    if (pid < 0) {
        TK_LOG(0, L"Unable to run " << m_entry->GetExecutablePath() << L": " << strerror(error));
        return false;
    }
    // Only the child started last is stopped later; earlier ones are still reaped.
    if (m_child.GetPid() > 0) m_earlier.push_back(m_child);
    m_child = Launcher::OwnChild(pid);
    // Gives the new program time to become visible to the matcher, so that the next event does not
    // start it again. The wait ends early if the child exits, and running out of time still counts
    // as a start.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timing.startWaitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (m_matcher.IsRunning() || !m_child.IsAlive()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool PosixApplicationStartEvent::DoStopApplication() {
    MutexLocker lock(m_lock);
    // A program that we did not start has no child here and is left alone.
    if (m_child.GetPid() <= 0) return false;
    // Signal returns false if the child has already ended, and then there is nothing to wait for
    // or to kill.
    if (m_child.Signal(SIGTERM) && !m_child.WaitForExit(m_timing.termWaitMs)) {
        TK_LOG(2, L"Killing " << m_entry->GetExecutablePath());
        m_child.Signal(SIGKILL);
        m_child.WaitForExit(m_timing.killWaitMs);
    }
    // A child that outlived even the kill is still reaped later.
    if (m_child.GetPid() > 0) m_earlier.push_back(m_child);
    m_child = Launcher::OwnChild(0);
    ReapFinished();
    return true;
}

PluginStartEvent::PluginStartEvent(const smart_ptr<AppConf>& entry,
                                   const smart_ptr<Launcher::ConfigurationRecord>& record)
    : ApplicationStartEvent(entry), m_plugin(entry->GetExecutablePath()), m_record(record) {}

bool PluginStartEvent::DoStartApplication(const Arguments&) {
    // The arguments are not used, and the result is true even if the plug-in has no such entry
    // point, since DoBefore then does nothing.
    m_plugin.DoBefore(m_record->Get());
    return true;
}

bool PluginStartEvent::DoStopApplication() {
    m_plugin.DoAfter(m_record->Get());
    return true;
}
