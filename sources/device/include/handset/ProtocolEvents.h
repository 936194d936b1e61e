#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "atcore/ATCommand.h"
#include "atcore/Protocol.h"
#include "handset/CommunicationJob.h"
#include "handset/Parameters.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"
#include "toolkit/Thread.h"

namespace Devices {

// Serves the unsolicited replies of one token ("CMTI", "CIEV"), on the events
// manager's thread.
class ProtocolUnsolicitedReplyEventHandler {
public:
    explicit ProtocolUnsolicitedReplyEventHandler(const TString<char>& token) : m_token(token) {}
    virtual ~ProtocolUnsolicitedReplyEventHandler() = default;

    const TString<char>& GetToken() const { return m_token; }
    virtual void DoEvent(const ComCore::UnsolicitedReply& reply) = 0;

private:
    TString<char> m_token;
};

// A handler that calls into an owner which may go first (a store, a job):
// the owner detaches it before anything of it is freed. Detach waits for a
// call in progress, and no call reaches the owner afterwards.
// Lock order: the handler's mutex, then what Handle takes; Detach is called
// with none of those held.
template <class Owner>
class OwnedEventHandler : public ProtocolUnsolicitedReplyEventHandler {
public:
    OwnedEventHandler(const TString<char>& token, Owner& owner)
        : ProtocolUnsolicitedReplyEventHandler(token), m_owner(&owner) {}
    void DoEvent(const ComCore::UnsolicitedReply& reply) final {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_owner) Handle(reply, *m_owner);
    }
    void Detach() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_owner = nullptr;
    }

protected:
    virtual void Handle(const ComCore::UnsolicitedReply& reply, Owner& owner) = 0;

private:
    std::mutex m_mutex;
    Owner* m_owner;
};

// Collects the unsolicited replies that the device's jobs read and hands each
// one, on its own thread and in arrival order, to the handler of its token.
// A handler is called with the manager's lock let go, and a removal does not
// wait for a call in progress: a handler whose owner may go first checks it
// under a mutex of its own, and the device stops this thread before it lets
// its jobs go.
class ProtocolEventsManager : public ComCore::IProtocolEvent, public Toolkit::Thread {
public:
    ProtocolEventsManager();
    // Stop().
    ~ProtocolEventsManager() override;

    // Ends the thread once the call in progress returns; replies queued or
    // read later are dropped. Waits for the thread unless called from a
    // handler, whose call then ends it. The caller holds no lock a handler takes.
    void Stop();
    bool IsStopping() const;

    // One handler per token: a new one replaces the old.
    void AddEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler);
    // Removes the handler if it still serves its token; one that was
    // replaced meanwhile removes nothing.
    void RemoveEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler);
    size_t GetHandlersCount() const;

    // On the reading job's thread: only queues a copy.
    void OnUnsolicitedReply(const ComCore::UnsolicitedReply& reply) override;

    // Tests only: run on the events thread before each handler's call, with
    // the manager's lock let go and the handler held. Null in the product.
    using CallHook = void (*)(const ProtocolUnsolicitedReplyEventHandler& handler);
    static void SetCallHook(CallHook hook);

protected:
    int DoWork() override;

private:
    std::map<TString<char>, Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler>> m_handlers;
    std::deque<Toolkit::smart_ptr<ComCore::UnsolicitedReply>> m_replies;
    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    bool m_stop = false;
};

// Sends the model's plain attention command every "ProtocolEventPeriod" so
// that unsolicited replies waiting on the port are read while nothing else runs.
class ATPooler : public ATCommunicationJob {
public:
    explicit ATPooler(const Parameters& parameters);
    void DoOperation() override;

private:
    Toolkit::smart_ptr<ComCore::ATCommand> m_command;
};

}  // namespace Devices
