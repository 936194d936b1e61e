/*
 * Keeps typed values in three SQLite tables. A value is one row of dictionary id, key id, type and
 * an integer, which is the number itself, the id of a shared string or the id of a sub-dictionary.
 * Open makes missing tables and finds or adds the named dictionary; the typed Set and Get
 * overloads then funnel into one general Set and one general Get, which turn the key into its id
 * first. Writes that depend on a look-up run in a WriteTransaction, and when these nest the
 * outermost decides. Delete empties sub-dictionaries before the row naming them, then sweeps out
 * whatever nothing refers to.
 */
#include "settings/Dictionary.h"

#include <atomic>
#include <memory>

#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

using DB::DataField;
using DB::Request;
using DB::StringField;
using Toolkit::smart_ptr;

namespace Preferences {

namespace {

// Fails when the dictionary already has the key, through the table's primary key. Set relies on
// this to switch to the update.
const char* const c_sqlInsert = "insert into PreferencesPrefs(DictionaryID, \"Key\", Type, Value) values(?, ?, ?, ?);";
// The placeholders come in another order than in the insert: type and value first, then the two
// ids.
const char* const c_sqlUpdate = "update PreferencesPrefs set Type = ?, Value = ? where DictionaryID = ? and \"Key\" = ?;";
const char* const c_sqlSelect = "select Type, Value from PreferencesPrefs where DictionaryID = ? and \"Key\" = ?;";
// The join leaves out a key whose shared string is missing, so such a row is not listed.
const char* const c_sqlSelectKeys =
    "select s.String from PreferencesSharedStrings as s, PreferencesPrefs as p where p.DictionaryID = ? and p.Key = "
    "s.ID;";
// A NULL name marks a sub-dictionary, which exists only through the value that refers to it.
const char* const c_sqlInsertDictionary = "insert into PreferencesDictionary('Name') values(NULL);";
const char* const c_sqlDelete = "delete from PreferencesPrefs where DictionaryID = ? and \"Key\" = ?;";
// A string is kept while it serves as a key, a string value or a dictionary name. The "Name not
// null" filter is essential: sub-dictionaries have a NULL name, and one NULL in the list makes
// "not in" true for no row, so nothing would be collected.
const char* const c_sqlCollectStrings =
    "delete from PreferencesSharedStrings where ID not in (select distinct \"key\" from PreferencesPrefs) and ID not "
    "in (select distinct Value from PreferencesPrefs where Type = 2) and ID not in (select distinct Name from "
    "PreferencesDictionary where Name not null);";
// Named (top-level) dictionaries are never collected: a live object may still
// use one that has no keys yet, and its later values would become orphans.
// Nor is the row with the highest id: it is the high-water mark that keeps
// SQLite (which gives a new row the highest id plus one) from handing a freed
// id to a new dictionary, where a stale handle would find it.
const char* const c_sqlCollectDictionaries =
    "delete from PreferencesDictionary where Name is null and ID not in (select distinct DictionaryID from "
    "PreferencesPrefs) and ID not in (select distinct Value from PreferencesPrefs where Type = 3) and ID <> "
    "(select max(ID) from PreferencesDictionary);";
// A dictionary exists while it is named (top level) or a value refers to it.
const char* const c_sqlDictionaryExists =
    "select 1 from PreferencesDictionary where ID = ? and (Name is not null or ID in (select Value from "
    "PreferencesPrefs where Type = 3));";

const char* const c_sqlFindString = "select id from PreferencesSharedStrings where string = ?;";
const char* const c_sqlAddString = "insert into PreferencesSharedStrings('string') values(?)";
const char* const c_sqlStringById = "select string from PreferencesSharedStrings where id = ?;";
// LIKE ignores the case of ASCII letters in SQLite, so Open lowers each name before comparing it.
const char* const c_sqlListTables = "select distinct tbl_name from sqlite_master where tbl_name LIKE 'Preferences%';";
// Name holds the id of a shared string, not the text, so the caller has to look that id up first.
const char* const c_sqlFindDictionary = "select ID from PreferencesDictionary where Name = ?;";
const char* const c_sqlAddDictionary = "insert into PreferencesDictionary('Name') values(?)";

// Nothing in the table forbids the same text twice; the look-up and insert under one write lock
// keep a text to one id. As an integer primary key, ID is also what GetLastInsertId returns after
// an insert.
const char* const c_sqlCreateSharedStrings =
    "CREATE TABLE PreferencesSharedStrings ( ID      integer PRIMARY KEY NOT NULL, String  text NOT NULL );";
const char* const c_sqlCreateDictionary = "CREATE TABLE PreferencesDictionary ( ID    integer PRIMARY KEY NOT NULL, Name  integer );";
// The primary key pair allows one value for a key in a dictionary, whatever its type.
const char* const c_sqlCreatePrefs =
    "CREATE TABLE PreferencesPrefs ( DictionaryID  integer NOT NULL, \"Key\"         integer NOT NULL, Type          "
    "integer NOT NULL, Value         integer, PRIMARY KEY (DictionaryID, \"Key\") );";

// Makes a look-up and the write that depends on it one step for other
// processes sharing the file (two writers would otherwise add the same
// shared string or dictionary twice). Does nothing inside an open transaction.
class WriteTransaction {
public:
    // "begin immediate" takes the write lock before the look-up. A plain begin would start as a
    // reader, and its later change to a writer could be refused as busy when another process had
    // written meanwhile. When the connection is already in a transaction, autocommit is off and
    // this object stays passive.
    explicit WriteTransaction(smart_ptr<DB::Database> db) : m_db(db) {
        if (m_db.IsValid() && m_db->IsOpened() && m_db->IsAutoCommit()) {
            Request begin(m_db, "begin immediate;");
            m_active = begin.Execute() == Request::c_done;
        }
    }
    // Not committed: a failure path left early, so its half-done writes go.
    ~WriteTransaction() { Rollback(); }

