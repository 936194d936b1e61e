// The internet connection's profiles, favourites and limits end to end: the
// dashboard from the stage on the demo rig's fake machine, inside the dial
// rig (real wvdial dialling the simulated modem). Through the screens, with
// real mouse input: a small volume limit with its warning in the statistics
// settings, a profile of the SIM's operator added from the operator lists,
// made the favourite, a connection with it (the modem sees its access point),
// traffic until the warning comes (once), Disconnect, and the month on the
// statistics screen; the month on Home after an unplug cut a call. Each
// screen is saved as a screenshot.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "RigDialSetUp.h"
#include "RigProcess.h"
#include "RigHomeScreen.h"
#include "RigScreen.h"
#include "RigSmsScreens.h"
#include "testsupport/DialRig.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

using namespace RigHomeScreen;
// The settings lists (the dashboard's at y 56, the plug-in's at y 52) have
// rows 48 high, the favourites 56.
wxPoint SettingsRow(int i) { return InScreen(120, 56 + 48 * i + 24); }
wxPoint ListRow(int i) { return InScreen(120, 52 + 48 * i + 24); }
wxPoint FavoriteRow(int i) { return InScreen(150, 52 + 56 * i + 28); }
wxPoint FavoriteSticker(int i) { return InScreen(22, 52 + 56 * i + 28); }

const wxPoint kSettingsButton(378, 550);  // the tool bar's last button
const wxPoint kHomeButton(22, 550);       // and its first
const wxPoint kStatisticsButton = InScreen(200, 268);
const wxPoint kScrollThumb = InScreen(395, 56 + 10);  // the dashboard's settings list only
const wxPoint kVolumeValue = InScreen(86, 146);
const wxPoint kVolumeCheck = InScreen(190, 146);
const wxPoint kVolumeChecked = InScreen(186, 140);  // inside the box, clear of the tick
const wxPoint kVolumePlus = InScreen(140, 145);
const wxPoint kBack = InScreen(200, 374);     // the single button of lists and panels
const wxPoint kAdd = InScreen(125, 374);      // the favourites' Add
const wxPoint kAddEdge = InScreen(70, 374);   // inside Add, beside its label
const wxPoint kVolumeMinus = InScreen(32, 145);  // the volume limit's minus sign
const wxPoint kWarningOk = InScreen(279, 369);
const wxPoint kWarningOkEdge = InScreen(228, 369);  // inside OK, beside its label
const wxPoint kWarningCancel = InScreen(120, 369);
const wxPoint kWarningCancelEdge = InScreen(68, 369);  // inside Cancel, beside its label
// The device panel's busy indicator, shown only while no modem is there.
const wxPoint kBusy(28, 76);
const wxPoint kLimitBarEnd = InScreen(372, 312);  // the statistics screen's volume bar, right end

const wxColour kMuted(0x7B, 0x8A, 0x99);
const wxColour kStar(0xE8, 0xA3, 0x3D);
const wxColour kNavy(0x16, 0x32, 0x4F);

std::string Describe(const wxColour& c) {
    return "(" + std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue()) + ")";
}

class ConnectUsageEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        // The network serves the operator's internet and WAP access points.
        ASSERT_NO_FATAL_FAILURE(RigDialSetUp::Prepare(m_state / "state.json", "[\"internet\", \"wap.simnet\"]"));
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
    }
    bool Shows(const wxImage& shot, const wxPoint& p, const wxColour& c) const {
        return TestSupport::ColourNear(m_frame.At(shot, p), c);
    }
    // Waits for the pixel to show (or no longer show) the colour, steady.
    bool WaitFor(const wxPoint& p, const wxColour& c, bool shown = true, std::chrono::milliseconds limit = 90s) {
        return m_frame.WaitForSteadyShot([&](const wxImage& s) { return Shows(s, p, c) == shown; }, limit);
    }
    bool ClickToScreen(const wxPoint& click, const RigScreen::Frame::Look& arrived) {
        return m_frame.ClickToScreen(click, arrived);
    }
    // The title's band of the screen differs from before the click, steady.
    bool ClickTitleChanges(const wxPoint& click) {
        const wxImage before = TestSupport::GrabScreen();
        return ClickToScreen(click, [&](const wxImage& s) { return m_frame.Differing(before, s, RigScreen::Frame::ScreenTitle()) > 20; });
    }
    static bool Dark(const wxColour& c) { return c.Red() < 90 && c.Green() < 90 && c.Blue() < 90; }
    wxColour Now(const wxPoint& p) const { return m_frame.At(TestSupport::GrabScreen(), p); }
    // For clicks that may be given twice: a click that lands while the list
    // rebuilds its rows (profile events arrive late on a loaded machine) is lost.
    bool ClickUntil(const wxPoint& click, const RigScreen::Frame::Look& arrived) {
        return m_frame.ClickUntil(click, arrived);
    }

    // From Home: a volume limit of 1 MB with its warning, in the statistics
    // settings (Settings, the Internet row, then the statistics settings).
    void SetOneMegabyteLimitWithWarning() {
        ASSERT_TRUE(ClickUntil(kSettingsButton, [&](const wxImage& s) { return Shows(s, kScrollThumb, kMuted); }))
            << "the settings list";
        m_frame.Save("01-settings");
        ASSERT_TRUE(ClickToScreen(SettingsRow(0), [&](const wxImage& s) { return !Shows(s, kScrollThumb, kMuted); }))
            << "the connection's settings";
        m_frame.Save("02-internet-settings");
        ASSERT_TRUE(ClickToScreen(ListRow(1), [&](const wxImage& s) { return Dark(m_frame.At(s, kVolumeMinus)); }))
            << "the statistics settings";
        m_frame.Save("03-statistics-settings");
        m_frame.ClickAt(kVolumeValue);
        m_frame.Key('A', wxMOD_CONTROL);
        m_frame.TypeText("1");
        // Typed text is taken when a step button is pressed: 1, 2, then 1.
        m_frame.ClickAt(kVolumePlus);
        m_frame.ClickAt(kVolumeMinus);
        // A click lost on a loaded machine is given again, only once nothing changed for long.
        const auto checked = [&](const wxImage& s) { return Shows(s, kVolumeChecked, kEnabled); };
        ASSERT_TRUE(m_frame.ClickUntil(kVolumeCheck, checked, [&](const wxImage& s) { return !checked(s); }))
            << "the warning's check box " << Describe(Now(kVolumeChecked));
        m_frame.Save("04-limit-set");
    }
    // From Home, Connect until connected: given again only while the ring
    // is idle and the modem was not dialled.
    bool ConnectByClick(const std::string& control) {
        const auto dialled = [&] {
            return RigScreen::ModemControl(control, "{\"op\": \"commands\"}").find("ATD") != std::string::npos;
        };
        return m_frame.ClickUntil(
            kButton, [&](const wxImage& s) { return Shows(s, kRing, kConnected); },
            [&](const wxImage& s) { return Shows(s, kRing, kIdle) && !dialled(); }, 180s);
    }
    // The modem says its call is over.
    bool CallEnded(const std::string& control) {
        return TestSupport::WaitForGui(
            [&] {
                return RigScreen::ModemControl(control, "{\"op\": \"status\"}").find("\"in_call\": false") !=
                       std::string::npos;
            },
            60s);
    }
    // Some traffic (about 40 KB) through the link; false when the rig did not send it.
    bool SendTraffic(RigProcess& rig) {
        kill(rig.Pid(), SIGWINCH);
        int seen = 0;
        ++m_sent;
        return rig.WaitLine([&](const std::string& l) {
                   return l == "demorig: traffic sent through ppp0" && ++seen == m_sent;
               }) >= 0;
    }
    bool Warning(const wxImage& s) const { return Shows(s, kWarningOkEdge, kEnabled) && !Shows(s, kRing, kConnected); }

    int m_sent = 0;  // traffic sendings of the current rig
    RigScreen::Frame m_frame{std::string(MD_TEST_OUTPUT_DIR) + "/connect-usage-e2e"};
    TestSupport::TempDir m_state{"connect-usage-e2e"};
};

