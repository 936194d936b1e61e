/*
 * Exercises the SQLite wrapper on real database files in a temporary folder made for each test. A
 * test opens a Database, binds values to a Request with <<, steps it with Execute and reads the
 * columns of the current row with >>. Execute hands back SQLite's own step codes, compared here as
 * bare numbers: 100 is SQLITE_ROW, a row is ready, and 101 is SQLITE_DONE, the statement has
 * finished. Two tests near the end also start child processes on the same file, to check that
 * writers wait for each other's locks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "sqlwrap/sqlwrap.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"
#include "toolkit/UTF8.h"

using DB::Database;
using DB::DataField;
using DB::Request;
using DB::StringField;
using TestSupport::Join;
using TestSupport::Spawn;
using Toolkit::smart_ptr;

namespace {

TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }

// Hands back the Database even when the open failed, so a test that depends on it has to check
// IsOpened first.
smart_ptr<Database> OpenDb(const std::string& path, DB::OpenMode mode = DB::OpenMode::ReadWriteCreate) {
    return smart_ptr<Database>(new Database(W(path), mode));
}

// Takes one step only and drops the Request on return. That suits statements without rows, where
// success is 101; a select would give just the code of its first step.
int Exec(smart_ptr<Database> db, const char* sql) {
    Request r(db, sql);
    return r.Execute();
}

// The table text is pasted into the SQL, so it may carry a condition too, as in "s where Date is
// null". A failure gives -1, which cannot be mistaken for the 0 of an empty table.
int CountRows(smart_ptr<Database> db, const char* table) {
    Request r(db, TString<char>("select count(*) from ") + table);
    if (r.Execute() != 100) return -1;
    DataField<int> n;
    r >> n;
    return n.GetValue();
}

class SqlWrapTest : public ::testing::Test {
protected:
    // Has to stay above path: members are initialised in declaration order, and path is built from
    // dir.
    TestSupport::TempDir dir{"sqlwrap"};
    std::string path = dir / "store.db";
};

TEST_F(SqlWrapTest, MissingFileIsCreatedEmptyForUserStores) {
    auto db = OpenDb(path);
    ASSERT_TRUE(db->IsOpened());
    EXPECT_EQ(101, Exec(db, "create table t (a integer primary key, b text, c integer);"));
    Request tables(db, "select tbl_name from sqlite_master where tbl_name = ?;");
    tables << StringField("t");
    ASSERT_EQ(100, tables.Execute());
    StringField name;
    tables >> name;
    EXPECT_EQ("t", name.GetValue());
    // Only one table has that name, so the second step must end the run.
    EXPECT_EQ(101, tables.Execute());
}

TEST_F(SqlWrapTest, ReadOnlyOpenOfMissingFileFailsAndCreatesNothing) {
    auto db = OpenDb(path, DB::OpenMode::ReadOnly);
    EXPECT_FALSE(db->IsOpened());
    EXPECT_NE(0, access(path.c_str(), F_OK));
    TString<char> message;
    db->GetErrorMessage(message);
    EXPECT_FALSE(message.empty());
    // Requests on it fail instead of crashing.
    Request r(db, "select 1;");
    EXPECT_FALSE(r.IsPrepared());
    // 100 and 101 are the two success codes. Excluding both tests for failure without fixing which
    // error code comes back.
    int rc = r.Execute();
    EXPECT_NE(100, rc);
    EXPECT_NE(101, rc);
}

TEST_F(SqlWrapTest, ReadOnlyOpenReadsButRefusesWrites) {
    {
        // The inner scope gives up the writing connection before the file is opened again
        // read-only.
        auto rw = OpenDb(path);
        ASSERT_EQ(101, Exec(rw, "create table t (a integer);"));
        ASSERT_EQ(101, Exec(rw, "insert into t values (7);"));
    }
    auto db = OpenDb(path, DB::OpenMode::ReadOnly);
    ASSERT_TRUE(db->IsOpened());
    EXPECT_TRUE(db->IsReadOnly());
    EXPECT_EQ(1, CountRows(db, "t"));
    Request insert(db, "insert into t values (?);");
    // Binding is possible on a read-only connection; the refusal is expected at Execute, when
    // SQLite tries to write.
    insert << DataField<int>(8);
    int rc = insert.Execute();
    EXPECT_NE(101, rc);
    TString<char> message;
    insert.GetErrorMessage(message);
    EXPECT_NE(TString<char>::npos, message.find("readonly"));
    EXPECT_EQ(1, CountRows(db, "t"));
}

TEST_F(SqlWrapTest, FileThatIsNotADatabaseIsNotOpened) {
    // SQLite reads the file header only when it first needs the content, so its open call alone
    // succeeds on such a file. IsOpened has to reflect more than that call.
    TestSupport::WriteFile(path, std::string(4096, 'x'));
    EXPECT_FALSE(OpenDb(path)->IsOpened());
    EXPECT_FALSE(OpenDb(path, DB::OpenMode::ReadOnly)->IsOpened());
}

TEST_F(SqlWrapTest, EmptyPathIsAnError) { EXPECT_FALSE(smart_ptr<Database>(new Database(L""))->IsOpened()); }

TEST_F(SqlWrapTest, EveryFieldTypeRoundTripsAndNullStaysEmpty) {
    auto db = OpenDb(path);
    ASSERT_EQ(101, Exec(db, "create table t (i integer, b integer, u integer, s text, w text, n integer);"));
    Request insert(db, "insert into t values (?, ?, ?, ?, ?, ?);");
    // Far above 4294967295, the largest 32-bit value, so a field that cut the number to 32 bits
    // would fail the comparison below.
    const unsigned long long imei = 356938035643809ull;
    // One text goes in as UTF-8 and the other as wide characters; below, each is read back in the
    // opposite form, which tests both conversions. The last field has no value and binds NULL.
    insert << DataField<int>(-42) << DataField<bool>(true) << DataField<unsigned long long>(imei)
           << StringField("caf\xc3\xa9") << StringField(TString<wchar_t>(L"\u041f\u0440\u0438\u0432\u0435\u0442"))
           << DataField<int>();
    ASSERT_EQ(101, insert.Execute());
    EXPECT_EQ(1, db->GetLastInsertId());

    Request select(db, "select i, b, u, s, w, n from t;");
    ASSERT_EQ(100, select.Execute());
    // Starting at 99 shows that reading really overwrites the field: i must become -42, and n must
    // lose its value on NULL.
    DataField<int> i(99), n(99);
    DataField<bool> b;
    DataField<unsigned long long> u;
    StringField s, w;
    select >> i >> b >> u >> s >> w >> n;
    EXPECT_EQ(-42, i.GetValue());
    EXPECT_TRUE(b.HasValue() && b.GetValue());
    EXPECT_EQ(imei, u.GetValue());
    EXPECT_EQ(TString<wchar_t>(L"caf\u00e9"), s.GetUValue());
    EXPECT_EQ("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", w.GetValue());
    EXPECT_FALSE(n.HasValue());
    // Reading past the last column leaves the field empty.
    DataField<int> extra(5);
    select >> extra;
    EXPECT_FALSE(extra.HasValue());
    EXPECT_EQ(101, select.Execute());
}

TEST_F(SqlWrapTest, DateTimesAreStoredAsComparableIsoText) {
    auto db = OpenDb(path);
    ASSERT_EQ(101, Exec(db, "create table s (Date text);"));
    Request insert(db, "insert into s values (?);");
    // The two times lie two seconds before and one second after midnight at the end of June, so
    // the period below must take the first and leave out the second.
    Toolkit::DateTime june(2026, 6, 30, 23, 59, 58);
    insert << DataField<Toolkit::DateTime>(june);
    ASSERT_EQ(101, insert.Execute());
    insert << DataField<Toolkit::DateTime>(Toolkit::DateTime(2026, 7, 1, 0, 0, 1));
    ASSERT_EQ(101, insert.Execute());
    // A field without a value is stored as NULL. No comparison with NULL is true in SQL, so the
    // period query passes over this row and only the final count finds it.
    insert << DataField<Toolkit::DateTime>();
    ASSERT_EQ(101, insert.Execute());

    // A period bound as ISO text selects by time.
    TString<char> from, to;
    // Text compares in time order only while the bounds and the stored values share one layout.
    Toolkit::DateTime(2026, 6, 1, 0, 0, 0).GetIsoString(from, false);
    Toolkit::DateTime(2026, 7, 1, 0, 0, 0).GetIsoString(to, false);
    Request range(db, "select Date from s where Date >= ? and Date < ?;");
    range << StringField(from) << StringField(to);
    ASSERT_EQ(100, range.Execute());
    DataField<Toolkit::DateTime> read;
    range >> read;
    ASSERT_TRUE(read.HasValue());
    EXPECT_TRUE(read.GetValue() == june);
    EXPECT_EQ(101, range.Execute());
    EXPECT_EQ(1, CountRows(db, "s where Date is null"));
}

TEST_F(SqlWrapTest, BoundTextIsNeverSql) {
    auto db = OpenDb(path);
    ASSERT_EQ(101, Exec(db, "create table t (s text);"));
    // Pasted into the statement, this text would close the literal and drop the table. The later
    // select on t also proves that the table is still there.
    const char* hostile = "x'); drop table t; --";
    Request insert(db, "insert into t values (?);");
    insert << StringField(hostile);
    ASSERT_EQ(101, insert.Execute());
    Request select(db, "select s from t where s = ?;");
    select << StringField(hostile);
    ASSERT_EQ(100, select.Execute());
    StringField s;
    select >> s;
    EXPECT_EQ(hostile, s.GetValue());
}

TEST_F(SqlWrapTest, RebindingRestartsTheRunEvenInTheMiddleOfRows) {
    auto db = OpenDb(path);
    ASSERT_EQ(101, Exec(db, "create table t (g integer, v integer);"));
    // Stores 10, 11, 12 for group 1 and 20, 21, 22 for group 2, so the first value read tells
    // which group the query ran for.
    for (int g = 1; g <= 2; ++g)
        for (int v = 0; v < 3; ++v) {
            Request ins(db, "insert into t values (?, ?);");
            ins << DataField<int>(g) << DataField<int>(g * 10 + v);
            ASSERT_EQ(101, ins.Execute());
        }
    Request q(db, "select v from t where g = ? order by v;");
    q << DataField<int>(1);
    ASSERT_EQ(100, q.Execute());
    DataField<int> v;
    q >> v;
    EXPECT_EQ(10, v.GetValue());
    // Not stepped to its end: the new value takes effect from the first row.
    q << DataField<int>(2);
    ASSERT_EQ(100, q.Execute());
    q >> v;
    EXPECT_EQ(20, v.GetValue());
    // Starts at 1 because the row holding 20 has already been stepped; the loop adds 21 and 22.
    int rows = 1;
    while (q.Execute() == 100) ++rows;
    EXPECT_EQ(3, rows);
    // After 101, binding starts again at the first placeholder.
    q << DataField<int>(1);
    rows = 0;
    while (q.Execute() == 100) ++rows;
    EXPECT_EQ(3, rows);
}

TEST_F(SqlWrapTest, ParameterlessRequestRunsAgainAfterReset) {
    auto db = OpenDb(path);
    ASSERT_EQ(101, Exec(db, "create table t (v integer);"));
    Request ins(db, "insert into t values (1);");
    ASSERT_EQ(101, ins.Execute());
    // With no placeholder there is no << to restart the run, so Reset has to do it.
    ins.Reset();
    ASSERT_EQ(101, ins.Execute());
    Request q(db, "select v from t;");
    ASSERT_EQ(100, q.Execute());
    // One row has already been stepped. Reset goes back to the start, so the loop counts 2 rows
    // and not the 1 that was left.
    q.Reset();
    int rows = 0;
    while (q.Execute() == 100) ++rows;
    EXPECT_EQ(2, rows);
}

TEST_F(SqlWrapTest, PrimaryKeyViolationFailsAndLeavesTheRequestUsable) {
    auto db = OpenDb(path);
    ASSERT_EQ(101, Exec(db, "create table t (k integer primary key not null, v integer);"));
    Request ins(db, "insert into t (k, v) values (?, ?);");
    ins << DataField<int>(1) << DataField<int>(1);
    ASSERT_EQ(101, ins.Execute());
    ins << DataField<int>(1) << DataField<int>(2);
    int rc = ins.Execute();
    EXPECT_NE(101, rc);
    EXPECT_NE(100, rc);
    TString<wchar_t> message;
    ins.GetErrorMessage(message);
    // SQLite reports a repeated primary key as a failed UNIQUE constraint.
    EXPECT_NE(TString<wchar_t>::npos, message.find(L"UNIQUE"));
    ins << DataField<int>(2) << DataField<int>(2);
    EXPECT_EQ(101, ins.Execute());
    // An integer primary key is SQLite's row id itself, so the last insert id equals the k just
    // stored.
    EXPECT_EQ(2, db->GetLastInsertId());
}

TEST_F(SqlWrapTest, ErrorsAreReportedNotThrown) {
    auto db = OpenDb(path);
    Request bad(db, "select * from nowhere;");
    EXPECT_FALSE(bad.IsPrepared());
    int rc = bad.Execute();
    EXPECT_NE(100, rc);
    EXPECT_NE(101, rc);
    TString<char> message;
    bad.GetErrorMessage(message);
    EXPECT_NE(TString<char>::npos, message.find("nowhere"));

    // One value too many is refused at Execute and nothing runs.
    ASSERT_EQ(101, Exec(db, "create table t (v integer);"));
    Request ins(db, "insert into t values (?);");
    ins << DataField<int>(1) << DataField<int>(2);
    EXPECT_NE(101, ins.Execute());
    EXPECT_EQ(0, CountRows(db, "t"));
    // The refused run must not leave its binding error behind: this value goes to the first
    // placeholder again and is the only one stored.
    ins << DataField<int>(3);
    EXPECT_EQ(101, ins.Execute());
    EXPECT_EQ(1, CountRows(db, "t"));
}

TEST_F(SqlWrapTest, ExceptionTravelsAsAHandle) {
    try {
        // What is thrown is a smart_ptr and not the exception object, so the handler has to name
        // the handle type to match.
        DB::DatabaseException::Throw("The database can not be accessed!");
        FAIL();
    } catch (smart_ptr<DB::DatabaseException> e) {
        EXPECT_EQ("The database can not be accessed!", e->message());
        EXPECT_STREQ("The database can not be accessed!", e->what());
    }
    try {
        DB::DatabaseException::Throw("m", __FILE__, 7, "Find");
    } catch (smart_ptr<DB::DatabaseException> e) {
        EXPECT_EQ(7, e->line());
        EXPECT_EQ("Find", e->function());
    }
}

// A writer that finds the file locked by another process waits for it.
TEST_F(SqlWrapTest, WriterWaitsForAnotherProcessHoldingTheLock) {
    {
        // Closed before the child starts, because an SQLite connection must not be carried into a
        // forked process.
        auto db = OpenDb(path);
        ASSERT_EQ(101, Exec(db, "create table t (v integer);"));
    }
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    // Each failing step returns its own number from 1 to 4, so the value from Join tells how far
    // the child came.
    pid_t child = Spawn([&] {
        close(ready[0]);
        auto db = OpenDb(path);
        if (Exec(db, "begin exclusive;") != 101) return 1;
        if (Exec(db, "insert into t values (1);") != 101) return 2;
        char c = 'x';
        // Sent only once the exclusive lock is held. Without this signal the parent could insert
        // first and never meet the lock.
        if (write(ready[1], &c, 1) != 1) return 3;
        usleep(700 * 1000);
        return Exec(db, "commit;") == 101 ? 0 : 4;
    });
    // While the parent kept its own write end open, the read below would block for ever if the
    // child left early; with it closed, read returns 0 and the test fails.
    close(ready[1]);
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    close(ready[0]);
    auto db = OpenDb(path);
    Request ins(db, "insert into t values (2);");
    EXPECT_EQ(101, ins.Execute());
    EXPECT_EQ(0, Join(child));
    EXPECT_EQ(2, CountRows(db, "t"));
}

// Two processes inserting at once: no statement is lost to SQLITE_BUSY.
TEST_F(SqlWrapTest, TwoWritingProcessesLoseNothing) {
    {
        auto db = OpenDb(path);
        ASSERT_EQ(101, Exec(db, "create table t (p integer, v integer);"));
    }
    // The inner lambda copies p, because p is a parameter of the outer call and is gone by the
    // time the child's work runs.
    auto writer = [&](int p) {
        return [&, p] {
            auto db = OpenDb(path);
            for (int i = 0; i < 150; ++i) {
                // A read then a write in one statement: the case where SQLite
                // answers BUSY without waiting.
                Request ins(db, "insert into t select ?, count(*) from t;");
                ins << DataField<int>(p);
                if (ins.Execute() != 101) return 1;
            }
            return 0;
        };
    };
    pid_t a = Spawn(writer(1));
    pid_t b = Spawn(writer(2));
    EXPECT_EQ(0, Join(a));
    EXPECT_EQ(0, Join(b));
    // Two writers with 150 inserts each give 300 rows; a smaller count would mean that an insert
    // reported as done was lost.
    EXPECT_EQ(300, CountRows(OpenDb(path), "t"));
}

TEST_F(SqlWrapTest, ConnectionStaysOpenWhileARequestHoldsIt) {
    auto db = OpenDb(path);
    ASSERT_EQ(101, Exec(db, "create table t (v integer);"));
    smart_ptr<Request> q(new Request(db, "select count(*) from t;"));
    // Drops the test's own handle, leaving the one inside the Request to keep the connection alive
    // for the Execute below.
    db = smart_ptr<Database>();
    ASSERT_EQ(100, q->Execute());
    DataField<int> n;
    *q >> n;
    EXPECT_EQ(0, n.GetValue());
}

}  // namespace
