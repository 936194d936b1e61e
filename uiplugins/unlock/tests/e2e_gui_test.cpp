// The unlock plug-in in the running dashboard, on the demo rig's fake machine:
// from the settings screen to the simulated modem's active locks, a wrong
// code refused by the modem, the right one lifting the lock, the next lock's
// entry in its turn; a way back from every screen. Driven with real mouse
// input and checked on screenshots and on the simulator's state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

const int kScreenY = 112;
const wxColour kPanel(243, 246, 249);
const wxColour kWhite(255, 255, 255);
const wxColour kTeal(0x1F, 0xA8, 0x96);   // an enabled push button
const wxColour kMuted(0x7B, 0x8A, 0x99);  // a list's scroll thumb
const wxPoint kSettingsButton(378, 550);
const wxPoint kHomeButton(42, 550);
// Lists: rows of 48, white (tinted under the pointer or selected), each drawn
// with its label on the left and its arrow on the right only under the
// pointer. Rows are probed and clicked at x 300, right of the longest label
// and left of the arrow, a few pixels below the row's top edge: the row's flat
// part, whatever its text.
const wxColour kRowOver(0xE6, 0xF6, 0xF4);
const wxColour kRowSelected(0xD2, 0xEF, 0xEB);
const int kRowX = 300;
// The settings list: rows from y 56 of the screen, a scroll thumb at x 395.
wxPoint SettingsRow(int index) { return wxPoint(kRowX, kScreenY + 56 + 48 * index + 24); }
wxPoint SettingsRowProbe(int index) { return wxPoint(kRowX, kScreenY + 56 + 48 * index + 8); }
const wxPoint kSettingsThumb(395, kScreenY + 56 + 10);
// The unlock plug-in's lists (its one-row list, then the locks): rows from y 52.
wxPoint ListRow(int index) { return wxPoint(kRowX, kScreenY + 52 + 48 * index + 24); }
wxPoint ListRowProbe(int index) { return wxPoint(kRowX, kScreenY + 52 + 48 * index + 8); }
const wxPoint kPartRow = ListRow(0);
const wxPoint kLoadingSpot(200, kScreenY + 52 + 36);
const wxPoint kTitleBand(300, kScreenY + 26);  // right of the title's text
// The lists' Back button, alone at the bottom (the settings list's as well);
// the code entry has its Cancel further left and higher.
const wxPoint kListBack(200, kScreenY + 370);
const wxPoint kListBackProbe(150, kScreenY + 370);  // left of its label
// The code entry: the lock's name, its field, Cancel and OK.
const wxRect kCodeLabel(24, kScreenY + 96, 352, 28);
const wxPoint kCodeField(140, kScreenY + 152);  // left of the caret
const wxPoint kCodeCancel(74, kScreenY + 318);
const wxPoint kCodeOk(226, kScreenY + 318);
// The common error screen's buttons (its Cancel greyed): no unlock screen has
// anything there.
const wxPoint kErrorCancel(72, kScreenY + 370);
const wxPoint kErrorOk(280, kScreenY + 370);
const wxPoint kClose(376, 20);

using RigScreen::ReadAll;

class UnlockEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/unlock-e2e");
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }

    bool Near(const wxImage& shot, const wxPoint& p, const wxColour& c, int tolerance = 30) {
        return TestSupport::ColourNear(m_frame.At(shot, p), c, tolerance);
    }
    bool WaitSteady(const std::function<bool(const wxImage&)>& check, std::chrono::milliseconds limit = 120s) {
        return m_frame.WaitForSteadyShot(check, limit);
    }
    std::string Control(const std::string& request) { return RigScreen::ModemControl(m_rig.control, request); }
    std::string Lock(const std::string& facility) {
        const std::string locks = m_rig.Get("locks");
        const size_t at = locks.find("\"" + facility + "\"");
        return at == std::string::npos ? std::string() : locks.substr(at, locks.find('}', at) - at + 1);
    }
    // A push button in either of its teal looks (normal, or the lighter one it
    // keeps when the pointer left it while hidden); disabled ones are grey.
    bool Enabled(const wxImage& s, const wxPoint& p) {
        const wxColour c = m_frame.At(s, p);
        return c.Green() > c.Red() + 60;
    }
    bool CodeScreen(const wxImage& s) {
        return Near(s, kCodeCancel, kTeal) && Near(s, kCodeField, kWhite, 8) && Near(s, kErrorCancel, kPanel, 8);
    }
    // The home screen: its Statistics button, teal from end to end.
    bool HomeScreen(const wxImage& s) { return Near(s, {40, 380}, kTeal, 12) && Near(s, {360, 380}, kTeal, 12); }
    // Home, then the settings: the settings click only once the home screen
    // is in, or the home screen may come in after the settings list (seen on
    // a loaded machine: the list showed, then home replaced it).
    void HomeThenSettings() {
        m_frame.ClickAt(kHomeButton);
        WaitSteady([&](const wxImage& s) { return HomeScreen(s); }, 30s);
        m_frame.ClickAt(kSettingsButton);
    }
    bool ErrorScreen(const wxImage& s) { return !Near(s, kErrorCancel, kPanel, 8) && Near(s, kErrorOk, kTeal); }
    // A row's flat part, in any of its looks; the list's own background
    // (the panel colour) differs from each by more than the tolerance.
    bool Row(const wxImage& s, const wxPoint& p) {
        return Near(s, p, kWhite, 6) || Near(s, p, kRowOver, 6) || Near(s, p, kRowSelected, 6);
    }
    // The settings list: its thumb and more rows than an unlock list has.
    bool SettingsList(const wxImage& s) {
        return Near(s, kSettingsThumb, kMuted) && Row(s, SettingsRowProbe(4)) && Enabled(s, kListBackProbe);
    }
    // One of the unlock plug-in's lists: `rows` rows under the title, nothing
    // below them, Back at the bottom.
    bool UnlockList(const wxImage& s, int rows) {
        for (int i = 0; i < rows; ++i)
            if (!Row(s, ListRowProbe(i))) return false;
        // Loaded: no loading look left over the first row (below its label).
        if (!Row(s, kLoadingSpot)) return false;
        return Near(s, ListRowProbe(rows), kPanel, 6) && Near(s, kTitleBand, kPanel, 6) && Enabled(s, kListBackProbe) &&
               !CodeScreen(s);
    }
    // From wherever the settings screen is reachable to the first lock's code entry.
    void OpenLocks() {
        // Home first, so that the settings list comes up whatever was shown.
        // Again when a click came before the tool bar took input.
        bool settings = false;
        for (int attempt = 0; attempt < 4 && !settings; ++attempt) {
            HomeThenSettings();
            settings = WaitSteady([&](const wxImage& s) { return SettingsList(s); }, 30s);
        }
        m_frame.Save(m_prefix + "settings");
        ASSERT_TRUE(settings) << ReadAll(m_rig.Log());
        const auto settingsList = [&](const wxImage& s) { return SettingsList(s); };
        const auto partList = [&](const wxImage& s) { return UnlockList(s, 1); };
        const bool part = m_frame.ClickUntil(SettingsRow(m_unlockRow), partList, settingsList);
        m_frame.Save(m_prefix + "part");
        ASSERT_TRUE(part) << ReadAll(m_rig.Log());
        m_frame.ClickUntil(kPartRow, [&](const wxImage& s) { return CodeScreen(s) || UnlockList(s, 2); }, partList);
    }
    // On the list of two locks, the first one's code entry.
    void OpenFirstLock() {
        ASSERT_TRUE(Reach(m_prefix + "locks", [&](const wxImage& s) { return UnlockList(s, 2); }))
            << ReadAll(m_rig.Log());
        ASSERT_TRUE(m_frame.ClickUntil(
            ListRow(0), [&](const wxImage& s) { return CodeScreen(s); }, [&](const wxImage& s) { return UnlockList(s, 2); }));
    }
    // Whether the code has reached the modem.
    bool Sent(const std::string& code) { return Control("{\"op\": \"commands\"}").find(code) != std::string::npos; }
    // OK on the code entry, given again only while the code entry shows and
    // the code has not reached the modem.
    bool SendCode(const std::string& code, const std::function<bool(const wxImage&)>& arrived) {
        return m_frame.ClickUntil(kCodeOk, arrived,
                                  [&](const wxImage& s) { return CodeScreen(s) && !Sent(code); });
    }
    // Waits for a screen, saves it whether it came or not.
    bool Reach(const std::string& shot, const std::function<bool(const wxImage&)>& check,
               std::chrono::milliseconds limit = 120s) {
        const bool ok = WaitSteady(check, limit);
        m_frame.Save(shot);
        return ok;
    }
    // Typed into the field; again, from an emptied field, when the keys came
    // before the screen took them (OK stays disabled then).
    void TypeCode(const std::string& code) {
        bool enabled = false;
        for (int attempt = 0; attempt < 3 && !enabled; ++attempt) {
            m_frame.ClickAt(kCodeField);
            m_frame.Key(WXK_END);
            for (int i = 0; i < 40; ++i) m_frame.Key(WXK_BACK);
            m_frame.TypeText(code);
            enabled = WaitSteady([&](const wxImage& s) { return Enabled(s, kCodeOk); }, 30s);
        }
        m_frame.Save(m_prefix + "typed");
        ASSERT_TRUE(enabled) << "OK follows the code";
    }

    TestSupport::TempDir m_root{"unlock-e2e"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
    std::string m_prefix;
    // The plug-ins' entries come first: the connection's, then this one.
    int m_unlockRow = 1;
};

