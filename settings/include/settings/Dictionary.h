#pragma once

#include <cstdint>
#include <set>

#include "sqlwrap/Database.h"
#include "sqlwrap/Request.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Preferences {

// Type column of PreferencesPrefs.
enum ValueTypes { TypeInteger = 0, TypeBoolean = 1, TypeString = 2, TypeDictionary = 3 };

// A named, nestable dictionary of typed values in an SQLite file. Every text
// (key, string value, dictionary name) is a shared string of the file.
// One object and its sub-dictionaries serve one thread at a time.
class Dictionary {
public:
    static Toolkit::smart_ptr<Dictionary> Open(const TString<wchar_t>& path, const TString<char>& name, bool create);
    // The same, waiting `busyTimeout` ms at most for another connection's write.
    static Toolkit::smart_ptr<Dictionary> Open(const TString<wchar_t>& path, const TString<char>& name, bool create,
                                               unsigned busyTimeout);
    // How many times Open has opened a file in this process, whatever came of
    // it; for tests and the benchmark.
    static unsigned long OpenCount();

    Dictionary(Toolkit::smart_ptr<DB::Database> database, uint32_t id);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    uint32_t GetId() const { return m_id; }

    bool Set(const TString<char>& key, ValueTypes type, int32_t value);
    bool Set(const TString<char>& key, int value);
    bool Set(const TString<char>& key, bool value);
    bool Set(const TString<char>& key, const TString<char>& value);
    bool Set(const TString<char>& key, const char* value);
    bool Set(const TString<char>& key, const TString<wchar_t>& value);
    bool Set(const TString<char>& key, const wchar_t* value);
    // The sub-dictionary under key, made when the key holds none.
    Toolkit::smart_ptr<Dictionary> Set(const TString<char>& key);

    bool Get(const TString<char>& key, ValueTypes& type, int& value) const;
    bool Get(const TString<char>& key, int& value) const;
    bool Get(const TString<char>& key, bool& value) const;
    bool Get(const TString<char>& key, TString<char>& value) const;
    bool Get(const TString<char>& key, TString<wchar_t>& value) const;
    Toolkit::smart_ptr<Dictionary> Get(const TString<char>& key) const;

    ValueTypes GetType(const TString<char>& key) const;
    bool ContainsKey(const TString<char>& key) const;
    bool GetAllKeys(std::set<TString<char>>& keys) const;

    bool Delete(const TString<char>& key);
    bool DeleteInternal(const TString<char>& key);

    static uint32_t GetOrAddSharedStringId(Toolkit::smart_ptr<DB::Database> database, const TString<char>& text,
                                           bool add);
    static bool GetSharedStringFromId(Toolkit::smart_ptr<DB::Database> database, uint32_t id, TString<char>& text);

    static bool CreatePrefsTable(Toolkit::smart_ptr<DB::Database> database);
    static bool CreateDictionaryTable(Toolkit::smart_ptr<DB::Database> database);
    static bool CreateSharedStringTable(Toolkit::smart_ptr<DB::Database> database);

private:
    bool DeleteInternal(const TString<char>& key, std::set<uint32_t>& open);

    uint32_t m_id;
    Toolkit::smart_ptr<DB::Database> m_database;
    Toolkit::smart_ptr<DB::Request> m_insert;
    Toolkit::smart_ptr<DB::Request> m_update;
    Toolkit::smart_ptr<DB::Request> m_select;
    Toolkit::smart_ptr<DB::Request> m_selectKeys;
    Toolkit::smart_ptr<DB::Request> m_insertDictionary;
    Toolkit::smart_ptr<DB::Request> m_delete;
    Toolkit::smart_ptr<DB::Request> m_collectStrings;
    Toolkit::smart_ptr<DB::Request> m_collectDictionaries;
};

}  // namespace Preferences
