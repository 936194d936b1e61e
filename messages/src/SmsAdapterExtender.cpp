/*
 * Wraps a modem's message store and keeps a local database beside it, with status, date, text and
 * recipient of its messages and with the messages that live on the computer alone. Imports look
 * messages up there or record them; sending, updating and clearing go to the modem first, then to
 * the database. What cannot be written waits in lists of messages, changes and removals for a
 * later store step; if the modem goes, the lists pass to a shared keeper, and the program's end
 * writes or reports them. Locks go in one order: open stores, m_storeLock, then m_pendingLock or
 * the keeper's.
 */
#include "textmsg/SmsAdapterExtender.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "settings/Dictionary.h"
#include "sqlwrap/Database.h"
#include "sqlwrap/Request.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace Messages {

using Data::DataAdapterError;
using Preferences::Dictionary;
using Toolkit::smart_ptr;

// These strings are the names used by existing store files; with a changed value, what was already
// written under the old one would no longer be found.
const TString<wchar_t> SmsAdapterExtender::c_strDefaultExtension = L".cvf";
const TString<char> SmsAdapterExtender::c_strDictionaryName = "SmsExt";
const TString<char> SmsAdapterExtender::c_strDeviceMemoryDictionaryName = "ME";
const TString<char> SmsAdapterExtender::c_strSimMemoryDictionaryName = "SM";
const TString<char> SmsAdapterExtender::c_strNoMemoryDictionaryName = "NM";
const TString<char> SmsAdapterExtender::c_strDataDictionaryName = "DT";
const TString<char> SmsAdapterExtender::c_strDateEntryName = "dt";
const TString<char> SmsAdapterExtender::c_strStatusEntryName = "st";
const TString<char> SmsAdapterExtender::c_strTextEntryName = "tx";
const TString<char> SmsAdapterExtender::c_strRecipientEntryName = "rc";
const TString<char> SmsAdapterExtender::c_strMemoryEntryName = "me";

namespace {

using Dict = SmsAdapterExtender::Dict;

// Gives an empty text for a message without a date, so two undated messages compare equal in
// RemoveKept; Matches excludes the empty text itself.
TString<char> DateText(const Sms& message) {
    TString<char> text;
    smart_ptr<Toolkit::DateTime> date = message.GetMessageDate();
    if (date.IsValid()) date->GetIsoString(text, true);
    return text;
}

TString<wchar_t> TextOf(const Sms& message) {
    TString<wchar_t> text;
    message.GetTextMessage(text);
    return text;
}

std::vector<PduHandle> PresentParts(const Sms& message) {
    std::vector<PduHandle> parts;
    for (const PduHandle& part : message.GetAllPdu())
        if (part.IsValid()) parts.push_back(part);
    return parts;
}

TString<char> Key(unsigned int number) { return TString<char>(number); }

// What stores that went with their modem could not write, by store file and
// SIM: bound to both, taken over by the next store of both, or written at the
// program's end.
struct Leftover {
    TString<wchar_t> path;
    TString<char> imsi;
    SmsAdapterExtender::SmsList messages, removals;
    SmsAdapterExtender::SmsPairs updates;
};

struct Leftovers {
    Toolkit::Mutex lock;
    std::vector<Leftover> kept;
    // After the program's last write: nothing comes to take them over.
    bool ended = false;
};

// Never destroyed: a store may still go while the process's statics do.
Leftovers& TheLeftovers() {
    static Leftovers* leftovers = new Leftovers;
    return *leftovers;
}

// The stores open now: the program's last write writes what they keep. Its
// lock comes before any store's own (the order is written with the store's
// locks).
struct OpenStores {
    Toolkit::Mutex lock;
    std::vector<SmsAdapterExtender*> stores;
};

OpenStores& TheOpenStores() {
    static OpenStores* open = new OpenStores;
    return *open;
}

// A key that is not there is as good as deleted.
bool DeleteKey(Dictionary& dictionary, const TString<char>& key) {
    if (!dictionary.ContainsKey(key)) return true;
    return dictionary.Delete(key);
}

}  // namespace

// The process logger's standard line (as TK_LOG writes it) in the name of the
// store step that called the shared helper, so that the line still names it.
#define LOG_FOR_STEP(step, message)                                                                  \
    do {                                                                                             \
        ::Toolkit::ILogger::GetLogger()                                                              \
            << ::Toolkit::SetSeverity(0) << ::Toolkit::LogError << ::Toolkit::ILogger::c_strLogToken1 \
            << ::Toolkit::GetTickCount() << ::Toolkit::ILogger::c_strLogToken2                       \
            << static_cast<int>(__LINE__) << ::Toolkit::ILogger::c_strLogToken2                      \
            << static_cast<const char*>(step) << ::Toolkit::ILogger::c_strLogToken2 << message       \
            << ::Toolkit::ILogger::c_strLogToken3;                                                   \
    } while (0)

// The opened store of one step: its own connection, holding one write
// transaction from the opening to Finish.
struct SmsAdapterExtender::Session {
    smart_ptr<DB::Database> db;
    // True between a successful begin and its commit or rollback; it tells the destructor whether
    // there is still a transaction to take back.
    bool active = false;
    Dict top, device, sim, local, data;

    // Commits and reports whether the writes are in the file. The dictionaries, which work through
    // db, are let go first. active is cleared before the commit, so a failed commit is rolled back
    // here once and not again by the destructor. Without a transaction it returns false, so a
    // session that never opened cannot pass as written.
    bool Finish() {
        device = sim = local = data = top = Dict();
        if (!active) return false;
        active = false;
        DB::Request commit(db, "commit;");
        if (commit.Execute() == DB::Request::c_done) return true;
        DB::Request rollback(db, "rollback;");
        rollback.Execute();
        return false;
    }
    ~Session() {
        device = sim = local = data = top = Dict();
        if (active) {
            DB::Request rollback(db, "rollback;");
            rollback.Execute();
        }
    }
};

// ---------------------------------------------------------------------------

void SmsEventForwarder::OnSmsReceived(smart_ptr<Sms> message) { m_owner.OnSmsReceived(message); }

void SmsEventForwarder::OnSmsAckReceived(smart_ptr<SmsAck> report) { m_owner.OnSmsAckReceived(report); }

// ---------------------------------------------------------------------------

SmsAdapterExtender::SmsAdapterExtender(smart_ptr<SmsAdapter> adapter, const TString<wchar_t>& imei,
                                       const TString<char>& imsi)
    : m_inner(adapter), m_imsi(imsi) {
    smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    // Without a path manager m_path stays empty; opening then fails, and messages are kept in
    // memory like those of a store that cannot be written.
    if (paths.IsValid())
        Toolkit::PathManager::AppendPath(m_path, paths->GetApplicationDataPath(), imei + c_strDefaultExtension);
    Attach();
}

SmsAdapterExtender::SmsAdapterExtender(smart_ptr<SmsAdapter> adapter, const TString<wchar_t>& imei,
                                       const TString<char>& imsi, const TString<wchar_t>& directory)
    : m_inner(adapter), m_imsi(imsi) {
    Toolkit::PathManager::AppendPath(m_path, directory, imei + c_strDefaultExtension);
    Attach();
}

