/*
 * Passes unsolicited modem replies to their handlers on a thread of its own, and has a periodic
 * job that sends the AT command. OnUnsolicitedReply queues a copy and wakes DoWork, which takes
 * the replies in order, finds the handler by token and calls it. m_mutex guards the queue, the
 * handlers and the stop flag, but is released during the call, so a handler may itself add or
 * remove handlers. Replies still queued when the manager stops are dropped.
 */
#include "handset/ProtocolEvents.h"

#include <atomic>

#include "handset/ATCmdSettings.h"
#include "toolkit/Assert.h"
#include "toolkit/BenchKnobs.h"

namespace Devices {

namespace {

// Shared by all managers and read by their threads without m_mutex, hence atomic.
std::atomic<ProtocolEventsManager::CallHook> s_callHook{nullptr};

}  // namespace

ProtocolEventsManager::ProtocolEventsManager() {
    const bool started = Run();
    Toolkit::ASSERT(started);
    (void)started;
}

ProtocolEventsManager::~ProtocolEventsManager() { Stop(); }

void ProtocolEventsManager::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex because the worker tests it under the same one; otherwise the
        // wake-up could fall between that test and its sleep and be lost.
        m_stop = true;
        m_replies.clear();
    }
    m_work.notify_all();
    // A handler may cause the stop from the worker thread itself, which would then wait for its
    // own end for ever.
    if (Toolkit::Thread::GetCurrentId() != GetId()) Thread::Wait();
}

bool ProtocolEventsManager::IsStopping() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

void ProtocolEventsManager::SetCallHook(CallHook hook) { s_callHook = hook; }

void ProtocolEventsManager::AddEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler) {
    if (!handler.IsValid() || handler->GetToken().empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // There is one handler per token; a later one takes the place of the earlier.
    m_handlers[handler->GetToken()] = handler;
}

void ProtocolEventsManager::RemoveEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler) {
    if (!handler.IsValid() || handler->GetToken().empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A handler replaced by a newer one of its token (a job's successor) and
    // removed late must not take the newer one with it.
    auto it = m_handlers.find(handler->GetToken());
    if (it != m_handlers.end() && it->second.Get() == handler.Get()) m_handlers.erase(it);
}

size_t ProtocolEventsManager::GetHandlersCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handlers.size();
}

void ProtocolEventsManager::OnUnsolicitedReply(const ComCore::UnsolicitedReply& reply) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return;
        m_replies.push_back(Toolkit::smart_ptr<ComCore::UnsolicitedReply>(new ComCore::UnsolicitedReply(reply)));
    }
    m_work.notify_one();
}

int ProtocolEventsManager::DoWork() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Sleeps until a reply comes or the manager goes: no polling while idle.
        m_work.wait(lock, [this] { return m_stop || !m_replies.empty(); });
        if (m_stop) return 0;
        Toolkit::smart_ptr<ComCore::UnsolicitedReply> reply = m_replies.front();
        m_replies.pop_front();
        auto it = m_handlers.find(reply->GetToken());
        // A reply nobody handles is dropped, with the lock still held as the wait needs it.
        if (it == m_handlers.end()) continue;
        // The handle keeps a handler that is removed meanwhile alive for the call.
        Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler = it->second;
        lock.unlock();
        if (CallHook hook = s_callHook.load()) hook(*handler);
        handler->DoEvent(*reply);
        // Released before the lock is taken again: if this was the last handle, the handler is
        // destroyed here, and a destructor that calls RemoveEventHandler would otherwise block on
        // m_mutex.
        handler = Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler>();
        lock.lock();
    }
}

ATPooler::ATPooler(const Parameters& parameters)
    : ATCommunicationJob(parameters.GetCommunicationSettings(),
                         Toolkit::BenchPollMs(parameters.GetCommunicationSettings().GetProtocolEventsPoolingPeriod())),
      m_command(parameters.GetAtCmdSettings().GetCommand(AT)) {}

void ATPooler::DoOperation() {
    Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
    if (!protocol->Open()) return;
    // Fetched once at construction and used again on each run; if the model has none, the protocol
    // is only opened and closed.
    if (m_command.IsValid()) protocol->SendCommand(*m_command);
    protocol->Close();
}

}  // namespace Devices
