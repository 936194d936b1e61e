/*
 * Holds one instant in an owned wxDateTime and converts it to and from calendar fields, ISO text
 * and locale text. Construction from fields and parsing check the ranges, then store milliseconds
 * since 1970 in UTC; the getters and text writers go back through GetFields, which splits the
 * instant in local time or UTC. For locale text, Locales::GetCurrentFormats supplies the patterns
 * and FormatDate and FormatTime fill them in. Arithmetic leaves an invalid date invalid, and the
 * field getters report it as 0.
 */
#include "toolkit/DateTime.h"

#include <wx/datetime.h>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <sstream>

#include "toolkit/UTF8.h"

namespace Toolkit {

namespace {

// Stands for an invalid date wherever an instant is handled as a number. Being the lowest value,
// it sorts before the valid dates.
const int64_t kInvalid = std::numeric_limits<int64_t>::min();

bool IsLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(long long y, unsigned m) {
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, since it indexes the table.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

bool FieldsInRange(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    // The month is tested before DaysInMonth is called, so the short circuit keeps its table index
    // in bounds. A leap second, 60, is refused.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
           hour < 24 && minute < 60 && second < 60;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are moved down by 399 first to land in the
    // right 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month, counted from March: April is month 1, and (153 + 2) / 5 gives the 31
    // days of March. The unsigned sum with -3 wraps back to the intended small number.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves the origin to 1970-01-01. For
    // 2000-03-01 the era is 5 and the day in it 0, so the result is 730485 - 719468 = 11017.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Rounds down where plain division would round toward zero. One millisecond before 1970 thus falls
// in second -1, not in second 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t Ms(const wxDateTime* d) { return d->IsValid() ? d->GetValue().GetValue() : kInvalid; }

void SetMs(wxDateTime* d, int64_t ms) {
    if (ms == kInvalid) {
        *d = wxInvalidDateTime;
    } else {
        *d = wxDateTime(wxLongLong(ms));
    }
}

// Gives the seconds east of UTC that the local zone had at this very instant, daylight-saving time
// included, or 0 if the instant cannot be converted.
long LocalOffset(int64_t ms) {
    time_t t = static_cast<time_t>(FloorDiv(ms, 1000));
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr) return 0;
    return tm.tm_gmtoff;
}

TString<wchar_t> Pad2(unsigned v) {
    TString<wchar_t> s;
    s.push_back(static_cast<wchar_t>(L'0' + (v / 10) % 10));
    s.push_back(static_cast<wchar_t>(L'0' + v % 10));
    // Two digits cannot hold a value of 100 or more, so the text built above is discarded and the
    // full number returned.
    if (v >= 100) return StringConvert::UStringFromUint32(v);
    return s;
}

TString<wchar_t> PadN(long long v, int width) {
    bool negative = v < 0;
    std::wostringstream os;
    os << (negative ? -v : v);
    std::wstring digits = os.str();
    // The minus sign counts toward the width: -5 at width 4 gets two zeros and becomes -005. A
    // number wider than asked is kept whole.
    int pad = width - static_cast<int>(digits.size()) - (negative ? 1 : 0);
    std::wstring out = negative ? L"-" : L"";
    if (pad > 0) out.append(static_cast<size_t>(pad), L'0');
    return TString<wchar_t>(out + digits);
}

TString<wchar_t> Narrow(const char* s) { return s ? UTF8::ToUNICODE(TString<char>(s)) : TString<wchar_t>(); }

// One directive the formatter does not spell itself (weekday and month names...).
TString<wchar_t> Strftime(const TString<wchar_t>& directive, const struct tm& tm) {
    char buf[256];
    // The result is 0 when the text does not fit the buffer, which makes the directive come out
    // empty.
    size_t n = strftime(buf, sizeof buf, UTF8::ToUTF8(directive).c_str(), &tm);
    return UTF8::ToUNICODE(TString<char>(buf, n));
}

struct tm MakeTm(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
    struct tm tm {};
    tm.tm_year = static_cast<int>(year) - 1900;
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    // strftime reads the weekday and the day of the year as given and does not derive them from
    // the date, so they are worked out here for names and week numbers.
    if (month >= 1 && month <= 12) {
        int64_t days = DaysFromCivil(year, month, day);
        // The remainder can be as low as -6, and adding 11 keeps the sum positive: day 0 gives 4,
        // and day -1 gives 10 % 7 = 3, a Wednesday.
        tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
        tm.tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
    }
    return tm;
}

// A directive is "%", flags, width, an E or O modifier and the conversion.
bool ReadDirective(const TString<wchar_t>& f, size_t& i, TString<wchar_t>& whole, wchar_t& conv) {
    // On entry i stands on the percent sign, and on success just past the conversion. For "%-d"
    // whole becomes "%-d" and conv 'd'. If the format ends before a conversion, the result is
    // false and the callers stop there.
    size_t start = i;
    ++i;
    while (i < f.size() && (f[i] == L'-' || f[i] == L'_' || f[i] == L'0' || f[i] == L'^' || f[i] == L'#')) ++i;
    while (i < f.size() && f[i] >= L'0' && f[i] <= L'9') ++i;
    if (i < f.size() && (f[i] == L'E' || f[i] == L'O')) ++i;
    if (i >= f.size()) {
        whole = f.substr(start);
        return false;
    }
    conv = f[i];
    ++i;
    whole = f.substr(start, i - start);
    return true;
}

void TrimBlanks(TString<wchar_t>& s) { s.Trim(); }

}  // namespace

struct DateTime::Fields {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

DateTime::DateTime() : m_pDate(new wxDateTime(wxDateTime::UNow())) {}

DateTime::DateTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
    : m_pDate(new wxDateTime()) {
    SetLocal(year, month, day, hour, minute, second);
}

DateTime::DateTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                   int zone)
    : m_pDate(new wxDateTime()) {
    if (!FieldsInRange(year, month, day, hour, minute, second)) return;
    int64_t secs = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // The zone counts whole hours east of UTC and is therefore taken off: 12:00 in zone 2 is
    // stored as 10:00 UTC.
    secs -= static_cast<int64_t>(zone) * 3600;
    SetMs(m_pDate, secs * 1000);
}

// Each object owns its own wxDateTime, so a copy duplicates the value; sharing the pointer would
// make both destructors delete it.
DateTime::DateTime(const DateTime& other) : m_pDate(new wxDateTime(*other.m_pDate)) {}

DateTime& DateTime::operator=(const DateTime& other) {
    if (this != &other) *m_pDate = *other.m_pDate;
    return *this;
}

DateTime::~DateTime() { delete m_pDate; }

void DateTime::SetLocal(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                        unsigned second) {
    if (!FieldsInRange(year, month, day, hour, minute, second)) {
        *m_pDate = wxInvalidDateTime;
        return;
    }
    struct tm tm = MakeTm(year, month, day, hour, minute);
    tm.tm_sec = static_cast<int>(second);
    // A negative value asks mktime to find out itself whether daylight-saving time applied on that
    // date; 0 would shift summer times in zones that have it.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    SetMs(m_pDate, static_cast<int64_t>(t) * 1000);
}

DateTime& DateTime::Now() {
    *m_pDate = wxDateTime::UNow();
    return *this;
}

bool DateTime::IsValid() const { return m_pDate->IsValid(); }

// The comparisons work on the plain numbers, so two invalid dates are equal and an invalid one is
// less than a valid one.
bool DateTime::operator==(const DateTime& o) const { return Ms(m_pDate) == Ms(o.m_pDate); }
bool DateTime::operator!=(const DateTime& o) const { return Ms(m_pDate) != Ms(o.m_pDate); }
bool DateTime::operator<(const DateTime& o) const { return Ms(m_pDate) < Ms(o.m_pDate); }
bool DateTime::operator<=(const DateTime& o) const { return Ms(m_pDate) <= Ms(o.m_pDate); }
bool DateTime::operator>(const DateTime& o) const { return Ms(m_pDate) > Ms(o.m_pDate); }
bool DateTime::operator>=(const DateTime& o) const { return Ms(m_pDate) >= Ms(o.m_pDate); }

DateTime& DateTime::Add(unsigned hours, unsigned minutes, unsigned seconds) {
    if (IsValid()) {
        // Widening the hours first keeps the whole sum in 64 bits. This is elapsed time: 1 hour, 2
        // minutes and 3 seconds make 3723 seconds, whatever the clocks do in between.
        int64_t span = ((static_cast<int64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000;
        SetMs(m_pDate, Ms(m_pDate) + span);
    }
    return *this;
}

DateTime& DateTime::Add(unsigned years, unsigned months, unsigned weeks, unsigned days) {
    if (IsValid()) {
        // A calendar span moves the date fields instead of adding a fixed length. A day missing in
        // the target month is cut back, so 31 January plus one month is the last day of February.
        m_pDate->Add(wxDateSpan(static_cast<int>(years), static_cast<int>(months), static_cast<int>(weeks),
                                static_cast<int>(days)));
    }
    return *this;
}

DateTime& DateTime::Remove(unsigned years, unsigned months, unsigned weeks, unsigned days) {
    if (IsValid()) {
        m_pDate->Subtract(wxDateSpan(static_cast<int>(years), static_cast<int>(months), static_cast<int>(weeks),
                                     static_cast<int>(days)));
    }
    return *this;
}

// The result 0 is also the valid instant 1970-01-01 00:00 UTC, so callers that care must ask
// IsValid.
int64_t DateTime::GetMilliseconds() const { return IsValid() ? Ms(m_pDate) : 0; }

int64_t DateTime::GetTotalSecondes(smart_ptr<DateTime> other) const {
    if (!other.IsValid() || !IsValid() || !other->IsValid()) return 0;
    // Positive when this date is the later one. Part seconds are cut toward zero, so 1999 ms and
    // -1999 ms give 1 and -1.
    return (Ms(m_pDate) - Ms(other->m_pDate)) / 1000;
}

int DateTime::GetTotalMinutes(smart_ptr<DateTime> other) const {
    // Cut down from whole seconds: 3599 seconds are 59 minutes here and 0 hours in GetTotalHours.
    return static_cast<int>(GetTotalSecondes(other) / 60);
}

int DateTime::GetTotalHours(smart_ptr<DateTime> other) const {
    return static_cast<int>(GetTotalSecondes(other) / 3600);
}

bool DateTime::GetFields(Fields& f, bool utc) const {
    if (!IsValid()) return false;
    // Rounding down matters before 1970, where truncation would show the following second.
    time_t t = static_cast<time_t>(FloorDiv(Ms(m_pDate), 1000));
    struct tm tm {};
    // The reentrant calls fill the local tm, so threads do not overwrite each other's result.
    if ((utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) == nullptr) return false;
    f.year = static_cast<unsigned>(tm.tm_year + 1900);
    f.month = static_cast<unsigned>(tm.tm_mon + 1);
    f.day = static_cast<unsigned>(tm.tm_mday);
    f.hour = static_cast<unsigned>(tm.tm_hour);
    f.minute = static_cast<unsigned>(tm.tm_min);
    f.second = static_cast<unsigned>(tm.tm_sec);
    return true;
}

unsigned DateTime::GetYear() const {
    Fields f;
    // The field getters return 0 for an invalid date. That is no real year, month or day, but for
    // hour, minute and second it is also a normal value.
    return GetFields(f, false) ? f.year : 0;
}
unsigned DateTime::GetMonth() const {
    Fields f;
    return GetFields(f, false) ? f.month : 0;
}
unsigned DateTime::GetDay() const {
    Fields f;
    return GetFields(f, false) ? f.day : 0;
}
unsigned DateTime::GetHour() const {
    Fields f;
    return GetFields(f, false) ? f.hour : 0;
}
unsigned DateTime::GetMinute() const {
    Fields f;
    return GetFields(f, false) ? f.minute : 0;
}
unsigned DateTime::GetSecond() const {
    Fields f;
    return GetFields(f, false) ? f.second : 0;
}

DateTime& DateTime::MakeToUTC() {
    // This moves the stored instant itself, so that the local getters then show the UTC clock:
    // with an offset of 3600 seconds, 15:00 reads as 14:00 afterwards. A second call would shift
    // it again.
    if (IsValid()) SetMs(m_pDate, Ms(m_pDate) - static_cast<int64_t>(LocalOffset(Ms(m_pDate))) * 1000);
    return *this;
}

DateTime& DateTime::MakeFromUTC() {
    if (IsValid()) SetMs(m_pDate, Ms(m_pDate) + static_cast<int64_t>(LocalOffset(Ms(m_pDate))) * 1000);
    return *this;
}

// The UTC form reads the UTC fields of the instant itself rather than shifting a
// copy, so that it stays exact across a change of daylight-saving time.
void DateTime::GetIsoDate(TString<wchar_t>& out, bool utc) const {
    Fields f;
    out.clear();
    if (!GetFields(f, utc)) return;
    out = PadN(f.year, 2) + L"-" + Pad2(f.month) + L"-" + Pad2(f.day);
}

void DateTime::GetIsoTime(TString<wchar_t>& out, bool utc) const {
    Fields f;
    out.clear();
    if (!GetFields(f, utc)) return;
    out = Pad2(f.hour) + L":" + Pad2(f.minute) + L":" + Pad2(f.second);
    // ParseIsoString looks for this mark, blank included, to tell UTC text from local text.
    if (utc) out += L" Z";
}

void DateTime::GetIsoString(TString<wchar_t>& out, bool utc) const {
    TString<wchar_t> date, time;
    GetIsoDate(date, utc);
    GetIsoTime(time, utc);
    out.clear();
    // Without this check an invalid date would come out as a lone blank instead of an empty text.
    if (date.empty()) return;
    out = date + L" " + time;
}

void DateTime::GetIsoString(TString<char>& out, bool utc) const {
    TString<wchar_t> wide;
    GetIsoString(wide, utc);
    out = UTF8::ToUTF8(wide);
}

bool DateTime::ParseIsoString(const TString<wchar_t>& text) {
    std::wistringstream is(text);
    // The classic locale keeps digit grouping of the global locale out of the number parsing.
    is.imbue(std::locale::classic());
    // Fields that cannot be read stay at -1 and make the text invalid. A failed read also blocks
    // the later ones, so a date without a time is refused.
    long long v[6] = {-1, -1, -1, -1, -1, -1};
    for (long long& n : v) {
        long long read = -1;
        if (is >> read) n = read;
        // Any single character passes as separator. It has to be consumed, because the dash in
        // 2024-05 would otherwise be read as the minus sign of -5.
        is.get();  // the separator
    }
    wchar_t marker = L' ';
    is.clear();
    if (!(is >> marker)) marker = L' ';
    for (long long n : v) {
        // The bound is checked before the narrowing to unsigned below, where 4294967297 would turn
        // into 1 and pass as a valid field.
        if (n < 0 || n > 9999) {
            *m_pDate = wxInvalidDateTime;
            return false;
        }
    }
    auto u = [&](int i) { return static_cast<unsigned>(v[i]); };
    if (marker == L'Z') {
        *this = DateTime(u(0), u(1), u(2), u(3), u(4), u(5), 0);
    } else {
        SetLocal(u(0), u(1), u(2), u(3), u(4), u(5));
    }
    return IsValid();
}

bool DateTime::ParseIsoString(const TString<char>& text) { return ParseIsoString(UTF8::ToUNICODE(text)); }

void DateTime::GetDate(TString<wchar_t>& out) const {
    TString<wchar_t> date, time, time12, am, pm;
    Locales::GetCurrentFormats(date, time, time12, am, pm);
    // With no patterns to work with, out keeps what the caller had in it; an invalid date, in
    // contrast, clears it.
    if (date.empty() && time.empty()) return;
    Fields f;
    if (!GetFields(f, false)) {
        out.clear();
        return;
    }
    out = Locales::FormatDate(date, f.year, f.month, f.day);
}

void DateTime::GetTime(TString<wchar_t>& out) const {
    TString<wchar_t> date, time, time12, am, pm;
    Locales::GetCurrentFormats(date, time, time12, am, pm);
    if (date.empty() && time.empty()) return;
    Fields f;
    if (!GetFields(f, false)) {
        out.clear();
        return;
    }
    out = Locales::FormatTime(time, f.hour, f.minute, am, pm, time12);
}

void DateTime::GetString(TString<wchar_t>& out) const {
    TString<wchar_t> date, time;
    GetDate(date);
    GetTime(time);
    out = date + L" " + time;
}

void DateTime::GetRelativeStringFromNow(TString<wchar_t>& out) const {
    DateTime now;
    // Compares the local calendar day, not a span of 24 hours: yesterday at 23:59 shows as a date
    // even at 00:01. An invalid date has year 0 and so takes the date branch.
    if (now.GetYear() == GetYear() && now.GetMonth() == GetMonth() && now.GetDay() == GetDay()) {
        GetTime(out);
    } else {
        GetDate(out);
    }
}

TString<wchar_t> DateTime::IntToUString(int value, int width) const { return PadN(value, width); }

// ---------------------------------------------------------------------------

bool Locales::GetCurrentDateFormat(TString<wchar_t>& out) {
    TString<wchar_t> date, time, time12, am, pm;
    out.clear();
    GetCurrentFormats(date, time, time12, am, pm);
    out = date + L" " + time;
    return true;
}

bool Locales::GetDecimalSeparator(TString<wchar_t>& out) {
    // The decimal point is fixed and does not follow LANG.
    out = L".";
    return true;
}

void Locales::GetCurrentFormats(TString<wchar_t>& date, TString<wchar_t>& time, TString<wchar_t>& time12,
                                TString<wchar_t>& am, TString<wchar_t>& pm) {
    // The C library's locale state is process-wide: set it only when LANG asks for
    // another locale, and read the format texts under one lock.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const char* lang = std::getenv("LANG");
    if (lang != nullptr) {
        const char* current = std::setlocale(LC_TIME, nullptr);
        if (current == nullptr || TString<char>(current) != lang) std::setlocale(LC_TIME, lang);
    }
    // nl_langinfo returns storage that a later call or setlocale may overwrite, so each text is
    // copied while the lock is held.
    date = Narrow(nl_langinfo(D_FMT));
    time = Narrow(nl_langinfo(T_FMT));
    time12 = Narrow(nl_langinfo(T_FMT_AMPM));
    am = Narrow(nl_langinfo(AM_STR));
    pm = Narrow(nl_langinfo(PM_STR));
}

TString<wchar_t> Locales::FormatDate(const TString<wchar_t>& format, unsigned year, unsigned month,
                                     unsigned day) {
    TString<wchar_t> out;
    const TString<wchar_t>& f = format;
    // A pattern without any percent sign is read as picture tokens, the others as strftime
    // directives.
    if (f.find(L'%') == TString<wchar_t>::npos) {
        // Picture tokens: dd, d, MM, M, yyyy, yy.
        for (size_t i = 0; i < f.size();) {
            auto at = [&](const wchar_t* tok) { return f.compare(i, wcslen(tok), tok) == 0; };
            // The longer token has to be tried first; with yy in front, yyyy would print 2024 as
            // 2424.
            if (at(L"yyyy")) {
                out += PadN(year, 4);
                i += 4;
            } else if (at(L"yy")) {
                out += Pad2(year % 100);
                i += 2;
            } else if (at(L"dd") || at(L"d")) {
                // One letter or two, the day gets two digits; the token length only decides how
                // far to advance.
                out += Pad2(day);
                i += at(L"dd") ? 2 : 1;
            } else if (at(L"MM") || at(L"M")) {
                out += Pad2(month);
                i += at(L"MM") ? 2 : 1;
            } else {
                out.push_back(f[i++]);
            }
        }
        return out;
    }
    // Used only for directives passed on to Strftime.
    struct tm tm = MakeTm(year, month, day, 0, 0);
    for (size_t i = 0; i < f.size();) {
        if (f[i] != L'%') {
            out.push_back(f[i++]);
            continue;
        }
        TString<wchar_t> whole;
        wchar_t c = 0;
        if (!ReadDirective(f, i, whole, c)) break;
        switch (c) {
            case L'd':
            case L'e':
                // The conversions spelled here ignore flags and width, so "%-d" and "%e" show day
                // 5 as 05.
                out += Pad2(day);
                break;
            case L'm':
                out += Pad2(month);
                break;
            case L'Y':
                out += PadN(year, 4);
                break;
            case L'y':
                out += Pad2(year % 100);
                break;
            case L'C':
                out += Pad2(year / 100);
                break;
            case L'D':
                // The compound directives expand through a fixed pattern that contains only simple
                // ones, so the recursion stops after one level.
                out += FormatDate(L"%m/%d/%y", year, month, day);
                break;
            case L'F':
                out += FormatDate(L"%Y-%m-%d", year, month, day);
                break;
            case L'%':
                out += L"%";
                break;
            case L'n':
            case L't':
                out += L" ";
                break;
            default:
                // The whole directive is passed on, so flags, width and modifier still take effect
                // here.
                out += Strftime(whole, tm);
                break;
        }
    }
    return out;
}

TString<wchar_t> Locales::FormatTime(const TString<wchar_t>& format, unsigned hour, unsigned minute,
                                     const TString<wchar_t>& am, const TString<wchar_t>& pm,
                                     const TString<wchar_t>& time12) {
    // A 12-hour clock shows 13 to 23 as 1 to 11; 0 to 12 keep their number.
    const unsigned h12 = hour >= 13 ? hour - 12 : hour;
    const TString<wchar_t>& designator = hour >= 12 ? pm : am;
    bool twelve = false;
    bool designatorShown = false;
    TString<wchar_t> out;
    const TString<wchar_t>& f = format;

    // On entry i is already past the seconds token. If out ends in a separator, one character is
    // removed; otherwise literal text in the format is skipped up to the next directive or blank.
    auto dropSeconds = [&](size_t& i) {
        // "hh:mm:ss" and "14.04.09" lose the separator; "14时04分09秒" loses the unit.
        if (!out.empty() && (out.back() == L':' || out.back() == L'.')) {
            out.pop_back();
        } else {
            while (i < f.size() && f[i] != L'%' && f[i] != L' ') ++i;
        }
    };

    if (f.find(L'%') == TString<wchar_t>::npos) {
        // Picture tokens: HH, H, hh, h, mm, m, ss, s, tt, t, a.
        for (size_t i = 0; i < f.size();) {
            auto at = [&](const wchar_t* tok) { return f.compare(i, wcslen(tok), tok) == 0; };
            if (at(L"HH") || at(L"H")) {
                out += Pad2(hour);
                i += at(L"HH") ? 2 : 1;
            } else if (at(L"hh") || at(L"h")) {
                out += Pad2(h12);
                // Remembers that a 12-hour clock was used, which decides at the end whether a
                // designator is shown.
                twelve = true;
                i += at(L"hh") ? 2 : 1;
            } else if (at(L"mm") || at(L"m")) {
                // Lower-case m means minutes here, while FormatDate takes upper-case M for the
                // month.
                out += Pad2(minute);
                i += at(L"mm") ? 2 : 1;
            } else if (at(L"ss") || at(L"s")) {
                i += at(L"ss") ? 2 : 1;
                dropSeconds(i);
            } else if (at(L"tt") || at(L"t") || at(L"a")) {
                i += at(L"tt") ? 2 : 1;
                out += L'\x01';  // placed once the clock kind is known
                designatorShown = true;
            } else {
                out.push_back(f[i++]);
            }
        }
    } else {
        // The date is only a filler that gives Strftime a complete, valid tm.
        struct tm tm = MakeTm(2000, 1, 1, hour, minute);
        for (size_t i = 0; i < f.size();) {
            if (f[i] != L'%') {
                out.push_back(f[i++]);
                continue;
            }
            TString<wchar_t> whole;
            wchar_t c = 0;
            if (!ReadDirective(f, i, whole, c)) break;
            switch (c) {
                case L'H':
                case L'k':
                    out += Pad2(hour);
                    break;
                case L'I':
                case L'l':
                    out += Pad2(h12);
                    twelve = true;
                    break;
                case L'M':
                    out += Pad2(minute);
                    break;
                case L'S':
                    dropSeconds(i);
                    break;
                case L'p':
                case L'P':
                    out += L'\x01';
                    designatorShown = true;
                    break;
                case L'T':
                case L'R':
                    // Both directives yield hours and minutes only, in line with the dropped
                    // seconds elsewhere.
                    out += Pad2(hour) + L":" + Pad2(minute);
                    break;
                case L'r': {
                    // The nested call gets no time12 of its own. With the fallback pattern and PM
                    // as designator, 14:05 becomes 02:05 PM: the colon before the seconds goes and
                    // the placeholder is already replaced.
                    TString<wchar_t> sub = FormatTime(time12.empty() ? TString<wchar_t>(L"%I:%M:%S %p") : time12,
                                                      hour, minute, am, pm);
                    out += sub;
                    // The nested text has dealt with its designator, so this keeps the end of the
                    // function from adding a second one.
                    designatorShown = true;
                    twelve = true;
                    break;
                }
                case L'Z':
                case L'z':
                    break;  // a zone name is no part of a short time
                case L'%':
                    out += L"%";
                    break;
                case L'n':
                case L't':
                    out += L" ";
                    break;
                default:
                    out += Strftime(whole, tm);
                    break;
            }
        }
    }

    // On a 24-hour clock the placeholder is replaced by nothing, because 14:05 needs no
    // designator.
    TString<wchar_t> shown = twelve ? designator : TString<wchar_t>();
    out.Replace(TString<wchar_t>(L"\x01"), shown);
    // A 12-hour pattern without a place for the designator gets it appended: "%I:%M" at 14:05
    // gives 02:05 and then PM, which tells it from the morning hour.
    if (twelve && !designatorShown && !designator.empty()) out += L" " + designator;
    TrimBlanks(out);
    return out;
}

}  // namespace Toolkit
