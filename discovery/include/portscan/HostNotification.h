#pragma once

#include <atomic>

#include "toolkit/EventNotifier.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/Thread.h"

namespace Toolkit {
class Inotify;
class InotifyWatch;
}  // namespace Toolkit

namespace Detection {

class HostOSNotificationListenerEvent {
public:
    virtual ~HostOSNotificationListenerEvent() = default;
    virtual void NeedRescan() {}
};

// Turns device-node creations and deletions into one NeedRescan per batch.
class HostOSNotificationListener : public Toolkit::EventNotifier<HostOSNotificationListenerEvent>,
                                   public Toolkit::Thread {
public:
    // A new listener with its own inotify instance, not yet running. Throws
    // Toolkit::InotifyException when the instance or the watch cannot be made.
    static Toolkit::smart_ptr<HostOSNotificationListener> CreateInstance();

    ~HostOSNotificationListener() override = default;
    void SendEvent();
};

class LinuxNotificationListener : public HostOSNotificationListener {
public:
    LinuxNotificationListener();
    ~LinuxNotificationListener() override;

protected:
    int DoWork() override;

private:
    Toolkit::Inotify* m_inotify;
    Toolkit::smart_ptr<Toolkit::InotifyWatch> m_watch;
    std::atomic<bool> m_running{false};
};

}  // namespace Detection
