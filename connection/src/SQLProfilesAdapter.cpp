/*
 * Reads and writes connection profiles in two databases. The operator database is opened read-only
 * and yields read-only profiles, found by IMSI or by country and operator code; the user store
 * holds profiles that can be created, replaced and deleted. Each call opens its own database
 * handle, so no connection is kept between calls. Rows from both sources pass through
 * ReadProfiles, which fixes the column order for every profile query.
 */
#include "connmgr/SQLProfilesAdapter.h"

#include <algorithm>

#include "Store.h"
#include "sqlwrap/Request.h"
#include "toolkit/PathManager.h"
#include "toolkit/TString.h"

namespace Connection {

namespace {
// Constant-initialised: the library's module can create its managers while
// the library is being loaded, before this file's objects are constructed.
constexpr const wchar_t* kOperatorDatabaseName = L"profils.db";
}  // namespace

const TString<wchar_t> SQLProfilesAdapter::c_operatorDatabaseName = kOperatorDatabaseName;

namespace {

using Toolkit::smart_ptr;

// Name is the primary key, so two user profiles cannot share a name and a second insert of the
// same name fails. No column accepts NULL.
const char* const c_createUserProfiles =
    "CREATE TABLE UserProfiles ( Name\t\ttext PRIMARY KEY NOT NULL, Operator\ttext NOT NULL, Apn\t\ttext NOT NULL, "
    "User\t\ttext NOT NULL, Password\ttext NOT NULL, DNS \t\ttext NOT NULL, DNSAlt\t\ttext NOT NULL, "
    "Proxy \t\ttext NOT NULL )";

// BindProfile binds by position, so this column list and its calls must change together.
const char* const c_insertUserProfile =
    "INSERT INTO UserProfiles(Name, Operator, Apn, User, Password, DNS, DNSAlt, Proxy)  "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?)";

// Columns must stay in the order ReadProfiles extracts them, operator first and profile name
// second. The trailing space lets callers append their WHERE clause directly.
const char* const c_profileColumns =
    "SELECT O.Name AS OName,C.Name AS CName, U.AccessPointName AS Apn,R.Login AS Login,R.Password AS Password,"
    "R.DnsAddress AS Dns,R.DnsAddressAlt AS DnsAlt,R.ProxyHttp AS Proxy FROM ConnectionProfiles AS C "
    "INNER JOIN Operator AS O ON O.OperatorID=C.OperatorID "
    "INNER JOIN RasProfileInfo AS R ON R.RasProfileInfoID=C.RasInfoID "
    "INNER JOIN UmtsEdgeGprsProfileInfo AS U ON U.UmtsEdgeGprsProfileInfoID=C.UmtsEdgeGprsInfoID ";

// Returns an empty pointer both for an unset path and for a database that fails to open, so
// callers have one check to make.
smart_ptr<DB::Database> OpenOperatorDatabase(const TString<wchar_t>& path) {
    if (path.empty()) return smart_ptr<DB::Database>();
    smart_ptr<DB::Database> db(new DB::Database(path, DB::OpenMode::ReadOnly));
    if (!db->IsOpened()) return smart_ptr<DB::Database>();
    return db;
}

// A NULL column becomes the caller's replacement text, so a profile field always has a value.
TString<wchar_t> Text(const DB::StringField& field, const TString<wchar_t>& nullText) {
    return field.HasValue() ? field.GetUValue() : nullText;
}

// Appends one profile per row: operator, profile name, APN, login, password,
// DNS, alternate DNS, proxy. Returns the number appended.
size_t ReadProfiles(DB::Request& request, bool readOnly, const TString<wchar_t>& nullText, ProfileList& out) {
    size_t count = 0;
    while (request.Execute() == DB::Request::c_row) {
        DB::StringField op, name, apn, login, password, dns, dnsAlt, proxy;
        // Extraction is by position: the operator comes before the name here, while the insert
        // statement has the name first.
        request >> op >> name >> apn >> login >> password >> dns >> dnsAlt >> proxy;
        out.push_back(smart_ptr<ConnectionProfile>(new ConnectionProfile(
            Text(name, nullText), Text(op, nullText), Text(apn, nullText), Text(login, nullText),
            Text(password, nullText), Text(dns, nullText), Text(dnsAlt, nullText), Text(proxy, nullText), readOnly)));
        ++count;
    }
    return count;
}

// The empty check is needed because all_of is true for an empty range.
bool IsDigits(const TString<char>& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void BindProfile(DB::Request& request, const ConnectionProfile& p) {
    request << DB::StringField(p.GetName()) << DB::StringField(p.GetOperator()) << DB::StringField(p.GetAPN())
            << DB::StringField(p.GetUser()) << DB::StringField(p.GetPassword()) << DB::StringField(p.GetDns())
            << DB::StringField(p.GetSecondaryDns()) << DB::StringField(p.GetProxy());
}

bool EnsureUserTable(const smart_ptr<DB::Database>& db) {
    return Store::TableExists(db, "UserProfiles") || Store::Run(db, c_createUserProfiles);
}

// Profiles read from the operator database carry the read-only flag and are refused here. To store
// one, a caller has to build a writable profile from its values.
bool Writable(const smart_ptr<ConnectionProfile>& profile) { return profile.IsValid() && !profile->ReadOnly(); }

}  // namespace

// Without the path manager the path stays empty, and each lookup in the operator database then
// returns c_operatorDatabaseError.
SQLProfilesAdapter::SQLProfilesAdapter() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    if (paths.IsValid())
        Toolkit::PathManager::AppendPath(m_operatorDatabasePath, paths->GetConfigurationPath(),
                                         kOperatorDatabaseName);
}

