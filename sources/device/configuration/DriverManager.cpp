/*
 * Finds a handset model in the device database and builds its Parameters. Find tries an exact
 * model name first, then the manufacturer's pattern models, and passes the request standing on the
 * found row to ReadInfo. ReadInfo collects each settings group's rows in a bag and lets the group
 * load itself from it. An unknown model or an incomplete configuration gives an empty pointer,
 * while database errors are thrown as DB::DatabaseException. The single instance must be created
 * before GetInstance is of use.
 */
#include "handset/DriverManager.h"

#include "handset/DeviceConfigException.h"
#include "sqlwrap/DataField.h"
#include "sqlwrap/DatabaseException.h"
#include "toolkit/InstanceSlot.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/RegExp.h"
#include "toolkit/UTF8.h"

namespace Devices {

// The four columns are read by position in ReadInfo, so their order must stay the same here and in
// _SqlReqFindDeviceFromId. Models whose pattern starts with "--" are left out.
const char* const DriverManager::_SqlReqFindDevice =
    "select D.UID, Mf.Name, Md.Name, D.FullName from Devices as D, Models as Md, Manufacturers as Mf where Mf.MUID = "
    "D.Manufacturer_Id and Md.MUID = D.Model_Id and Md.PatternIdentification not like \"--%\" and not Md.IsRegExp and "
    "Mf.PatternIdentification = ? and Md.PatternIdentification = ? ";

// The manufacturer is still compared exactly; only the model is a pattern, which Find tests
// itself.
const char* const DriverManager::_SqlReqFindDevicesThatUseRegExp =
    "select D.UID, Md.PatternIdentification, D.FullName from Devices as D, Models as Md, Manufacturers as Mf where "
    "Mf.MUID = D.Manufacturer_Id and Md.MUID = D.Model_Id and Md.PatternIdentification not like \"--%\" and "
    "Md.IsRegExp and Mf.PatternIdentification=?";

const char* const DriverManager::_SqlReqFindDeviceFromId =
    "select D.UID, Mf.Name, Md.Name, D.FullName from Devices as D, Models as Md, Manufacturers as Mf where Mf.MUID = "
    "D.Manufacturer_Id and Md.MUID = D.Model_Id and D.UID = ? ";

// DS.Value is either the number itself or, for text, the index of a shared string: a text row with
// value 12 takes the StrValue whose DataIndex is 12. The outer join keeps number rows that match
// no shared string. The group is bound first, then the device.
const char* const DriverManager::_SqlReqReadSettings =
    "select DSK.KeyName, DSK.KeyType, DS.Value, DSS.StrValue from Devices as D, devicesettingskey as dsk, "
    "DeviceSettings as DS LEFT OUTER JOIN DeviceSettingsShared as DSS on DS.Value=DSS.DataIndex where ds.KeyIdx = "
    "dsk.KeyIndex AND dsk.GroupIdx = ? AND D.UID=? and D.UID=DS.DeviceIndex";

const char* const DriverManager::_SqlReqReadSettingsCommunication =
    "select DS.Key, DS.ValueType, DS.Value, DSS.StrValue from Devices as D, DeviceSettingsCommunication as DS LEFT "
    "OUTER JOIN DeviceSettingsShared as DSS on DS.Value=DSS.DataIndex where D.UID=? and D.UID=DS.DeviceIndex";

Toolkit::smart_ptr<DriverManager>* DriverManager::s_pInstance = nullptr;

// Does nothing when an instance is already installed, so a repeated call keeps the first.
void DriverManager::CreateInstance() {
    if (!Toolkit::IsInstalled(s_pInstance))
        Toolkit::InstallInstance(s_pInstance, new Toolkit::smart_ptr<DriverManager>(new DriverManager()));
}

Toolkit::smart_ptr<DriverManager> DriverManager::GetInstance() { return Toolkit::CopyInstance(s_pInstance); }

// Deletes the heap-held smart pointer; the manager itself lives on while a caller still holds a
// copy from GetInstance.
void DriverManager::ReleaseInstance() { delete Toolkit::TakeInstance(s_pInstance); }

// The path is worked out once, here, so the configuration folder must be set in PathManager before
// CreateInstance. Without a PathManager the folder part is empty.
DriverManager::DriverManager() : m_fileName(L"devicesParameters.db") {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    Toolkit::PathManager::AppendPath(m_path, paths.IsValid() ? paths->GetConfigurationPath() : TString<wchar_t>(),
                                     m_fileName);
}

Toolkit::smart_ptr<Parameters> DriverManager::Find(const TString<wchar_t>& manufacturer,
                                                   const TString<wchar_t>& model) {
    Toolkit::smart_ptr<DB::Database> db(new DB::Database(m_path, DB::OpenMode::ReadOnly));
    if (!db->IsOpened()) {
        DB::DatabaseException::Throw(TString<char>("Find") + " return error: The database '" +
                                     Toolkit::UTF8::ToUTF8(m_path) + "' can not be accessed!");
    }

    Toolkit::smart_ptr<DB::Request> exact(new DB::Request(db, _SqlReqFindDevice));
    *exact << DB::StringField(manufacturer) << DB::StringField(model);
    int result = exact->Execute();
    // The request already stands on its row, and ReadInfo reads that row without executing again.
    if (result == DB::Request::c_row) return ReadInfo(db, exact);
    if (result != DB::Request::c_done) {
        TString<char> error;
        exact->GetErrorMessage(error);
        DB::DatabaseException::Throw(TString<char>("Find") + " return error: " + error);
    }

    // Reached only when the exact query ended normally without a row, so an exact name wins over a
    // pattern.
    DB::Request patterns(db, _SqlReqFindDevicesThatUseRegExp);
    patterns << DB::StringField(manufacturer);
    Toolkit::smart_ptr<DB::Request> byId(new DB::Request(db, _SqlReqFindDeviceFromId));
    bool matched = false;
    DB::DataField<int> uid;
    // The test of matched comes first, so no further row is fetched after a hit and uid still
    // holds the matching device. The query sets no order, so models should not rely on which of
    // two fitting patterns is tried first.
    while (!matched && patterns.Execute() == DB::Request::c_row) {
        DB::StringField pattern;
        patterns >> uid >> pattern;
        try {
            Toolkit::RegExp expression(pattern.GetUValue());
            Toolkit::smart_ptr<Toolkit::MatchResult> match = expression.Match(model);
            matched = match.IsValid() && match->Success();
        } catch (Toolkit::smart_ptr<Toolkit::RegExpException>& e) {
            // A broken pattern in the shipped data must not stop discovery:
            // that model matches nothing, the others are still tried.
            TK_LOG(0, L"Model pattern '" << pattern.GetUValue() << L"' of device " << uid.GetValue()
                                         << L" is not a valid expression : " << e->message());
        }
    }

    // The pattern query lacks the manufacturer and model names, so the device is fetched again by
    // id in the column layout ReadInfo expects.
    if (matched) {
        *byId << uid;
        if (byId->Execute() == DB::Request::c_row) return ReadInfo(db, byId);
        DB::DatabaseException::Throw(TString<char>("Find") +
                                     " can't return good value as the device match (REGEXP) but has not been found!");
    }

    TK_LOG(1, L"Looking for " << manufacturer << L" " << model
                              << L" : No sutch device references found in Database!");
    return Toolkit::smart_ptr<Parameters>();
}

// The request must stand on a row with the four columns id, manufacturer, model and full name. The
// names stored come from the database, not from the text the caller searched for.
Toolkit::smart_ptr<Parameters> DriverManager::ReadInfo(Toolkit::smart_ptr<DB::Database> db,
                                                       Toolkit::smart_ptr<DB::Request> request) {
    DB::Request findDevice(db, _SqlReqFindDevice);
    DB::Request settings(db, _SqlReqReadSettings);
    DB::Request communication(db, _SqlReqReadSettingsCommunication);

    Toolkit::smart_ptr<Parameters> parameters(new Parameters());
    DB::DataField<int> uid;
    DB::StringField manufacturer, model, fullName;
    *request >> uid >> manufacturer >> model >> fullName;
    parameters->SetNames(manufacturer.GetUValue(), model.GetUValue(), fullName.GetUValue());

    // The group's enum value is bound as GroupIdx, so these enum values must agree with the
    // database. One statement serves all groups; each pass runs it to the end before it is bound
    // again.
    for (auto& group : *parameters) {
        settings << DB::DataField<int>(static_cast<int>(group.first)) << uid;
        DeviceSettingsDataBag bag;
        int result;
        while ((result = settings.Execute()) == DB::Request::c_row) {
            DB::StringField keyName, text;
            DB::DataField<int> keyType, value;
            settings >> keyName >> keyType >> value >> text;
            const TString<char>& key = keyName.GetValue();
            // The first row of a key counts; later ones are logged and skipped.
            if (bag.Has(key)) {
                TK_LOG(0, L" : ChameleonData has duplicate value!");
                continue;
            }
            Toolkit::smart_ptr<ChameleonData> data;
            // Types 1 and 4 are both signed numbers, 0 is a flag, 2 is text and 3 is unsigned. The
            // continue in the default case moves on to the next row, so a row of unknown type is
            // treated as missing.
            switch (keyType.GetValue()) {
                case 0: data = new ChameleonData(value.GetValue() != 0); break;
                case 1:
                case 4: data = new ChameleonData(static_cast<int>(value.GetValue())); break;
                case 2: data = new ChameleonData(text.GetValue()); break;
                case 3: data = new ChameleonData(static_cast<unsigned int>(value.GetValue())); break;
                default: TK_LOG(0, L" : ChameleonData invalid type!"); continue;
            }
            bag.Insert(key, data);
        }
        // Stopping on anything but c_done means the rows may be incomplete, and loading them would
        // pass off unread settings as defaults.
        if (result != DB::Request::c_done) {
            TString<char> error;
            settings.GetErrorMessage(error);
            DB::DatabaseException::Throw(TString<char>("ReadInfo") + " return error: " +
                                         Toolkit::StringConvert::StringFromInt32(result) + ", " + error);
        }
        // One missing mandatory key rejects the whole model, and the caller sees the same empty
        // pointer as for an unknown device.
        try {
            group.second->LoadFromDataBag(bag);
        } catch (Toolkit::smart_ptr<DeviceConfigException>& e) {
            TK_LOG(0, L"Big bazard!!!");
            TK_LOG(0, L"Model " << model.GetUValue() << L" : " << e->message());
            return Toolkit::smart_ptr<Parameters>();
        }
    }
    return parameters;
}

}  // namespace Devices
