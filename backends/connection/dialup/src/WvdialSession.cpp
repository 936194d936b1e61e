#include "dialup/WvdialSession.h"

#include <sys/wait.h>

#include <vector>

#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace Connection {
namespace Dialup {

WvdialSession::WvdialSession(const TString<wchar_t>& configDirectory, const WvdialProcess::Limits& limits,
                             const InterfaceCounters& counters)
    : m_directory(configDirectory), m_process(limits), m_counters(counters) {}

ConnectionStatus WvdialSession::Run(const DialSettings& settings, const Report& report) {
    WvdialConfiguration configuration(m_directory);
    ConnectionStatus status = configuration.CreateFileConnectionProfil(settings);
    if (status != StatusStarting) {
        report(status);
        return status;
    }
    if (!m_process.Start(Toolkit::UTF8::ToUTF8(configuration.GetPath()))) {
        report(StatusModemInitError);
        return StatusModemInitError;
    }
    // A cancel that came before the child existed signalled nothing: hang up now.
    if (IsCanceled()) m_process.Signal(SIGINT);

    WvdialOutput output;
    bool progressed = false;     // wvdial reported anything at all
    bool disconnecting = false;  // StatusDisconnecting reported
    bool stop = false;           // the module or a listener asked to stop
    auto send = [&](ConnectionStatus s) {
        if (report(s)) stop = true;
    };
    char buffer[512];
    // Hands the statuses of the lines in `n` bytes of output on, in order,
    // up to the first that ends the attempt.
    auto take = [&](size_t n) {
        std::vector<ConnectionStatus> found;
        output.Feed(buffer, n, found);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_interface = output.GetInterface();
        }
        for (ConnectionStatus s : found) {
            progressed = true;
            status = s;
            if (s == StatusDisconnecting) disconnecting = true;
            send(s);
            if (s > StatusConfirmationRequired) return;
        }
    };
    // Re-reporting the current status on every pass lets the module sample the
    // statistics while connected. Once the disconnect has been reported, that
    // is what is re-reported.
    while (m_process.IsRunning() && status != StatusDisconnected && status <= StatusConfirmationRequired && !stop) {
        send(disconnecting ? StatusDisconnecting : status);
        if (stop) break;
        const size_t n = m_process.Read(buffer, sizeof buffer, 100);
        if (n == 0) {
            if (IsCanceled() && !disconnecting) {
                disconnecting = true;
                send(StatusDisconnecting);
            }
            continue;
        }
        take(n);
    }

    // A disconnect asked for is reported as such, whichever pass saw it.
    if ((stop || IsCanceled()) && !disconnecting && status <= StatusConfirmationRequired) {
        disconnecting = true;
        send(StatusDisconnecting);
    }

    bool ended = !m_process.IsRunning();
    if (ended) {
        // What the child wrote before it ended still counts (its reason).
        for (size_t n; status <= StatusConfirmationRequired && (n = m_process.Read(buffer, sizeof buffer, 0)) > 0;)
            take(n);
    } else {
        // wvdial that says it disconnects is on its way out; otherwise it is
        // stopped, with a bounded wait and SIGKILL as the last resort.
        if (status == StatusDisconnecting) ended = m_process.WaitEnd(m_process.GetLimits().hangUpMs);
        if (!ended) ended = m_process.Stop(false);
    }
    configuration.Remove();

    if (!progressed && ended && !stop && !IsCanceled()) {
        // Nothing from wvdial before it ended: sudo refused, or the program
        // could not run; an error, not a quiet disconnect.
        TK_LOG(0, L"wvdial ended without progress, wait status " << m_process.GetExitStatus());
        status = StatusModemInitError;
        report(status);
    }
    if (status > StatusConfirmationRequired || !ended) {
        // The reason is in wvdial's own words.
        const std::vector<std::string>& lines = output.GetLines();
        for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
            TK_LOG(1, L"wvdial: " << lines[i].c_str());
    }
    if (!ended) {
        status = StatusError;
        report(status);
        return status;
    }
    report(StatusDisconnected);
    return StatusDisconnected;
}

void WvdialSession::Cancel() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_canceled = true;
    }
    if (m_process.IsRunning()) m_process.Signal(SIGINT);
}

bool WvdialSession::IsCanceled() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_canceled;
}

bool WvdialSession::GetStats(uint64_t& received, uint64_t& sent) const {
    return m_counters.Read(GetInterface(), received, sent);
}

std::string WvdialSession::GetInterface() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_interface;
}

}  // namespace Dialup
}  // namespace Connection
