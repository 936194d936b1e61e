#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "toolkit/Mutex.h"
#include "toolkit/TString.h"

namespace UIKit {

// The PIN and PUK hand-off between the device layer's requests and the
// screens, one record per IMEI. Codes live in memory only, for the life of
// the process, and a code reaches the device layer only when it answers an
// outstanding request of that device and kind: a code given at another time
// (a PIN change, the PIN-request setting) is kept for GetPin but never
// replayed to a later request.
class SecurityCodeHandOff {
public:
    enum Kind { Pin, Puk };

    // What a request of the device layer is to do.
    struct Answer {
        bool take = false;        // a code was provided: hand `code` (and `newPin`) over
        bool showScreen = false;  // ask the screen flow for the entry screen
        TString<char> code;       // the PIN, or the PUK
        TString<char> newPin;     // with a PUK: the new PIN
    };

    // Device thread, at every request of `imei`.
    Answer OnRequest(unsigned long long imei, Kind kind);
    // The device layer withdrew its request of `imei`: nothing pending stays.
    void OnCancelled(unsigned long long imei);

    // GUI thread. Both keep the codes for GetPin/GetPuk; true when they
    // answered an outstanding request of that device and kind.
    bool ProvidePin(unsigned long long imei, const TString<char>& pin);
    bool ProvidePuk(unsigned long long imei, const TString<char>& puk, const TString<char>& newPin);

    TString<char> GetPin(unsigned long long imei) const;
    TString<char> GetPuk(unsigned long long imei) const;

    // Whether a request of `imei` waits for the user.
    bool IsOutstanding(unsigned long long imei) const;
    // Whether the entry screen of `imei`'s request still waits for the user:
    // asked for, and neither OK nor Cancel given since.
    bool IsAwaitingUser(unsigned long long imei) const;
    // Whether a request of any device does.
    bool AnyOutstanding() const;
    // Waits until no request of any device does, or `limit` has passed;
    // true when none does. Wakes as soon as the last one is taken or withdrawn.
    bool WaitNoneOutstanding(std::chrono::milliseconds limit) const;

private:
    Answer Take(unsigned long long imei, Kind kind);
    // After a request stopped being outstanding.
    void Changed();
    struct Record {
        bool outstanding = false;  // the entry screen was asked for and no code taken since
        bool provided = false;     // the user answered the outstanding request
        Kind kind = Pin;
        TString<char> pin;
        TString<char> puk;
    };

    mutable Toolkit::Mutex m_mutex;
    std::map<unsigned long long, Record> m_records;
    // Lock order: m_waitMutex, then m_mutex (a waiter tests the records under
    // it); a change is made under m_mutex alone and told under m_waitMutex alone.
    mutable std::mutex m_waitMutex;
    mutable std::condition_variable m_changed;
};

}  // namespace UIKit
