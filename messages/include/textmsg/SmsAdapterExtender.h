#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <utility>
#include <vector>

#include "recbase/PersistentDataAdapter.h"
#include "textmsg/SmsAdapter.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Preferences {
class Dictionary;
}

namespace Messages {

class SmsAdapterExtender;

// Hands an inner store's arriving messages and reports to its owner.
class SmsEventForwarder : public SmsEvent {
public:
    explicit SmsEventForwarder(SmsAdapterExtender& owner) : m_owner(owner) {}
    void OnSmsReceived(Toolkit::smart_ptr<Sms> message) override;
    void OnSmsAckReceived(Toolkit::smart_ptr<SmsAck> report) override;

private:
    SmsAdapterExtender& m_owner;
};

// The SMS store the rest of the system works with: it runs every operation on
// the wrapped back-end store first, then keeps the device's local message
// store ("<IMEI>.cvf", dictionary "SmsExt") in step. The local store keeps the
// status and date of the modem's messages across readings and the messages
// that live only on the computer.
class SmsAdapterExtender : public SmsAdapter, public Data::IDataAsyncEvent<Sms>, public SmsEvent {
public:
    using Dict = Toolkit::smart_ptr<Preferences::Dictionary>;
    using SmsList = std::vector<Toolkit::smart_ptr<Sms>>;
    using SmsPairs = std::list<std::pair<Toolkit::smart_ptr<Sms>, Toolkit::smart_ptr<Sms>>>;

    static const TString<wchar_t> c_strDefaultExtension;
    static const TString<char> c_strDictionaryName;
    static const TString<char> c_strDeviceMemoryDictionaryName;
    static const TString<char> c_strSimMemoryDictionaryName;
    static const TString<char> c_strNoMemoryDictionaryName;
    static const TString<char> c_strDataDictionaryName;
    static const TString<char> c_strDateEntryName;
    static const TString<char> c_strStatusEntryName;
    static const TString<char> c_strTextEntryName;
    static const TString<char> c_strRecipientEntryName;
    static const TString<char> c_strMemoryEntryName;

    // How long a step waits for another connection's write to end.
    static constexpr unsigned c_busyTimeout = 10000;
    // How long the program's last write waits, in all, for the stores still
    // open (a step of theirs under way, another connection's write): a part
    // of what the close keeps for its own work after its waits.
    static constexpr unsigned c_lastWriteWaitMs = 200;

    // The store file lies in the application data directory.
    SmsAdapterExtender(Toolkit::smart_ptr<SmsAdapter> adapter, const TString<wchar_t>& imei,
                       const TString<char>& imsi);
    // The store file lies in the given directory.
    SmsAdapterExtender(Toolkit::smart_ptr<SmsAdapter> adapter, const TString<wchar_t>& imei,
                       const TString<char>& imsi, const TString<wchar_t>& directory);
    ~SmsAdapterExtender() override;
    SmsAdapterExtender(const SmsAdapterExtender&) = delete;
    SmsAdapterExtender& operator=(const SmsAdapterExtender&) = delete;

    const TString<wchar_t>& GetStorePath() const { return m_path; }
    Toolkit::smart_ptr<SMSCaps> GetCaps() override;

    // The inner store's notifications: the local store is brought up to date,
    // then the event goes to this store's own listeners. Empty records are
    // neither stored nor passed on.
    void OnDataCreated(Toolkit::smart_ptr<Sms> message) override;
    void OnDataRemoved(Toolkit::smart_ptr<Sms> message) override;
    void OnDataUpdated(Toolkit::smart_ptr<Sms> first, Toolkit::smart_ptr<Sms> second) override;
    void OnSmsReceived(Toolkit::smart_ptr<Sms> message) override;
    void OnSmsAckReceived(Toolkit::smart_ptr<SmsAck> report) override;

    // A message the inner store reports handled (progress with state 1)
    // while a deletion runs: only those leave the local store when the
    // deletion was partial.
    void NoteHandled(const Toolkit::smart_ptr<Sms>& message);