TEST_F(ConnectUsageEndToEnd, ProfileFavouriteConnectLimitWarningAndTheMonth) {
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();

    // Home, ready to connect with the operator's profile taken on arrival.
    ASSERT_TRUE(WaitFor(kButtonEdge, kEnabled, true, 120s)) << Describe(Now(kButtonEdge)) << rig.Output();
    m_frame.Save("00-home");

    ASSERT_NO_FATAL_FAILURE(SetOneMegabyteLimitWithWarning());

    // Favourites: Add, then France, Simnet, its WAP profile.
    ASSERT_TRUE(ClickToScreen(kBack, [&](const wxImage& s) { return !Dark(m_frame.At(s, kVolumeMinus)); }));
    ASSERT_TRUE(ClickToScreen(ListRow(0), [&](const wxImage& s) { return Shows(s, kAddEdge, kEnabled); }))
        << "the favourites";
    m_frame.Save("05-favourites");
    ASSERT_TRUE(ClickToScreen(kAdd, [&](const wxImage& s) { return !Shows(s, kAddEdge, kEnabled); })) << "the countries";
    m_frame.Save("06-countries");
    ASSERT_TRUE(ClickTitleChanges(ListRow(0))) << "the operators";  // France, the first country
    m_frame.Save("07-operators");
    ASSERT_TRUE(ClickTitleChanges(ListRow(0))) << "the profiles";
    m_frame.Save("08-profiles");
    ASSERT_TRUE(ClickToScreen(ListRow(1), [&](const wxImage& s) { return Shows(s, kAddEdge, kEnabled); }))
        << "back to the favourites";
    // The profile added is the modem's default: its row has the star.
    auto starAt = [&](int row) {
        return [this, row](const wxImage& s) {
            return Shows(s, FavoriteSticker(row), kStar) && !Shows(s, FavoriteSticker(1 - row), kStar);
        };
    };
    ASSERT_TRUE(m_frame.WaitForSteadyShot(starAt(1))) << Describe(Now(FavoriteSticker(1)));
    m_frame.Save("09-favourites-added");
    // Choosing a row makes it the favourite: the other one, then the new one again.
    ASSERT_TRUE(ClickUntil(FavoriteRow(0), starAt(0))) << Describe(Now(FavoriteSticker(0)));
    m_frame.Save("10-favourite-internet");
    ASSERT_TRUE(ClickUntil(FavoriteRow(1), starAt(1))) << Describe(Now(FavoriteSticker(1)));
    m_frame.Save("11-favourite-wap");

    // Home, Connect: the modem is asked for the favourite's access point.
    ASSERT_TRUE(ClickUntil(kHomeButton, [&](const wxImage& s) { return Shows(s, kButtonEdge, kEnabled); }));
    m_frame.Save("12-home");
    ASSERT_TRUE(ConnectByClick(info.control)) << Describe(Now(kRing)) << rig.Output();
    m_frame.Save("13-connected");
    EXPECT_NE(std::string::npos, info.Get("contexts").find("\"apn\": \"wap.simnet\"")) << info.Get("contexts");

    // Traffic (about 40 KB a time) until the month passes 1 MB: the warning
    // comes up over the connected screen.
    const auto sendTraffic = [&] { return SendTraffic(rig); };
    const auto warning = [&](const wxImage& s) { return Warning(s); };
    bool warned = false;
    // Well below the limit the screen is not looked at.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(sendTraffic()) << rig.Output();
    m_frame.Save("14-live-figures");
    EXPECT_FALSE(m_frame.WaitForShot(warning, 2s)) << "warned below the limit";
    while (!warned && m_sent < 80) {
        ASSERT_TRUE(sendTraffic()) << rig.Output();
        warned = m_frame.WaitForSteadyShot(warning, 3s);
    }
    m_frame.Save("15-warning");
    ASSERT_TRUE(warned) << "no warning after " << m_sent << " sendings";
    EXPECT_GT(m_sent, 12) << "warned before 1 MB went through";

    // OK: back to the connected screen; more traffic warns no more.
    // Given again only while the warning shows: OK's place is on the Disconnect button below it.
    const bool back = m_frame.ClickUntil(kWarningOk, [&](const wxImage& s) { return Shows(s, kRing, kConnected); },
                                         warning);
    m_frame.Save("16-after-warning");
    ASSERT_TRUE(back) << Describe(Now(kRing));
    for (int more = 0; more < 3; ++more) {
        ASSERT_TRUE(sendTraffic()) << rig.Output();
        EXPECT_FALSE(m_frame.WaitForShot(warning, 3s)) << "warned again";
    }
    m_frame.Save("17-connected-after-warning");

    // Disconnect, then the month on the statistics screen: its volume bar is
    // full, the month being past its limit.
    // Given again only while Disconnect takes clicks and the call is up.
    const auto inCall = [&] {
        return RigScreen::ModemControl(info.control, "{\"op\": \"status\"}").find("\"in_call\": true") !=
               std::string::npos;
    };
    ASSERT_TRUE(m_frame.ClickUntil(
        kButton, [&](const wxImage& s) { return Shows(s, kRing, kIdle); },
        [&](const wxImage& s) {
            return Shows(s, kRing, kConnected) &&
                   (Shows(s, kButtonEdge, kEnabled) || Shows(s, kButtonEdge, kEnabledOver)) && inCall();
        }))
        << Describe(Now(kRing)) << rig.Output();
    m_frame.Save("18-disconnected");
    ASSERT_TRUE(ClickToScreen(kStatisticsButton, [&](const wxImage& s) { return Shows(s, kLimitBarEnd, kEnabled); }))
        << Describe(Now(kLimitBarEnd));
    m_frame.Save("19-statistics-month");

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

// The limit warning is up over the connected screen when the modem is
// unplugged: the call ends meanwhile, so closing the warning, by OK or by
// Cancel, leads to Home as it now is (no modem, no connection) and not back
// to the connected screen; once the modem is back, Home offers Connect.
TEST_F(ConnectUsageEndToEnd, AWarningClosedAfterAnUnplugLeadsHomeToNoModemThenConnectAfterTheReplug) {
    const struct {
        const char* name;
        wxPoint button;
    } closings[] = {{"ok", kWarningOk}, {"cancel", kWarningCancel}};
    const auto idle = [&](const wxImage& s) { return Shows(s, kRing, kIdle); };
    const auto noModem = [&](const wxImage& s) { return Shows(s, kBusy, kNavy); };
    const auto connectOffered = [&](const wxImage& s) {
        return idle(s) && !noModem(s) && Shows(s, kButtonEdge, kEnabled);
    };
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.name);
        const std::string shot = std::string("unplug-warning-") + closing.name + "-";
        TestSupport::TempDir cache("dashboard-cache");
        RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH,
                        "-apr", "standard", "-cache", cache.Path()});
        m_sent = 0;
        RigScreen::RigInfo info;
        ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
        ASSERT_TRUE(WaitFor(kButtonEdge, kEnabled, true, 120s)) << Describe(Now(kButtonEdge)) << rig.Output();
        ASSERT_NO_FATAL_FAILURE(SetOneMegabyteLimitWithWarning());
        ASSERT_TRUE(ClickUntil(kHomeButton, connectOffered)) << Describe(Now(kButtonEdge));

        ASSERT_TRUE(ConnectByClick(info.control)) << Describe(Now(kRing)) << rig.Output();
        bool warned = false;
        while (!warned && m_sent < 80) {
            ASSERT_TRUE(SendTraffic(rig)) << rig.Output();
            warned = m_frame.WaitForSteadyShot([&](const wxImage& s) { return Warning(s); }, 3s);
        }
        m_frame.Save(shot + "1-warning");
        ASSERT_TRUE(warned) << "no warning after " << m_sent << " sendings";

        kill(rig.Pid(), SIGUSR2);
        ASSERT_GE(rig.WaitLine("demorig: unplugged"), 0) << rig.Output();
        // The modem leaves the device panel; the warning stays until closed.
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return noModem(s) && Warning(s); }))
            << Describe(Now(kBusy)) << RigScreen::ReadAll(info.Log());
        // The call has ended: the modem is no longer online.
        ASSERT_TRUE(CallEnded(info.control)) << RigScreen::ModemControl(info.control, "{\"op\": \"status\"}");
        m_frame.Save(shot + "2-unplugged");

        // Given again only while the warning shows.
        m_frame.ClickUntil(
            closing.button, [&](const wxImage& s) { return !Warning(s); }, [&](const wxImage& s) { return Warning(s); });
        const bool home = m_frame.WaitForSteadyShot([&](const wxImage& s) { return idle(s) && noModem(s); }, 30s);
        m_frame.Save(shot + "3-closed");
        EXPECT_TRUE(home) << "Home after the warning: " << Describe(Now(kRing)) << " (connected is "
                          << Describe(kConnected) << ")" << RigScreen::ReadAll(info.Log());

        kill(rig.Pid(), SIGUSR1);
        int plugs = 0;  // the first is the plug before the program started
        ASSERT_GE(rig.WaitLine([&](const std::string& l) { return l.rfind("demorig: plugged", 0) == 0 && ++plugs == 2; }),
                  0)
            << rig.Output();
        const bool offered = m_frame.WaitForSteadyShot(connectOffered, 120s);
        m_frame.Save(shot + "4-replugged");
        EXPECT_TRUE(offered) << Describe(Now(kRing)) << Describe(Now(kButtonEdge)) << RigScreen::ReadAll(info.Log());
        kill(rig.Pid(), SIGTERM);
        rig.Finish(60s);
    }
}