SQLProfilesAdapter::~SQLProfilesAdapter() = default;

// Finds the operators whose country and network codes begin the IMSI, then returns the profiles of
// the first one that has any. A database that cannot be opened, an IMSI that is too short and an
// IMSI without a match all give c_operatorDatabaseError with an empty list.
uint32_t SQLProfilesAdapter::GetProfiles(unsigned long long imsi, ProfileList& out) const {
    out.clear();
    const TString<char> digits = Toolkit::StringConvert::StringFromUInt64(imsi);
    smart_ptr<DB::Database> db = OpenOperatorDatabase(m_operatorDatabasePath);
    if (!db.IsValid()) return c_operatorDatabaseError;
    // Three digits of country code plus the shortest network code, two digits, make five.
    if (digits.size() < 5) return c_operatorDatabaseError;

    // An IMSI does not tell whether its network code has two or three digits:
    // each operator of the country is compared exactly with as many digits as
    // its own code has, and the longest matching code is tried first.
    struct Candidate {
        int id;
        size_t length;
    };
    std::vector<Candidate> candidates;
    {
        // Scoped so that this request is destroyed before the profile query is prepared.
        DB::Request operators(db,
                              "SELECT O.OperatorID, O.OperatorNetworkCode FROM Operator AS O "
                              "WHERE O.CountryNetworkCode= ? ");
        operators << DB::StringField(digits.substr(0, 3));
        while (operators.Execute() == DB::Request::c_row) {
            DB::DataField<int> id;
            DB::StringField code;
            operators >> id >> code;
            if (!id.HasValue() || !code.HasValue()) continue;
            const TString<char>& mnc = code.GetValue();
            // Codes of a length outside 2 to 6, codes with other characters than digits and codes
            // longer than the rest of the IMSI are skipped. A three-digit code, for example, needs
            // an IMSI of at least six digits.
            if (mnc.size() < 2 || mnc.size() > 6 || !IsDigits(mnc) || digits.size() < 3 + mnc.size()) continue;
            // For 208011234567890 the country is 208 and the comparison starts at "011234...".
            // Codes "01" and "011" would both match with lengths 2 and 3, while "10" would not.
            if (digits.compare(3, mnc.size(), mnc) == 0) candidates.push_back({id.GetValue(), mnc.size()});
        }
    }
    // Stable, so codes of equal length keep the order in which the rows were read.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.length > b.length; });

    // One request serves all candidates; ReadProfiles steps it until no row is left before the
    // next id is bound. Rows with an MMS profile id are left out, and the highest merit comes
    // first.
    DB::Request profiles(db, TString<char>(c_profileColumns) +
                                 "WHERE O.OperatorID= ? AND C.MmscProfileInfoId IS NULL ORDER BY C.Merit DESC");
    for (const Candidate& candidate : candidates) {
        profiles << DB::DataField<int>(candidate.id);
        // An operator with only MMS profiles lets the next one be tried.
        if (ReadProfiles(profiles, true, m_nullText, out) > 0) return c_success;
    }
    return c_operatorDatabaseError;
}

