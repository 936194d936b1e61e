#pragma once

#include "handset/Parameters.h"
#include "sqlwrap/Database.h"
#include "sqlwrap/Request.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// Finds a modem model in the device database (devicesParameters.db in the
// configuration directory) and reads its configuration.
class DriverManager {
public:
    static const char* const _SqlReqFindDevice;
    static const char* const _SqlReqFindDevicesThatUseRegExp;
    static const char* const _SqlReqFindDeviceFromId;
    static const char* const _SqlReqReadSettings;
    static const char* const _SqlReqReadSettingsCommunication;

    static void CreateInstance();
    // Only between CreateInstance and ReleaseInstance.
    static Toolkit::smart_ptr<DriverManager> GetInstance();
    static void ReleaseInstance();

    DriverManager();

    // The model's configuration; empty when no model matches (a severity-1
    // log line) or the model misses a required key ("Big bazard!!!"). Throws
    // smart_ptr<DB::DatabaseException> when the database cannot be opened or
    // read. A model pattern that is no valid expression is logged and skipped.
    Toolkit::smart_ptr<Parameters> Find(const TString<wchar_t>& manufacturer, const TString<wchar_t>& model);
    // The configuration of the device on whose row `request` stands (columns
    // UID, manufacturer name, model name, FullName).
    Toolkit::smart_ptr<Parameters> ReadInfo(Toolkit::smart_ptr<DB::Database> db,
                                            Toolkit::smart_ptr<DB::Request> request);

    const TString<wchar_t>& GetPath() const { return m_path; }

private:
    TString<wchar_t> m_fileName;
    TString<wchar_t> m_path;

    static Toolkit::smart_ptr<DriverManager>* s_pInstance;
};

}  // namespace Devices
