#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "atcore/ATCommand.h"
#include "handset/Settings.h"
#include "toolkit/RegExp.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// Every AT command a job may ask for. The name of an identifier is the prefix
// of its keys in the device database (CSQ_CMD, CSQ_REP, CSQ_EXT, CSQ_ARE).
enum ATCmdId : uint32_t {
    AT = 0,
    CREG_Q = 1,
    CREG_S = 2,
    COPS_Q = 3,
    CPIN_Q = 4,
    CPIN_S = 5,
    CIMI = 6,
    CGMR = 7,
    CGDCONT_L = 8,
    CGDCONT_S = 9,
    CIND_Q = 10,
    CBC_Q = 11,
    CSQ = 12,
    ATE0Q0 = 13,
    CPBS_L = 14,
    CPBS_S = 15,
    CPBR_L = 16,
    CPBR_S = 17,
    CPBW_S = 18,
    DeletePhonebookEntry = 19,
    CSCS_S = 20,
    CheckPhoneReady = 21,
    CPBS_Q = 22,
    CPBR_Q = 23,
    SetPUKStatus = 24,
    SetPhSimStatus = 25,
    SetPhNetStatus = 26,
    SetPhNetSubStatus = 27,
    SetPhSpStatus = 28,
    SetPhCorpStatus = 29,
    SetPhFSimStatus = 30,
    ChangePinCode = 31,
    CheckPinCodeRequest = 32,
    EnablePinCode = 33,
    GetRetryCount = 34,
    GetNetworkType = 35,
    GetOperatorsList = 36,
    SetOperatorManual = 37,
    SetAutomaticOperator = 38,
    SetOperatorFormat = 39,
    GetNetworkMode = 40,
    SetNetworkMode = 41,
    GetNetworkSelectionMode = 42,
    SetNetworkSelectionMode = 43,
    ActivateUnsolDevInfo = 44,
    SetSmsMemory = 45,
    GetSinglePdu = 46,
    GetAllPdu = 47,
    WritePdu1 = 48,
    WritePdu2 = 49,
    SendPdu1 = 50,
    SendPdu2 = 51,
    SendStoredPdu = 52,
    DeletePdu = 53,
    EnableUnsolicitedSmsEvents = 54,
    DisableUnsolicitedSmsEvents = 55,
    SetNdisContext = 56,
    ActivateNdisConnection = 57,
    RequestFacilityLockCapacities = 58,
    CheckFacilityLockRequest = 59,
    SetCNTRLStatus = 60,
    SetSimCardStatus = 61,
    SetBAOCStatus = 62,
    SetBOICStatus = 63,
    SetBOICHCStatus = 64,
    SetBAICStatus = 65,
    SetBICRoamStatus = 66,
    SetNTStatus = 67,
    SetNMStatus = 68,
    SetNSStatus = 69,
    SetNAStatus = 70,
    SetABStatus = 71,
    SetAGStatus = 72,
    SetACStatus = 73,
    SetFDStatus = 74,
    GetSmsMemories = 75
};

// Patterns that classify replies: the SIM states of +CPIN? and one entry of
// the operator list. The name is the database key.
enum ATCmdExtendedReply : uint32_t {
    ExtRepSimReady = 0,
    ExtRepSimPin = 1,
    ExtRepSimPuk = 2,
    ExtRepPhSimPin = 3,
    ExtRepPhFSimPin = 4,
    ExtRepPhFSimPuk = 5,
    ExtRepSimPin2 = 6,
    ExtRepSimPuk2 = 7,
    ExtRepPhNetPin = 8,
    ExtRepPhNetPuk = 9,
    ExtRepPhNetSubPin = 10,
    ExtRepPhNetSubPuk = 11,
    ExtRepPhSpPin = 12,
    ExtRepPhSpPuk = 13,
    ExtRepPhCorpPin = 14,
    ExtRepPhCorpPuk = 15,
    ExtRepSimBlocked = 16,
    ExtRepOperatorData = 17
};

// One command of the table.
class ATCmdParameters {
public:
    // The option word unpacked. The database word has, from the top bit: read
    // time-out (8 bits), write time-out (8), wait for a reply line, wait for
    // OK, several lines, read time-out in seconds, retry delay (8), retry count (4).
    struct _data32_ {
        uint32_t readTimeout : 8;       // 100 ms units, or 1 s with inSeconds
        uint32_t writeTimeout : 8;      // 100 ms units
        uint32_t WaitReply : 1;
        uint32_t WaitOkReply : 1;
        uint32_t WaitMultilineReply : 1;
        uint32_t inSeconds : 1;
        uint32_t retryDelay : 8;        // 100 ms units
        uint32_t retryCount : 4;

        _data32_& operator=(unsigned int word);
    };

    static constexpr unsigned int c_defaultOptions = 0xC000;

    ATCmdParameters();

    TString<char> command;
    TString<char> replyPattern;
    std::vector<TString<char>> retryErrors;
    _data32_ options;

    unsigned int GetReadTimeout() const { return options.readTimeout * (options.inSeconds ? 1000u : 100u); }
    unsigned int GetWriteTimeout() const { return options.writeTimeout * 100u; }
    unsigned int GetRetryDelay() const { return options.retryDelay * 100u; }
    unsigned int GetRetryCount() const { return options.retryCount; }
};

// The model's AT command table (group 1).
class ATCmdSettings : public ISettings {
public:
    using Commands = std::map<ATCmdId, Toolkit::smart_ptr<ATCmdParameters>>;
    using ExtendedReplies = std::map<ATCmdExtendedReply, Toolkit::smart_ptr<Toolkit::RegExp>>;

    // Every command key <name>_CMD and every extended-reply key is required;
    // a model lacks a command by giving it an empty text.
    void LoadFromDataBag(const DeviceSettingsDataBag& bag) override;

    // A new command for the caller to fill and send, or an empty handle when
    // the model has no text for `id`.
    Toolkit::smart_ptr<ComCore::ATCommand> GetCommand(ATCmdId id) const;
    // The shared compiled pattern, or an empty handle.
    Toolkit::smart_ptr<Toolkit::RegExp> GetExtendedReplyPattern(ATCmdExtendedReply id) const;

    void InsertATCommand(const DeviceSettingsDataBag& bag, const TString<char>& name, ATCmdId id);
    void InsertExtendedReply(const DeviceSettingsDataBag& bag, const TString<char>& name, ATCmdExtendedReply id);

    const Commands& GetCommands() const { return m_commands; }

private:
    Commands m_commands;
    ExtendedReplies m_replies;
};

}  // namespace Devices
