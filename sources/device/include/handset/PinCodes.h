#pragma once

#include <cstdint>
#include <map>

#include "handset/CommunicationJob.h"
#include "handset/Parameters.h"
#include "handset/DeviceEvent.h"
#include "toolkit/TString.h"

namespace Devices {

class Device;
enum FacilityLockCode : uint32_t;

enum PinCodeError : uint32_t {
    PinCodeOk = 0,
    PinCodeNoDevice = 1,         // for callers without a device; never produced here
    PinCodeCommandMissing = 2,   // the model's table has no command for the request
    PinCodeNotDone = 3,          // the job did not run
    PinCodeDeviceError = 4,      // port, command or reply failed; a refused code
    PinCodeInvalidArgument = 5,  // an empty or malformed code, or a code kind the request cannot enter
    PinCodeSameCode = 6,         // the new code equals the old one
    PinCodeNoAnswer = 7          // a code to enter never reached the modem, or it did not answer
};

// Remaining attempts.
struct PinRetryCount {
    explicit PinRetryCount(unsigned int value = 0) : pin(value), pin2(value), puk(value), puk2(value) {}
    uint32_t pin;
    uint32_t pin2;
    uint32_t puk;
    uint32_t puk2;
};

// Codes reach the modem inside the command text: only digits of the lengths
// a SIM or a lock accepts get there.
bool IsPinCodeText(const TString<char>& code);   // 4 to 8 digits
bool IsPukCodeText(const TString<char>& code);   // 8 digits
bool IsLockCodeText(const TString<char>& code);  // 4 to 16 digits

// One SIM security request: run once on the device's AT port.
class PinCodeOperation : public ATCommunicationJob {
public:
    explicit PinCodeOperation(const Parameters& parameters);
    ~PinCodeOperation() override;

    PinCodeError GetErrorCode() const { return m_error; }
    Detection::Features GetFeatures() const override { return c_atFeature; }

protected:
    // Opens the protocol, runs Exchange() when the port opened, closes it.
    void DoOperation() override;
    virtual void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) = 0;
    // Sends `command`; error code 0 when sent, else 4 (or 7, see m_noAnswerApart).
    bool Send(ComCore::ATProtocol& protocol, ComCore::ATCommand& command);
    // A failure other than the modem's refusal gets 4 unless the job tells it apart.
    PinCodeError FailureWithoutRefusal() const { return m_noAnswerApart ? PinCodeNoAnswer : PinCodeDeviceError; }
    // The first reply's group, or false when there is no reply line or no such group.
    static bool ReplyGroup(const ComCore::ATCommand& command, const char* name, TString<char>& value);

    PinCodeError m_error;
    const Parameters& m_parameters;
    // Entering, changing or proving a code: a refusal costs the user an
    // attempt, silence does not, so the two answers differ (4 refused, 7 no answer).
    bool m_noAnswerApart = false;
};

class GetPinStatus : public PinCodeOperation {
public:
    GetPinStatus(const Parameters& parameters, SecurityCode& code);

protected:
    void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) override;

private:
    SecurityCode& m_code;
};

class GetRetryCount : public PinCodeOperation {
public:
    GetRetryCount(const Parameters& parameters, PinRetryCount& counts);

protected:
    void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) override;

private:
    PinRetryCount& m_counts;
};

class SetPinCode : public PinCodeOperation {
public:
    SetPinCode(const Parameters& parameters, SecurityCode code, const TString<char>& pin, const TString<char>& puk);

protected:
    void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) override;

private:
    TString<char> m_pin;
    TString<char> m_puk;
    SecurityCode m_code;
};

class ChangePinCode : public PinCodeOperation {
public:
    ChangePinCode(const Parameters& parameters, const TString<char>& oldCode, const TString<char>& newCode,
                  SecurityCode code);

protected:
    void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) override;

private:
    TString<char> m_old;
    TString<char> m_new;
    SecurityCode m_code;
};

class EnablePinCodeRequest : public PinCodeOperation {
public:
    EnablePinCodeRequest(const Parameters& parameters, const TString<char>& pin, bool enable);

protected:
    void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) override;

private:
    TString<char> m_pin;
    bool m_enable;
};

class PinCodeRequestEnabled : public PinCodeOperation {
public:
    explicit PinCodeRequestEnabled(const Parameters& parameters);
    bool IsRequestEnabled() const { return m_enabled; }

protected:
    void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) override;

private:
    bool m_enabled = false;
};

// The blocking SIM security operations of one device: each queues one job
// on the device's priority queue and waits for it. Keeps no state and no code.
class PinCodeAdapter {
public:
    // How an operation waits for its job: to its end, or, for the device's
    // initialisation (Device::WaitForJob), until the initialisation is
    // withdrawn (its port lost, the program closing): the job is cancelled
    // then and the operation answers 3.
    enum class Wait { ToTheEnd, WhileInitialising };

    explicit PinCodeAdapter(Device& device, Wait wait = Wait::ToTheEnd) : m_device(device), m_wait(wait) {}

    PinCodeError GetStatus(SecurityCode& code);
    PinCodeError GetRetryCount(PinRetryCount& counts);
    // `pin` is the code entered (for a PUK-type code: the new PIN); `puk` the
    // unblocking code, empty for PIN-type codes.
    PinCodeError SetPinCode(SecurityCode code, const TString<char>& pin, const TString<char>& puk);
    PinCodeError ChangePinCode(const TString<char>& oldCode, const TString<char>& newCode, SecurityCode code);
    PinCodeError IsPinRequestEnabled(bool& enabled);
    PinCodeError EnablePinRequest(const TString<char>& pin, bool enable);
    PinCodeError EnablePinRequest(const TString<char>& pin) { return EnablePinRequest(pin, true); }
    PinCodeError DisablePinRequest(const TString<char>& pin) { return EnablePinRequest(pin, false); }
    PinCodeError SetFacilityLock(FacilityLockCode facility, const TString<char>& code);
    PinCodeError QueryFacilityLockCapacities(std::map<TString<char>, bool>& locks);

private:
    // Queues `job` with priority and waits: false when no channel took it,
    // or the initialisation it waited for was withdrawn.
    bool Run(const Toolkit::smart_ptr<PinCodeOperation>& job);

    Device& m_device;
    Wait m_wait;
};

}  // namespace Devices