namespace {

// Re-sends the inner store's progress and notes the messages it handled.
class ProgressForwarder : public Data::DataAdapterEventsHelper<Sms, SmsAdapterExtender> {
public:
    explicit ProgressForwarder(SmsAdapterExtender& owner)
        : Data::DataAdapterEventsHelper<Sms, SmsAdapterExtender>(owner), m_owner(owner) {}
    void OnProgress(unsigned int first, unsigned int last, unsigned int position, Data::DataProgressionState& state,
                    const smart_ptr<Sms>& record) override {
        // Just a completed step counts: a message whose deletion failed must keep its record. It
        // is noted before the event goes on to the listeners.
        if (state == Data::DATA_PROGRESSION_COMPLETED) m_owner.NoteHandled(record);
        Data::DataAdapterEventsHelper<Sms, SmsAdapterExtender>::OnProgress(first, last, position, state, record);
    }

private:
    SmsAdapterExtender& m_owner;
};

}  // namespace

void SmsAdapterExtender::NoteHandled(const smart_ptr<Sms>& message) {
    Toolkit::MutexLocker lock(m_handledLock);
    // Progress of other operations arrives here as well; messages are noted only while DoClear
    // collects, or the list would grow with each import.
    if (m_collecting && message.IsValid()) m_handled.push_back(message);
}

// Registers the store for the program's last write and then listens to the modem store. The
// listeners hold a plain reference to this object, so the destructor has to take off each one
// added here. Without an inner store, as for the writer in WriteLeftovers, there is nothing to
// listen to.
void SmsAdapterExtender::Attach() {
    {
        OpenStores& open = TheOpenStores();
        Toolkit::MutexLocker lock(open.lock);
        open.stores.push_back(this);
    }
    m_progressListener = new ProgressForwarder(*this);
    m_dataListener = new Data::DataAdapterAsyncEventsHelper<Sms, SmsAdapterExtender>(*this);
    m_smsListener = new SmsEventForwarder(*this);
    if (!m_inner.IsValid()) return;
    m_inner->AddListener(m_progressListener);
    m_inner->AddListener(m_dataListener);
    m_inner->AddListener(m_smsListener);
}

// Tries three ways in turn for what is still kept: write it now, hand it to the shared keeper, or
// report it lost. The listeners are taken off before that, so that the modem store's events no
// longer lead to an object being destroyed. The last way is reached only when the file refuses the
// entries and the program's last write has already closed the keeper.
SmsAdapterExtender::~SmsAdapterExtender() {
    // Leaves the open stores last: the program's last write may be writing
    // what this store keeps meanwhile.
    struct Leave {
        // As a local of the destructor, leave is destroyed on each return, after the locks of the
        // inner scopes. open.lock is thus taken with no lock of this store held, as the lock order
        // demands.
        SmsAdapterExtender* store;
        ~Leave() {
            OpenStores& open = TheOpenStores();
            Toolkit::MutexLocker lock(open.lock);
            open.stores.erase(std::remove(open.stores.begin(), open.stores.end(), store), open.stores.end());
        }
    } leave{this};
    if (m_inner.IsValid()) {
        m_inner->RemoveListener(m_progressListener);
        m_inner->RemoveListener(m_dataListener);
        m_inner->RemoveListener(m_smsListener);
    }
    if (ArchivePending()) return;
    // The modem went, not the program: what is kept waits for its return or
    // the program's end.
    if (HandOverKept()) return;
    SmsList messages, removals;
    SmsPairs changes;
    {
        Toolkit::MutexLocker lock(m_storeLock);
        Toolkit::MutexLocker pending(m_pendingLock);
        messages.swap(m_pending);
        changes.swap(m_pendingUpdates);
        removals.swap(m_pendingRemovals);
    }
    // The program's last write may have taken them meanwhile.
    if (messages.empty() && changes.empty() && removals.empty()) return;
    SayLost(messages.size(), changes.size(), removals.size(), GetStoreProblem());
}

void SmsAdapterExtender::SayLost(size_t messages, size_t changes, size_t removals,
                                 const TString<wchar_t>& why) const {
    TK_LOG(0, L"" << static_cast<unsigned>(messages) << L" SMS, " << static_cast<unsigned>(changes) << L" SMS changes and "
                  << static_cast<unsigned>(removals) << L" SMS removals were not saved in '" << m_path << L"' ("
                  << why << L"): they are lost");
}

// ---------------------------------------------------------------------------
// Adapter operations

DataAdapterError SmsAdapterExtender::InitializeAdapter() { return Data::DATA_ADAPTER_OK; }

// A store that could not be written outranks the modem's answer: a partial result stays partial
// with a written store, and becomes DATA_ADAPTER_LOCAL_STORE_FAILED with a failed one.
DataAdapterError SmsAdapterExtender::WithStoreStep(DataAdapterError inner, bool stored) const {
    return stored ? inner : Data::DATA_ADAPTER_LOCAL_STORE_FAILED;
}

namespace {
bool Succeeded(DataAdapterError code) { return code == Data::DATA_ADAPTER_OK || code == Data::DATA_ADAPTER_PARTIAL; }
}  // namespace

// Reads the modem first and then merges in the store: GetExtendedData gives known messages their
// stored status and date, records unknown ones and appends the messages that live on the computer
// alone.
DataAdapterError SmsAdapterExtender::DoImport(Records& records) {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    DataAdapterError result = m_inner->Import(records);
    if (!Succeeded(result)) return result;
    // Only a complete reading tells which stored entries are gone.
    const bool ok = GetExtendedData(records, result == Data::DATA_ADAPTER_OK);
    // The computer's own messages that still wait for the store are shown
    // all the same: kept is not lost, also for a store made after an unplug.
    Toolkit::MutexLocker pending(m_pendingLock);
    // Matters when the store could not be written: GetExtendedData starts by writing what is kept,
    // and after that the messages come from the store itself. Those on the modem are skipped, as
    // the modem's own reading lists them. The dereference relies on Keep, which lets no invalid
    // message into m_pending.
    for (const smart_ptr<Sms>& kept : m_pending) {
        if (kept->GetMemory() != PDU_MEMORY_NONE) continue;
        bool listed = false;
        for (const Record& record : records) listed = listed || record.Get() == kept.Get();
        if (!listed) records.push_back(kept);
    }
    return WithStoreStep(result, ok);
}

// A failed save does not drop the messages: sent or not, they go to Keep, and a progress error
// tells the listeners. The results differ, though. After a successful send the store's failure is
// returned; after a failed send it is the modem's own code, so the caller still learns why the
// send failed.
DataAdapterError SmsAdapterExtender::DoExport(const Records& records) {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    DataAdapterError result = m_inner->Export(records);
    if (Succeeded(result)) {
        if (SaveExtendedData(records)) return result;
        // The modem has them: kept in memory until the store can be
        // written, or a restart would lose every trace of them.
        Keep(records);
        TK_LOG(0, L"Sent SMS not recorded in '" << m_path << L"' yet (" << GetStoreProblem()
                                                 << L"): kept until the store can be written");
        // Said to the listeners, which tell the user: the send itself went.
        Data::DataProgressionState state = Data::DATA_PROGRESSION_COMPLETED;
        SendProgressError(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, state, records.empty() ? Record() : records.front());
        return Data::DATA_ADAPTER_LOCAL_STORE_FAILED;
    }
    // The batch failed as a whole, yet the messages it sent are gone from the
    // outbox: keep them, or their only trace is lost.
    // The others stay too, marked unsent: a message the user wrote is never
    // in neither the conversation nor the store.
    SmsList kept;
    for (const Record& message : records) {
        if (!message.IsValid()) continue;
        // Of three messages with just the first marked PDU_STORED_SENT, the first stays sent, and
        // the second and third become unsent.
        if (message->GetStatus() != PDU_STORED_SENT) message.Get()->SetStatus(PDU_STORED_UNSENT);
        kept.push_back(message);
    }
    if (kept.empty() || SaveExtendedData(kept)) return result;
    // Kept like a sent message until the store takes it, and told the same
    // way: the user's text must not be lost with the send.
    Keep(kept);
    TK_LOG(0, L"Unsent SMS not recorded in '" << m_path << L"' yet (" << GetStoreProblem()
                                               << L"): kept until the store can be written");
    Data::DataProgressionState state = Data::DATA_PROGRESSION_FAILED;
    SendProgressError(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, state, kept.front());
    return result;
}

