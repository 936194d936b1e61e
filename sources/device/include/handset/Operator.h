#pragma once

#include <cstdint>

#include "handset/NetworkTypes.h"
#include "toolkit/TString.h"

namespace Devices {

// +COPS <mode>: 0 automatic, 1 manual, 2 deregistered, 3 format only, 4 manual then automatic.
enum OperatorMode : int32_t { OperatorModeNone = -1, OperatorModeAutomatic = 0, OperatorModeManual = 1,
                              OperatorModeDeregister = 2, OperatorModeFormat = 3, OperatorModeManualAutomatic = 4 };
// +COPS <stat>.
enum OperatorStatus : uint32_t { OperatorUnknown = 0, OperatorAvailable = 1, OperatorCurrent = 2, OperatorForbidden = 3 };
// +COPS <AcT>: 0 GSM, 1 GSM compact, 2 UTRAN.
enum PLMN : int32_t { PlmnNone = -1, PlmnGsm = 0, PlmnGsmCompact = 1, PlmnUtran = 2 };
// +COPS <format> of a name.
enum OperatorNameType : uint32_t { OperatorNameLong = 0, OperatorNameShort = 1, OperatorNameNumeric = 2 };

// A mobile network operator as a modem reports it. A name given in numeric
// form is replaced by the operator database's name for that code.
class Operator {
public:
    Operator();
    // An entry of the operator list.
    Operator(const TString<char>& longName, TString<char> shortName, const TString<char>& code, OperatorStatus status,
             PLMN plmn);
    // The operator the device is registered with.
    Operator(const TString<char>& name, OperatorNameType nameType, OperatorMode mode, PLMN plmn);

    const TString<char>& GetName() const { return m_name; }
    TString<wchar_t> GetUName() const;
    const TString<char>& GetReceivedName() const { return m_receivedName; }
    const TString<char>& GetShortName() const { return m_shortName; }
    const TString<char>& GetCode() const { return m_code; }
    OperatorMode GetOperatorMode() const { return m_mode; }
    OperatorStatus GetStatus() const { return m_status; }
    PLMN GetPlmnMode() const { return m_plmn; }
    // The family of the access technology: GSM, packet or 3G; 0 when not known.
    NetworkType GetNetworkType() const;

    bool operator==(const Operator& other) const;
    bool operator!=(const Operator& other) const { return !(*this == other); }

    // Looks the received name up as a numeric code (country code, then network
    // code) in the operator database and takes the name found.
    void GetOperatorNameFromCode();

private:
    TString<wchar_t> m_databasePath;
    TString<char> m_name;
    TString<char> m_receivedName;
    TString<char> m_shortName;
    TString<char> m_code;
    OperatorMode m_mode;
    OperatorStatus m_status;
    PLMN m_plmn;
};

}  // namespace Devices