// Home's month: its duration and volume, text and bar.
const wxRect kMonthFigures(24, 112 + 190, 352, 48);

// Connected, with traffic, the user on the messages: the modem unplugged
// ends the call, and Home, which comes up then, counts that call in its month
// as soon as the call has ended (not 0:00:00 / 0 B as before it), with the
// modem still away: the same figures Home shows once the modem is back.
TEST_F(ConnectUsageEndToEnd, HomeAfterAnUnplugCountsTheCallTheUnplugCut) {
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    const auto idle = [&](const wxImage& s) { return Shows(s, kRing, kIdle); };
    const auto noModem = [&](const wxImage& s) { return Shows(s, kBusy, kNavy); };
    const auto connectOffered = [&](const wxImage& s) {
        return idle(s) && !noModem(s) && Shows(s, kButtonEdge, kEnabled);
    };
    wxImage before;
    ASSERT_TRUE(m_frame.WaitForSteadyShot(connectOffered, 120s, &before)) << Describe(Now(kButtonEdge)) << rig.Output();
    m_frame.Save("month-0-home");

    ASSERT_TRUE(ConnectByClick(info.control)) << Describe(Now(kRing)) << rig.Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendTraffic(rig)) << rig.Output();
    m_frame.Save("month-1-connected");

    // The messages, from the tool bar.
    wxPoint sms;
    wxImage icon(std::string(MD_PACK_DIR) + "/graphics/tb_sms_n.png");
    if (!icon.IsOk()) icon.LoadFile(std::string(MD_PACK_DIR) + "/tb_sms_n.png");
    ASSERT_TRUE(icon.IsOk());
    ASSERT_TRUE(m_frame.FindOnToolbar(TestSupport::GrabScreen(), icon, sms));
    const auto messages = [&](const wxImage& s) {
        return !Shows(s, kRing, kConnected) && Shows(s, RigSmsScreens::kNew, kEnabled);
    };
    ASSERT_TRUE(ClickUntil(sms, messages)) << Describe(Now(RigSmsScreens::kNew));
    m_frame.Save("month-2-messages");

    kill(rig.Pid(), SIGUSR2);
    ASSERT_GE(rig.WaitLine("demorig: unplugged"), 0) << rig.Output();
    ASSERT_TRUE(CallEnded(info.control)) << RigScreen::ModemControl(info.control, "{\"op\": \"status\"}");
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return idle(s) && noModem(s); }, 60s))
        << "no Home after the unplug: " << Describe(Now(kRing)) << RigScreen::ReadAll(info.Log());
    // Home comes up while the program still ends the call; the month follows
    // once the call's row is in the history, without waiting for the modem.
    wxImage unplugged;
    const bool counted = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return idle(s) && noModem(s) && m_frame.Differing(before, s, kMonthFigures) > 20; },
        60s, &unplugged);
    m_frame.Save("month-3-unplugged");
    ASSERT_TRUE(counted) << "the month lacks the call the unplug cut" << RigScreen::ReadAll(info.Log());

    kill(rig.Pid(), SIGUSR1);
    wxImage replugged;
    const bool offered = m_frame.WaitForSteadyShot(connectOffered, 120s, &replugged);
    m_frame.Save("month-4-replugged");
    ASSERT_TRUE(offered) << Describe(Now(kButtonEdge)) << RigScreen::ReadAll(info.Log());
    EXPECT_EQ(0, m_frame.Differing(unplugged, replugged, kMonthFigures)) << "the month changed with the replug";

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

}  // namespace