uint32_t SQLProfilesAdapter::GetUserProfiles(ProfileList& out) const {
    out.clear();
    bool absent = false;
    smart_ptr<DB::Database> db = Store::OpenForReading(m_userProfilesPath, absent);
    // A store without the table simply has no user profiles yet, because the table is only made by
    // the first create or replace. That is an empty list, not an error.
    if (!db.IsValid() || !Store::TableExists(db, "UserProfiles")) return c_success;
    DB::Request request(db, "SELECT Operator, Name, Apn, User, Password, DNS, DNSAlt, Proxy FROM UserProfiles "
                            "ORDER BY Name");
    // Passes false for read-only, so these profiles can be edited and given back to
    // ReplaceUserProfile.
    ReadProfiles(request, false, m_nullText, out);
    return c_success;
}

// Adds a new profile and does not overwrite: a name that is already stored breaks the primary key
// and gives c_insertFailed. ReplaceUserProfile is the call for an existing name.
uint32_t SQLProfilesAdapter::CreateUserProfile(smart_ptr<ConnectionProfile> profile) {
    if (!Writable(profile)) return c_invalidProfile;
    smart_ptr<DB::Database> db = Store::OpenForWriting(m_userProfilesPath);
    if (!db.IsValid()) return c_userStoreError;
    if (!EnsureUserTable(db)) return c_userStoreError;
    DB::Request insert(db, c_insertUserProfile);
    BindProfile(insert, *profile);
    return insert.Execute() == DB::Request::c_done ? c_success : c_insertFailed;
}

// Matches on the name alone; the other fields are not compared. A name that has no row still lets
// the statement finish, so it counts as success.
uint32_t SQLProfilesAdapter::DeleteUserProfile(smart_ptr<ConnectionProfile> profile) {
    if (!Writable(profile)) return c_invalidProfile;
    bool absent = false;
    smart_ptr<DB::Database> db = Store::OpenForReading(m_userProfilesPath, absent);
    // Nothing stored yet: nothing to delete.
    if (absent) return c_success;
    if (!db.IsValid()) return c_userStoreError;
    if (!Store::TableExists(db, "UserProfiles")) return c_success;
    DB::Request request(db, "DELETE FROM UserProfiles WHERE Name = ?");
    request << DB::StringField(profile->GetName());
    return request.Execute() == DB::Request::c_done ? c_success : c_userStoreError;
}

// Deletes the row of the same name and inserts the new one in a single transaction, so a failed
// insert does not lose the old profile. A name not stored yet is simply added. Since the name is
// the key, a renamed profile leaves the row under its former name in place.
uint32_t SQLProfilesAdapter::ReplaceUserProfile(smart_ptr<ConnectionProfile> profile) {
    if (!Writable(profile)) return c_invalidProfile;
    smart_ptr<DB::Database> db = Store::OpenForWriting(m_userProfilesPath);
    if (!db.IsValid()) return c_userStoreError;
    // IMMEDIATE takes the write lock at once, so a busy database shows up here, before anything
    // has been changed.
    if (!Store::Run(db, "BEGIN IMMEDIATE")) return c_userStoreError;
    uint32_t result = c_success;
    // Done inside the transaction, so a rollback also undoes a table created here.
    if (!EnsureUserTable(db)) {
        result = c_userStoreError;
    } else {
        // Both requests live in inner scopes and are destroyed before COMMIT or ROLLBACK runs.
        DB::Request remove(db, "DELETE FROM UserProfiles WHERE Name = ?");
        remove << DB::StringField(profile->GetName());
        if (remove.Execute() != DB::Request::c_done) {
            result = c_userStoreError;
        } else {
            DB::Request insert(db, c_insertUserProfile);
            BindProfile(insert, *profile);
            if (insert.Execute() != DB::Request::c_done) result = c_insertFailed;
        }
    }
    // COMMIT is tried only when every step worked. If COMMIT itself fails, control falls through
    // to the rollback with result still c_success.
    if (result == c_success && Store::Run(db, "COMMIT")) return c_success;
    // The profile stored before stays as it was.
    Store::Run(db, "ROLLBACK");
    // A result of c_success here means that the commit failed, so it is turned into an error.
    return result == c_success ? c_userStoreError : result;
}

