// SMS while an internet connection is up, end to end: the dashboard on the
// demo rig's fake machine inside the dial rig, so that the real wvdial holds
// the modem port for the whole call. A message that arrives during the call
// is read and listed, and a reply typed during the call reaches the modem,
// each while the call is still online. Every step is saved as a screenshot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include <wx/image.h>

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
using RigScreen::ReadAll;

using namespace RigHomeScreen;
using namespace RigSmsScreens;
const char* const kInCall = "\"in_call\": true";

class SmsOnline : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(RigDialSetUp::Prepare(m_state / "state.json"));
        m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "sms-online"));
        m_rig.reset(new RigProcess({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--",
                                    MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", m_cache.Path()}));
        ASSERT_TRUE(RigScreen::ReadRigInfo(*m_rig, m_info)) << m_rig->Output();
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        if (m_rig) {
            kill(m_rig->Pid(), SIGTERM);
            m_rig->Finish(60s);
        }
        TestSupport::GuiTest::TearDown();
    }

    bool Near(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 40) const {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }
    bool Enabled(const wxImage& s, const wxPoint& p) const {
        return Near(s, p, kEnabled, 20) || Near(s, p, kEnabledOver, 20);
    }
    // A button of the pack, whether under the pointer or not.
    bool Button(const wxImage& s, const wxPoint& p) const {
        const wxColour c = m_frame.At(s, p);
        return c.Green() > c.Red() + 60 && c.Blue() > c.Red() + 40;
    }
    // The list, read: its New button and a first row (the list still being
    // read shows neither).
    bool ListWithRows(const wxImage& s, int rows) const {
        if (!Button(s, kNew)) return false;
        for (int row = 0; row < rows; ++row)
            if (!Near(s, RowPoint(row, 300), kWhite, 3)) return false;
        return true;
    }
    bool Conversation(const wxImage& s) const { return Near(s, kResponse, kWhite, 3) && !Near(s, kBack, kPanel); }
    std::string Modem(const std::string& request) { return RigScreen::ModemControl(m_info.control, request); }
    bool Online() { return Modem("{\"op\": \"status\"}").find(kInCall) != std::string::npos; }
    std::string Log() { return ReadAll(m_info.Log()); }

    // Home, Connect, and the call up (the ring green, Disconnect offered).
    void ConnectFromHome() {
        const auto idle = [&](const wxImage& s) { return Near(s, kRing, kIdle, 20); };
        const auto connected = [&](const wxImage& s) { return Near(s, kRing, kConnected, 20); };
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return idle(s) && Enabled(s, kButtonEdge); }, 180s))
            << m_rig->Output();
        ASSERT_TRUE(m_frame.ClickUntil(
            kButton, [&](const wxImage& s) { return connected(s) && Enabled(s, kButtonEdge); },
            [&](const wxImage& s) { return idle(s) && Modem("{\"op\": \"commands\"}").find("ATD") == std::string::npos; },
            180s))
            << m_rig->Output() << Log();
        ASSERT_TRUE(Online());
        m_frame.Save("1-connected");
    }
    // The tool bar's Messages button, as the pack draws it.
    bool MessagesButton(wxPoint& at) {
        const auto image = [](const std::string& name) {
            wxImage i(std::string(MD_PACK_DIR) + "/graphics/" + name);
            if (!i.IsOk()) i.LoadFile(std::string(MD_PACK_DIR) + "/" + name);
            return i;
        };
        const wxImage shot = TestSupport::GrabScreen();
        return m_frame.FindOnToolbar(shot, image("tb_sms_n.png"), at) ||
               m_frame.FindOnToolbar(shot, image("tb_sms_s.png"), at);
    }

    TestSupport::TempDir m_state{"sms-online"};
    TestSupport::TempDir m_cache{"sms-online-cache"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_info;
    std::unique_ptr<RigProcess> m_rig;
};

