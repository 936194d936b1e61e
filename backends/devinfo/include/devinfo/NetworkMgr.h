#pragma once

#include <cstdint>
#include <vector>

#include "atcore/ATCommand.h"
#include "handset/BackEnd.h"
#include "handset/CommunicationJob.h"
#include "handset/NetworkTypes.h"
#include "handset/Operator.h"
#include "handset/Settings.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Devices {

class NetworkMgrOperation;

// The network operations of a modem over AT commands: each is one job on the
// device's priority queue, waited for. Results: 0 done; 1 not done (not
// queued, not supported, or a value the model cannot express); 2 a command
// the model lacks; 3 port, command or reply failed.
class NetworkMgr : public NetworkManager {
public:
    explicit NetworkMgr(Device& device);
    // Returns only once every operation it queued has been released.
    ~NetworkMgr() override;

    int32_t GetOperator(Toolkit::smart_ptr<Operator>& op) override;
    int32_t GetOperators(std::vector<Toolkit::smart_ptr<Operator> >& list) override;
    int32_t SetOperator(Toolkit::smart_ptr<Operator> op) override;
    int32_t SetMode(NetworkMode mode) override;
    int32_t GetMode(NetworkMode& mode) override;
    int32_t GetNetworkSelection(NetworkSelectionMode& selection, NetworkAcquisitionMode& acquisition) override;
    int32_t SetNetworkSelection(NetworkSelectionMode selection, NetworkAcquisitionMode acquisition) override;

    int32_t PerformOperation(Toolkit::smart_ptr<NetworkMgrOperation> operation);
    void OperationCreated();
    void OperationDeleted();

    // A code the modem can be given: 5 or 6 digits (country and network code).
    static bool IsOperatorCode(const TString<char>& code);

private:
    uint32_t m_operations = 0;
    Toolkit::Mutex m_mutex;
};

// Lowers its manager's count once the operation it is attached to is released.
class OperationDeletedNotifier : public Toolkit::smart_ptr_custom_action {
public:
    explicit OperationDeletedNotifier(NetworkMgr& manager) : m_manager(manager) {}
    void AfterRelease() override { m_manager.OperationDeleted(); }

private:
    NetworkMgr& m_manager;
};

// One network request, run once on the device's AT port.
class NetworkMgrOperation : public ATCommunicationJob {
public:
    explicit NetworkMgrOperation(const Device& device);
    int32_t GetErrorCode() const { return m_error; }

protected:
    // The first reply's group; false when there is no reply line or no such group.
    static bool Group(const ComCore::ATCommand& command, const char* name, TString<char>& value);
    static unsigned Number(const TString<char>& text);
    const InfoSettings& Settings() const;

    const Device& m_device;
    int32_t m_error = 1;
};

class GetMode : public NetworkMgrOperation {
public:
    GetMode(const Device& device, NetworkMode& mode);

protected:
    void DoOperation() override;

private:
    NetworkMode& m_mode;
};

class SetMode : public NetworkMgrOperation {
public:
    SetMode(const Device& device, NetworkMode mode);

protected:
    void DoOperation() override;

private:
    NetworkMode m_mode;
};

class GetOperator : public NetworkMgrOperation {
public:
    GetOperator(const Device& device, Toolkit::smart_ptr<Operator>& op);

protected:
    void DoOperation() override;

private:
    Toolkit::smart_ptr<Operator>& m_operator;
};

class GetOperatorsListOperation : public NetworkMgrOperation {
public:
    GetOperatorsListOperation(const Device& device, std::vector<Toolkit::smart_ptr<Operator> >& list);

protected:
    void DoOperation() override;

private:
    std::vector<Toolkit::smart_ptr<Operator> >& m_list;
};

class GetSelectionMode : public NetworkMgrOperation {
public:
    GetSelectionMode(const Device& device, NetworkSelectionMode& selection, NetworkAcquisitionMode& acquisition);

protected:
    void DoOperation() override;

private:
    NetworkSelectionMode& m_selection;
    NetworkAcquisitionMode& m_acquisition;
};

class SetOperator : public NetworkMgrOperation {
public:
    SetOperator(const Device& device, Toolkit::smart_ptr<Operator> op);

protected:
    void DoOperation() override;

private:
    Toolkit::smart_ptr<Operator> m_operator;
};

class SetSelectionMode : public NetworkMgrOperation {
public:
    SetSelectionMode(const Device& device, NetworkSelectionMode selection, NetworkAcquisitionMode acquisition);

protected:
    void DoOperation() override;

private:
    NetworkSelectionMode m_selection;
    NetworkAcquisitionMode m_acquisition;
};

}  // namespace Devices