// Lists the network codes of countries that have at least one profile that is not for MMS and has
// UMTS/EDGE/GPRS data. The joins give one row per profile, and GROUP BY folds them into one per
// country.
uint32_t SQLProfilesAdapter::GetCountries(std::vector<TString<wchar_t>>& out) const {
    out.clear();
    smart_ptr<DB::Database> db = OpenOperatorDatabase(m_operatorDatabasePath);
    if (!db.IsValid()) return c_operatorDatabaseError;
    DB::Request request(db,
                        "SELECT C.CountryNetworkCode FROM Country AS C INNER JOIN Operator AS O\t\t\t\t"
                        "ON O.CountryNetworkCode=C.CountryNetworkCode INNER JOIN ConnectionProfiles AS CP\t"
                        "ON CP.OperatorID=O.OperatorID WHERE CP.MmscProfileInfoId IS NULL AND "
                        "CP.UmtsEdgeGprsInfoID IS NOT NULL GROUP BY C.CountryNetworkCode ");
    while (request.Execute() == DB::Request::c_row) {
        DB::StringField code;
        request >> code;
        out.push_back(Text(code, m_nullText));
    }
    return c_success;
}

// Pairs each operator's name with its network code, under the same profile conditions as
// GetCountries. Rows are grouped by code, so operators of one country that share a code appear
// once, under a single name.
uint32_t SQLProfilesAdapter::GetOperators(const TString<wchar_t>& country,
                                          std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>>& out) const {
    out.clear();
    smart_ptr<DB::Database> db = OpenOperatorDatabase(m_operatorDatabasePath);
    if (!db.IsValid()) return c_operatorDatabaseError;
    DB::Request request(db,
                        "SELECT O.Name, O.OperatorNetworkCode FROM Operator AS O INNER JOIN ConnectionProfiles AS CP "
                        "ON CP.OperatorID=O.OperatorID WHERE O.CountryNetworkCode = ? AND "
                        "CP.MmscProfileInfoId IS NULL AND CP.UmtsEdgeGprsInfoID IS NOT NULL "
                        "GROUP BY O.OperatorNetworkCode");
    request << DB::StringField(country);
    while (request.Execute() == DB::Request::c_row) {
        DB::StringField name, code;
        request >> name >> code;
        out.emplace_back(Text(name, m_nullText), Text(code, m_nullText));
    }
    return c_success;
}

// Takes the codes as GetCountries and GetOperators return them. Unlike the lookup by IMSI, a pair
// without profiles is a success with an empty list.
uint32_t SQLProfilesAdapter::GetProfiles(const TString<wchar_t>& country, const TString<wchar_t>& operatorCode,
                                         ProfileList& out) const {
    out.clear();
    smart_ptr<DB::Database> db = OpenOperatorDatabase(m_operatorDatabasePath);
    if (!db.IsValid()) return c_operatorDatabaseError;
    DB::Request request(db, TString<char>(c_profileColumns) +
                                "WHERE O.CountryNetworkCode= ? AND O.OperatorNetworkCode = ? AND "
                                "C.MmscProfileInfoId IS NULL ORDER BY C.Merit DESC");
    request << DB::StringField(country) << DB::StringField(operatorCode);
    ReadProfiles(request, true, m_nullText, out);
    return c_success;
}

}  // namespace Connection