    // Records the messages that came, were sent or were refused while the
    // store could not be written (a full disk): they are kept in memory until
    // this succeeds, and tried again before every store step (an arriving
    // message's included) and when the store closes. What an earlier store of
    // the same file and SIM left (its modem went) is taken over first. True
    // when none is left waiting.
    bool ArchivePending();

    // The program's end: what stores that went left unwritten, then what
    // the stores still open keep, is written now, or logged as lost with its
    // count. The open stores are waited for c_lastWriteWaitMs at most in all:
    // the close's bound holds. Stores that go after it log their own loss.
    static void WriteLeftovers();
    // A new start of the library (after WriteLeftovers): stores that go hand
    // what they could not write to the next store of their file again.
    static void KeepLeftovers();

    // A message that lives on the computer alone (memory none), given up or
    // sent again: it leaves the store, or the messages kept for it, without
    // the modem, and the listeners hear of it as removed. Only its own record
    // goes: the one with its text, recipient, date and status. A removal the
    // store cannot take waits with the kept messages.
    void RemoveLocalMessage(const Toolkit::smart_ptr<Sms>& message);

    // Why the store file cannot be written now, in the system's words (its
    // folder, the free space, the file), or the database's last error;
    // empty when nothing is known to be wrong.
    TString<wchar_t> GetStoreProblem() const;

    // Whether two messages are one record of the store's own messages: the
    // same text, recipient, status and date as the store writes it (to the
    // second), as a message read back from the store is to the one written.
    static bool SameLocalRecord(const Sms& first, const Sms& second);

    // The lowest entry number not used by the dictionary's keys (from 1).
    static unsigned int NextFreeEntry(const Preferences::Dictionary& dictionary);

    // Store steps, each one transaction on the store file under this store's
    // lock. False when the file or a part of it could not be used.
    bool GetExtendedData(SmsList& list);
    bool SaveExtendedData(const SmsList& list);
    bool UpdateExtendedData(const SmsPairs& pairs);
    bool ClearExtendedData(const SmsList& list);
    bool ClearAllExtendedData();

    // Record operations on opened dictionaries.
    bool GetExtendedDataIndirect(Dict indexMap, Dict data, Toolkit::smart_ptr<Sms> message);
    bool SaveExtendedDataIndirect(Dict indexMap, Dict data, Toolkit::smart_ptr<Sms> message);
    bool ClearExtendedDataIndirect(Dict indexMap, Dict data, Toolkit::smart_ptr<Sms> message);
    bool UpdateExtendedDataIndirect(Dict indexMap, Dict data, Toolkit::smart_ptr<Sms> first,
                                    Toolkit::smart_ptr<Sms> second);
    void GetExtendedDataDirect(Dict local, SmsList& list);
    bool SaveExtendedDataDirect(Dict local, Toolkit::smart_ptr<Sms> message);
    void ClearExtendedDataDirect(Dict local, Toolkit::smart_ptr<Sms> message);
    void UpdateExtendedDataDirect(Dict local, Toolkit::smart_ptr<Sms> first, Toolkit::smart_ptr<Sms> second);

protected:
    Data::DataAdapterError DoImport(Records& records) override;
    Data::DataAdapterError DoExport(const Records& records) override;
    Data::DataAdapterError DoClear() override;
    Data::DataAdapterError DoClear(const Records& records) override;
    Data::DataAdapterError DoUpdate(const UpdateList& pairs) override;
    Data::DataAdapterError DoGetDataCount(unsigned long long& used, unsigned long long& maximum) override;
    Data::DataAdapterError DoBeginAsyncProcess() override;
    Data::DataAdapterError DoTerminateAsyncProcess() override;
    Data::DataAdapterError InitializeAdapter() override;
    Data::DataAdapterError DoGetDataCount(SmsMemory memory, unsigned long long& used,
                                          unsigned long long& maximum) override;
    Data::DataAdapterError DoEnableReceivedSmsMonitoring(bool enable) override;

private:
    struct Session;

