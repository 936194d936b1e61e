#pragma once

#include <cstddef>

#include "sqlwrap/DataField.h"
#include "sqlwrap/Database.h"
#include "toolkit/DateTime.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

struct sqlite3_stmt;

namespace DB {

class Request;

// How a field type is bound and read. Specialised below for the built-in field
// types; other headers (sqlwrap/DateTimeField.h) add their own.
template <class T>
struct FieldTraits;

// One prepared statement. "<<" binds the next "?" from the left, ">>" reads the
// next column of the current row. Binding after a run (finished or not) starts
// a new run at the first placeholder.
class Request {
public:
    static constexpr int c_row = 100;   // a result row is ready
    static constexpr int c_done = 101;  // the statement has run to its end

    Request(Toolkit::smart_ptr<Database> database, const TString<char>& sql);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool IsPrepared() const { return m_stmt != nullptr; }

    template <class T>
    Request& operator<<(const DataField<T>& field) {
        FieldTraits<T>::Bind(*this, field);
        return *this;
    }

    template <class T>
    Request& operator>>(DataField<T>& field) {
        FieldTraits<T>::Read(*this, field);
        return *this;
    }

    // 100: a row is ready; 101: finished; anything else: an SQLite error code.
    int Execute();
    // Back to the start: the next Execute runs anew; bound values stay.
    void Reset();

    void GetErrorMessage(TString<char>& message) const;
    void GetErrorMessage(TString<wchar_t>& message) const;

    // Building blocks for FieldTraits.
    void BindNull();
    void BindInt64(long long value);
    void BindText(const TString<char>& utf8);
    // Reading: each call consumes one column. False when the column is NULL or
    // there is no such column in the current row.
    bool ReadInt64(long long& value);
    bool ReadText(TString<char>& utf8);

private:
    int NextBindIndex();
    int NextColumnIndex(bool& present);
    void SetError(int code);

    Toolkit::smart_ptr<Database> m_database;
    TString<char> m_sql;
    sqlite3_stmt* m_stmt = nullptr;
    int m_bindIndex = 0;
    int m_column = 0;
    bool m_hasRow = false;
    bool m_started = false;  // stepped since the last reset
    int m_bindError = 0;
    int m_lastCode = 0;
    TString<char> m_error;
};

template <>
struct FieldTraits<int> {
    static void Bind(Request& r, const DataField<int>& f) {
        if (f.HasValue()) r.BindInt64(f.GetValue()); else r.BindNull();
    }
    static void Read(Request& r, DataField<int>& f) {
        long long v = 0;
        if (r.ReadInt64(v)) f.SetValue(static_cast<int>(v)); else f.Reset();
    }
};

template <>
struct FieldTraits<unsigned int> {
    static void Bind(Request& r, const DataField<unsigned int>& f) {
        if (f.HasValue()) r.BindInt64(f.GetValue()); else r.BindNull();
    }
    static void Read(Request& r, DataField<unsigned int>& f) {
        long long v = 0;
        if (r.ReadInt64(v)) f.SetValue(static_cast<unsigned int>(v)); else f.Reset();
    }
};

template <>
struct FieldTraits<long long> {
    static void Bind(Request& r, const DataField<long long>& f) {
        if (f.HasValue()) r.BindInt64(f.GetValue()); else r.BindNull();
    }
    static void Read(Request& r, DataField<long long>& f) {
        long long v = 0;
        if (r.ReadInt64(v)) f.SetValue(v); else f.Reset();
    }
};

// Stored as the signed 64-bit integer with the same bits.
template <>
struct FieldTraits<unsigned long long> {
    static void Bind(Request& r, const DataField<unsigned long long>& f) {
        if (f.HasValue()) r.BindInt64(static_cast<long long>(f.GetValue())); else r.BindNull();
    }
    static void Read(Request& r, DataField<unsigned long long>& f) {
        long long v = 0;
        if (r.ReadInt64(v)) f.SetValue(static_cast<unsigned long long>(v)); else f.Reset();
    }
};

template <>
struct FieldTraits<bool> {
    static void Bind(Request& r, const DataField<bool>& f) {
        if (f.HasValue()) r.BindInt64(f.GetValue() ? 1 : 0); else r.BindNull();
    }
    static void Read(Request& r, DataField<bool>& f) {
        long long v = 0;
        if (r.ReadInt64(v)) f.SetValue(v != 0); else f.Reset();
    }
};

template <>
struct FieldTraits<TString<char>> {
    static void Bind(Request& r, const StringField& f) {
        if (f.HasValue()) r.BindText(f.GetValue()); else r.BindNull();
    }
    static void Read(Request& r, StringField& f) {
        TString<char> v;
        if (r.ReadText(v)) f.SetValue(v); else f.Reset();
    }
};

// Stored as the ISO text of the local time ("YYYY-MM-DDTHH:MM:SS"), the form
// the callers compare with; an invalid date-time is stored as NULL.
template <>
struct FieldTraits<Toolkit::DateTime> {
    static void Bind(Request& r, const DataField<Toolkit::DateTime>& f) {
        TString<char> text;
        if (f.HasValue()) f.GetValue().GetIsoString(text, false);
        if (text.empty()) r.BindNull(); else r.BindText(text);
    }
    static void Read(Request& r, DataField<Toolkit::DateTime>& f) {
        TString<char> text;
        Toolkit::DateTime value;
        if (r.ReadText(text) && value.ParseIsoString(text)) f.SetValue(value); else f.Reset();
    }
};

}  // namespace DB
