/*
 * Passes SIM codes from whoever collects them to whoever asks for them, with one record per IMEI.
 * A request either takes a code already provided or marks the record outstanding and may ask for a
 * screen; the Provide methods then fill the record, and the next request of the same kind takes
 * the code. m_mutex guards the records. m_waitMutex belongs to the wait for no request to be
 * outstanding, and m_changed is signalled after a take or a cancel.
 */
#include "skinui/SecurityCodeHandOff.h"

namespace UIKit {

SecurityCodeHandOff::Answer SecurityCodeHandOff::OnRequest(unsigned long long imei, Kind kind) {
    Answer answer = Take(imei, kind);
    // Take has released m_mutex by now. Of its answers only a take ends an outstanding request, so
    // the others give a waiter nothing new to test.
    if (answer.take) Changed();
    return answer;
}

SecurityCodeHandOff::Answer SecurityCodeHandOff::Take(unsigned long long imei, Kind kind) {
    Toolkit::MutexLocker lock(m_mutex);
    Record& record = m_records[imei];
    Answer answer;
    if (record.outstanding && record.provided && record.kind == kind) {
        answer.take = true;
        if (kind == Pin) {
            answer.code = record.pin;
        } else {
            answer.code = record.puk;
            answer.newPin = record.pin;
        }
        // A code is handed out once: the next request of the same kind finds nothing outstanding
        // and asks for the screen again. The strings stay in the record for GetPin and GetPuk.
        record.outstanding = false;
        record.provided = false;
        return answer;
    }
    if (record.outstanding && record.kind == kind) return answer;  // the screen is already asked for
    // A first request, or the SIM moved from one kind of code to the other.
    record.outstanding = true;
    // A code given for the old kind must not answer the new one.
    record.provided = false;
    record.kind = kind;
    answer.showScreen = true;
    return answer;
}

void SecurityCodeHandOff::OnCancelled(unsigned long long imei) {
    {
        Toolkit::MutexLocker lock(m_mutex);
        auto it = m_records.find(imei);
        if (it == m_records.end()) return;
        it->second.outstanding = false;
        it->second.provided = false;
    }
    Changed();
}

void SecurityCodeHandOff::Changed() {
    // Taken so that a waiter between its test and its sleep does not miss it.
    { std::lock_guard<std::mutex> lock(m_waitMutex); }
    m_changed.notify_all();
}

bool SecurityCodeHandOff::WaitNoneOutstanding(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    // The predicate takes m_mutex while m_waitMutex is held, so Changed must not be called with
    // m_mutex held: the two locks would be taken in opposite orders and could deadlock.
    return m_changed.wait_for(lock, limit, [this] { return !AnyOutstanding(); });
}

bool SecurityCodeHandOff::ProvidePin(unsigned long long imei, const TString<char>& pin) {
    Toolkit::MutexLocker lock(m_mutex);
    Record& record = m_records[imei];
    // Stored even when nobody waits for it; false then means that the code is kept but not offered
    // to a request.
    record.pin = pin;
    if (!record.outstanding || record.kind != Pin) return false;
    record.provided = true;
    return true;
}

bool SecurityCodeHandOff::ProvidePuk(unsigned long long imei, const TString<char>& puk, const TString<char>& newPin) {
    Toolkit::MutexLocker lock(m_mutex);
    Record& record = m_records[imei];
    record.puk = puk;
    record.pin = newPin;
    if (!record.outstanding || record.kind != Puk) return false;
    record.provided = true;
    return true;
}

TString<char> SecurityCodeHandOff::GetPin(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_mutex);
    auto it = m_records.find(imei);
    return it == m_records.end() ? TString<char>() : it->second.pin;
}

TString<char> SecurityCodeHandOff::GetPuk(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_mutex);
    auto it = m_records.find(imei);
    return it == m_records.end() ? TString<char>() : it->second.puk;
}

bool SecurityCodeHandOff::IsOutstanding(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_mutex);
    auto it = m_records.find(imei);
    return it != m_records.end() && it->second.outstanding;
}

bool SecurityCodeHandOff::IsAwaitingUser(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_mutex);
    auto it = m_records.find(imei);
    return it != m_records.end() && it->second.outstanding && !it->second.provided;
}

bool SecurityCodeHandOff::AnyOutstanding() const {
    Toolkit::MutexLocker lock(m_mutex);
    for (const auto& entry : m_records)
        if (entry.second.outstanding) return true;
    return false;
}

}  // namespace UIKit
