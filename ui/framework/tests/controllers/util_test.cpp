// Formatting, browser commands and animation steps of the UI utilities.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include "PackFixture.h"
#include "skinui/Appearance.h"
#include "skinui/UIUtil.h"
#include "testsupport/AppGlobals.h"
#include "toolkit/DateTime.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

using W = TString<wchar_t>;
namespace Util = UIKit::Util;

std::string N(const W& s) { return Toolkit::UTF8::ToUTF8(s); }

// Unit labels that show which key was asked for.
TString<wchar_t> KeyLabel(const char* key) { return W(L"<") + Toolkit::UTF8::ToUNICODE(key) + L">"; }

// One byte count with the texts expected from both formatters, so the two are compared on the same
// input.
struct AmountCase {
    unsigned long long bytes;
    const char* volume;
    const char* speed;
};

TEST(UtilFormatting, VolumesAndSpeedsSwitchUnitsAtTheirThresholds) {
    // Kilobytes start at 1024 bytes, but the larger units start at 800 of the smaller one. 819200
    // bytes are exactly 800 KB and already read 0.78 MB (819200 / 1048576 = 0.78125, cut to two
    // digits), and 838860800 bytes are 800 MB and read 0.78 GB. One byte less stays in the smaller
    // unit. The last row shows that gigabytes have no unit above them.
    const AmountCase cases[] = {
        {0, "0 <LB_VOLUME_B>", "0 <LB_SPEED_B>"},
        {1023, "1023 <LB_VOLUME_B>", "1023 <LB_SPEED_B>"},
        {1024, "1 <LB_VOLUME_KB>", "1 <LB_SPEED_KB>"},
        {1535, "1 <LB_VOLUME_KB>", "1 <LB_SPEED_KB>"},
        // Volumes round to the nearest kilobyte, speeds truncate.
        {1536, "2 <LB_VOLUME_KB>", "1 <LB_SPEED_KB>"},
        {819199, "800 <LB_VOLUME_KB>", "799 <LB_SPEED_KB>"},
        {819200, "0.78 <LB_VOLUME_MB>", "0.78 <LB_SPEED_MB>"},
        {1048576, "1.00 <LB_VOLUME_MB>", "1.00 <LB_SPEED_MB>"},
        {1058013, "1.00 <LB_VOLUME_MB>", "1.00 <LB_SPEED_MB>"},  // 1.009 truncated, not rounded
        {838860799, "799.99 <LB_VOLUME_MB>", "799.99 <LB_SPEED_MB>"},
        {838860800, "0.78 <LB_VOLUME_GB>", "0.78 <LB_SPEED_GB>"},
        {1073741824, "1.00 <LB_VOLUME_GB>", "1.00 <LB_SPEED_GB>"},
        {5000ULL * 1073741824ULL, "5000.00 <LB_VOLUME_GB>", "5000.00 <LB_SPEED_GB>"},
    };
    for (const AmountCase& c : cases) {
        W volume, speed;
        // KeyLabel returns the key itself in angle brackets, so a formatter that asks for the
        // wrong unit key fails here without any language pack being loaded.
        Util::FormatDataVolume(volume, c.bytes, KeyLabel);
        Util::FormatDataSpeed(speed, c.bytes, KeyLabel);
        EXPECT_EQ(c.volume, N(volume)) << c.bytes;
        EXPECT_EQ(c.speed, N(speed)) << c.bytes;
    }
}