TEST_F(UnlockEndToEnd, WrongCodeRefusedRightCodeLiftsTheLockTheNextLockFollows) {
    TestSupport::TempDir cache("unlock-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    ASSERT_NE(std::string::npos, Control("{\"op\": \"lock\", \"facility\": \"PN\", \"on\": true}").find("true"));
    ASSERT_NE(std::string::npos, Control("{\"op\": \"lock\", \"facility\": \"PS\", \"on\": true}").find("true"));
    // The modem is known once the dashboard has read its IMEI.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Control("{\"op\": \"commands\"}").find("AT+CGSN") != std::string::npos; },
                                        120s))
        << ReadAll(m_rig.Log());

    // The plug-in's list has its title and a way back to the settings list.
    bool settings = false;
    for (int attempt = 0; attempt < 4 && !settings; ++attempt) {
        HomeThenSettings();
        settings = WaitSteady([&](const wxImage& s) { return SettingsList(s); }, 30s);
    }
    ASSERT_TRUE(settings) << ReadAll(m_rig.Log());
    const bool unlockList = m_frame.ClickUntil(
        SettingsRow(m_unlockRow), [&](const wxImage& s) { return UnlockList(s, 1); },
        [&](const wxImage& s) { return SettingsList(s); });
    m_frame.Save("0-unlock-list");
    ASSERT_TRUE(unlockList);
    ASSERT_TRUE(m_frame.ClickUntil(
        kListBack, [&](const wxImage& s) { return SettingsList(s); }, [&](const wxImage& s) { return UnlockList(s, 1); }))
        << "Back on the unlock list leads to the settings list";
    m_frame.Save("0-back-to-settings");

    // The two locks are listed; leaving the first one's code entry comes back
    // to the list, not to that entry again.
    m_prefix = "1-";
    OpenLocks();
    if (HasFatalFailure()) return;
    OpenFirstLock();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.ClickUntil(
        kCodeCancel, [&](const wxImage& s) { return !CodeScreen(s); }, [&](const wxImage& s) { return CodeScreen(s); }));
    ASSERT_TRUE(Reach("1-back-to-locks", [&](const wxImage& s) { return UnlockList(s, 2); })) << ReadAll(m_rig.Log());
    // Back on the lock list leads to the plug-in's own list, and on again.
    ASSERT_TRUE(m_frame.ClickUntil(
        kListBack, [&](const wxImage& s) { return UnlockList(s, 1); }, [&](const wxImage& s) { return UnlockList(s, 2); }));
    m_frame.Save("1-back-to-part");
    ASSERT_TRUE(m_frame.ClickUntil(
        kPartRow, [&](const wxImage& s) { return UnlockList(s, 2); }, [&](const wxImage& s) { return UnlockList(s, 1); }));
    OpenFirstLock();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Reach("1-code-entry", [&](const wxImage& s) { return CodeScreen(s); })) << ReadAll(m_rig.Log());

    // A wrong code: the modem refuses it and the lock stays.
    TypeCode("86429753");
    if (HasFatalFailure()) return;
    m_frame.Save("2-wrong-code-typed");
    const bool refused = SendCode("86429753", [&](const wxImage& s) { return ErrorScreen(s); });
    m_frame.Save("3-refused");
    ASSERT_TRUE(refused) << ReadAll(m_rig.Log());
    EXPECT_NE(std::string::npos, Lock("PN").find("\"on\": true")) << Lock("PN");
    EXPECT_EQ(std::string::npos, ReadAll(m_rig.Log()).find("86429753")) << "a code never reaches the log";
    ASSERT_TRUE(m_frame.ClickUntil(
        kErrorOk, [&](const wxImage& s) { return !ErrorScreen(s); }, [&](const wxImage& s) { return ErrorScreen(s); }));

    // The right code lifts the lock.
    m_prefix = "4-";
    OpenLocks();
    if (HasFatalFailure()) return;
    OpenFirstLock();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Reach("4-code-entry", [&](const wxImage& s) { return CodeScreen(s); })) << ReadAll(m_rig.Log());
    const wxImage networkEntry = TestSupport::GrabScreen();
    TypeCode("12341234");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SendCode("12341234", [&](const wxImage&) { return Lock("PN").find("\"on\": false") != std::string::npos; }))
        << Lock("PN");
    // No message: the lock list is asked again and the remaining lock's
    // entry opens in its turn; left alone.
    ASSERT_TRUE(Reach("5-remaining-lock",
                      [&](const wxImage& s) {
                          return CodeScreen(s) && !Enabled(s, kCodeOk) &&
                                 m_frame.Differing(networkEntry, s, kCodeLabel) > 40;
                      }))
        << ReadAll(m_rig.Log());
    EXPECT_NE(std::string::npos, Lock("PS").find("\"on\": true")) << Lock("PS");
    EXPECT_EQ(std::string::npos, ReadAll(m_rig.Log()).find("12341234")) << "a code never reaches the log";
    // The settings button inside the settings leads back to their list.
    ASSERT_TRUE(m_frame.ClickUntil(
        kSettingsButton, [&](const wxImage& s) { return SettingsList(s); }, [&](const wxImage& s) { return CodeScreen(s); }));
    m_frame.Save("6-settings-button");

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

}  // namespace
