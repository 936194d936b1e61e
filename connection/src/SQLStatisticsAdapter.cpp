/*
 * Stores finished connection records in one table and answers queries on them by device, SIM,
 * profile and period. A row is identified by its date and IMEI, which is what registering and
 * deleting rely on. Queries for records share the base SELECT and go through Query and
 * ReadRecords, while the others run their own SQL. Each call opens the store anew, and
 * OpenForQuery separates a store with nothing in it from one that cannot be opened.
 */
#include "connmgr/SQLStatisticsAdapter.h"

#include <functional>

#include "Store.h"
#include "sqlwrap/Request.h"
#include "toolkit/PathManager.h"

namespace Connection {

namespace {
// Constant-initialised: the library's module can create its managers while
// the library is being loaded, before this file's objects are constructed.
constexpr const wchar_t* kStoreName = L"statistics.cvf";
}  // namespace

const TString<wchar_t> SQLStatisticsAdapter::c_storeName = kStoreName;

namespace {

using Toolkit::smart_ptr;

const char* const c_table = "ConnectionStatistics";

// The key of date and IMEI allows a device one row per date value; RegisterStatistic moves the
// date when that is taken. IMEI and IMSI are text, so they are bound through Decimal and read
// through Number.
const char* const c_create =
    "CREATE TABLE ConnectionStatistics ( \"Date\"\t\tdatetime NOT NULL, Imei\t\t\ttext NOT NULL, "
    "Device\t\t\ttext NOT NULL, Imsi\t\t\ttext NOT NULL, Profile\t\ttext NOT NULL, User\t\t\tboolean NOT NULL, "
    "Type\t\t\tinteger NOT NULL, Duration\t\tinteger NOT NULL, BytesIn\t\tinteger NOT NULL, "
    "BytesOut\t\tinteger NOT NULL, SpeedInMax\t\tinteger NOT NULL, SpeedOutMax\tinteger NOT NULL, "
    "Roaming\t\tboolean NOT NULL,  PRIMARY KEY (\"Date\", Imei) )";

// Thirteen columns, bound by position in RegisterStatistic. Roaming comes last here, although the
// record's constructor takes it before the duration.
const char* const c_insert =
    "INSERT INTO ConnectionStatistics(\"Date\", Imei, Device, Imsi, Profile, User, Type, Duration, BytesIn, "
    "BytesOut, SpeedInMax, SpeedOutMax, Roaming)  VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// How far a row is moved past seconds already taken by the same device.
constexpr int c_maxShiftSeconds = 60;

using U64 = DB::DataField<unsigned long long>;

// A NULL column gives 0.
unsigned long long Number(const DB::StringField& text) {
    unsigned long long value = 0;
    if (text.HasValue()) Toolkit::StringConvert::ToUint64(text.GetValue(), value);
    return value;
}

TString<char> Decimal(unsigned long long value) { return Toolkit::StringConvert::StringFromUInt64(value); }

DB::StringField IsoText(const Toolkit::DateTime& date) {
    TString<char> text;
    date.GetIsoString(text, false);
    return DB::StringField(text);
}

void ReadRecords(DB::Request& request, StatisticList& out) {
    while (request.Execute() == DB::Request::c_row) {
        DB::DataField<Toolkit::DateTime> date;
        DB::StringField imei, device, imsi, profile;
        DB::DataField<bool> user, roaming;
        DB::DataField<unsigned int> type;
        U64 duration, bytesIn, bytesOut, speedInMax, speedOutMax;
        // The order must match the column list of m_baseQuery, since extraction goes by position.
        request >> date >> imei >> device >> imsi >> profile >> user >> type >> duration >> bytesIn >> bytesOut >>
            speedInMax >> speedOutMax >> roaming;
        // The constructor recomputes the average speeds from duration and bytes, which is why the
        // table only keeps the peaks. A NULL date becomes a default-constructed one.
        out.push_back(smart_ptr<ConnectionStatistic>(new ConnectionStatistic(
            Number(imei), device.GetUValue(), Number(imsi), profile.GetUValue(), user.GetValue(), type.GetValue(),
            roaming.GetValue(), duration.GetValue(), bytesIn.GetValue(), bytesOut.GetValue(), speedInMax.GetValue(),
            speedOutMax.GetValue(), date.HasValue() ? date.GetValue() : Toolkit::DateTime())));
    }
}

// Opens the store for a query. `empty` is set when there is nothing to read
// yet (no store or no table), which every query answers as an empty table.
smart_ptr<DB::Database> OpenForQuery(const TString<wchar_t>& path, bool& empty) {
    bool absent = false;
    smart_ptr<DB::Database> db = Store::OpenForReading(path, absent);
    // Callers test this flag before the handle: a store not yet made then counts as an empty
    // table, and only a store that exists but does not open is reported as unavailable.
    empty = absent || (db.IsValid() && !Store::TableExists(db, c_table));
    return db;
}

}  // namespace

// The trailing space lets each query append its where or order clause directly.
SQLStatisticsAdapter::SQLStatisticsAdapter()
    : m_baseQuery(
          "select \"Date\", Imei, Device, Imsi, Profile, User, Type, Duration, BytesIn, BytesOut, SpeedInMax, "
          "SpeedOutMax, Roaming from ConnectionStatistics ") {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    // Without the path manager the path stays empty.
    if (paths.IsValid()) Toolkit::PathManager::AppendPath(m_storePath, paths->GetApplicationDataPath(), kStoreName);
}

SQLStatisticsAdapter::~SQLStatisticsAdapter() = default;

// Inserts the record, creating the table on first use. If the device already has a row for that
// second, the date is moved on by one second and the insert repeated: with 10:00:00 and 10:00:01
// taken, the row is stored at 10:00:02.
uint32_t SQLStatisticsAdapter::RegisterStatistic(const ConnectionStatistic& record) {
    smart_ptr<DB::Database> db = Store::OpenForWriting(m_storePath);
    if (!db.IsValid()) return c_failed;
    if (!Store::TableExists(db, c_table) && !Store::Run(db, c_create)) return c_failed;

    // A local copy is shifted, so the caller's record keeps its own date even when the stored row
    // has a later one.
    Toolkit::DateTime date = record.GetDate();
    const TString<char> imei = Decimal(record.GetImei());
    DB::Request insert(db, c_insert);
    // Tells a key collision from other insert failures by looking for the row that would be in the
    // way.
    DB::Request taken(db, "select 1 from ConnectionStatistics where \"Date\"=? and Imei=?");
    // The bound is inclusive: the original second and 60 later ones make 61 attempts. All values
    // are bound again on each pass because the date changes.
    for (int shift = 0; shift <= c_maxShiftSeconds; ++shift) {
        insert << DB::DataField<Toolkit::DateTime>(date) << DB::StringField(imei)
               << DB::StringField(record.GetDeviceName()) << DB::StringField(Decimal(record.GetImsi()))
               << DB::StringField(record.GetProfileName()) << DB::DataField<bool>(record.IsUserProfile())
               << DB::DataField<unsigned int>(record.GetNetworkType()) << U64(record.GetDuration())
               << U64(record.GetReceivedBytes()) << U64(record.GetEmittedBytes())
               << U64(record.GetReceptionSpeedMax()) << U64(record.GetEmittionSpeedMax())
               << DB::DataField<bool>(record.IsRoaming());
        if (insert.Execute() == DB::Request::c_done) return c_success;
        // Only a row of the same device in the same second is stepped over;
        // any other failure stores nothing.
        taken << DB::DataField<Toolkit::DateTime>(date) << DB::StringField(imei);
        if (taken.Execute() != DB::Request::c_row) return c_failed;
        date.Add(0u, 0u, 1u);
    }
    // Reached only when every one of those seconds was taken.
    return c_failed;
}

// Deletes by the stored date and IMEI. Since RegisterStatistic may have moved the date, records
// read back from the store are the ones sure to match. There is no surrounding transaction, so a
// failure part way leaves the earlier deletions in place.
uint32_t SQLStatisticsAdapter::DeleteStatistics(const StatisticList& records) {
    bool empty = false;
    smart_ptr<DB::Database> db = OpenForQuery(m_storePath, empty);
    if (empty) return c_success;  // nothing is stored, so nothing is left behind
    if (!db.IsValid()) return c_storeUnavailable;
    DB::Request request(db, "delete from ConnectionStatistics where \"Date\"=? and Imei=?");
    uint32_t result = c_success;
    for (const smart_ptr<ConnectionStatistic>& record : records) {
        // Null entries are skipped and do not affect the result.
        if (!record.IsValid()) continue;
        request << DB::DataField<Toolkit::DateTime>(record->GetDate()) << DB::StringField(Decimal(record->GetImei()));
        // The loop goes on after a failure, so one bad row does not keep the rest from being
        // deleted.
        if (request.Execute() != DB::Request::c_done) result = c_notAllDeleted;
    }
    return result;
}

uint32_t SQLStatisticsAdapter::GetDevices(std::map<unsigned long long, TString<wchar_t>>& out) const {
    out.clear();
    bool empty = false;
    smart_ptr<DB::Database> db = OpenForQuery(m_storePath, empty);
    if (empty) return c_success;
    if (!db.IsValid()) return c_storeUnavailable;
    DB::Request request(db, "select distinct Imei, Device from ConnectionStatistics");
    while (request.Execute() == DB::Request::c_row) {
        DB::StringField imei, device;
        request >> imei >> device;
        // The map keeps the first name read for an IMEI; a device stored under two names gives two
        // rows, and the second is dropped.
        if (imei.HasValue() && device.HasValue()) out.emplace(Number(imei), device.GetUValue());
    }
    return c_success;
}

// A name used both by a user profile and by an operator profile is listed twice, once with each
// flag. The pairs fit the GetStatistics overload that takes a profile.
uint32_t SQLStatisticsAdapter::GetProfiles(std::list<std::pair<TString<wchar_t>, bool>>& out) const {
    out.clear();
    bool empty = false;
    smart_ptr<DB::Database> db = OpenForQuery(m_storePath, empty);
    if (empty) return c_success;
    if (!db.IsValid()) return c_storeUnavailable;
    DB::Request request(db, "select distinct Profile, User from ConnectionStatistics");
    while (request.Execute() == DB::Request::c_row) {
        DB::StringField profile;
        DB::DataField<bool> user;
        request >> profile >> user;
        if (profile.HasValue() && user.HasValue()) out.emplace_back(profile.GetUValue(), user.GetValue());
    }
    return c_success;
}

// Both pointers are set together or both stay null. An empty store gives c_failed here, unlike in
// the list queries, because there is no date to return.
uint32_t SQLStatisticsAdapter::GetDateRange(smart_ptr<Toolkit::DateTime>& first,
                                            smart_ptr<Toolkit::DateTime>& last) const {
    first = nullptr;
    last = nullptr;
    bool empty = false;
    smart_ptr<DB::Database> db = OpenForQuery(m_storePath, empty);
    if (empty) return c_failed;
    if (!db.IsValid()) return c_storeUnavailable;
    DB::Request request(db, "select min(\"Date\"), max(\"Date\") from ConnectionStatistics");
    if (request.Execute() != DB::Request::c_row) return c_failed;
    DB::DataField<Toolkit::DateTime> min, max;
    request >> min >> max;
    // An aggregate over an empty table still returns one row, with NULL in both columns.
    if (!min.HasValue() || !max.HasValue()) return c_failed;
    first = new Toolkit::DateTime(min.GetValue());
    last = new Toolkit::DateTime(max.GetValue());
    return c_success;
}

namespace {

// Runs the base query with `condition`, binding its parameters with `bind`.
uint32_t Query(const TString<wchar_t>& path, const TString<char>& sql,
               const std::function<void(DB::Request&)>& bind, StatisticList& out) {
    // Cleared before the store is opened, so a failed query does not leave the caller with old
    // records.
    out.clear();
    bool empty = false;
    smart_ptr<DB::Database> db = OpenForQuery(path, empty);
    if (empty) return ConnectionStatisticsManager::c_success;
    if (!db.IsValid()) return ConnectionStatisticsManager::c_storeUnavailable;
    DB::Request request(db, sql);
    // A query without parameters passes a null function. The others capture their arguments by
    // reference, which works because bind is called before Query returns.
    if (bind) bind(request);
    ReadRecords(request, out);
    return ConnectionStatisticsManager::c_success;
}

}  // namespace

uint32_t SQLStatisticsAdapter::GetStatistics(StatisticList& out) const {
    // Oldest first; the filtered queries below return the newest first.
    return Query(m_storePath, m_baseQuery + "order by \"Date\"", nullptr, out);
}

uint32_t SQLStatisticsAdapter::GetStatistics(StatisticList& out, unsigned long long imei) const {
    return Query(m_storePath, m_baseQuery + "where Imei=? order by \"Date\" desc",
                 [&](DB::Request& r) { r << DB::StringField(Decimal(imei)); }, out);
}

// Both forms list the SIM's rows; nothing selects on the flag.
uint32_t SQLStatisticsAdapter::GetStatistics(StatisticList& out, unsigned long long imsi, bool) const {
    // The unnamed bool sets this overload apart from the one by IMEI, which takes the same number
    // type.
    return Query(m_storePath, m_baseQuery + "where Imsi=? order by \"Date\" desc",
                 [&](DB::Request& r) { r << DB::StringField(Decimal(imsi)); }, out);
}

uint32_t SQLStatisticsAdapter::GetStatistics(StatisticList& out, const Toolkit::DateTime& from,
                                             const Toolkit::DateTime& to) const {
    // Cleared here too, because a refused period returns before Query can do it.
    out.clear();
    // The start must lie before the end, so equal bounds are refused. Both ends belong to the
    // period.
    if (from >= to) return c_badPeriod;
    return Query(m_storePath, m_baseQuery + "where \"Date\">=? and \"Date\"<=? order by \"Date\" desc",
                 [&](DB::Request& r) { r << IsoText(from) << IsoText(to); }, out);
}

uint32_t SQLStatisticsAdapter::GetStatistics(StatisticList& out, unsigned long long imei,
                                             const Toolkit::DateTime& from, const Toolkit::DateTime& to) const {
    out.clear();
    // Same period rule as in the overload without an IMEI.
    if (from >= to) return c_badPeriod;
    return Query(m_storePath, m_baseQuery + "where Imei=? and \"Date\">=? and \"Date\"<=? order by \"Date\" desc",
                 [&](DB::Request& r) { r << DB::StringField(Decimal(imei)) << IsoText(from) << IsoText(to); }, out);
}

uint32_t SQLStatisticsAdapter::GetStatistics(StatisticList& out,
                                             const std::pair<TString<wchar_t>, bool>& profile) const {
    // A name alone is not enough, since user and operator profiles may share one; the flag is part
    // of the match.
    return Query(m_storePath, m_baseQuery + "where Profile=? and User=? order by \"Date\" desc",
                 [&](DB::Request& r) { r << DB::StringField(profile.first) << DB::DataField<bool>(profile.second); },
                 out);
}

// Sums the durations and bytes of all devices in the period and takes the highest peaks, returned
// as one record without device, SIM or profile. An empty store is a success with zero totals. The
// period is not checked: a start after the end matches no rows and also totals zero.
uint32_t SQLStatisticsAdapter::GetStatistic(smart_ptr<ConnectionStatistic>& out, const Toolkit::DateTime& from,
                                            const Toolkit::DateTime& to) const {
    out = nullptr;
    bool empty = false;
    smart_ptr<DB::Database> db = OpenForQuery(m_storePath, empty);
    if (!empty && !db.IsValid()) return c_storeUnavailable;
    U64 duration, bytesIn, bytesOut, speedInMax, speedOutMax;
    if (!empty) {
        DB::Request request(db,
                            "select SUM(Duration), SUM(BytesIn), SUM(BytesOut),MAX(SpeedInMax), MAX(SpeedOutMax) "
                            "from ConnectionStatistics where Date >=? and Date <=?");
        request << IsoText(from) << IsoText(to);
        // The aggregates give one row even when nothing matches, so a missing row means that the
        // query failed.
        if (request.Execute() != DB::Request::c_row) return c_failed;
        request >> duration >> bytesIn >> bytesOut >> speedInMax >> speedOutMax;
    }
    // A period without rows (NULL sums) totals zero.
    out = new ConnectionStatistic(0, m_emptyText, 0, m_emptyText, false, 0, false, duration.GetValue(),
                                  bytesIn.GetValue(), bytesOut.GetValue(), speedInMax.GetValue(),
                                  speedOutMax.GetValue(), Toolkit::DateTime());
    return c_success;
}

}  // namespace Connection