TEST_F(SmsOnline, AMessageDeliveredDuringTheCallIsReadAndListedWhileOnline) {
    ConnectFromHome();
    if (HasFatalFailure()) return;
    wxPoint messages;
    ASSERT_TRUE(MessagesButton(messages));
    // The list is read during the call: New comes, not the reading screen.
    const wxImage home = TestSupport::GrabScreen();
    ASSERT_TRUE(m_frame.ClickUntil(
        messages, [&](const wxImage& s) { return Button(s, kNew) && !Near(s, kRing, kConnected, 20); },
        [&](const wxImage& s) { return m_frame.Differing(home, s, RigScreen::Frame::ScreenTitle()) == 0; }, 60s))
        << "the messages were not read during the call" << Log();
    m_frame.Save("2-list-online");

    ASSERT_NE(std::string::npos,
              Modem("{\"op\": \"sms_deliver\", \"number\": \"+33611223344\", \"text\": \"Sent during your call\"}")
                  .find("\"stored\": true"));
    // Announced on the application port and read from there, while the call
    // holds the modem port: its conversation shows in the list.
    const bool listed = m_frame.WaitForSteadyShot([&](const wxImage& s) { return ListWithRows(s, 1); }, 60s);
    m_frame.Save("3-message-listed");
    EXPECT_TRUE(listed) << "the message was not shown during the call" << Log();
    EXPECT_TRUE(Online()) << "the call ended before the message was shown";
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s); }, 60s))
        << Log();
    m_frame.Save("4-conversation");
    EXPECT_TRUE(Online());
}

TEST_F(SmsOnline, AReplySentDuringTheCallReachesTheModemWhileOnline) {
    // A conversation to answer, read before the call.
    ASSERT_NE(std::string::npos,
              Modem("{\"op\": \"sms_deliver\", \"number\": \"+33611223344\", \"text\": \"Call me back\"}")
                  .find("\"stored\": true"));
    ConnectFromHome();
    if (HasFatalFailure()) return;
    wxPoint messages;
    ASSERT_TRUE(MessagesButton(messages));
    ASSERT_TRUE(m_frame.ClickToScreen(messages, [&](const wxImage& s) { return ListWithRows(s, 1); }, 60s)) << Log();
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s); }, 60s))
        << Log();
    m_frame.Save("2-conversation-online");

    // Typed into the reply field; Send comes alive with the text. The click
    // that gives the field the keyboard is given again only while Send is off.
    const wxImage oneBubble = TestSupport::GrabScreen();
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            m_frame.ClickAt(kResponse);
            m_frame.TypeText("On my way");
        },
        [&](const wxImage& s) { return Button(s, kSend); }, [&](const wxImage& s) { return !Button(s, kSend); }, 90s,
        15s));
    m_frame.Save("3-reply-typed");
    m_frame.ClickAt(kSend);
    const bool sent = TestSupport::WaitForGui(
        [&] { return Modem("{\"op\": \"sent\"}").find("On my way") != std::string::npos; }, 60s);
    const bool online = Online();
    m_frame.Save("4-reply-sent");
    ASSERT_TRUE(sent) << "the reply did not reach the modem during the call: " << Modem("{\"op\": \"sent\"}") << Log();
    EXPECT_TRUE(online) << "the reply went only once the call had ended";
    // Through the application port; the modem port holds the call.
    EXPECT_NE(std::string::npos, Modem("{\"op\": \"commands\", \"port\": 2}").find("AT+CMGS="));
    EXPECT_EQ(std::string::npos, Modem("{\"op\": \"commands\", \"port\": 1}").find("AT+CMGS="));
    // The reply's bubble under the message, the field emptied.
    EXPECT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return Conversation(s) && !Button(s, kSend) && m_frame.Differing(oneBubble, s, kBubbles) > 1500;
        },
        60s))
        << Log();
    m_frame.Save("5-reply-shown");
    EXPECT_TRUE(Online());
}

}  // namespace
