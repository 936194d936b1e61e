#pragma once

#include <atomic>
#include <string>

#include "autoupd/LiveUpdateEvent.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/Thread.h"

namespace LiveUpdateLib {

// One fetch on a thread of its own: one URL into one local path through the
// retrieval kit, the kit's result turned into a status for the listeners.
class LiveUpdateThread : public Toolkit::Thread,
                         public Toolkit::EventNotifier<LiveUpdateEvent>,
                         public LiveUpdateEvent {
public:
    LiveUpdateThread();
    ~LiveUpdateThread() override;

    void SetFile(LiveUpdateStep step, const std::string& url, const std::string& localPath);
    // Clears the abort field and runs the thread; true when it started.
    bool Start();
    // Sets the abort field and waits until the thread has ended.
    void Stop();
    // The transfer is held without dropping its connection, and let go again.
    bool PauseTransfer();
    bool ResumeTransfer();
    bool IsTransferPaused() const;

    LiveUpdateStatus DownloadFile();

protected:
    int DoWork() override;

private:
    std::string m_url;
    std::string m_localPath;
    LiveUpdateStep m_step = LU_STEP_IDLE;
};

}  // namespace LiveUpdateLib