DataAdapterError SmsAdapterExtender::DoClear() {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    DataAdapterError result = m_inner->Clear();
    // After a partial clearing the modem still holds messages, and which is
    // not known here: every record stays, the next full reading forgets those
    // of the messages that went.
    if (result != Data::DATA_ADAPTER_OK) return result;
    return WithStoreStep(result, ClearAllExtendedData());
}

// Learns from progress events which messages the modem deleted: between the two locked blocks
// ProgressForwarder adds each completed one to m_handled. The lock is not held across Clear,
// because NoteHandled takes it during that call.
DataAdapterError SmsAdapterExtender::DoClear(const Records& records) {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    {
        Toolkit::MutexLocker lock(m_handledLock);
        m_collecting = true;
        m_handled.clear();
    }
    DataAdapterError result = m_inner->Clear(records);
    SmsList handled;
    {
        Toolkit::MutexLocker lock(m_handledLock);
        m_collecting = false;
        handled.swap(m_handled);
    }
    if (!Succeeded(result)) return result;
    // A partial deletion: only the messages the modem lost leave the store,
    // with those that were never on the modem.
    if (result != Data::DATA_ADAPTER_OK) {
        for (const Record& message : records)
            if (message.IsValid() && message->GetMemory() == PDU_MEMORY_NONE) handled.push_back(message);
    }
    // With everything deleted the caller's list serves, otherwise the noted messages do. For a
    // list of 5 with 3 completed on the modem and 1 that was never there, 4 records leave the
    // store.
    return WithStoreStep(result, ClearExtendedData(result == Data::DATA_ADAPTER_OK ? records : handled));
}

// DATA_ADAPTER_NOT_SUPPORTED means the modem cannot take the change, so the store alone decides
// the outcome: written gives DATA_ADAPTER_OK, not written puts the pairs in m_pendingUpdates.
// Other failures leave the store untouched, so it goes on matching the modem.
DataAdapterError SmsAdapterExtender::DoUpdate(const UpdateList& pairs) {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    DataAdapterError result = m_inner->Update(pairs);
    if (Succeeded(result)) return WithStoreStep(result, UpdateExtendedData(pairs));
    if (result == Data::DATA_ADAPTER_NOT_SUPPORTED) {
        if (UpdateExtendedData(pairs)) return Data::DATA_ADAPTER_OK;
        // A read mark lives only here: kept until the store can be written.
        {
            Toolkit::MutexLocker pending(m_pendingLock);
            m_pendingUpdates.insert(m_pendingUpdates.end(), pairs.begin(), pairs.end());
        }
        TK_LOG(0, L"SMS changes not recorded in '" << m_path << L"' yet (" << GetStoreProblem()
                                                   << L"): kept until the store can be written");
        return Data::DATA_ADAPTER_LOCAL_UPDATE_FAILED;
    }
    return result;
}

DataAdapterError SmsAdapterExtender::DoGetDataCount(unsigned long long& used, unsigned long long& maximum) {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    return m_inner->GetDataCount(used, maximum);
}

DataAdapterError SmsAdapterExtender::DoGetDataCount(SmsMemory memory, unsigned long long& used,
                                                    unsigned long long& maximum) {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    return m_inner->GetDataCount(memory, used, maximum);
}

DataAdapterError SmsAdapterExtender::DoEnableReceivedSmsMonitoring(bool enable) {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    return m_inner->EnableReceivedSmsMonitoring(enable);
}

DataAdapterError SmsAdapterExtender::DoBeginAsyncProcess() {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    return m_inner->BeginAsyncProcess();
}

DataAdapterError SmsAdapterExtender::DoTerminateAsyncProcess() {
    if (!m_inner.IsValid()) return Data::DATA_ADAPTER_NO_INNER_STORE;
    return m_inner->TerminateAsyncProcess();
}

smart_ptr<SMSCaps> SmsAdapterExtender::GetCaps() {
    return m_inner.IsValid() ? m_inner->GetCaps() : smart_ptr<SMSCaps>();
}

// Finds a reason for the log by testing in turn: access to the folder, free space, access to the
// file, its type, and last the database's own message. The text is empty when no test finds
// anything, so an empty result does not prove that writing works. For "/data/x.cvf" the folder
// tested is "/data"; for "x.cvf" it is ".".
TString<wchar_t> SmsAdapterExtender::GetStoreProblem() const {
    if (m_path.empty()) return L"no folder for the store";
    const std::string file = Toolkit::UTF8::ToUTF8(m_path).c_str();
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    auto system = [](int code) { return Toolkit::UTF8::ToUNICODE(TString<char>(std::strerror(code))); };
    // The folder needs write access too, not just the file: SQLite puts its journal beside the
    // database.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return system(errno);
    struct statvfs space;
    if (statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) return system(ENOSPC);
    if (access(file.c_str(), F_OK) == 0 && access(file.c_str(), R_OK | W_OK) != 0) return system(errno);
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return L"not a file";
    // Opened as it is, never made here.
    if (stat(file.c_str(), &st) != 0) return TString<wchar_t>();
    DB::Database db(m_path, DB::OpenMode::ReadWrite);
    TString<char> message;
    if (!db.IsOpened()) db.GetErrorMessage(message);
    return Toolkit::UTF8::ToUNICODE(message);
}

// ---------------------------------------------------------------------------
// Events of the inner store

void SmsAdapterExtender::Archive(const smart_ptr<Sms>& message) {
    SmsList one(1, message);
    // What waits goes first, now that the store may take it again.
    ArchivePending();
    Toolkit::MutexLocker lock(m_storeLock);
    Session session;
    const int opened = Open(session);
    // LookUpOrRecord may also change the message: one the store knows already gets its stored
    // status and date, and the listeners, told after Archive, see those.
    const bool recorded = opened == c_opened && LookUpOrRecord(session, one, false);
    if (session.Finish() && recorded) return;
    TK_LOG(0, L"Arriving SMS not recorded in '" << m_path << L"' yet: kept until the store can be written");
    Keep(one);
}

// Adds messages to those waiting for the store, each object once, as the same one kept twice would
// be written twice. Invalid ones are left out, which lets other code dereference the entries of
// m_pending untested.
void SmsAdapterExtender::Keep(const SmsList& list) {
    Toolkit::MutexLocker pending(m_pendingLock);
    for (const smart_ptr<Sms>& message : list) {
        if (!message.IsValid()) continue;
        bool known = false;
        for (const smart_ptr<Sms>& kept : m_pending) known = known || kept.Get() == message.Get();
        if (!known) m_pending.push_back(message);
    }
}

// Writes kept messages by where they live. LookUpOrRecord passes over a message that has no index
// map without calling it a failure; those are therefore split off and saved in the local map. A
// false result makes WriteKept drop the whole transaction, so a retry starts from an unchanged
// file.
bool SmsAdapterExtender::RecordKept(Session& session, const SmsList& list) {
    bool ok = true;
    SmsList onModem;
    for (const smart_ptr<Sms>& message : list) {
        if (!message.IsValid()) continue;
        // A message on no memory of the modem lives in the store alone.
        if (IndexMap(session, message->GetMemory()).IsValid())
            onModem.push_back(message);
        else if (!SaveExtendedDataDirect(session.local, message))
            ok = false;
    }
    return LookUpOrRecord(session, onModem, false) && ok;
}

