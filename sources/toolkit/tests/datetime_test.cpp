/*
 * Checks local date and time values: their construction, arithmetic, ISO text and locale-dependent
 * display. The results depend on the process environment, so the fixture fixes the time zone to
 * Central European rules and LANG to C, and single tests override LANG for a scope. With that
 * zone, summer times lie two hours and winter times one hour ahead of UTC, from which the expected
 * values follow.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "toolkit/DateTime.h"

using Toolkit::DateTime;
using Toolkit::Locales;
using Toolkit::smart_ptr;
using W = TString<wchar_t>;

namespace {

// Sets TZ and LANG for one test and puts them back afterwards.
class ScopedEnv {
public:
    // A null value removes the variable instead of setting it.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        // Copied at once, because the text behind getenv may change when the variable is set.
        if (m_had) m_old = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
        // Makes the C library read TZ again, here and after the restore.
        tzset();
    }
    ~ScopedEnv() {
        if (m_had) {
            setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
        tzset();
    }

private:
    std::string m_name, m_old;
    // Tells a variable that was unset from one that was empty, so that the right state comes back.
    bool m_had = false;
};

// Central European time, written as a POSIX rule so no zone database is needed.
const char* const kParis = "CET-1CEST,M3.5.0,M10.5.0/3";

// Holds the environment for one test. TearDown puts the LC_TIME locale back first; the members
// then restore LANG and TZ in reverse order of declaration.
class DateTimeTest : public ::testing::Test {
protected:
    ScopedEnv m_tz{"TZ", kParis};
    ScopedEnv m_lang{"LANG", "C"};
    // A null argument only queries the locale. The name is copied because a later setlocale call
    // may overwrite it.
    std::string m_oldTime = std::setlocale(LC_TIME, nullptr);
    void TearDown() override { std::setlocale(LC_TIME, m_oldTime.c_str()); }
};

}  // namespace

TEST_F(DateTimeTest, FieldsAreLocalWallClockWithMonthsFromOne) {
    DateTime d(2008, 12, 31, 23, 59, 58);
    EXPECT_TRUE(d.IsValid());
    EXPECT_EQ(d.GetYear(), 2008u);
    EXPECT_EQ(d.GetMonth(), 12u);
    EXPECT_EQ(d.GetDay(), 31u);
    EXPECT_EQ(d.GetHour(), 23u);
    EXPECT_EQ(d.GetMinute(), 59u);
    EXPECT_EQ(d.GetSecond(), 58u);
}

TEST_F(DateTimeTest, OutOfRangeFieldsGiveAnInvalidValue) {
    // Excess fields are refused, not carried over as mktime would do: 40 May does not become 9
    // June.
    EXPECT_FALSE(DateTime(2008, 5, 40, 0, 0, 0).IsValid());
    EXPECT_FALSE(DateTime(2009, 2, 29, 0, 0, 0).IsValid());
    EXPECT_FALSE(DateTime(2008, 13, 1, 0, 0, 0).IsValid());
    // The seventh argument picks the constructor with a zone, which must reject hour 24 as well.
    EXPECT_FALSE(DateTime(2008, 1, 1, 24, 0, 0, 0).IsValid());
    EXPECT_TRUE(DateTime(2008, 2, 29, 0, 0, 0).IsValid());
    DateTime bad(2008, 0, 1, 0, 0, 0);
    // Formatting an invalid value has to clear the old text, not leave it standing.
    W text = L"unchanged";
    bad.GetIsoString(text, true);
    EXPECT_EQ(text, W());
    EXPECT_EQ(bad.GetYear(), 0u);
}

TEST_F(DateTimeTest, ZoneConstructorGivesTheSameInstant) {
    // 12:04 at UTC+2 is 10:04 UTC, which is 12:04 in Paris summer time.
    DateTime zoned(2008, 5, 13, 12, 4, 9, 2);
    DateTime local(2008, 5, 13, 12, 4, 9);
    EXPECT_TRUE(zoned == local);
    DateTime utc(2008, 5, 13, 10, 4, 9, 0);
    EXPECT_TRUE(utc == local);
    // West of UTC is negative: 03:04 minus -7 hours is again 10:04 UTC.
    DateTime west(2008, 5, 13, 3, 4, 9, -7);
    EXPECT_TRUE(west == local);
}

TEST_F(DateTimeTest, IsoTextInBothForms) {
    DateTime d(2008, 5, 13, 14, 4, 9);
    W out;
    d.GetIsoString(out, true);
    // In May the local clock is two hours ahead, so 14:04 is written as 12:04 with a blank before
    // the Z.
    EXPECT_EQ(out, W(L"2008-05-13 12:04:09 Z"));
    d.GetIsoString(out, false);
    EXPECT_EQ(out, W(L"2008-05-13 14:04:09"));
    TString<char> narrow;
    d.GetIsoString(narrow, true);
    EXPECT_EQ(narrow, TString<char>("2008-05-13 12:04:09 Z"));

    DateTime early(2009, 3, 5, 7, 5, 3);
    early.GetIsoDate(out, false);
    EXPECT_EQ(out, W(L"2009-03-05"));
    early.GetIsoTime(out, false);
    EXPECT_EQ(out, W(L"07:05:03"));
    // Winter: one hour east of UTC.
    early.GetIsoTime(out, true);
    EXPECT_EQ(out, W(L"06:05:03 Z"));
}

TEST_F(DateTimeTest, IsoTextReadsBackToTheSameInstant) {
    for (bool utc : {true, false}) {
        // One summer date, one winter date and one on the day summer time ends. 01:30 lies before
        // the hour that occurs twice that night, so its local text is still unambiguous.
        for (const DateTime& d : {DateTime(2008, 5, 13, 14, 4, 9), DateTime(2009, 1, 2, 0, 0, 1),
                                  DateTime(2008, 10, 26, 1, 30, 0)}) {
            W text;
            d.GetIsoString(text, utc);
            // Starts from another date, so a parse that changed nothing could not pass.
            DateTime back(2000, 1, 1, 0, 0, 0);
            EXPECT_TRUE(back.ParseIsoString(text)) << text.c_str();
            EXPECT_TRUE(back == d) << "utc=" << utc;
            TString<char> narrow;
            d.GetIsoString(narrow, utc);
            DateTime back2;
            EXPECT_TRUE(back2.ParseIsoString(narrow));
            EXPECT_TRUE(back2 == d);
        }
    }
}

TEST_F(DateTimeTest, ParseRejectsBadTextAndReadsGluedZAsLocal) {
    DateTime d;
    // A Z directly after the seconds is accepted but has no effect: the hour stays 14 local time,
    // not 14 UTC.
    EXPECT_TRUE(d.ParseIsoString(W(L"2008-05-13T14:04:09Z")));
    EXPECT_TRUE(d == DateTime(2008, 5, 13, 14, 4, 9));
    EXPECT_FALSE(d.ParseIsoString(W(L"2008-05-40 00:00:00")));
    // A failed parse leaves the value invalid instead of keeping the earlier date.
    EXPECT_FALSE(d.IsValid());
    EXPECT_FALSE(d.ParseIsoString(W(L"2008-05-13")));
    EXPECT_FALSE(d.ParseIsoString(W(L"")));
    EXPECT_FALSE(d.ParseIsoString(W(L"garbage")));
    EXPECT_FALSE(d.ParseIsoString(TString<char>("2008-05-13 25:00:00")));
}

TEST_F(DateTimeTest, ComparisonAndDifferences) {
    DateTime a(2008, 5, 13, 14, 4, 9);
    smart_ptr<DateTime> b(new DateTime(2008, 5, 13, 11, 3, 10));
    EXPECT_TRUE(*b < a);
    EXPECT_TRUE(*b <= a);
    EXPECT_TRUE(a > *b);
    EXPECT_TRUE(a >= a);
    EXPECT_TRUE(a != *b);
    // The gap is 3:00:59, which is 10859 seconds; whole minutes give 180 and whole hours 3.
    EXPECT_EQ(a.GetTotalSecondes(b), 3 * 3600 + 59);
    EXPECT_EQ(a.GetTotalMinutes(b), 180);
    EXPECT_EQ(a.GetTotalHours(b), 3);
    smart_ptr<DateTime> later(new DateTime(a));
    // Three arguments are hours, minutes and seconds. The difference becomes -10740 seconds,
    // exactly -179 minutes, and -2.98 hours is cut to -2.
    later->Add(2, 59, 0);
    EXPECT_EQ(a.GetTotalHours(later), -2);  // truncated toward zero
    EXPECT_EQ(a.GetTotalMinutes(later), -179);
    // An empty handle counts as no difference.
    EXPECT_EQ(a.GetTotalSecondes(smart_ptr<DateTime>()), 0);
}

TEST_F(DateTimeTest, CalendarArithmeticClampsToTheMonthEnd) {
    DateTime d(2008, 1, 31, 10, 0, 0);
    // Four arguments are years, months, weeks and days. 31 January plus a month would be 31
    // February, so the day drops to 29, the last one in 2008.
    d.Add(0, 1, 0, 0);
    EXPECT_EQ(d.GetMonth(), 2u);
    EXPECT_EQ(d.GetDay(), 29u);
    // 29 Feb 2008 + 1 year is 28 Feb 2009, then 8 days more.
    d.Add(1, 0, 1, 1);
    EXPECT_EQ(d.GetYear(), 2009u);
    EXPECT_EQ(d.GetMonth(), 3u);
    EXPECT_EQ(d.GetDay(), 8u);
    // Goes back from 8 March 2009 to 8 February 2008; the hour stays as it was.
    d.Remove(1, 1, 0, 0);
    EXPECT_EQ(d.GetYear(), 2008u);
    EXPECT_EQ(d.GetMonth(), 2u);
    EXPECT_EQ(d.GetDay(), 8u);
    EXPECT_EQ(d.GetHour(), 10u);
    // From 8 February 10:00:00, 25 hours lead to 11:00 the next day and 61 seconds to 11:01:01.
    d.Add(25, 0, 61);
    EXPECT_EQ(d.GetDay(), 9u);
    EXPECT_EQ(d.GetHour(), 11u);
    EXPECT_EQ(d.GetMinute(), 1u);
    EXPECT_EQ(d.GetSecond(), 1u);
}

TEST_F(DateTimeTest, UtcShiftsMoveTheWallClock) {
    DateTime d(2008, 5, 13, 14, 4, 9);
    DateTime copy(d);
    // Moves the fields by the zone offset, 14 to 12, so the value now stands for a different
    // instant until MakeFromUTC shifts it back.
    d.MakeToUTC();
    EXPECT_EQ(d.GetHour(), 12u);
    d.MakeFromUTC();
    EXPECT_TRUE(d == copy);
    EXPECT_EQ(d.GetHour(), 14u);
}

TEST_F(DateTimeTest, IntToUStringPadsOnTheLeft) {
    DateTime d;
    EXPECT_EQ(d.IntToUString(7, 2), W(L"07"));
    // The width is a minimum, so longer numbers are not cut.
    EXPECT_EQ(d.IntToUString(2008, 2), W(L"2008"));
    EXPECT_EQ(d.IntToUString(0, 3), W(L"000"));
    // The sign counts towards the width and the zeros go after it.
    EXPECT_EQ(d.IntToUString(-5, 3), W(L"-05"));
}

// The date and time forms of the usual Linux locales, read from the C library.
TEST_F(DateTimeTest, LocaleDateAndTimeForms) {
    struct Case {
        const char* lang;
        const wchar_t* date;
        const wchar_t* afternoon;  // 14:04:09
        const wchar_t* noon;       // 12:30
        const wchar_t* morning;    // 09:15
    };
    const Case cases[] = {
        {"C", L"05/13/08", L"14:04", L"12:30", L"09:15"},
        {"C.UTF-8", L"05/13/08", L"14:04", L"12:30", L"09:15"},
        {"en_US.UTF-8", L"05/13/2008", L"02:04 PM", L"12:30 PM", L"09:15 AM"},
        {"fr_FR.UTF-8", L"13/05/2008", L"14:04", L"12:30", L"09:15"},
        {"de_DE.UTF-8", L"13.05.2008", L"14:04", L"12:30", L"09:15"},
        {"fi_FI.UTF-8", L"13.05.2008", L"14.04", L"12.30", L"09.15"},
        {"en_GB.UTF-8", L"13/05/08", L"14:04", L"12:30", L"09:15"},
        {"hu_HU.UTF-8", L"2008-05-13", L"14:04", L"12:30", L"09:15"},
        {"ja_JP.UTF-8", L"2008年05月13日", L"14時04分", L"12時30分", L"09時15分"},
        {"ko_KR.UTF-8", L"2008년 05월 13일", L"14시 04분", L"12시 30분", L"09시 15분"},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so LANG is back to the fixture's value before the next
        // locale is set.
        ScopedEnv lang("LANG", c.lang);
        W out;
        DateTime(2008, 5, 13, 14, 4, 9).GetDate(out);
        EXPECT_EQ(out, W(c.date)) << c.lang;
        // A percent sign left over would mean that a format specifier was not expanded.
        EXPECT_EQ(out.find(L'%'), W::npos) << c.lang;
        DateTime(2008, 5, 13, 14, 4, 9).GetTime(out);
        EXPECT_EQ(out, W(c.afternoon)) << c.lang;
        // Just past noon shows that 12-hour locales print 12 PM, not 00.
        DateTime(2008, 5, 13, 12, 30, 0).GetTime(out);
        EXPECT_EQ(out, W(c.noon)) << c.lang;
        DateTime(2008, 5, 13, 9, 15, 0).GetTime(out);
        EXPECT_EQ(out, W(c.morning)) << c.lang;
        // The full text is the date and the time joined by one blank.
        DateTime(2008, 5, 13, 9, 15, 0).GetString(out);
        EXPECT_EQ(out, W(c.date) + L" " + W(c.morning)) << c.lang;
    }
}

TEST_F(DateTimeTest, CurrentDateFormatFollowsLang) {
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    W format;
    EXPECT_TRUE(Locales::GetCurrentDateFormat(format));
    EXPECT_EQ(format, W(L"%d.%m.%Y %T"));
    W sep;
    EXPECT_TRUE(Locales::GetDecimalSeparator(sep));
    EXPECT_EQ(sep, W(L"."));
}

// Picture formats of the dd/MM/yyyy and h:mm tt kind, as other platforms spell them.
TEST_F(DateTimeTest, PictureFormats) {
    EXPECT_EQ(Locales::FormatDate(L"dd/MM/yyyy", 2008, 5, 13), W(L"13/05/2008"));
    // Single d and M are still padded to two digits.
    EXPECT_EQ(Locales::FormatDate(L"d.M.yy", 2008, 5, 3), W(L"03.05.08"));
    // Hour 14 becomes 14 - 12 = 2, also padded.
    EXPECT_EQ(Locales::FormatTime(L"h:mm tt", 14, 4, L"AM", L"PM"), W(L"02:04 PM"));
    EXPECT_EQ(Locales::FormatTime(L"h:mm tt", 12, 30, L"AM", L"PM"), W(L"12:30 PM"));
    EXPECT_EQ(Locales::FormatTime(L"h:mm tt", 9, 15, L"AM", L"PM"), W(L"09:15 AM"));
    // A small h brings the marker even without tt, and the hour after midnight stays 00.
    EXPECT_EQ(Locales::FormatTime(L"h:mm", 0, 5, L"AM", L"PM"), W(L"00:05 AM"));
    // A capital H keeps the 24-hour clock; the seconds and the marker in the picture are left out.
    EXPECT_EQ(Locales::FormatTime(L"HH:mm:ss tt", 21, 7, L"AM", L"PM"), W(L"21:07"));
}

TEST_F(DateTimeTest, RelativeStringShowsTheTimeTodayAndTheDateBefore) {
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    DateTime now;
    // Today's date at one second past midnight, so the result must be a time.
    DateTime earlier(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 1);
    W out, time;
    earlier.GetRelativeStringFromNow(out);
    earlier.GetTime(time);
    EXPECT_EQ(out, time);
    EXPECT_EQ(out, W(L"00:00"));
    DateTime yesterday(now);
    // The fourth argument is days, so this is the same time one day back.
    yesterday.Remove(0, 0, 0, 1);
    W date;
    yesterday.GetRelativeStringFromNow(out);
    yesterday.GetDate(date);
    EXPECT_EQ(out, date);
    // Ten characters, as in 13/05/2008, rule out the five of a time.
    EXPECT_EQ(out.size(), 10u);
}
