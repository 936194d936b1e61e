/*
 * Starts and stops port discovery as a whole and relays its results. A non-zero configuration mask
 * means started. Start loads the plug-ins, links discovery, checking and this control as listeners
 * and then announces the run; Stop announces the end first and then takes the links and plug-ins
 * away. Port events go from discovery to checking, from there to this control, and on to the
 * application listeners. One transition runs at a time, and its slow work is done with neither
 * lock held.
 */
#include "portscan/DiscoveryControl.h"

#include "portscan/Checking.h"
#include "portscan/Discovery.h"
#include "portscan/DiscoveryPluginManager.h"
#include "toolkit/InstanceSlot.h"

namespace Detection {

Toolkit::smart_ptr<DiscoveryControl>* DiscoveryControl::s_pInstance = nullptr;

void DiscoveryControl::CreateInstance() {
    if (!Toolkit::IsInstalled(s_pInstance))
        Toolkit::InstallInstance(s_pInstance, new Toolkit::smart_ptr<DiscoveryControl>(new DiscoveryControl));
}

Toolkit::smart_ptr<DiscoveryControl> DiscoveryControl::GetInstance() { return Toolkit::CopyInstance(s_pInstance); }

void DiscoveryControl::ReleaseInstance() {
    // Stopped while still reachable: when started, the port checking holds a
    // handle to the control, which would keep it (and discovery) alive.
    {
        // The inner block ends this handle before the slot is emptied, so it does not keep the
        // control alive past the delete.
        Toolkit::smart_ptr<DiscoveryControl> self = GetInstance();
        if (self.IsValid()) self->Stop();
    }
    delete Toolkit::TakeInstance(s_pInstance);
}

DiscoveryControl::DiscoveryControl() = default;

// After a completed Stop the mask is 0 and this call returns at once.
DiscoveryControl::~DiscoveryControl() { Stop(); }

// Ends the transition however Start or Stop leaves, so that a failure cannot
// keep every later Start and Stop waiting.
class DiscoveryControl::TransitionEnd {
public:
    explicit TransitionEnd(DiscoveryControl& control) : m_control(control) {}
    ~TransitionEnd() { m_control.EndTransition(); }
    TransitionEnd(const TransitionEnd&) = delete;
    TransitionEnd& operator=(const TransitionEnd&) = delete;

private:
    DiscoveryControl& m_control;
};

void DiscoveryControl::Start(Configuration configuration) {
    {
        std::unique_lock<std::mutex> transition(m_transitionLock);
        // Waits out a Start or Stop in progress, so that the mask read next is settled. The wait
        // gives up m_transitionLock, which EndTransition needs to clear the flag.
        m_transitionEnded.wait(transition, [this] { return !m_inTransition; });
        // Lock order is m_transitionLock first, then m_configurationLock; Stop keeps to it too.
        Toolkit::MutexLocker lock(m_configurationLock);
        // A mask of 0 is the stopped state: running with it would leave
        // threads and plug-ins that Stop could never end.
        if (m_configuration != 0 || configuration == 0) return;
        // The first mask wins: after Start(0x10000), a Start(0x1) returns above and leaves 0x10000
        // in force until Stop.
        m_configuration = configuration;
        m_inTransition = true;
    }
    TransitionEnd end(*this);
    DiscoveryPluginManager::GetInstance()->Load();

    Toolkit::smart_ptr<Discovery> discovery = Discovery::GetInstance();
    Toolkit::smart_ptr<Checking> checking = Checking::GetInstance();
    checking->AddListener(GetInstance().StaticCast<DiscoveryEvent>());
    Controls::AddListener(discovery.StaticCast<DiscoveryControlEvent>());
    Controls::AddListener(checking.StaticCast<DiscoveryControlEvent>());
    discovery->AddListener(checking.StaticCast<DiscoveryEvent>());
    // Comes last, when the links are complete, so that a port found right away already has its
    // path to the application listeners.
    NotifyRunning(true);
}

void DiscoveryControl::Stop() {
    {
        std::unique_lock<std::mutex> transition(m_transitionLock);
        // Already stopped or stopping: nothing to wait for. A second Stop
        // from a checking worker that the first one is joining must not block.
        if (!IsStarted()) return;
        m_transitionEnded.wait(transition, [this] { return !m_inTransition; });
        Toolkit::MutexLocker lock(m_configurationLock);
        // Two Stops may have waited for the same Start; the one that comes second finds the mask
        // at 0 here.
        if (m_configuration == 0) return;
        // Cleared before the work below, so that a Stop called during it leaves at the IsStarted
        // test, while a Start waits for the flag.
        m_configuration = 0;
        m_inTransition = true;
    }
    TransitionEnd end(*this);
    // Must precede the removals, or discovery and checking would no longer be on the list to hear
    // it.
    NotifyRunning(false);

    Toolkit::smart_ptr<Discovery> discovery = Discovery::GetInstance();
    Toolkit::smart_ptr<Checking> checking = Checking::GetInstance();
    Controls::RemoveListener(discovery.StaticCast<DiscoveryControlEvent>());
    Controls::RemoveListener(checking.StaticCast<DiscoveryControlEvent>());
    discovery->RemoveListener(checking.StaticCast<DiscoveryEvent>());
    checking->RemoveListener(GetInstance().StaticCast<DiscoveryEvent>());
    DiscoveryPluginManager::GetInstance()->Unload();
}

void DiscoveryControl::EndTransition() {
    {
        // Changing the flag under the lock keeps a waiter from missing it between its test and its
        // sleep.
        std::lock_guard<std::mutex> transition(m_transitionLock);
        m_inTransition = false;
    }
    m_transitionEnded.notify_all();
}

void DiscoveryControl::NotifyRunning(bool running) {
    Controls::Notify([running](Toolkit::smart_ptr<DiscoveryControlEvent>& l) { l->OnDiscoveryRunning(running); });
}

void DiscoveryControl::Refresh() {
    if (!IsStarted()) return;
    Controls::Notify([](Toolkit::smart_ptr<DiscoveryControlEvent>& l) { l->RefreshNeeded(); });
}

bool DiscoveryControl::IsStarted() const { return GetConfiguration() != 0; }

DiscoveryControl::Configuration DiscoveryControl::GetConfiguration() const {
    Toolkit::MutexLocker lock(m_configurationLock);
    return m_configuration;
}

// Application listeners have a list of their own, apart from the Controls list that carries run
// state and refresh requests.
void DiscoveryControl::AddEventListener(const Toolkit::smart_ptr<DiscoveryEvent>& listener) {
    Applications::AddListener(listener);
}

void DiscoveryControl::RemoveEventListener(const Toolkit::smart_ptr<DiscoveryEvent>& listener) {
    Applications::RemoveListener(listener);
}

void DiscoveryControl::OnPortFound(uint16_t id) {
    Applications::Notify([id](Toolkit::smart_ptr<DiscoveryEvent>& l) { l->OnPortFound(id); });
}

void DiscoveryControl::OnPortLost(uint16_t id) {
    Applications::Notify([id](Toolkit::smart_ptr<DiscoveryEvent>& l) { l->OnPortLost(id); });
}

}  // namespace Detection