// Path and IMSI must both match: the file belongs to one modem, while the indexes in its SIM map
// hold for one SIM. A store opened with another SIM leaves the entry for a later store or for
// WriteLeftovers.
void SmsAdapterExtender::TakeOverLeftovers() {
    Leftover taken;
    bool found = false;
    {
        Leftovers& leftovers = TheLeftovers();
        Toolkit::MutexLocker lock(leftovers.lock);
        for (auto it = leftovers.kept.begin(); it != leftovers.kept.end(); ++it) {
            if (it->path != m_path || it->imsi != m_imsi) continue;
            taken = std::move(*it);
            // One match is enough, as HandOverKept merges into an existing entry and so keeps at
            // most one per path and IMSI.
            leftovers.kept.erase(it);
            found = true;
            break;
        }
    }
    if (!found) return;
    TK_LOG(2, L"Taking over " << static_cast<unsigned>(taken.messages.size())
                              << L" SMS kept for '" << m_path << L"' while the modem was away");
    // The older ones first, as they came.
    Toolkit::MutexLocker pending(m_pendingLock);
    m_pending.insert(m_pending.begin(), taken.messages.begin(), taken.messages.end());
    m_pendingUpdates.insert(m_pendingUpdates.begin(), taken.updates.begin(), taken.updates.end());
    m_pendingRemovals.insert(m_pendingRemovals.begin(), taken.removals.begin(), taken.removals.end());
}

// Moves what is kept to the shared keeper, where the next store of the same path and IMSI or
// WriteLeftovers picks it up. Once ended is set nobody would, so the lists are put back and false
// tells the destructor to report them. True also covers the case that there was nothing left to
// hand over.
bool SmsAdapterExtender::HandOverKept() {
    Toolkit::MutexLocker lock(m_storeLock);
    Leftover left;
    left.path = m_path;
    left.imsi = m_imsi;
    {
        Toolkit::MutexLocker pending(m_pendingLock);
        left.messages.swap(m_pending);
        left.updates.swap(m_pendingUpdates);
        left.removals.swap(m_pendingRemovals);
    }
    // The program's last write took them meanwhile.
    if (left.messages.empty() && left.updates.empty() && left.removals.empty()) return true;
    const size_t messages = left.messages.size();
    bool handed = false;
    {
        Leftovers& leftovers = TheLeftovers();
        Toolkit::MutexLocker lock(leftovers.lock);
        if (!leftovers.ended) {
            // An entry left by an earlier store is extended at its end, which keeps the order of
            // arrival for the later write.
            auto it = leftovers.kept.begin();
            while (it != leftovers.kept.end() && (it->path != m_path || it->imsi != m_imsi)) ++it;
            if (it == leftovers.kept.end()) {
                leftovers.kept.push_back(std::move(left));
            } else {
                it->messages.insert(it->messages.end(), left.messages.begin(), left.messages.end());
                it->updates.insert(it->updates.end(), left.updates.begin(), left.updates.end());
                it->removals.insert(it->removals.end(), left.removals.begin(), left.removals.end());
            }
            handed = true;
        }
    }
    if (handed) {
        TK_LOG(1, L"" << static_cast<unsigned>(messages) << L" SMS not recorded in '" << m_path
                      << L"' yet: kept for the modem's return or the program's end");
        return true;
    }
    Toolkit::MutexLocker pending(m_pendingLock);
    m_pending.swap(left.messages);
    m_pendingUpdates.swap(left.updates);
    m_pendingRemovals.swap(left.removals);
    return false;
}

// Writes what is kept in the whole program, first from stores that are gone, then from those still
// open. Setting ended under the keeper's lock closes it: a store that goes later has to write or
// report by itself. The deadline is shared by the open stores, so their waits do not add up: were
// the bound 1000 ms, a store that uses 700 would leave 300 to the next.
void SmsAdapterExtender::WriteLeftovers() {
    std::vector<Leftover> kept;
    {
        Leftovers& leftovers = TheLeftovers();
        Toolkit::MutexLocker lock(leftovers.lock);
        leftovers.ended = true;
        kept.swap(leftovers.kept);
    }
    for (Leftover& left : kept) {
        // A store over no modem for the one write: its going writes them, or
        // says they are lost.
        smart_ptr<SmsAdapterExtender> writer(
            new SmsAdapterExtender(smart_ptr<SmsAdapter>(), TString<wchar_t>(), left.imsi, TString<wchar_t>()));
        // Set directly, because the constructor builds a path from folder and IMEI, and just the
        // finished path was kept.
        writer->m_path = left.path;
        writer->m_pending.swap(left.messages);
        writer->m_pendingUpdates.swap(left.updates);
        writer->m_pendingRemovals.swap(left.removals);
    }
    // Then what the stores still open keep: the program may end with a
    // modem still there (its store never let go when the close's stop of
    // discovery runs past its bound), or with a store step under way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c_lastWriteWaitMs);
    // Held over the whole loop, this lock keeps the stores alive: a destructor under way cannot
    // finish before Leave gets it.
    OpenStores& open = TheOpenStores();
    Toolkit::MutexLocker lock(open.lock);
    for (SmsAdapterExtender* store : open.stores) store->WriteKeptBefore(deadline);
}

