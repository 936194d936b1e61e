/*
 * Exercises a preferences store kept in one SQLite file, in which dictionaries, their keys and the
 * texts they share sit in three tables. A test gets a temporary file and a captured log from the
 * fixture, writes through Dictionary objects, then reads back through newly opened ones or counts
 * rows with plain SQL on a separate connection. Checks made that way see what reached the file
 * rather than what an object remembers. The later tests bring in second processes, competing
 * connections and handles that outlive their dictionary. Many counts are taken over a whole table,
 * so an extra write in such a test changes the expected number.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "settings/Dictionary.h"
#include "sqlwrap/sqlwrap.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

using DB::DataField;
using DB::Request;
using DB::StringField;
using Preferences::Dictionary;
using TestSupport::Join;
using TestSupport::Spawn;
using Toolkit::smart_ptr;

namespace {

TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }

class DictionaryTest : public ::testing::Test {
protected:
    smart_ptr<Dictionary> Open(const char* name, bool create = true) {
        return Dictionary::Open(W(path), name, create);
    }
    // A new Database object per call, so a check does not share the connection of the dictionary
    // under test and sees just what that one has committed.
    smart_ptr<DB::Database> Db() { return smart_ptr<DB::Database>(new DB::Database(W(path))); }

    // Gives the first column of the first row. 100 is SQLITE_ROW; anything else, a failed
    // statement included, gives -1, which no real count can equal, so an SQL error fails the check
    // instead of passing as zero.
    int Count(const char* sql) {
        Request r(Db(), sql);
        if (r.Execute() != 100) return -1;
        DataField<int> n;
        r >> n;
        return n.GetValue();
    }

    // Must stay above path: members are initialised in the order of declaration, and path is built
    // from dir.
    TestSupport::TempDir dir{"prefs"};
    std::string path = dir / "configuration.cvf";
    TestSupport::ScopedCaptureLogger m_log;
};

TEST_F(DictionaryTest, NewFileGetsTheThreeTablesAndTheDictionary) {
    auto d = Open("Appearance");
    ASSERT_TRUE(d.IsValid());
    Request tables(Db(), "select name, sql from sqlite_master where type = 'table' order by name;");
    std::vector<std::pair<TString<char>, TString<char>>> found;
    while (tables.Execute() == 100) {
        StringField name, sql;
        tables >> name >> sql;
        found.emplace_back(name.GetValue(), sql.GetValue());
    }
    // An assertion rather than an expectation, because the lines below index found[0] to found[2].
    // SQLite keeps the column text of a create statement as it was written, so even a change of
    // spacing in the schema shows up in these comparisons.
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ("PreferencesDictionary", found[0].first);
    EXPECT_EQ("CREATE TABLE PreferencesDictionary ( ID    integer PRIMARY KEY NOT NULL, Name  integer )",
              found[0].second);
    EXPECT_EQ("PreferencesPrefs", found[1].first);
    EXPECT_EQ("CREATE TABLE PreferencesPrefs ( DictionaryID  integer NOT NULL, \"Key\"         integer NOT NULL, "
              "Type          integer NOT NULL, Value         integer, PRIMARY KEY (DictionaryID, \"Key\") )",
              found[1].second);
    EXPECT_EQ("PreferencesSharedStrings", found[2].first);
    EXPECT_EQ("CREATE TABLE PreferencesSharedStrings ( ID      integer PRIMARY KEY NOT NULL, String  text NOT NULL )",
              found[2].second);

    // Opening the same name again has to find the stored row: the id is unchanged and the table
    // still holds one dictionary.
    auto again = Open("Appearance");
    ASSERT_TRUE(again.IsValid());
    EXPECT_EQ(d->GetId(), again->GetId());
    EXPECT_EQ(1, Count("select count(*) from PreferencesDictionary;"));
}

TEST_F(DictionaryTest, MissingDictionaryWithoutCreateIsNullButLeavesItsName) {
    ASSERT_TRUE(Open("Appearance").IsValid());
    EXPECT_FALSE(Open("LiveUpdate", false).IsValid());
    // The line starts with its severity, 1.
    TString<wchar_t> log = m_log->Text();
    size_t at = log.find(L" : Open : Requesting a non existing dictionary\n");
    ASSERT_NE(TString<wchar_t>::npos, at);
    // Steps back from the match to the newline before it to find where the log line begins. With
    // no newline the match is in the first line, which starts at 0.
    size_t start = log.rfind(L'\n', at);
    start = start == TString<wchar_t>::npos ? 0 : start + 1;
    EXPECT_EQ(L"1 ", log.substr(start, 2));
    smart_ptr<DB::Database> db = Db();
    // The refused Open has stored the name all the same. The check relies on the last argument,
    // false, asking for a lookup that adds nothing, so a nonzero id means the string was already
    // there.
    EXPECT_NE(0u, Dictionary::GetOrAddSharedStringId(db, "LiveUpdate", false));
}

TEST_F(DictionaryTest, UnopenableFileIsLoggedAndNull) {
    std::string bad = dir / "sub";
    TestSupport::WriteFile(bad, std::string(2048, 'z'));  // not a database
    // SQLite reads the header when a statement first needs the file, not when the file is opened,
    // so the failure may come after the open call itself and still has to end in a null result.
    EXPECT_FALSE(Dictionary::Open(W(bad), "x", true).IsValid());
    EXPECT_NE(TString<wchar_t>::npos, m_log->Text().find(L"Unable to open dictionary file : " + W(bad)));
}

TEST_F(DictionaryTest, TypedValuesRoundTripAndReplaceEachOther) {
    auto d = Open("Connection");
    ASSERT_TRUE(d.IsValid());
    EXPECT_TRUE(d->Set("count", 5));
    EXPECT_TRUE(d->Set("auto", true));
    // In C++ a string literal converts to bool more readily than to a string class. Reading the
    // value back as text below therefore also shows that this call takes a text overload and not
    // the one for flags.
    EXPECT_TRUE(d->Set("apn", "internet"));
    EXPECT_TRUE(d->Set("name", L"Caf\u00e9 \u041c\u0422\u0421"));

    int i = 0;
    bool b = false;
    TString<char> s;
    TString<wchar_t> w;
    EXPECT_TRUE(d->Get("count", i));
    EXPECT_EQ(5, i);
    EXPECT_TRUE(d->Get("auto", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(d->Get("apn", s));
    EXPECT_EQ("internet", s);
    EXPECT_TRUE(d->Get("name", w));
    EXPECT_EQ(TString<wchar_t>(L"Caf\u00e9 \u041c\u0422\u0421"), w);

    // Another type replaces type and value.
    EXPECT_TRUE(d->Set("count", "five"));
    EXPECT_EQ(Preferences::TypeString, d->GetType("count"));
    // The integer form writes the string's shared-string id and says false.
    int raw = -1;
    EXPECT_FALSE(d->Get("count", raw));
    EXPECT_EQ(static_cast<int>(Dictionary::GetOrAddSharedStringId(Db(), "five", false)), raw);
    // Wrong-type reads of the other forms leave their output alone.
    b = true;
    // b is true and w is "keep" before these reads, so a form that cleared its output on a type
    // mismatch would be caught.
    EXPECT_FALSE(d->Get("apn", b));
    EXPECT_TRUE(b);
    w = L"keep";
    EXPECT_FALSE(d->Get("auto", w));
    EXPECT_EQ(TString<wchar_t>(L"keep"), w);

    // GetType answers TypeInteger for a missing key as well as for a stored integer, so it cannot
    // tell the two apart; ContainsKey can, as the stored 0 shows.
    EXPECT_EQ(Preferences::TypeInteger, d->GetType("missing"));
    EXPECT_FALSE(d->ContainsKey("missing"));
    EXPECT_TRUE(d->Set("zero", 0));
    EXPECT_EQ(Preferences::TypeInteger, d->GetType("zero"));
    EXPECT_TRUE(d->ContainsKey("zero"));
}

TEST_F(DictionaryTest, EqualTextsShareOneStringUntilTheLastUserGoes) {
    auto d = Open("CPControler");
    ASSERT_TRUE(d->Set("a", "same"));
    ASSERT_TRUE(d->Set("b", "same"));
    EXPECT_EQ(1, Count("select count(*) from PreferencesSharedStrings where String = 'same';"));
    // The value 'same' must survive because "b" still uses it, while 'a', which was stored as the
    // name of the deleted key, has lost its last user and goes.
    EXPECT_TRUE(d->Delete("a"));
    EXPECT_EQ(1, Count("select count(*) from PreferencesSharedStrings where String = 'same';"));
    EXPECT_EQ(0, Count("select count(*) from PreferencesSharedStrings where String = 'a';"));
    EXPECT_TRUE(d->Delete("b"));
    EXPECT_EQ(0, Count("select count(*) from PreferencesSharedStrings where String = 'same';"));
    // A name the file no longer knows cannot be deleted; a known name that is
    // not a key of this dictionary can.
    EXPECT_FALSE(d->Delete("b"));
    // The dictionary's own name is still a shared string, since its row in PreferencesDictionary
    // refers to it. Delete finds that id and returns true although there is no such key to remove.
    EXPECT_TRUE(d->Delete("CPControler"));
}

TEST_F(DictionaryTest, SubDictionariesNestAndDeleteAtEveryDepth) {
    auto d = Open("SmsExt");
    auto me = d->Set("ME");
    ASSERT_TRUE(me.IsValid());
    EXPECT_EQ(Preferences::TypeDictionary, d->GetType("ME"));
    EXPECT_EQ(me->GetId(), d->Set("ME")->GetId());  // existing one, not a new one
    auto entry = me->Set("1");
    ASSERT_TRUE(entry.IsValid());
    ASSERT_TRUE(entry->Set("tx", 3));
    auto deeper = entry->Set("parts");
    ASSERT_TRUE(deeper->Set("0", "AB12"));
    ASSERT_TRUE(me->Set("2")->Set("rc", false));
    ASSERT_TRUE(d->Set("keep", 1));

    auto read = Open("SmsExt")->Get("ME");
    ASSERT_TRUE(read.IsValid());
    TString<char> pdu;
    EXPECT_TRUE(read->Get("1")->Get("parts")->Get("0", pdu));
    EXPECT_EQ("AB12", pdu);
    EXPECT_FALSE(d->Get("keep").IsValid());  // not a dictionary

    // The five are SmsExt, ME, "1", "parts" and "2"; a sub-dictionary has a row of its own besides
    // the key that points to it.
    EXPECT_EQ(5, Count("select count(*) from PreferencesDictionary;"));
    EXPECT_TRUE(d->Delete("ME"));
    EXPECT_FALSE(d->ContainsKey("ME"));
    // SmsExt, and the highest id kept as the mark below which no id is reused.
    EXPECT_EQ(2, Count("select count(*) from PreferencesDictionary;"));
    // Eight keys were stored: ME and keep, "1" and "2" under ME, tx and parts under "1", "0" under
    // parts, and rc under "2". Deleting ME takes seven of them at three levels and leaves keep.
    EXPECT_EQ(1, Count("select count(*) from PreferencesPrefs;"));
    EXPECT_EQ(0, Count("select count(*) from PreferencesSharedStrings where String in ('AB12', 'tx', 'parts');"));
}

// A broken file may name a dictionary inside itself (or one of its parents):
// deleting it ends, and takes the whole loop with it.
TEST_F(DictionaryTest, ADictionaryThatContainsItselfIsDeletedWithoutEndlessDescent) {
    ASSERT_TRUE(Open("SmsExt")->Set("keep", 1));
    // The first pass points the key "loop" at the dictionary that holds it, the second at ME one
    // level up. Both run on the same SmsExt, so leftovers of the first would spoil the count in
    // the second.
    for (bool toParent : {false, true}) {
        SCOPED_TRACE(toParent ? "its parent" : "itself");
        auto me = Open("SmsExt")->Set("ME");
        auto entry = me->Set("1");
        ASSERT_TRUE(entry->Set("tx", 3));
        // Puts a row in place for the update below to change. The 101 expected from that update,
        // SQLITE_DONE, says that the statement finished, not that it matched a row.
        ASSERT_TRUE(entry->Set("loop", 0));
        // Type 3 marks a sub-dictionary and Value then holds its id, so this turns the stored
        // integer into a link back up the tree. The parameters are bound in order: the target id
        // first, then the dictionary that owns the key.
        Request loop(Db(), "update PreferencesPrefs set Type = 3, Value = ? where DictionaryID = ? and \"Key\" = "
                           "(select ID from PreferencesSharedStrings where String = 'loop');");
        loop << DataField<int>(static_cast<int>(toParent ? me->GetId() : entry->GetId()))
             << DataField<int>(static_cast<int>(entry->GetId()));
        ASSERT_EQ(101, loop.Execute());
        auto top = Open("SmsExt");
        EXPECT_TRUE(top->Delete("ME"));
        EXPECT_FALSE(top->ContainsKey("ME"));
        int keep = 0;
        EXPECT_TRUE(top->Get("keep", keep));
        EXPECT_EQ(1, keep);
        EXPECT_EQ(1, Count("select count(*) from PreferencesPrefs;"));
    }
}

// A type no writer stores reads as no value, and a write replaces it.
TEST_F(DictionaryTest, AValueOfAnUnknownTypeReadsAsAbsentAndIsReplacedByAWrite) {
    auto d = Open("SmsExt");
    ASSERT_TRUE(d->Set("n", 5));
    // No where clause is needed, as "n" is the one key in the file.
    Request broken(Db(), "update PreferencesPrefs set Type = 10;");
    ASSERT_EQ(101, broken.Execute());
    int value = 0;
    bool flag = false;
    TString<char> text;
    EXPECT_FALSE(d->Get("n", value));
    EXPECT_FALSE(d->Get("n", flag));
    EXPECT_FALSE(d->Get("n", text));
    EXPECT_FALSE(d->Get("n").IsValid());
    EXPECT_FALSE(d->ContainsKey("n"));
    ASSERT_TRUE(d->Set("n", 6));
    EXPECT_TRUE(d->Get("n", value));
    EXPECT_EQ(6, value);
}

TEST_F(DictionaryTest, AllKeysAreSortedByByteValueWithoutDuplicates) {
    auto d = Open("DCControler");
    // "c3 a9" is a single accented letter in UTF-8. Its first byte, 0xC3, is above all ASCII
    // letters, so it must come last, just as "B" (0x42) comes before "a" (0x61).
    for (const char* k : {"b", "A", "a", "\xc3\xa9", "B"}) ASSERT_TRUE(d->Set(k, 1));
    ASSERT_TRUE(d->Set("a", 2));
    ASSERT_TRUE(Open("Other")->Set("c", 1));
    // The set starts with an entry that is no key, to show that GetAllKeys replaces the contents
    // and does not add to them.
    std::set<TString<char>> keys{"stale"};
    ASSERT_TRUE(d->GetAllKeys(keys));
    std::vector<TString<char>> order(keys.begin(), keys.end());
    EXPECT_EQ((std::vector<TString<char>>{"A", "B", "a", "b", "\xc3\xa9"}), order);
}

// Clean-up after a delete elsewhere must not take an empty top-level
// dictionary from under a live object: its later values would be lost.
TEST_F(DictionaryTest, CleanUpKeepsAnEmptyTopLevelDictionaryInUse) {
    auto fresh = Open("LiveUpdate");
    auto other = Open("Appearance");
    ASSERT_TRUE(other->Set("Culture", "en"));
    // Deleting starts the clean-up while LiveUpdate has a row but no keys yet, which makes it look
    // unused. Were the row removed here, the Set on fresh below would have no dictionary to belong
    // to.
    ASSERT_TRUE(other->Delete("Culture"));
    ASSERT_TRUE(fresh->Set("Period", 7));
    auto reopened = Open("LiveUpdate", false);
    ASSERT_TRUE(reopened.IsValid());
    EXPECT_EQ(fresh->GetId(), reopened->GetId());
    int period = 0;
    EXPECT_TRUE(reopened->Get("Period", period));
    EXPECT_EQ(7, period);
    EXPECT_EQ(0, Count("select count(*) from PreferencesPrefs where DictionaryID not in (select ID from "
                       "PreferencesDictionary);"));
}

TEST_F(DictionaryTest, ValuesWrittenByOneProcessAreReadByAnother) {
    // The child opens the file itself, since an SQLite connection must not be carried across a
    // fork. Its exit codes 1 to 4 tell which step failed.
    pid_t child = Spawn([&] {
        auto d = Dictionary::Open(W(path), "Connection", true);
        if (!d.IsValid()) return 1;
        if (!d->Set("Profile", L"Op\u00e9rateur")) return 2;
        if (!d->Set("Auto", true)) return 3;
        return d->Set("Limits")->Set("MB", 500) ? 0 : 4;
    });
    ASSERT_EQ(0, Join(child));
    auto d = Open("Connection", false);
    ASSERT_TRUE(d.IsValid());
    TString<wchar_t> profile;
    bool autoConnect = false;
    int mb = 0;
    EXPECT_TRUE(d->Get("Profile", profile));
    EXPECT_EQ(TString<wchar_t>(L"Op\u00e9rateur"), profile);
    EXPECT_TRUE(d->Get("Auto", autoConnect));
    EXPECT_TRUE(autoConnect);
    EXPECT_TRUE(d->Get("Limits")->Get("MB", mb));
    EXPECT_EQ(500, mb);
}

TEST_F(DictionaryTest, TwoProcessesWritingAtOnceLoseNothing) {
    auto writer = [&](const char* prefix) {
        // prefix is copied because the parameter is gone by the time Spawn runs the returned
        // lambda; path is reached through the fixture, which lives on.
        return [&, prefix] {
            auto d = Dictionary::Open(W(path), "Shared", true);
            if (!d.IsValid()) return 1;
            for (int i = 0; i < 60; ++i) {
                TString<char> key = TString<char>(prefix) + TString<char>(i);
                if (!d->Set(key, "common value")) return 2;
                if (!d->Set("counter", i)) return 3;
            }
            return 0;
        };
    };
    pid_t a = Spawn(writer("a"));
    pid_t b = Spawn(writer("b"));
    EXPECT_EQ(0, Join(a));
    EXPECT_EQ(0, Join(b));
    auto d = Open("Shared", false);
    ASSERT_TRUE(d.IsValid());
    std::set<TString<char>> keys;
    ASSERT_TRUE(d->GetAllKeys(keys));
    // Keys a0 to a59 and b0 to b59 make 120, and "counter", which both processes overwrite, makes
    // 121. A write lost to the other process would lower the number.
    EXPECT_EQ(121u, keys.size());
    // Both processes may find "Shared" missing and try to create it at the same moment; one row
    // shows that they ended up in the same dictionary.
    EXPECT_EQ(1, Count("select count(*) from PreferencesDictionary;"));
    EXPECT_EQ(1, Count("select count(*) from PreferencesSharedStrings where String = 'common value';"));
}

}  // namespace

namespace {

// Another connection cleans up at the moment this one starts storing a key:
// the strings just added for it (key and value) must not be collected.
TEST_F(DictionaryTest, CleanUpFromAnotherConnectionLosesNoValueBeingWritten) {
    auto opened = Open("Shared");
    ASSERT_TRUE(opened.IsValid());
    struct Hook {
        smart_ptr<Dictionary> cleaner;
        int runs = 0;
    } hook;
    smart_ptr<DB::Database> other = Db();
    other->SetBusyTimeout(0);  // while the writer holds the file the clean-up just fails
    // Built directly on a given connection and id, without Open, so that the test decides which
    // connection and which busy timeout the object works with.
    hook.cleaner = smart_ptr<Dictionary>(new Dictionary(other, opened->GetId()));
    smart_ptr<DB::Database> mine = Db();
    // SQLite calls the hook on the same thread as a statement starts to run, before the insert has
    // stored its row. The strings for key and value are in the table by then but nothing refers to
    // them, which is the moment a clean-up could take them.
    sqlite3_trace_v2(
        mine->GetHandle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) -> int {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            // 28 is the length of the compared prefix, and the comparison is case-sensitive. If
            // the wording of the insert changes, the hook no longer fires.
            if (sql && std::strncmp(sql, "insert into PreferencesPrefs", 28) == 0) {
                auto* h = static_cast<Hook*>(context);
                h->cleaner->Delete("no such key");  // runs the clean-up statements
                ++h->runs;
            }
            return 0;
        },
        &hook);
    Dictionary writer(mine, opened->GetId());
    ASSERT_TRUE(writer.Set("Profile", "Operator"));
    ASSERT_TRUE(writer.Set("Limit", 3));
    // One insert for each of the two writes. Without this check the test would pass even if the
    // clean-up had never run.
    EXPECT_EQ(2, hook.runs);
    // Switches tracing off, so later statements on this connection no longer reach the local hook.
    sqlite3_trace_v2(mine->GetHandle(), 0, nullptr, nullptr);

    auto d = Open("Shared", false);
    TString<char> profile;
    int limit = 0;
    EXPECT_TRUE(d->Get("Profile", profile));
    EXPECT_EQ("Operator", profile);
    EXPECT_TRUE(d->Get("Limit", limit));
    EXPECT_EQ(3, limit);
    std::set<TString<char>> keys;
    EXPECT_TRUE(d->GetAllKeys(keys));
    EXPECT_EQ((std::set<TString<char>>{"Limit", "Profile"}), keys);
}

}  // namespace

namespace {

// A reader keeps the file busy past the writer's patience: the write is
// reported as failed, never reported as done and then dropped.
TEST_F(DictionaryTest, WriteThatCannotBeCommittedIsReportedAsFailed) {
    auto opened = Open("Connection");
    ASSERT_TRUE(opened.IsValid());
    smart_ptr<DB::Database> mine = Db();
    // Short, because each write below may wait this many milliseconds before it gives up.
    mine->SetBusyTimeout(200);
    Dictionary writer(mine, opened->GetId());
    {
        Request hold(Db(), "select ID from PreferencesSharedStrings;");
        // Opening the dictionary stored its name, so there is a row to stop at. A statement left
        // on a row keeps its shared lock, which blocks a commit in SQLite's rollback-journal
        // modes; in WAL mode a reader would not hold the writer up. The lock goes when hold leaves
        // the block.
        ASSERT_EQ(100, hold.Execute());  // a read lock, held across the write
        EXPECT_FALSE(writer.Set("Profile", "Operator"));
        EXPECT_FALSE(writer.Set("Limit", 3));
        EXPECT_FALSE(writer.Set("Limits").IsValid());
    }
    EXPECT_FALSE(Open("Connection")->ContainsKey("Profile"));
    EXPECT_FALSE(Open("Connection")->ContainsKey("Limit"));
    EXPECT_FALSE(Open("Connection")->ContainsKey("Limits"));
    // Once the reader has gone the same writes succeed.
    EXPECT_TRUE(writer.Set("Profile", "Operator"));
    TString<char> profile;
    EXPECT_TRUE(Open("Connection")->Get("Profile", profile));
    EXPECT_EQ("Operator", profile);
}

}  // namespace

namespace {

// A handle kept across the delete of its dictionary: its writes fail, leave
// nothing behind, and never surface in a dictionary made later.
TEST_F(DictionaryTest, DeletedSubDictionaryRefusesWritesAndItsIdIsNeverReused) {
    auto d = Open("SmsExt");
    auto stale = d->Set("ME");
    ASSERT_TRUE(stale.IsValid());
    ASSERT_TRUE(stale->Set("tx", 3));
    const uint32_t staleId = stale->GetId();
    ASSERT_TRUE(d->Delete("ME"));

    EXPECT_FALSE(stale->Set("tx", 4));
    EXPECT_FALSE(stale->Set("note", "written too late"));
    EXPECT_FALSE(stale->Set("child").IsValid());
    EXPECT_FALSE(stale->ContainsKey("tx"));
    // The failed string write was rolled back with its shared string.
    EXPECT_EQ(0, Count("select count(*) from PreferencesSharedStrings where String = 'written too late';"));
    // The extra test on staleId matters: ME had the highest id, so its row may stay as the mark,
    // and a key left under it would then not count as an orphan.
    const std::string orphans = "select count(*) from PreferencesPrefs where DictionaryID not in (select ID from "
                                "PreferencesDictionary) or DictionaryID = " + std::to_string(staleId) + ";";
    EXPECT_EQ(0, Count(orphans.c_str()));

    // Made after the delete, through another connection too: fresh ids, empty.
    for (auto parent : {d, Open("SmsExt")}) {
        // The first pass creates a new name through the old parent object, the second the deleted
        // name "ME" through a new one. Neither may be given the id that stale still holds.
        auto fresh = parent->Set(parent == d ? "SM" : "ME");
        ASSERT_TRUE(fresh.IsValid());
        EXPECT_GT(fresh->GetId(), staleId);
        std::set<TString<char>> keys;
        ASSERT_TRUE(fresh->GetAllKeys(keys));
        EXPECT_TRUE(keys.empty());
    }
    // There is a new "ME" now, yet the old handle must not find its way into it.
    EXPECT_FALSE(stale->Set("tx", 5));
}

}  // namespace