    // Ends the transaction. False when its writes could not be committed (a
    // reader kept the file busy too long): they are rolled back, and the
    // caller must not report them as stored. True without a transaction of
    // its own, where the outer one decides.
    bool Commit() {
        if (!m_active) return true;
        // Cleared before the commit runs, so that the destructor does not roll back a second time.
        m_active = false;
        Request end(m_db, "commit;");
        if (end.Execute() == Request::c_done) return true;
        // A commit refused as busy leaves the transaction open in SQLite, and the connection would
        // go on holding its locks without this rollback.
        Request rollback(m_db, "rollback;");
        rollback.Execute();
        return false;
    }

    void Rollback() {
        if (!m_active) return;
        m_active = false;
        Request rollback(m_db, "rollback;");
        rollback.Execute();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

private:
    smart_ptr<DB::Database> m_db;
    // True only while this object's own begin is in force. In Set with a text value, the outer
    // object is active and the ones in GetOrAddSharedStringId and the general Set stay false, so
    // their Commit returns true without ending anything.
    bool m_active = false;
};

// Atomic so that opens on different threads are all counted.
std::atomic<unsigned long> s_opens{0};

// The create statements have no "if not exists" and fail on a table that is already there, so Open
// calls this only for the tables it did not find.
bool RunCreate(smart_ptr<DB::Database> db, const char* sql) {
    Request r(db, sql);
    return r.Execute() == Request::c_done;
}

}  // namespace

unsigned long Dictionary::OpenCount() { return s_opens.load(); }

smart_ptr<Dictionary> Dictionary::Open(const TString<wchar_t>& path, const TString<char>& name, bool create) {
    return Open(path, name, create, DB::Database::c_defaultBusyTimeout);
}

// The create flag concerns the named dictionary alone: missing tables and the string of the name
// are added even when it is false. Failures, and a missing dictionary that may not be created,
// give an invalid handle.
smart_ptr<Dictionary> Dictionary::Open(const TString<wchar_t>& path, const TString<char>& name, bool create,
                                       unsigned busyTimeout) {
    ++s_opens;
    smart_ptr<DB::Database> db(new DB::Database(path));
    if (!db->IsOpened()) {
        TK_LOG(0, L"Unable to open dictionary file : " << path);
        return smart_ptr<Dictionary>();
    }
    db->SetBusyTimeout(busyTimeout);
    uint32_t id = 0;
    {
        // Covers the table check as well as the dictionary look-up, so two processes opening a new
        // file cannot both create the same table. Each early return below without a Commit rolls
        // back what was made so far.
        WriteTransaction transaction(db);

        bool hasStrings = false, hasDictionaries = false, hasPrefs = false;
        Request tables(db, c_sqlListTables);
        int rc;
        while ((rc = tables.Execute()) == Request::c_row) {
            StringField table;
            tables >> table;
            TString<char> lower = table.GetValue();
            lower.ToLower();
            if (lower == "preferencessharedstrings") hasStrings = true;
            if (lower == "preferencesdictionary") hasDictionaries = true;
            if (lower == "preferencesprefs") hasPrefs = true;
        }
        // A listing cut short by an error would otherwise look like a file with missing tables.
        if (rc != Request::c_done) {
            TK_LOG(0, L"DB query failed, preferences will not be available");
            return smart_ptr<Dictionary>();
        }
        // Stops at the first table that cannot be made; tables already present are passed over.
        if ((!hasStrings && !CreateSharedStringTable(db)) || (!hasDictionaries && !CreateDictionaryTable(db)) ||
            (!hasPrefs && !CreatePrefsTable(db))) {
            TK_LOG(0, L"Unable to create missing table, preferences will not be available");
            return smart_ptr<Dictionary>();
        }

        uint32_t nameId = GetOrAddSharedStringId(db, name, true);
        Request find(db, c_sqlFindDictionary);
        find << DataField<int>(static_cast<int>(nameId));
        rc = find.Execute();
        if (rc == Request::c_row) {
            DataField<int> found;
            find >> found;
            find.Reset();
            id = static_cast<uint32_t>(found.GetValue());
        } else if (rc == Request::c_done && create) {
            nameId = GetOrAddSharedStringId(db, name, true);
            Request add(db, c_sqlAddDictionary);
            add << DataField<int>(static_cast<int>(nameId));
            // The id is tested first, so without a string for the name the insert is not run.
            if (nameId == 0 || add.Execute() != Request::c_done) {
                TK_LOG(0, L"Invalid shared string");
                return smart_ptr<Dictionary>();
            }
            id = static_cast<uint32_t>(db->GetLastInsertId());
            add.Reset();
        } else if (rc == Request::c_done) {
            TK_LOG(1, L"Requesting a non existing dictionary");
            // Not a failure: the name stays in the file as it was added.
            find.Reset();
            transaction.Commit();
            return smart_ptr<Dictionary>();
        } else {
            TK_LOG(0, L"Unable to retrieve dictionary, error at database level");
            return smart_ptr<Dictionary>();
        }
        // A read left unfinished would keep a shared lock on the file even after the commit.
        tables.Reset();
        find.Reset();
        // After a failed commit, id may name a dictionary that was rolled back, so no object is
        // made for it.
        if (!transaction.Commit()) {
            TK_LOG(0, L"Unable to retrieve dictionary, error at database level");
            return smart_ptr<Dictionary>();
        }
    }
    return smart_ptr<Dictionary>(new Dictionary(db, id));
}

// Prepares its requests at once, so the tables must exist by now. Sub-dictionaries share the
// connection but have their own requests, which lets Delete work in a child without disturbing a
// request of its parent. The id is not checked here; the general Set does that at each write.
Dictionary::Dictionary(smart_ptr<DB::Database> database, uint32_t id)
    : m_id(id),
      m_database(database),
      m_insert(new Request(database, c_sqlInsert)),
      m_update(new Request(database, c_sqlUpdate)),
      m_select(new Request(database, c_sqlSelect)),
      m_selectKeys(new Request(database, c_sqlSelectKeys)),
      m_insertDictionary(new Request(database, c_sqlInsertDictionary)),
      m_delete(new Request(database, c_sqlDelete)),
      m_collectStrings(new Request(database, c_sqlCollectStrings)),
      m_collectDictionaries(new Request(database, c_sqlCollectDictionaries)) {}

Dictionary::~Dictionary() = default;

bool Dictionary::CreatePrefsTable(smart_ptr<DB::Database> database) { return RunCreate(database, c_sqlCreatePrefs); }

bool Dictionary::CreateDictionaryTable(smart_ptr<DB::Database> database) {
    return RunCreate(database, c_sqlCreateDictionary);
}

bool Dictionary::CreateSharedStringTable(smart_ptr<DB::Database> database) {
    return RunCreate(database, c_sqlCreateSharedStrings);
}

// Returns 0 for a text that is unknown or could not be added; ids given out by SQLite start at 1.
// With add false it only reads and takes no write lock.
uint32_t Dictionary::GetOrAddSharedStringId(smart_ptr<DB::Database> database, const TString<char>& text, bool add) {
    std::unique_ptr<WriteTransaction> transaction;
    if (add) transaction.reset(new WriteTransaction(database));
    Request find(database, c_sqlFindString);
    find << StringField(text);
    int rc = find.Execute();
    if (rc == Request::c_row) {
        DataField<int> id;
        find >> id;
        find.Reset();
        // Leaving without Commit is harmless here: the rollback of an own transaction has nothing
        // to undo, and an outer one is left alone.
        return static_cast<uint32_t>(id.GetValue());
    }
    if (rc == Request::c_done && add) {
        Request insert(database, c_sqlAddString);
        insert << StringField(text);
        if (insert.Execute() == Request::c_done) {
            const uint32_t id = static_cast<uint32_t>(database->GetLastInsertId());
            insert.Reset();
            find.Reset();
            // The id is handed out only once the string is committed, or left to an outer
            // transaction; otherwise the result is 0.
            if (!transaction || transaction->Commit()) return id;
        }
    }
    return 0;
}

bool Dictionary::GetSharedStringFromId(smart_ptr<DB::Database> database, uint32_t id, TString<char>& text) {
    Request find(database, c_sqlStringById);
    find << DataField<int>(static_cast<int>(id));
    if (find.Execute() == Request::c_row) {
        StringField value;
        find >> value;
        find.Reset();
        text = value.GetValue();
        return true;
    }
    // Cleared so that a caller does not go on with the text from an earlier look-up.
    text.clear();
    return false;
}

// All the other Set overloads end here. It tries an insert and turns to an update if that fails:
// Set("count", 3) on a new key inserts type 0 and value 3, while a following Set("count", 4)
// breaks the primary key and updates the same row to 4.
bool Dictionary::Set(const TString<char>& key, ValueTypes type, int32_t value) {
    // A key string added here is unreferenced until the row is stored; another
    // process's clean-up must not remove it in between.
    WriteTransaction transaction(m_database);
    // A handle to a deleted dictionary stores nothing: its rows would be
    // orphans that no dictionary reads.
    Request exists(m_database, c_sqlDictionaryExists);
    exists << DataField<int>(static_cast<int>(m_id));
    const int found = exists.Execute();
    // Ends the read; only the step code is needed, as the row itself carries no information.
    exists.Reset();
    if (found != Request::c_row) {
        if (found == Request::c_done) TK_LOG(1, L"Write to a deleted dictionary refused, key : " << key);
        return false;
    }
    uint32_t keyId = GetOrAddSharedStringId(m_database, key, true);
    if (keyId == 0) return false;
    Request& insert = *m_insert;
    insert << DataField<int>(static_cast<int>(m_id)) << DataField<int>(static_cast<int>(keyId))
           << DataField<int>(static_cast<int>(type)) << DataField<int>(value);
    // A constraint failure in SQLite undoes that one statement and keeps the transaction open, so
    // the update below still runs under the same lock.
    if (insert.Execute() == Request::c_done) return transaction.Commit();
    Request& update = *m_update;
    // Bound in the order of the update statement, not of the insert above. If no row changes,
    // Commit is not reached and a key string added above is rolled back too. A string value
    // replaced here stays in the shared table until a Delete sweeps it out.
    update << DataField<int>(static_cast<int>(type)) << DataField<int>(value) << DataField<int>(static_cast<int>(m_id))
           << DataField<int>(static_cast<int>(keyId));
    // An update that touched no row did not store anything.
    return update.Execute() == Request::c_done && m_database->GetChanges() > 0 && transaction.Commit();
}

bool Dictionary::Set(const TString<char>& key, int value) { return Set(key, TypeInteger, value); }

bool Dictionary::Set(const TString<char>& key, bool value) { return Set(key, TypeBoolean, value ? 1 : 0); }

bool Dictionary::Set(const TString<char>& key, const TString<char>& value) {
    WriteTransaction transaction(m_database);  // as above, for the value's string
    uint32_t valueId = GetOrAddSharedStringId(m_database, value, true);
    if (valueId == 0) return false;
    // The inner Set finds this transaction open and leaves the commit to it, so the value's string
    // and the row naming it are stored together or not at all.
    return Set(key, TypeString, static_cast<int32_t>(valueId)) && transaction.Commit();
}

// Needed for literals: without it a char pointer would convert to bool, which C++ prefers to
// building a TString, and the text would be stored as true.
bool Dictionary::Set(const TString<char>& key, const char* value) { return Set(key, TString<char>(value)); }

// Wide text is stored as UTF-8, so both kinds of string share one table and can be read back in
// either form.
bool Dictionary::Set(const TString<char>& key, const TString<wchar_t>& value) {
    return Set(key, Toolkit::UTF8::ToUTF8(value));
}

// Keeps a wide literal away from the bool overload, as for char pointers above.
bool Dictionary::Set(const TString<char>& key, const wchar_t* value) { return Set(key, TString<wchar_t>(value)); }

// An existing sub-dictionary is returned as it is, while a value of another type under the key is
// replaced. The transaction matters because a new dictionary row is unreferenced until the key
// points to it, and another process's sweep could take it.
smart_ptr<Dictionary> Dictionary::Set(const TString<char>& key) {
    WriteTransaction transaction(m_database);
    smart_ptr<Dictionary> existing = Get(key);
    if (existing.IsValid()) return existing;
    Request& insert = *m_insertDictionary;
    // This statement has no placeholders, so no binding restarts it for a second sub-dictionary.
    insert.Reset();
    if (insert.Execute() != Request::c_done) return smart_ptr<Dictionary>();
    // Read before Set, which may insert a string for the key and so change the last insert id.
    // With this dictionary as 1 and the new row as 2, Set then stores type 3 and value 2 under
    // dictionary 1.
    uint32_t id = static_cast<uint32_t>(m_database->GetLastInsertId());
    if (!Set(key, TypeDictionary, static_cast<int32_t>(id)) || !transaction.Commit()) return smart_ptr<Dictionary>();
    return smart_ptr<Dictionary>(new Dictionary(m_database, id));
}

// The other Get overloads, GetType and ContainsKey rest on this one. On false, type and value are
// left as the caller set them.
bool Dictionary::Get(const TString<char>& key, ValueTypes& type, int& value) const {
    // Looking up a key must not add its text to the file. A text without an id cannot be a key in
    // any dictionary, so the search ends here.
    uint32_t keyId = GetOrAddSharedStringId(m_database, key, false);
    if (keyId == 0) return false;
    Request& select = *m_select.Get();
    select << DataField<int>(static_cast<int>(m_id)) << DataField<int>(static_cast<int>(keyId));
    if (select.Execute() != Request::c_row) return false;
    DataField<int> t, v;
    select >> t >> v;
    // Ends the read at once so that other processes can write the file.
    select.Reset();
    // A type no writer stores (a broken file) is no value: the key reads as
    // absent, and writing it replaces the row.
    if (t.GetValue() < TypeInteger || t.GetValue() > TypeDictionary) return false;
    type = static_cast<ValueTypes>(t.GetValue());
    value = v.GetValue();
    return true;
}

bool Dictionary::Get(const TString<char>& key, int& value) const {
    ValueTypes type = TypeInteger;
    return Get(key, type, value) && type == TypeInteger;
}

// Reads into a local, so value changes only when the key really holds a boolean. Any number other
// than 0 counts as true.
bool Dictionary::Get(const TString<char>& key, bool& value) const {
    ValueTypes type = TypeInteger;
    int v = 0;
    if (!Get(key, type, v) || type != TypeBoolean) return false;
    value = v != 0;
    return true;
}

// A missing key or another type leaves value alone, but a string id with no text behind it clears
// value and gives false.
bool Dictionary::Get(const TString<char>& key, TString<char>& value) const {
    ValueTypes type = TypeInteger;
    int v = 0;
    if (!Get(key, type, v) || type != TypeString) return false;
    return GetSharedStringFromId(m_database, static_cast<uint32_t>(v), value);
}

bool Dictionary::Get(const TString<char>& key, TString<wchar_t>& value) const {
    TString<char> narrow;
    if (!Get(key, narrow)) return false;
    value = Toolkit::UTF8::ToUNICODE(narrow);
    return true;
}

// Makes a new object at each call; two calls for one key give separate objects with the same id,
// working on the same rows.
smart_ptr<Dictionary> Dictionary::Get(const TString<char>& key) const {
    ValueTypes type = TypeInteger;
    int v = 0;
    if (!Get(key, type, v) || type != TypeDictionary) return smart_ptr<Dictionary>();
    return smart_ptr<Dictionary>(new Dictionary(m_database, static_cast<uint32_t>(v)));
}

// A missing key also gives TypeInteger, so this cannot tell whether a key exists; ContainsKey can.
ValueTypes Dictionary::GetType(const TString<char>& key) const {
    ValueTypes type = TypeInteger;
    int v = 0;
    return Get(key, type, v) ? type : TypeInteger;
}

bool Dictionary::ContainsKey(const TString<char>& key) const {
    ValueTypes type = TypeInteger;
    int v = 0;
    return Get(key, type, v);
}

// On false, keys holds what was read before the error, so the list may be incomplete. Stepping to
// the end also finishes the read, which is why no Reset follows.
bool Dictionary::GetAllKeys(std::set<TString<char>>& keys) const {
    keys.clear();
    Request& list = *m_selectKeys.Get();
    list << DataField<int>(static_cast<int>(m_id));
    int rc;
    while ((rc = list.Execute()) == Request::c_row) {
        StringField key;
        list >> key;
        keys.insert(key.GetValue());
    }
    return rc == Request::c_done;
}

// Neither opens a transaction nor sweeps; Delete adds both around it. The set starts with this
// dictionary's own id, so a reference back to it is not followed.
bool Dictionary::DeleteInternal(const TString<char>& key) {
    std::set<uint32_t> open{m_id};
    return DeleteInternal(key, open);
}

// `open` holds the dictionaries being emptied on the way down: a broken file
// may name one of them again, and going into it would never end.
bool Dictionary::DeleteInternal(const TString<char>& key, std::set<uint32_t>& open) {
    bool ok = true;
    if (GetType(key) == TypeDictionary) {
        smart_ptr<Dictionary> child = Get(key);
        // The insert reports false for an id already in the set. If 1 holds 2 and a broken 2 holds
        // 1 again, deleting the key in 1 enters 2, meets 1 in the set and removes only that row.
        // Ids stay in the set, so a dictionary named twice is emptied once.
        if (child.IsValid() && open.insert(child->GetId()).second) {
            std::set<TString<char>> keys;
            if (!child->GetAllKeys(keys)) ok = false;
            for (const auto& k : keys) {
                // Goes on after a failure and remembers it in ok, which makes Delete roll
                // everything back.
                if (!child->DeleteInternal(k, open)) ok = false;
            }
        } else if (!child.IsValid()) {
            ok = false;
        }
    }
    uint32_t keyId = GetOrAddSharedStringId(m_database, key, false);
    if (keyId == 0) return false;
    Request& remove = *m_delete;
    // Removed after the sub-dictionary's contents, because Get above needs this row to find the
    // child.
    remove << DataField<int>(static_cast<int>(m_id)) << DataField<int>(static_cast<int>(keyId));
    // The number of removed rows is not looked at: a key that this dictionary lacks, but whose
    // text the file knows, also counts as deleted.
    return remove.Execute() == Request::c_done && ok;
}

bool Dictionary::Delete(const TString<char>& key) {
    // All or nothing: a sub-dictionary must not lose half its keys.
    WriteTransaction transaction(m_database);
    if (!DeleteInternal(key)) return false;
    // The sweeps cover the whole file, not just this dictionary. They have no placeholders, so
    // each needs a Reset before it can run again.
    m_collectStrings->Reset();
    m_collectStrings->Execute();
    // One pass is enough in this order, since the dictionaries it removes have no name and so free
    // no string. With a named 1 and sub-dictionaries 2 and 3, deleting 2 removes its row, while
    // deleting 3 leaves row 3 as the highest, and the next dictionary becomes 4.
    m_collectDictionaries->Reset();
    m_collectDictionaries->Execute();
    m_collectStrings->Reset();
    m_collectDictionaries->Reset();
    return transaction.Commit();
}

}  // namespace Preferences