// Gives one open store its last write within the deadline. If the store lock comes in time,
// WriteKept runs, and what it could not write is taken out and reported. If a step holds the lock
// too long, the entries still waiting and those the step is writing are reported as lost together.
void SmsAdapterExtender::WriteKeptBefore(std::chrono::steady_clock::time_point deadline) {
    {
        Toolkit::MutexLocker pending(m_pendingLock);
        // Entries being written are counted in m_inFlight and are not in the lists, so empty lists
        // alone do not mean that everything is written.
        if (m_pending.empty() && m_pendingUpdates.empty() && m_pendingRemovals.empty() &&
            m_inFlight[0] + m_inFlight[1] + m_inFlight[2] == 0)
            return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Past the deadline left is 0. The comparison comes before the subtraction, since a negative
    // count would turn into a huge unsigned wait.
    const unsigned left =
        now >= deadline
            ? 0u
            : static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    if (m_storeLock.Lock(left)) {
        if (!WriteKept(std::max(left, 1u))) {
            SmsList messages, removals;
            SmsPairs changes;
            {
                Toolkit::MutexLocker pending(m_pendingLock);
                // The lists are emptied as they are reported, so the store's destructor finds
                // nothing and does not report the same entries again.
                messages.swap(m_pending);
                changes.swap(m_pendingUpdates);
                removals.swap(m_pendingRemovals);
            }
            m_storeLock.Unlock();
            SayLost(messages.size(), changes.size(), removals.size(), GetStoreProblem());
            return;
        }
        m_storeLock.Unlock();
        return;
    }
    // A step of this store holds it past the bound: what it writes, and what
    // waits after it, ends with the program.
    size_t counts[3] = {0, 0, 0};
    {
        Toolkit::MutexLocker pending(m_pendingLock);
        // With 2 messages waiting and 3 being written, 5 are reported.
        counts[0] = m_pending.size() + m_inFlight[0];
        counts[1] = m_pendingUpdates.size() + m_inFlight[1];
        counts[2] = m_pendingRemovals.size() + m_inFlight[2];
        m_pending.clear();
        m_pendingUpdates.clear();
        m_pendingRemovals.clear();
    }
    // The step wrote them meanwhile.
    if (counts[0] + counts[1] + counts[2] == 0) return;
    SayLost(counts[0], counts[1], counts[2], L"a step of the store still runs");
}

// Opens the keeper again, since the module can be initialised anew after an earlier Release set
// ended.
void SmsAdapterExtender::KeepLeftovers() {
    Leftovers& leftovers = TheLeftovers();
    Toolkit::MutexLocker lock(leftovers.lock);
    leftovers.ended = false;
}

// Writes what waits, including what an earlier store of the same modem and SIM left behind; true
// means that it is written or that nothing waited. The lists are checked before the store lock is
// taken, so the usual case does not wait for a step that holds it.
bool SmsAdapterExtender::ArchivePending() {
    TakeOverLeftovers();
    {
        Toolkit::MutexLocker pending(m_pendingLock);
        if (m_pending.empty() && m_pendingUpdates.empty() && m_pendingRemovals.empty()) return true;
    }
    Toolkit::MutexLocker lock(m_storeLock);
    return WriteKept(c_busyTimeout);
}

// Expects m_storeLock to be held. The lists are moved out so that m_pendingLock is free during the
// database work and events can go on adding messages. After a failure they return to the front,
// before anything added meanwhile: A and B taken out and C kept in between give A, B, C.
bool SmsAdapterExtender::WriteKept(unsigned busyTimeout) {
    SmsList list, removals;
    SmsPairs updates;
    {
        Toolkit::MutexLocker pending(m_pendingLock);
        if (m_pending.empty() && m_pendingUpdates.empty() && m_pendingRemovals.empty()) return true;
        list.swap(m_pending);
        updates.swap(m_pendingUpdates);
        removals.swap(m_pendingRemovals);
        // The counts stand in for the entries while these are in no list, so that WriteKeptBefore
        // can still report them from another thread.
        m_inFlight[0] = list.size();
        m_inFlight[1] = updates.size();
        m_inFlight[2] = removals.size();
    }
    bool done = false;
    {
        // All or nothing: a message recorded twice would show twice. The
        // messages first: a change or a removal may be about one of them.
        Session session;
        if (Open(session, busyTimeout) == c_opened && RecordKept(session, list)) {
            // An update or removal whose record is not found does not hold the rest back; opening,
            // RecordKept and the commit decide.
            ApplyUpdates(session, updates);
            RemoveKept(session, removals);
            done = session.Finish();
        }
    }
    {
        Toolkit::MutexLocker pending(m_pendingLock);
        // Set back under the same lock that returns the entries to the lists, so nobody sees them
        // counted twice or not at all.
        m_inFlight[0] = m_inFlight[1] = m_inFlight[2] = 0;
        if (!done) {
            m_pending.insert(m_pending.begin(), list.begin(), list.end());
            m_pendingUpdates.insert(m_pendingUpdates.begin(), updates.begin(), updates.end());
            m_pendingRemovals.insert(m_pendingRemovals.begin(), removals.begin(), removals.end());
        }
    }
    if (done)
        TK_LOG(2, L"Recorded " << static_cast<unsigned>(list.size()) << L" SMS, "
                               << static_cast<unsigned>(updates.size()) << L" SMS changes and "
                               << static_cast<unsigned>(removals.size())
                               << L" SMS removals kept while the store was not writable");
    return done;
}

// Removes one local record per message, and just on a full match of text, recipient, date and
// status; ClearExtendedDataDirect settles for less. The break matters with duplicates: of two
// equal records one stays.
void SmsAdapterExtender::RemoveKept(Session& session, const SmsList& list) {
    for (const smart_ptr<Sms>& message : list) {
        if (!message.IsValid()) continue;
        std::set<TString<char>> keys;
        session.local->GetAllKeys(keys);
        for (const TString<char>& key : keys) {
            Dict entry = session.local->Get(key);
            if (!entry.IsValid()) continue;
            TString<wchar_t> text, recipient;
            TString<char> date;
            int status = -1;
            entry->Get(c_strTextEntryName, text);
            entry->Get(c_strRecipientEntryName, recipient);
            entry->Get(c_strDateEntryName, date);
            entry->Get(c_strStatusEntryName, status);
            if (text == TextOf(*message) && recipient == message->GetRecipient() && date == DateText(*message) &&
                status == static_cast<int>(message->GetStatus())) {
                DeleteKey(*session.local, key);
                break;
            }
        }
    }
}

// Compares by content, since GetExtendedDataDirect builds new Sms objects at each reading, and a
// message taken from such a list is not the object that was kept.
bool SmsAdapterExtender::SameLocalRecord(const Sms& first, const Sms& second) {
    return first.GetRecipient() == second.GetRecipient() && first.GetStatus() == second.GetStatus() &&
           TextOf(first) == TextOf(second) && DateText(first) == DateText(second);
}

// Removes a message that lives on the computer alone; others are ignored. One still waiting is
// dropped from m_pending and needs no database step. Otherwise its record is deleted, and if that
// cannot be committed the removal itself waits in m_pendingRemovals. Listeners are told either
// way, since for them the message is gone.
void SmsAdapterExtender::RemoveLocalMessage(const smart_ptr<Sms>& message) {
    if (!message.IsValid() || message->GetMemory() != PDU_MEMORY_NONE) return;
    bool waiting = false;
    {
        // Never stored: it only leaves the kept ones.
        Toolkit::MutexLocker pending(m_pendingLock);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->Get() == message.Get() || SameLocalRecord(**it, *message)) {
                m_pending.erase(it);
                waiting = true;
                break;
            }
        }
    }
    if (!waiting) {
        ArchivePending();
        bool removed = false;
        {
            Toolkit::MutexLocker lock(m_storeLock);
            Session session;
            if (Open(session) == c_opened) {
                RemoveKept(session, SmsList(1, message));
                removed = session.Finish();
            }
        }
        if (!removed) {
            TK_LOG(0, L"SMS removal not recorded in '" << m_path << L"' yet (" << GetStoreProblem()
                                                       << L"): kept until the store can be written");
            Toolkit::MutexLocker pending(m_pendingLock);
            m_pendingRemovals.push_back(message);
        }
    }
    SendDataRemoved(message);
}

void SmsAdapterExtender::OnDataCreated(smart_ptr<Sms> message) {
    if (!message.IsValid()) return;
    Archive(message);
    SendDataCreated(message);
}

void SmsAdapterExtender::OnSmsReceived(smart_ptr<Sms> message) {
    if (!message.IsValid()) {
        TK_LOG(1, L"Announced SMS without message ignored");
        return;
    }
    Archive(message);
    SendSmsReceived(message);
}

void SmsAdapterExtender::OnDataRemoved(smart_ptr<Sms> message) {
    if (!message.IsValid()) return;
    ClearExtendedData(SmsList(1, message));
    SendDataRemoved(message);
}

void SmsAdapterExtender::OnDataUpdated(smart_ptr<Sms> first, smart_ptr<Sms> second) {
    if (!first.IsValid() || !second.IsValid()) return;
    UpdateExtendedData(SmsPairs(1, std::make_pair(first, second)));
    SendDataUpdated(first, second);
}

void SmsAdapterExtender::OnSmsAckReceived(smart_ptr<SmsAck> report) { SendSmsAckReceived(report); }

// ---------------------------------------------------------------------------
// Store steps

