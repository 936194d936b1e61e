#pragma once

#include <atomic>

#include "atcore/ATCommand.h"
#include "atcore/ATProtocol.h"
#include "handset/BackEnd.h"
#include "handset/ProtocolEvents.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

class DeviceInfoRefreshTrigger;

// The periodic gathering of a modem's battery, charger, signal, roaming,
// network type and modes and operator over AT commands.
class DeviceInfo : public DeviceInfoPlugin {
public:
    explicit DeviceInfo(Device& device);
    ~DeviceInfo() override;

    Detection::Features GetFeatures() const override { return ATCommunicationJob::c_atFeature; }
    void ParseSignalValue(const TString<char>& text);

    // A +COPS name as the modem sent it, made readable: UCS2 hex text is
    // decoded, a numeric (format 2) name never is.
    static TString<char> DecodeOperatorName(const TString<char>& name, unsigned format);

protected:
    void DoOperation() override;

private:
    // The port failed or the job was cancelled: the run ends, reporting nothing.
    bool MustAbandon() const;
    bool Send(Toolkit::smart_ptr<ComCore::ATCommand> command);
    static bool Group(const Toolkit::smart_ptr<ComCore::ATCommand>& command, const char* name,
                      TString<char>& value);
    static unsigned Number(const TString<char>& text);

    Toolkit::smart_ptr<ComCore::ATProtocol> m_protocol;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdIndicators;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdBattery;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdSignal;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdOperator;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdRegistration;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdNetworkType;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdOperatorFormat;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdNetworkMode;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdUnsolicited;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdSelectionMode;
    Toolkit::smart_ptr<DeviceInfoRefreshTrigger> m_trigger;
    // Set at the first run: only a job that has run has an end to wait for.
    std::atomic<bool> m_hasRun{false};
};

// Runs the gathering at once when the model's refresh code arrives. The
// events thread may be in DoEvent while the gathering goes: the gathering
// detaches it first, which waits for a call in progress.
// Lock order: the trigger's mutex, then the gathering's date lock and its
// queue's waker lock (ResetLastOperationDate).
class DeviceInfoRefreshTrigger : public OwnedEventHandler<DeviceInfo> {
public:
    DeviceInfoRefreshTrigger(DeviceInfo& info, const TString<char>& token);

protected:
    void Handle(const ComCore::UnsolicitedReply& reply, DeviceInfo& info) override;
};

}  // namespace Devices
