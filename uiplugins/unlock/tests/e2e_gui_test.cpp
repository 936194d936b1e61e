// The unlock plug-in in the running dashboard, on the demo rig's fake machine:
// from the settings screen to the simulated modem's active locks, a wrong
// code refused by the modem, the right one lifting the lock, the next lock's
// entry in its turn. Driven with real mouse input and checked on screenshots
// and on the simulator's state.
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
// The settings list's first rows (below its title) and its scroll thumb.
wxPoint SettingsRow(int index) { return wxPoint(120, kScreenY + 56 + 48 * index + 24); }
const wxPoint kSettingsThumb(395, kScreenY + 56 + 10);
// The unlock plug-in's own one-row list fills its screen.
const wxPoint kPartRow(120, kScreenY + 24);
// The code entry: its field, Cancel and OK.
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
    bool ErrorScreen(const wxImage& s) { return !Near(s, kErrorCancel, kPanel, 8) && Near(s, kErrorOk, kTeal); }
    // From wherever the settings screen is reachable to the first lock's code entry.
    void OpenLocks() {
        // Home first: the unlock screens belong to the settings' state, whose
        // button does nothing while it lasts. Again when a click came before
        // the tool bar took input.
        bool settings = false;
        for (int attempt = 0; attempt < 4 && !settings; ++attempt) {
            m_frame.ClickAt(kHomeButton);
            m_frame.ClickAt(kSettingsButton);
            settings = WaitSteady([&](const wxImage& s) { return Near(s, kSettingsThumb, kMuted); }, 30s);
        }
        m_frame.Save(m_prefix + "settings");
        ASSERT_TRUE(settings) << ReadAll(m_rig.Log());
        const auto settingsList = [&](const wxImage& s) { return Near(s, kSettingsThumb, kMuted); };
        const auto partList = [&](const wxImage& s) {
            return !Near(s, kSettingsThumb, kMuted) && Near(s, kPartRow, kWhite, 8) && !CodeScreen(s);
        };
        const bool part = m_frame.ClickUntil(SettingsRow(m_unlockRow), partList, settingsList);
        m_frame.Save(m_prefix + "part");
        ASSERT_TRUE(part) << ReadAll(m_rig.Log());
        m_frame.ClickUntil(kPartRow, [&](const wxImage& s) { return CodeScreen(s); }, partList);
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

    // The two locks: the first of them, the network's, opens at once.
    m_prefix = "1-";
    OpenLocks();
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
    ASSERT_TRUE(Reach("4-code-entry", [&](const wxImage& s) { return CodeScreen(s); })) << ReadAll(m_rig.Log());
    TypeCode("12341234");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SendCode("12341234", [&](const wxImage&) { return Lock("PN").find("\"on\": false") != std::string::npos; }))
        << Lock("PN");
    // No message: the lock list is asked again and the remaining lock's
    // entry opens in its turn; left alone.
    ASSERT_TRUE(Reach("5-remaining-lock", [&](const wxImage& s) { return CodeScreen(s) && !Enabled(s, kCodeOk); }))
        << ReadAll(m_rig.Log());
    EXPECT_NE(std::string::npos, Lock("PS").find("\"on\": true")) << Lock("PS");
    EXPECT_EQ(std::string::npos, ReadAll(m_rig.Log()).find("12341234")) << "a code never reaches the log";
    ASSERT_TRUE(m_frame.ClickUntil(
        kCodeCancel, [&](const wxImage& s) { return !CodeScreen(s); }, [&](const wxImage& s) { return CodeScreen(s); }));

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

}  // namespace