bool SmsAdapterExtender::InStore(const char* step, OpenWording wording, const std::function<bool(Session&)>& work,
                                 bool whole) {
    // What waits goes first, at the first step that finds the store writable.
    ArchivePending();
    // Frame of the store steps: write what waits, open a session, run work, commit. With whole
    // set, a false from work returns before Finish, and the session's destructor rolls everything
    // back; without it, what did succeed is committed and the false is still reported.
    // ArchivePending takes m_storeLock for itself and releases it, so this lock comes after that
    // call.
    Toolkit::MutexLocker lock(m_storeLock);
    Session session;
    const int opened = Open(session);
    if (opened != c_opened) {
        // Two wordings, as the steps have always logged them.
        const bool file = opened == c_fileNotOpened;
        if (wording == OpenWording::Reading && file)
            LOG_FOR_STEP(step, L"Unable to access dictionary file '" << m_path << L"' / '"
                                                                    << c_strDictionaryName.c_str() << L"'");
        else if (wording == OpenWording::Reading)
            LOG_FOR_STEP(step, L"Unable to access memory dictionaries '" << m_path << L"'");
        else if (file)
            LOG_FOR_STEP(step, L"Unable to open dictionary file : " << m_path);
        else
            LOG_FOR_STEP(step, L"Unable to open sub dictionaries");
        return false;
    }
    const bool ok = work(session);
    // Left unfinished, the session takes its writes back.
    if (whole && !ok) return false;
    return session.Finish() && ok;
}

// Opens the file in two steps. Dictionary::Open finds the top dictionary and yields its id; that
// handle is then dropped, and the same dictionary is reached through the session's own connection,
// where the transaction runs. On either failure code the caller just leaves, and the session's
// destructor rolls back what was begun.
int SmsAdapterExtender::Open(Session& session, unsigned busyTimeout) {
    Dict named = m_path.empty() ? Dict() : Dictionary::Open(m_path, c_strDictionaryName, true, busyTimeout);
    if (named.IsValid()) {
        const uint32_t id = named->GetId();
        named = Dict();
        session.db = new DB::Database(m_path);
        if (session.db->IsOpened()) {
            session.db->SetBusyTimeout(busyTimeout);
            // Takes SQLite's write lock at once, so no other writer can get in between the step's
            // reading and its writing; a plain begin would take it only at the first write.
            DB::Request begin(session.db, "begin immediate;");
            session.active = begin.Execute() == DB::Request::c_done;
        }
        if (session.active) session.top = new Dictionary(session.db, id);
    }
    if (!session.top.IsValid()) return c_fileNotOpened;
    session.device = session.top->Set(c_strDeviceMemoryDictionaryName);
    // The IMSI is part of the name, so each SIM has an index map of its own: slot 5 of one SIM and
    // slot 5 of another are different messages in the same file.
    session.sim = session.top->Set(TString<char>(c_strSimMemoryDictionaryName + m_imsi));
    session.local = session.top->Set(c_strNoMemoryDictionaryName);
    session.data = session.top->Set(c_strDataDictionaryName);
    if (!session.device.IsValid() || !session.sim.IsValid() || !session.local.IsValid() ||
        !session.data.IsValid())
        return c_mapsNotOpened;
    return c_opened;
}

Dict SmsAdapterExtender::IndexMap(Session& session, SmsMemory memory) const {
    if (memory == PDU_MEMORY_SIM) return session.sim;
    if (memory == PDU_MEMORY_DEVICE) return session.device;
    return Dict();
}

// Goes through the messages of a reading: a known one takes over its stored status and date, an
// unknown one is recorded. A message without an index map is passed over and does not count as a
// failure. One that cannot be recorded turns the result false, but the others are still handled.
bool SmsAdapterExtender::LookUpOrRecord(Session& session, const SmsList& list, bool prune) {
    bool ok = true;
    for (const smart_ptr<Sms>& message : list) {
        if (!message.IsValid()) continue;
        Dict map = IndexMap(session, message->GetMemory());
        if (!map.IsValid()) continue;
        if (!GetExtendedDataIndirect(map, session.data, message) &&
            !SaveExtendedDataIndirect(map, session.data, message))
            ok = false;
    }
    if (prune) Prune(session, list);
    return ok;
}

// Deletes records of messages that are gone: first the index keys no listed message uses, then the
// data entries no index map refers to. The list must be a complete reading of the modem; with a
// partial one, records of messages merely not read would go. A failure to read keys ends the work,
// because an incomplete set of references would make entries in use look free.
void SmsAdapterExtender::Prune(Session& session, const SmsList& list) {
    // Index keys of slots that hold no message any more.
    std::set<TString<char>> used[2];
    for (const smart_ptr<Sms>& message : list) {
        if (!message.IsValid()) continue;
        for (const PduHandle& part : PresentParts(*message)) {
            if (part->GetMemory() == PDU_MEMORY_SIM) used[0].insert(Key(part->GetId()));
            if (part->GetMemory() == PDU_MEMORY_DEVICE) used[1].insert(Key(part->GetId()));
        }
        // A message is recorded in the map of its own memory, whatever
        // memory its other parts lie in.
        Dict own = IndexMap(session, message->GetMemory());
        if (!own.IsValid()) continue;
        // Take a message of the SIM map whose second part, id 7, lies in the device memory: 7 goes
        // into both sets, because SaveExtendedDataIndirect wrote key 7 into the SIM map, and that
        // key must stay.
        for (const PduHandle& part : PresentParts(*message))
            (own == session.sim ? used[0] : used[1]).insert(Key(part->GetId()));
    }
    Dict maps[2] = {session.sim, session.device};
    for (int i = 0; i < 2; ++i) {
        std::set<TString<char>> keys;
        if (!maps[i]->GetAllKeys(keys)) return;
        for (const TString<char>& key : keys)
            if (used[i].count(key) == 0) DeleteKey(*maps[i], key);
    }
    // Data entries that no index map of any SIM refers to any more.
    std::set<int> referenced;
    std::set<TString<char>> names;
    if (!session.top->GetAllKeys(names)) return;
    for (const TString<char>& name : names) {
        // The prefix test lets in the map of each SIM, whose name is the prefix with the IMSI
        // after it, because all of them point into the one data dictionary.
        if (name != c_strDeviceMemoryDictionaryName && name.compare(0, 2, c_strSimMemoryDictionaryName) != 0)
            continue;
        Dict map = session.top->Get(name);
        std::set<TString<char>> keys;
        if (!map.IsValid() || !map->GetAllKeys(keys)) return;
        for (const TString<char>& key : keys) {
            int number = 0;
            if (map->Get(key, number)) referenced.insert(number);
        }
    }
    std::set<TString<char>> entries;
    if (!session.data->GetAllKeys(entries)) return;
    for (const TString<char>& entry : entries)
        if (referenced.count(static_cast<int>(entry.ToUint32())) == 0) DeleteKey(*session.data, entry);
}

bool SmsAdapterExtender::GetExtendedData(SmsList& list) { return GetExtendedData(list, false); }

bool SmsAdapterExtender::GetExtendedData(SmsList& list, bool prune) {
    return InStore(__func__, OpenWording::Reading, [&](Session& session) {
        const bool ok = LookUpOrRecord(session, list, prune);
        // Appended last, so that Prune sees the modem's reading alone.
        GetExtendedDataDirect(session.local, list);
        return ok;
    });
}

bool SmsAdapterExtender::SaveExtendedData(const SmsList& list) {
    // The closing true asks for all or nothing: callers keep and retry the full list after a
    // failure, and a local message already committed would then be recorded a second time, as
    // SaveExtendedDataDirect takes a new entry at each call.
    return InStore(__func__, OpenWording::Reading, [&](Session& session) {
        bool ok = true;
        for (const smart_ptr<Sms>& message : list) {
            if (!message.IsValid()) continue;
            Dict map = IndexMap(session, message->GetMemory());
            const bool saved = map.IsValid() ? SaveExtendedDataIndirect(map, session.data, message)
                                             : SaveExtendedDataDirect(session.local, message);
            if (!saved) ok = false;
        }
        return ok;
    }, true);
}