// A day is written by the language's one day format, whatever the locale.
TEST(UtilFormatting, DaysFollowTheLanguagesFormat) {
    // One minute before midnight, so a shift of the time by any zone east of the expected one
    // would show up as the next day.
    const Toolkit::DateTime day(2026, 3, 5, 23, 59, 0);
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"%m/%d/%y", "03/05/26"}, {"%d/%m/%y", "05/03/26"}, {"%Y-%m-%d", "2026-03-05"},
        {"dd.MM.yyyy", "05.03.2026"}, {"", ""},
    };
    for (const auto& c : cases) {
        // Only the date format key gets the case's format. A request for another key yields "?",
        // which then shows in the result.
        auto labels = [&](const char* key) {
            return std::string(key) == "LB_SMS_DATE_FORMAT" ? Toolkit::UTF8::ToUNICODE(c.format) : W(L"?");
        };
        // The text starts out filled because FormatDay must replace it, even when the format is
        // empty and nothing is written.
        W out(L"stale");
        Util::FormatDay(out, day, labels);
        EXPECT_EQ(c.text, N(out)) << c.format;
    }
    W out(L"stale");
    // Month 13 and day 40 do not exist. The format is a usable one, so the empty result comes from
    // the date and not from the format.
    Util::FormatDay(out, Toolkit::DateTime(2026, 13, 40, 0, 0, 0), [](const char*) { return W(L"%d/%m/%y"); });
    EXPECT_EQ("", N(out)) << "an invalid date";
}

TEST(UtilFormatting, DurationsAreHoursMinutesSeconds) {
    // Durations are given in milliseconds. 3723000 ms are 3723 s = 3600 + 2 * 60 + 3, hence
    // 01:02:03. Parts of a second are dropped, so 999 ms is still zero, and hours run on past a
    // day: 360000000 ms is 100 hours and takes three digits.
    const std::pair<unsigned long long, const char*> cases[] = {
        {0, "00:00:00"},           {999, "00:00:00"},           {59999, "00:00:59"},
        {3723000, "01:02:03"},     {86399999, "23:59:59"},      {360000000, "100:00:00"},
    };
    for (const auto& c : cases) {
        W out;
        Util::FormatDuration(out, c.first);
        EXPECT_EQ(c.second, N(out)) << c.first;
    }
}

TEST(UtilFormatting, AnimationStepsAlwaysReachTheirTarget) {
    // The start value is not part of the result, the target is. Each step covers a tenth of the
    // distance, here 100 / 10 = 10 pixels.
    EXPECT_EQ((std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}), Util::AnimationSteps(0, 100));
    // 105 / 10 is 10 in whole pixels, so ten steps end at 100 and an eleventh, shorter one has to
    // land on 105 itself.
    EXPECT_EQ(11u, Util::AnimationSteps(0, 105).size());
    EXPECT_EQ(105, Util::AnimationSteps(0, 105).back());
    // Under ten pixels, and backwards: one pixel a frame instead of never.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Util::AnimationSteps(0, 3));
    EXPECT_EQ((std::vector<int>{4, 3}), Util::AnimationSteps(5, 3));
    // With start and target equal there is nothing to move, so a caller must cope with an empty
    // list and not read its last element.
    EXPECT_TRUE(Util::AnimationSteps(7, 7).empty());
}

TEST(UtilImages, ScaleWithRatioKeepsTheAspectAndCentres) {
    struct Case {
        // Source size, target box, expected size and expected offset, in that order. For 200x100
        // in a 100x100 box the width decides: the image shrinks by half to 100x50, and the 50 free
        // rows are split into an offset of 25 above it.
        int w, h, tw, th, ew, eh, ox, oy;
    } cases[] = {
        {200, 100, 100, 100, 100, 50, 0, 25},
        {100, 200, 100, 100, 50, 100, 25, 0},
        {100, 100, 60, 40, 40, 40, 10, 0},  // square: by height
        {300, 100, 90, 90, 90, 30, 0, 30},
    };
    for (const Case& c : cases) {
        wxImage image(c.w, c.h);
        // No expected offset is negative, so a value that ScaleWithRatio leaves unset is noticed.
        wxPoint offset(-1, -1);
        Util::ScaleWithRatio(wxSize(c.tw, c.th), image, offset);
        EXPECT_EQ(wxSize(c.ew, c.eh), image.GetSize()) << c.w << "x" << c.h;
        EXPECT_EQ(wxPoint(c.ox, c.oy), offset) << c.w << "x" << c.h;
    }
}