    void Attach();
    enum { c_opened = 0, c_fileNotOpened = 1, c_mapsNotOpened = 2 };
    // Opens the file and the four dictionaries in one write transaction,
    // waiting `busyTimeout` at most for another connection's write.
    int Open(Session& session, unsigned busyTimeout = c_busyTimeout);
    // How a step words a store it could not open in its log line.
    enum class OpenWording { Reading, Writing };
    // One store step: under the store lock, opens the store, runs the work in
    // its transaction and commits. A store that does not open is logged in the
    // step's name and wording and fails the step.
    // With `whole`, a step whose work fails writes nothing.
    bool InStore(const char* step, OpenWording wording, const std::function<bool(Session&)>& work,
                 bool whole = false);
    bool GetExtendedData(SmsList& list, bool prune);
    // Look up or record each modem message; with prune, also forget what no
    // message of a fully read memory uses any more.
    bool LookUpOrRecord(Session& session, const SmsList& list, bool prune);
    void Prune(Session& session, const SmsList& list);
    Dict IndexMap(Session& session, SmsMemory memory) const;
    bool Matches(const Preferences::Dictionary& entry, const Sms& message) const;
    Data::DataAdapterError WithStoreStep(Data::DataAdapterError inner, bool stored) const;

    Toolkit::smart_ptr<SmsAdapter> m_inner;
    TString<wchar_t> m_path;
    TString<char> m_imsi;
    Toolkit::smart_ptr<Data::IDataProgression<Sms>> m_progressListener;
    Toolkit::smart_ptr<Data::IDataAsyncEvent<Sms>> m_dataListener;
    Toolkit::smart_ptr<SmsEvent> m_smsListener;
    // Record the arriving message, or keep it for ArchivePending.
    void Archive(const Toolkit::smart_ptr<Sms>& message);
    // Kept for ArchivePending, each message once.
    void Keep(const SmsList& list);
    // What an earlier store of this file and SIM could not write, put before
    // this store's own kept ones.
    void TakeOverLeftovers();
    // The kept ones, handed over for the next store of this file and SIM;
    // false after WriteLeftovers, when nothing comes after. Takes m_storeLock.
    bool HandOverKept();
    // ArchivePending's work, under m_storeLock: the kept ones leave m_pending
    // for as long as they are written (counted in m_inFlight), and go back
    // when they could not be.
    bool WriteKept(unsigned busyTimeout);
    // The program's last write of this open store, by `deadline`: what it
    // keeps is written, or logged as lost and forgotten.
    void WriteKeptBefore(std::chrono::steady_clock::time_point deadline);
    // The log line of kept messages, changes and removals that are lost.
    void SayLost(size_t messages, size_t changes, size_t removals, const TString<wchar_t>& why) const;
    // Records kept messages: those of a modem memory in its map, the others
    // among the store's own messages.
    bool RecordKept(Session& session, const SmsList& list);
    // Deletes the store's own record of each message, matched exactly.
    void RemoveKept(Session& session, const SmsList& list);
    // Each change in its place (a modem message's map entry, or the store's
    // own record); false when one of a modem message could not be written.
    bool ApplyUpdates(Session& session, const SmsPairs& pairs);

    // Lock order: the process-wide list of open stores (held by the
    // program's last write while it writes them; a store leaves it at the end
    // of its going, holding no other lock), then m_storeLock (only store
    // steps hold it, never across a modem round trip), then either
    // m_pendingLock or the process-wide lock of the leftovers, never both.
    // Kept messages leave m_pending to be written or handed over only under
    // m_storeLock: a store step and the last write never both take the same
    // one.
    Toolkit::Mutex m_storeLock;
    mutable Toolkit::Mutex m_pendingLock;
    SmsList m_pending;
    // Changes (read marks) the store could not take, under m_pendingLock.
    SmsPairs m_pendingUpdates;
    // Local messages removed while the store could not be written, under
    // m_pendingLock.
    SmsList m_pendingRemovals;
    // How many kept messages, changes and removals a step is writing now,
    // out of m_pending meanwhile; under m_pendingLock.
    size_t m_inFlight[3] = {0, 0, 0};
    Toolkit::Mutex m_handledLock;
    bool m_collecting = false;
    SmsList m_handled;
};

}  // namespace Messages
