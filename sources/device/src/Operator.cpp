/*
 * Describes a network operator and finds a readable name for one that was received as a number.
 * The constructor that takes a name type looks a numeric name up in the profils.db database.
 * m_receivedName keeps the text as it arrived, while m_name may be replaced by the name found. A
 * code that is too short, a database that does not open or a row that is missing leaves the
 * received text as the name.
 */
#include "handset/Operator.h"

#include "sqlwrap/DataField.h"
#include "sqlwrap/Database.h"
#include "sqlwrap/Request.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace Devices {

namespace {

// The path stays empty when there is no PathManager instance.
TString<wchar_t> OperatorDatabasePath() {
    TString<wchar_t> path;
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    if (paths.IsValid()) Toolkit::PathManager::AppendPath(path, paths->GetConfigurationPath(), L"profils.db");
    return path;
}

// Mobile country codes have three digits; the network code is the rest.
const size_t c_countryCodeLength = 3;

}  // namespace

Operator::Operator()
    : m_databasePath(OperatorDatabasePath()), m_mode(OperatorModeNone), m_status(OperatorUnknown), m_plmn(PlmnNone) {}

Operator::Operator(const TString<char>& longName, TString<char> shortName, const TString<char>& code,
                   OperatorStatus status, PLMN plmn)
    : m_databasePath(OperatorDatabasePath()),
      m_name(longName),
      m_receivedName(longName),
      m_shortName(shortName),
      m_code(code),
      m_mode(OperatorModeNone),
      m_status(status),
      m_plmn(plmn) {}

Operator::Operator(const TString<char>& name, OperatorNameType nameType, OperatorMode mode, PLMN plmn)
    : m_databasePath(OperatorDatabasePath()),
      m_name(name),
      m_receivedName(name),
      m_mode(mode),
      m_status(OperatorCurrent),
      m_plmn(plmn) {
    // Has to come after the initialisers, since the lookup reads m_databasePath and
    // m_receivedName.
    if (nameType == OperatorNameNumeric) GetOperatorNameFromCode();
}

TString<wchar_t> Operator::GetUName() const { return Toolkit::UTF8::ToUNICODE(m_name); }

NetworkType Operator::GetNetworkType() const {
    switch (m_plmn) {
        case PlmnGsm: return NetworkTypeGsmFamily;
        case PlmnGsmCompact: return NetworkTypePacketFamily;
        case PlmnUtran: return NetworkType3G;
        default: return NetworkTypeUnknown;
    }
}

// Both names are compared, so the same received code with and without a successful lookup makes
// two different operators. The database path plays no part.
bool Operator::operator==(const Operator& other) const {
    return m_receivedName == other.m_receivedName && m_mode == other.m_mode && m_name == other.m_name &&
           m_shortName == other.m_shortName && m_code == other.m_code && m_status == other.m_status &&
           m_plmn == other.m_plmn;
}

void Operator::GetOperatorNameFromCode() {
    // Too short to hold a country code: nothing to look up.
    if (m_receivedName.size() < c_countryCodeLength) return;
    // "00101" splits into country "001" and network "01". A text of just three characters leaves
    // the network part empty.
    const TString<char> country(m_receivedName.substr(0, c_countryCodeLength));
    const TString<char> network(m_receivedName.substr(c_countryCodeLength));

    Toolkit::smart_ptr<DB::Database> db(new DB::Database(m_databasePath, DB::OpenMode::ReadOnly));
    if (!db->IsOpened()) return;
    // The network code is compared whole: "01" must not find "010" or "101".
    DB::Request request(db, "SELECT Name FROM Operator WHERE CountryNetworkCode=? AND OperatorNetworkCode=?");
    // The values fill the question marks in order, country first.
    request << DB::StringField(country) << DB::StringField(network);
    if (request.Execute() != DB::Request::c_row) return;
    DB::StringField name;
    request >> name;
    // A row whose name is NULL leaves m_name as it was received.
    if (name.HasValue()) m_name = name.GetValue();
}

}  // namespace Devices