TEST(UtilImages, BytesDecodeToAnImageAndGarbageToNone) {
    // wxWidgets has to be up before a handler is added. wxImage takes ownership of the handler and
    // deletes it when the library is shut down, so the test does not.
    wxInitializer wx;
    wxImage::AddHandler(new wxPNGHandler);
    wxImage source(3, 2);
    // One pixel gets three different colour values. Reading its green back as 20 below proves that
    // pixels were decoded, and not just the size from the header.
    source.SetRGB(1, 1, 10, 20, 30);
    wxMemoryOutputStream out;
    ASSERT_TRUE(source.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<unsigned char> png(out.GetSize());
    out.CopyTo(png.data(), png.size());

    Toolkit::smart_ptr<Toolkit::Bytes> bytes(new Toolkit::Bytes(png.data(), static_cast<unsigned>(png.size())));
    wxImage image = Util::ConvertBytesToImage(bytes);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(wxSize(3, 2), image.GetSize());
    EXPECT_EQ(20, image.GetGreen(1, 1));

    // Three inputs that hold no image: bytes of no known format, an empty byte object and a
    // pointer to nothing. Each must come back as an image that is not Ok.
    const unsigned char junk[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(Util::ConvertBytesToImage(Toolkit::smart_ptr<Toolkit::Bytes>(new Toolkit::Bytes(junk, 5))).IsOk());
    EXPECT_FALSE(Util::ConvertBytesToImage(Toolkit::smart_ptr<Toolkit::Bytes>(new Toolkit::Bytes)).IsOk());
    EXPECT_FALSE(Util::ConvertBytesToImage(Toolkit::smart_ptr<Toolkit::Bytes>()).IsOk());
}

// The application paths in a private HOME, with a help folder holding one page.
class BrowserCommandTest : public SkinTest::AppearanceTest {
protected:
    BrowserCommandTest() {
        // The path is set on the PathManager singleton, and the folders are made parent first
        // because mkdir creates one level at a time. The help page has a blank in its name so that
        // encoding gets tested, and secret.txt lies beside the help folder as a file that exists
        // but must be refused.
        m_resources = m_home.Home() + "/res";
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(Toolkit::UTF8::ToUNICODE(m_resources));
        mkdir(m_resources.c_str(), 0700);
        mkdir((m_resources + "/help").c_str(), 0700);
        TestSupport::WriteFile(m_resources + "/help/index en.html", "<html/>");
        TestSupport::WriteFile(m_resources + "/secret.txt", "x");
    }
    std::string m_resources;
};

TEST_F(BrowserCommandTest, OnlyWebAddressesAndHelpPagesBecomeOneQuotedArgument) {
    const std::string help = m_resources + "/help/index en.html";
    struct Case {
        std::string url;
        const char* command;  // null: refused
    } cases[] = {
        {"http://example.org/a?b=1&c=2", "xdg-open \"http://example.org/a?b=1&c=2\""},
        {"HTTPS://example.org/%41", "xdg-open \"HTTPS://example.org/%41\""},
        // Whatever could end the quoted argument or start another is encoded.
        {"http://x.org/\" --new-window \"file:///etc/passwd",
         "xdg-open \"http://x.org/%22%20--new-window%20%22file:///etc/passwd\""},
        {"http://x.org/a'b\\c\td`e", "xdg-open \"http://x.org/a%27b%5Cc%09d%60e\""},
        {help, nullptr},  // filled below
        {"file://" + m_resources + "/help/index%20en.html", nullptr},
        {"file://" + m_resources + "/help/../secret.txt", nullptr},
        {m_resources + "/help/../secret.txt", nullptr},
        {m_resources + "/secret.txt", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.org/", nullptr},
        {"http:///etc/passwd", nullptr},
        {"--help", nullptr},
        {"", nullptr},
    };
    // The folder is known only at run time, so the two accepted help addresses have no command in
    // the table and get their expected text here. The plain path has its blank encoded, while the
    // file address arrives encoded and must not be encoded a second time.
    const std::string helpCommand = "xdg-open \"" + m_resources + "/help/index%20en.html\"";
    const std::string fileCommand = "xdg-open \"file://" + m_resources + "/help/index%20en.html\"";
    for (const Case& c : cases) {
        // A refused address must also empty the command, so that a caller who ignores the result
        // has nothing old to run.
        W command(L"stale");
        const bool ok = Util::MakeBrowserCommand(Toolkit::UTF8::ToUNICODE(c.url), command);
        // An empty expectation means refused. It decides both the expected return value and the
        // expected text.
        std::string expected = c.command ? c.command : "";
        if (c.url == help) expected = helpCommand;
        if (c.url == "file://" + m_resources + "/help/index%20en.html") expected = fileCommand;
        EXPECT_EQ(!expected.empty(), ok) << c.url;
        EXPECT_EQ(expected, N(command)) << c.url;
        if (ok) {
            // The main window's split of the text gives the program and one argument.
            for (auto split : {wxCMD_LINE_SPLIT_UNIX, wxCMD_LINE_SPLIT_DOS}) {
                wxArrayString args = wxCmdLineParser::ConvertStringToArgs(wxString(command.c_str()), split);
                // An assertion that stops the test, because the lines below index both arguments.
                ASSERT_EQ(2u, args.size()) << c.url;
                EXPECT_EQ("xdg-open", args[0]);
                // The prefix up to and including the opening quote has 10 characters, and the
                // closing quote is one more. Taking size - 11 characters from position 10 leaves
                // the bare address.
                EXPECT_EQ(expected.substr(10, expected.size() - 11), std::string(args[1].utf8_str())) << c.url;
            }
        }
    }
}

TEST_F(BrowserCommandTest, ConfigurationFileIsInTheDataPath) {
    W path;
    Util::GetApplicationConfigurationFile(path);
    EXPECT_EQ(N(Toolkit::PathManager::GetInstance()->GetApplicationDataPath()) + "/configuration.cvf", N(path));
}

// The unit labels and the day format come from the language in use.
TEST_F(BrowserCommandTest, UnitLabelsAndDaysFollowTheCulture) {
    // Names that end in a slash make the language folders. Both languages define the same three
    // keys, just those that the calls below need.
    SkinTest::WriteDirectoryPack(
        Packs() + "/p.ar",
        {{"dashboard.xml", "<Dashboard name=\"d\"/>"},
         {"strings.en/", ""},
         {"strings.en/main.txt", "LB_VOLUME_KB \"KB\"\nLB_SPEED_MB \"MB/s\"\nLB_SMS_DATE_FORMAT \"%m/%d/%y\"\n"},
         {"strings.fr/", ""},
         {"strings.fr/main.txt", "LB_VOLUME_KB \"Ko\"\nLB_SPEED_MB \"Mo/s\"\nLB_SMS_DATE_FORMAT \"%d/%m/%y\"\n"}});
    const struct {
        const char* culture;
        const char* volume;
        const char* speed;
        const char* day;
    } cases[] = {{"en", "2 KB", "1.00 MB/s", "12/18/26"}, {"fr", "2 Ko", "1.00 Mo/s", "18/12/26"}};
    for (const auto& c : cases) {
        // The culture is chosen before Init, which runs again for each language, so the second
        // round must replace the labels of the first.
        TestSupport::SetCultureOption(Toolkit::UTF8::ToUNICODE(c.culture));
        ASSERT_TRUE(UIKit::Appearance::GetInstance()->Init()) << c.culture;
        W volume, speed, day;
        // Called without a label function, so the unit must come from the loaded language. 2000 /
        // 1024 is 1.95, which a volume rounds to 2 KB.
        Util::FormatDataVolume(volume, 2000);
        Util::FormatDataSpeed(speed, 1048576);
        Util::FormatDay(day, Toolkit::DateTime(2026, 12, 18, 10, 0, 0));
        EXPECT_EQ(c.volume, N(volume)) << c.culture;
        EXPECT_EQ(c.speed, N(speed)) << c.culture;
        EXPECT_EQ(c.day, N(day)) << c.culture;
    }
    TestSupport::SetCultureOption(L"");
}

}  // namespace
