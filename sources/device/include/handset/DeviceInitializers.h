#pragma once

#include <cstdint>

#include "handset/CommunicationJob.h"
#include "handset/DeviceInitializer.h"
#include "handset/Parameters.h"
#include "handset/PinCodes.h"
#include "toolkit/TString.h"

namespace Devices {

// Makes the SIM usable: asks the device listeners for PIN and PUK codes as
// long as the SIM wants one, then reads the subscriber identity.
class PinCodeInitializer : public DeviceInitializer {
public:
    PinCodeInitializer();
    bool Initialize(Device& device) override;

    // How long the listeners are left between two requests for a code.
    static const unsigned c_requestPeriodMs = 1000;

private:
    // Asks once for the code of `kind`; `pin` is the code (the new PIN for a
    // PUK kind), `puk` the unblocking code.
    static void Ask(Device& device, SecurityCode kind, unsigned attempts, TString<char>& pin, TString<char>& puk,
                    bool& previousRefused, bool& cancel);

    PinRetryCount m_retries;
};

// Loads the device's information and network back-ends and reads the
// firmware revision; never fails the port.
class DeviceStuffInitializer : public DeviceInitializer {
public:
    DeviceStuffInitializer();
    bool Initialize(Device& device) override;
};

// Reads the SIM's subscriber identity (three tries, 500 ms apart).
class IMSIRetrievalOperation : public ATCommunicationJob {
public:
    explicit IMSIRetrievalOperation(const Parameters& parameters);
    unsigned long long GetImsi() const { return m_imsi; }

protected:
    void DoOperation() override;

private:
    unsigned long long m_imsi = 0;
    const Parameters& m_parameters;
};

// Reads the firmware revision.
class CGMRRetrievalOperation : public ATCommunicationJob {
public:
    explicit CGMRRetrievalOperation(const Parameters& parameters);
    TString<wchar_t> GetCgmr() const { return m_cgmr; }

protected:
    void DoOperation() override;

private:
    TString<wchar_t> m_cgmr;
    const Parameters& m_parameters;
};

}  // namespace Devices
