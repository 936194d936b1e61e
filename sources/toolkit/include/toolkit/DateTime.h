#pragma once

#include <cstdint>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

class wxDateTime;

namespace Toolkit {

// A point in time. Field getters give the local wall clock; months are 1 to 12.
// An invalid value (bad fields, unparsable text) answers every getter with 0 and
// every text form with an empty string.
class DateTime {
public:
    DateTime();
    DateTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);
    // The wall clock read in the zone UTC + zone hours.
    DateTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
             int zone);
    DateTime(const DateTime& other);
    DateTime& operator=(const DateTime& other);
    ~DateTime();

    DateTime& Now();
    bool IsValid() const;

    bool operator==(const DateTime& other) const;
    bool operator!=(const DateTime& other) const;
    bool operator<(const DateTime& other) const;
    bool operator<=(const DateTime& other) const;
    bool operator>(const DateTime& other) const;
    bool operator>=(const DateTime& other) const;

    DateTime& Add(unsigned hours, unsigned minutes, unsigned seconds);
    DateTime& Add(unsigned years, unsigned months, unsigned weeks, unsigned days);
    DateTime& Remove(unsigned years, unsigned months, unsigned weeks, unsigned days);

    int GetTotalHours(smart_ptr<DateTime> other) const;
    int GetTotalMinutes(smart_ptr<DateTime> other) const;
    int64_t GetTotalSecondes(smart_ptr<DateTime> other) const;

    unsigned GetYear() const;
    unsigned GetMonth() const;
    unsigned GetDay() const;
    unsigned GetHour() const;
    unsigned GetMinute() const;
    unsigned GetSecond() const;

    DateTime& MakeToUTC();
    DateTime& MakeFromUTC();

    void GetIsoDate(TString<wchar_t>& out, bool utc) const;
    void GetIsoTime(TString<wchar_t>& out, bool utc) const;
    void GetIsoString(TString<wchar_t>& out, bool utc) const;
    void GetIsoString(TString<char>& out, bool utc) const;
    bool ParseIsoString(const TString<wchar_t>& text);
    bool ParseIsoString(const TString<char>& text);

    void GetDate(TString<wchar_t>& out) const;
    void GetTime(TString<wchar_t>& out) const;
    void GetString(TString<wchar_t>& out) const;
    void GetRelativeStringFromNow(TString<wchar_t>& out) const;

    TString<wchar_t> IntToUString(int value, int width) const;

    // Milliseconds since 1970-01-01 00:00:00 UTC (0 when invalid).
    int64_t GetMilliseconds() const;

private:
    struct Fields;
    bool GetFields(Fields& f, bool utc) const;
    void SetLocal(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

    wxDateTime* m_pDate;
};

class Locales {
public:
    // The locale's date format and time format joined by one blank.
    static bool GetCurrentDateFormat(TString<wchar_t>& out);
    static bool GetDecimalSeparator(TString<wchar_t>& out);

    // The user's date and time formats, each on its own (a format may hold a blank).
    static void GetCurrentFormats(TString<wchar_t>& date, TString<wchar_t>& time, TString<wchar_t>& time12,
                                  TString<wchar_t>& am, TString<wchar_t>& pm);

    // Formatting of one format text, shared by DateTime and its tests. Understands the
    // C library's directives and the "dd/MM/yyyy h:mm tt" tokens; seconds are never shown.
    static TString<wchar_t> FormatDate(const TString<wchar_t>& format, unsigned year, unsigned month,
                                       unsigned day);
    static TString<wchar_t> FormatTime(const TString<wchar_t>& format, unsigned hour, unsigned minute,
                                       const TString<wchar_t>& am, const TString<wchar_t>& pm,
                                       const TString<wchar_t>& time12 = TString<wchar_t>());
};

}  // namespace Toolkit
