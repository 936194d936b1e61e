/*
 * Watches the device directory for created and deleted entries and tells listeners to rescan. The
 * constructor sets up the inotify watch, DoWork polls it and turns each batch of events into one
 * notice, and the destructor ends that loop before it takes the watch apart.
 */
#include "portscan/HostNotification.h"

#include <sys/inotify.h>

#include "portscan/Seams.h"
#include "toolkit/BenchKnobs.h"
#include "toolkit/Inotify.h"
#include "toolkit/UTF8.h"

namespace Detection {

Toolkit::smart_ptr<HostOSNotificationListener> HostOSNotificationListener::CreateInstance() {
    return Toolkit::smart_ptr<HostOSNotificationListener>(new LinuxNotificationListener);
}

void HostOSNotificationListener::SendEvent() {
    Notify([](Toolkit::smart_ptr<HostOSNotificationListenerEvent>& l) { l->NeedRescan(); });
}

LinuxNotificationListener::LinuxNotificationListener() : m_inotify(new Toolkit::Inotify) {
    m_running = true;
    try {
        m_watch = new Toolkit::InotifyWatch(Toolkit::UTF8::ToUTF8(GetDeviceRoot()), IN_CREATE | IN_DELETE, true);
        // Without this a read could block in DoWork, which would then not get round to testing
        // m_running.
        m_inotify->SetNonBlock(true);
        m_inotify->Add(m_watch.Get());
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the cleanup is repeated
        // here.
        m_watch = Toolkit::smart_ptr<Toolkit::InotifyWatch>();
        delete m_inotify;
        throw;
    }
}

LinuxNotificationListener::~LinuxNotificationListener() {
    // Has to come before Wait, since the loop in DoWork ends only when it sees this flag cleared.
    m_running = false;
    Wait();
    try {
        m_inotify->RemoveAll();
        m_inotify->Close();
    } catch (const Toolkit::InotifyException&) {
    }
    m_watch = Toolkit::smart_ptr<Toolkit::InotifyWatch>();
    delete m_inotify;
}

int LinuxNotificationListener::DoWork() {
    Toolkit::InotifyEvent event;
    while (m_running) {
        try {
            m_inotify->WaitForEvents(false);
            if (m_inotify->GetEventCount() == 0) {
                Toolkit::Thread::Sleep(Toolkit::BenchPollMs(100));
                continue;
            }
            // Whatever one read brought is one batch: one rescan for all of it.
            while (m_running && m_inotify->GetEventCount() > 0) m_inotify->GetEvent(&event);
            // Also reached when m_running is cleared during the drain, so one last notice can go
            // out while the destructor waits.
            SendEvent();
        } catch (const Toolkit::InotifyException&) {
            Toolkit::Thread::Sleep(Toolkit::BenchPollMs(100));
        }
    }
    return 0;
}

}  // namespace Detection
