/*
 * Carries values from whoever starts a transition to the state it activates. Each object gets its
 * values in its constructor and has no setters, so a state reads what the sender stored. The
 * handle passed along is typed on an empty base, and the device classes build on one that holds
 * the IMEI and name, so code needing just those two can cast to that shared class.
 */
#pragma once

#include "handset/DeviceEvent.h"
#include "toolkit/TString.h"

namespace UIKit {

// Data handed to a state when the flow activates it. The receiver recovers
// the concrete class with DynamicCast on its handle.
class IStateParameter {
public:
    // Being virtual, it makes the hierarchy polymorphic, which a dynamic cast down from this base
    // needs, and lets deletion through a base pointer destroy the derived strings.
    virtual ~IStateParameter() = default;
};

class DeviceNameParameter : public IStateParameter {
public:
    DeviceNameParameter(unsigned long long imei, const TString<wchar_t>& name) : m_imei(imei), m_name(name) {}
    unsigned long long GetIMEI() const { return m_imei; }
    // Refers to the member, so copy the name if it must outlast this parameter.
    const TString<wchar_t>& GetDisplayName() const { return m_name; }

private:
    unsigned long long m_imei;
    TString<wchar_t> m_name;
};

class SecurityCodeRequiredParameter : public DeviceNameParameter {
public:
    // The largest 32-bit value marks a count that isn't known. Test for it before comparing or
    // displaying the count, or it reads as 4294967295 tries left.
    static const unsigned int c_unknownRetries = 0xFFFFFFFFu;

    // The flags are stored as given, with no check of one against the other; a call with five
    // arguments leaves previousUnanswered false.
    SecurityCodeRequiredParameter(unsigned long long imei, const TString<wchar_t>& name, Devices::SecurityCode code,
                                  unsigned int retries, bool previousFailed, bool previousUnanswered = false)
        : DeviceNameParameter(imei, name),
          m_code(code),
          m_retries(retries),
          m_previousFailed(previousFailed),
          m_previousUnanswered(previousUnanswered) {}
    Devices::SecurityCode GetSecurityCode() const { return m_code; }
    unsigned int GetRetryCount() const { return m_retries; }
    bool IsPreviousUnlockFailed() const { return m_previousFailed; }
    // The modem did not answer the code entered last (it was not refused).
    bool IsPreviousUnanswered() const { return m_previousUnanswered; }

private:
    Devices::SecurityCode m_code;
    unsigned int m_retries;
    bool m_previousFailed;
    bool m_previousUnanswered;
};

class DeviceInitializationErrorParameter : public DeviceNameParameter {
public:
    DeviceInitializationErrorParameter(unsigned long long imei, const TString<wchar_t>& name,
                                       Devices::InitializationStep step)
        : DeviceNameParameter(imei, name), m_step(step) {}
    Devices::InitializationStep GetInitializationError() const { return m_step; }

private:
    Devices::InitializationStep m_step;
};

class ContactSendSMSParameter : public IStateParameter {
public:
    // Taken by value and moved into the member, so a temporary string needs no second copy.
    explicit ContactSendSMSParameter(TString<wchar_t> number) : m_number(std::move(number)) {}
    TString<wchar_t> Number() const { return m_number; }

private:
    TString<wchar_t> m_number;
};

class AddContactParameter : public IStateParameter {
public:
    explicit AddContactParameter(TString<wchar_t> number) : m_number(std::move(number)) {}
    TString<wchar_t> Number() const { return m_number; }

private:
    TString<wchar_t> m_number;
};

class ConnectUrlParameter : public IStateParameter {
public:
    explicit ConnectUrlParameter(TString<wchar_t> url) : m_url(std::move(url)) {}
    TString<wchar_t> Url() const { return m_url; }

private:
    TString<wchar_t> m_url;
};

}  // namespace UIKit