bool SmsAdapterExtender::UpdateExtendedData(const SmsPairs& pairs) {
    return InStore(__func__, OpenWording::Writing, [&](Session& session) { return ApplyUpdates(session, pairs); });
}

// The first message of a pair decides where the record is looked for, and the second supplies the
// new content. A pair that fails does not stop the ones after it.
bool SmsAdapterExtender::ApplyUpdates(Session& session, const SmsPairs& pairs) {
    bool ok = true;
    for (const auto& pair : pairs) {
        if (!pair.first.IsValid() || !pair.second.IsValid()) continue;
        const SmsMemory memory = pair.first->GetMemory();
        Dict map = IndexMap(session, memory);
        if (map.IsValid()) {
            if (!UpdateExtendedDataIndirect(map, session.data, pair.first, pair.second)) ok = false;
        } else if (memory == PDU_MEMORY_NONE) {
            UpdateExtendedDataDirect(session.local, pair.first, pair.second);
        }
    }
    return ok;
}

bool SmsAdapterExtender::ClearExtendedData(const SmsList& list) {
    return InStore(__func__, OpenWording::Writing, [&](Session& session) {
        bool ok = true;
        for (const smart_ptr<Sms>& message : list) {
            if (!message.IsValid()) continue;
            const SmsMemory memory = message->GetMemory();
            Dict map = IndexMap(session, memory);
            if (map.IsValid()) {
                if (!ClearExtendedDataIndirect(map, session.data, message)) ok = false;
            } else if (memory == PDU_MEMORY_NONE) {
                ClearExtendedDataDirect(session.local, message);
            }
        }
        return ok;
    });
}

// Removes the maps as a whole instead of entry by entry. It opens the session by itself, because
// Open gets the maps through Set and would make anew what is to be deleted.
bool SmsAdapterExtender::ClearAllExtendedData() {
    Toolkit::MutexLocker lock(m_storeLock);
    Session session;
    Dict named = m_path.empty() ? Dict() : Dictionary::Open(m_path, c_strDictionaryName, true);
    if (!named.IsValid()) return false;
    const uint32_t id = named->GetId();
    named = Dict();
    session.db = new DB::Database(m_path);
    if (!session.db->IsOpened()) return false;
    session.db->SetBusyTimeout(c_busyTimeout);
    DB::Request begin(session.db, "begin immediate;");
    session.active = begin.Execute() == DB::Request::c_done;
    if (!session.active) return false;
    session.top = new Dictionary(session.db, id);
    // Maps and entries already gone count as cleared, so clearing twice
    // reports success both times.
    const TString<char> names[] = {c_strDeviceMemoryDictionaryName,
                                   TString<char>(c_strSimMemoryDictionaryName + m_imsi), c_strNoMemoryDictionaryName,
                                   c_strDataDictionaryName};
    for (const TString<char>& name : names) {
        // An early return leaves the transaction uncommitted, so the session's destructor restores
        // the maps already deleted.
        if (!DeleteKey(*session.top, name)) return false;
    }
    return session.Finish();
}

// ---------------------------------------------------------------------------
// Record operations

unsigned int SmsAdapterExtender::NextFreeEntry(const Dictionary& dictionary) {
    // Finds the lowest free number from 1 on; 0 is never given, which lets
    // SaveExtendedDataIndirect use 0 for no entry. The keys go through a set of numbers because as
    // text "10" sorts before "2". For 1, 2 and 4 the loop stops at the gap after 2 and the result
    // is 3; for 2 and 3 it is 1, as for an empty dictionary.
    std::set<TString<char>> keys;
    dictionary.GetAllKeys(keys);
    std::set<unsigned int> numbers;
    for (const TString<char>& key : keys) numbers.insert(key.ToUint32());
    unsigned int last = 0;
    for (unsigned int n : numbers) {
        if (n == 0) continue;
        if (n - last > 1) break;
        last = n;
    }
    return last + 1;
}

// A received message has no recipient, so its index and recipient alone
// would give a new message stored at a reused index the old one's status and
// date; its own date or text must confirm it.
bool SmsAdapterExtender::Matches(const Dictionary& entry, const Sms& message) const {
    TString<wchar_t> recipient;
    entry.Get(c_strRecipientEntryName, recipient);
    if (recipient != message.GetRecipient()) return false;
    // An equal recipient that is not empty settles it. With an empty one on both sides an equal
    // date is enough, and failing that an equal text. An empty stored date is left out, or two
    // undated messages would match.
    if (!message.GetRecipient().empty()) return true;
    TString<char> date;
    if (entry.Get(c_strDateEntryName, date) && !date.empty() && date == DateText(message)) return true;
    TString<wchar_t> text;
    return entry.Get(c_strTextEntryName, text) && text == TextOf(message);
}

// Tries the parts present until one leads to an entry that Matches accepts: part id to number in
// the index map, number to entry in data. False sends LookUpOrRecord on to record the message.
bool SmsAdapterExtender::GetExtendedDataIndirect(Dict indexMap, Dict data, smart_ptr<Sms> message) {
    if (!indexMap.IsValid() || !data.IsValid() || !message.IsValid()) return false;
    for (const PduHandle& part : PresentParts(*message)) {
        int number = 0;
        if (!indexMap->Get(Key(part->GetId()), number)) continue;
        Dict entry = data->Get(Key(static_cast<unsigned int>(number)));
        if (!entry.IsValid() || !Matches(*entry, *message)) continue;
        // The same message read again (the poll and the arrival's own read
        // both find it) keeps what was marked on it since: a read mark not
        // yet written would otherwise be undone by the record it replaces.
        if (message->IsRecorded()) return true;
        int status = 0;
        entry->Get(c_strStatusEntryName, status);
        TString<char> dateText;
        if (entry->Get(c_strDateEntryName, dateText)) {
            Toolkit::DateTime date;
            if (date.ParseIsoString(dateText)) message->SetMessageDate(date);
        }
        message->SetStatus(static_cast<SmsStatus>(status));
        message->SetRecorded(true);
        return true;
    }
    return false;
}

