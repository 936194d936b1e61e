#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "atcore/ATCommand.h"
#include "connmgr/ConnectionProfile.h"
#include "handset/CommunicationJob.h"
#include "handset/Parameters.h"
#include "toolkit/SmartPtr.h"

namespace Connection {

// Sets up and activates (start) or deactivates (stop) the model's packet
// data context with its AT commands, on an AT port of the device.
class NdisConnectionJob : public Devices::ATCommunicationJob {
public:
    static constexpr uint32_t c_success = 0;
    static constexpr uint32_t c_missingCommand = 1;  // not in the model's table
    static constexpr uint32_t c_commandFailed = 2;
    static constexpr uint32_t c_refusedValue = 3;    // a profile value the engine refused
    static constexpr uint32_t c_notRun = 4;          // the job never ran

    void DoOperation() override;
    uint32_t GetErrorCode() const { return m_errorCode; }
    // The parameter whose value was refused ("{apn}", "{user}", "{pwd}").
    const TString<char>& GetRejectedParam() const { return m_rejected; }

protected:
    explicit NdisConnectionJob(const Devices::Parameters& parameters);
    // Takes the commands in sending order; c_missingCommand when one lacks.
    bool TakeCommands(const Devices::Parameters& parameters, std::initializer_list<Devices::ATCmdId> ids);
    // After the parameters are set: c_refusedValue when one was refused.
    void CheckParameters();

    std::vector<Toolkit::smart_ptr<ComCore::ATCommand>> m_commands;
    uint32_t m_errorCode = c_notRun;

private:
    TString<char> m_rejected;
};

class NdisStartConnection : public NdisConnectionJob {
public:
    NdisStartConnection(const Devices::Parameters& parameters, const ConnectionProfile& profile);
};

class NdisStopConnection : public NdisConnectionJob {
public:
    NdisStopConnection(const Devices::Parameters& parameters, const ConnectionProfile& profile);
};

}  // namespace Connection