// Records a message under one entry number shared by its parts: parts with ids 4, 7 and 9 give
// three index keys with the same number, so any one of them finds the entry later. An entry that
// matches is brought up to date; one that belongs to another message is removed first; with no
// number found, the lowest free one is taken.
bool SmsAdapterExtender::SaveExtendedDataIndirect(Dict indexMap, Dict data, smart_ptr<Sms> message) {
    if (!indexMap.IsValid() || !data.IsValid() || !message.IsValid()) return false;
    message->SetRecorded(true);
    // A part the modem never stored (a half-sent message) has no index to record.
    std::vector<PduHandle> parts;
    for (const PduHandle& part : PresentParts(*message))
        if (part->GetMemory() != PDU_MEMORY_NONE) parts.push_back(part);
    unsigned int number = 0;
    for (const PduHandle& part : parts) {
        int found = 0;
        if (indexMap->Get(Key(part->GetId()), found)) {
            number = static_cast<unsigned int>(found);
            break;
        }
    }
    if (number != 0) {
        Dict entry = data->Get(Key(number));
        if (entry.IsValid() && Matches(*entry, *message)) {
            // Known already: only parts read or written since are added to
            // the map, and the status is the message's own now (a retried
            // send that went through is no longer unsent).
            bool ok = true;
            for (const PduHandle& part : parts) {
                if (!indexMap->ContainsKey(Key(part->GetId())))
                    ok = indexMap->Set(Key(part->GetId()), static_cast<int>(number)) && ok;
            }
            int status = 0;
            if (!entry->Get(c_strStatusEntryName, status) || status != static_cast<int>(message->GetStatus())) {
                ok = entry->Set(c_strStatusEntryName, static_cast<int>(message->GetStatus())) && ok;
                if (message->GetMessageDate().IsValid())
                    ok = entry->Set(c_strDateEntryName, DateText(*message)) && ok;
            }
            return ok;
        }
        if (entry.IsValid()) {
            // The slot now holds another message: the old one is gone from
            // the modem, so its entry and all its indexes go too.
            std::set<TString<char>> keys;
            indexMap->GetAllKeys(keys);
            for (const TString<char>& key : keys) {
                int value = 0;
                if (indexMap->Get(key, value) && static_cast<unsigned int>(value) == number)
                    DeleteKey(*indexMap, key);
            }
            DeleteKey(*data, Key(number));
            number = 0;
        }
    }
    // Still 0 when no part was indexed or when the old entry was removed just now. A number whose
    // data entry is missing is used again.
    if (number == 0) number = NextFreeEntry(*data);
    Dict entry = data->Set(Key(number));
    if (!entry.IsValid()) return false;
    bool ok = entry->Set(c_strDateEntryName, DateText(*message));
    // The write stands before && ok, so that it is attempted even after an earlier one failed.
    ok = entry->Set(c_strStatusEntryName, static_cast<int>(message->GetStatus())) && ok;
    ok = entry->Set(c_strTextEntryName, TextOf(*message)) && ok;
    ok = entry->Set(c_strRecipientEntryName, message->GetRecipient()) && ok;
    for (const PduHandle& part : parts) ok = indexMap->Set(Key(part->GetId()), static_cast<int>(number)) && ok;
    return ok;
}

// Deletes the index keys of the parts present, and the data entry that the first indexed part
// points to; the number is read before its key is deleted. A message with no indexed part gives
// false, and UpdateExtendedDataIndirect then stops without saving.
bool SmsAdapterExtender::ClearExtendedDataIndirect(Dict indexMap, Dict data, smart_ptr<Sms> message) {
    if (!indexMap.IsValid() || !data.IsValid() || !message.IsValid()) return false;
    bool ok = true;
    bool found = false;
    int number = 0;
    for (const PduHandle& part : PresentParts(*message)) {
        const TString<char> key = Key(part->GetId());
        if (!found) found = indexMap->Get(key, number);
        if (!DeleteKey(*indexMap, key)) ok = false;
    }
    if (!found) return false;
    return DeleteKey(*data, Key(static_cast<unsigned int>(number))) && ok;
}

// Replaces a record by deleting that of the first message and saving the second. Deleting goes
// first because both may have the same ids on the modem: after the save, it would remove the new
// index keys.
bool SmsAdapterExtender::UpdateExtendedDataIndirect(Dict indexMap, Dict data, smart_ptr<Sms> first,
                                                    smart_ptr<Sms> second) {
    if (!ClearExtendedDataIndirect(indexMap, data, first)) return false;
    // Another object now holds the record: the first takes it when read again.
    if (first.Get() != second.Get()) first->SetRecorded(false);
    return SaveExtendedDataIndirect(indexMap, data, second);
}

// Rebuilds the messages that live in the store alone as new Sms objects and appends them to the
// list. Text, recipient and memory are required, and an entry without one of them is skipped.
// Status and date are set after Create, whose constructor gives the message an unsent status and a
// date of its own.
void SmsAdapterExtender::GetExtendedDataDirect(Dict local, SmsList& list) {
    if (!local.IsValid()) return;
    std::set<TString<char>> keys;
    local->GetAllKeys(keys);
    for (const TString<char>& key : keys) {
        Dict entry = local->Get(key);
        if (!entry.IsValid()) continue;
        TString<wchar_t> text, recipient;
        int memory = 0;
        if (!entry->Get(c_strTextEntryName, text) || !entry->Get(c_strRecipientEntryName, recipient) ||
            !entry->Get(c_strMemoryEntryName, memory))
            continue;
        smart_ptr<Sms> message =
            Sms::Create(recipient, text, static_cast<SmsMemory>(memory), false, Encoding::MessageClass::NoClass);
        int status = 0;
        if (entry->Get(c_strStatusEntryName, status)) message->SetStatus(static_cast<SmsStatus>(status));
        TString<char> dateText;
        if (entry->Get(c_strDateEntryName, dateText)) {
            Toolkit::DateTime date;
            if (date.ParseIsoString(dateText)) message->SetMessageDate(date);
        }
        list.push_back(message);
    }
}

// Takes a new entry at each call and does not look for an equal one, so two messages with the same
// content stay two records. WriteKept and SaveExtendedData let the session roll back on a false
// result, so that no half-filled entry remains from them.
bool SmsAdapterExtender::SaveExtendedDataDirect(Dict local, smart_ptr<Sms> message) {
    if (!local.IsValid() || !message.IsValid()) return false;
    Dict entry = local->Set(Key(NextFreeEntry(*local)));
    if (!entry.IsValid()) return false;
    if (!entry->Set(c_strTextEntryName, TextOf(*message))) return false;
    if (message->GetMessageDate().IsValid() && !entry->Set(c_strDateEntryName, DateText(*message))) return false;
    return entry->Set(c_strStatusEntryName, static_cast<int>(message->GetStatus())) &&
           entry->Set(c_strRecipientEntryName, message->GetRecipient()) &&
           entry->Set(c_strMemoryEntryName, static_cast<int>(message->GetMemory()));
}

// Deletes one record, the best match among those with equal text and recipient: equal date and
// status end the search, else the first with an equal date is taken, else the first found. If key
// 1 agrees in text and recipient alone, key 2 in the date too and key 3 in the status as well,
// chosen goes from 1 to 2 to 3. The weaker matches still find a record whose message changed its
// status or date after it was written.
void SmsAdapterExtender::ClearExtendedDataDirect(Dict local, smart_ptr<Sms> message) {
    if (!local.IsValid() || !message.IsValid()) return;
    const TString<wchar_t> text = TextOf(*message);
    const TString<char> dateText = DateText(*message);
    std::set<TString<char>> keys;
    local->GetAllKeys(keys);
    TString<char> chosen;
    bool chosenByDate = false;
    for (const TString<char>& key : keys) {
        Dict entry = local->Get(key);
        if (!entry.IsValid()) continue;
        TString<wchar_t> storedText, storedRecipient;
        if (!entry->Get(c_strTextEntryName, storedText) || storedText != text) continue;
        if (!entry->Get(c_strRecipientEntryName, storedRecipient) || storedRecipient != message->GetRecipient())
            continue;
        TString<char> storedDate;
        if (entry->Get(c_strDateEntryName, storedDate) && storedDate == dateText) {
            int status = 0;
            if (entry->Get(c_strStatusEntryName, status) && status == static_cast<int>(message->GetStatus())) {
                chosen = key;
                break;
            }
            if (!chosenByDate) {
                chosen = key;
                chosenByDate = true;
            }
        } else if (chosen.empty()) {
            chosen = key;
        }
    }
    if (!chosen.empty()) DeleteKey(*local, chosen);
}

// The old record is deleted before the new one is saved; in the other order the search could pick
// the new record when text and recipient are the same.
void SmsAdapterExtender::UpdateExtendedDataDirect(Dict local, smart_ptr<Sms> first, smart_ptr<Sms> second) {
    ClearExtendedDataDirect(local, first);
    SaveExtendedDataDirect(local, second);
}

}  // namespace Messages
