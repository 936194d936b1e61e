// SMS after an internet connection, end to end: the dashboard on the demo
// rig's fake machine inside the dial rig, so that wvdial really takes the
// modem's port and gives it back. Connect, Disconnect, then a message
// arrives and is answered, a reply the modem refuses once stays in its field
// under the error screen and goes at the second try, and a new message goes
// to two numbers typed in groups. Every message is checked on the simulated
// modem and on screen; every step is saved as a screenshot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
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
// More of the SMS screens' places; the error screen's Cancel is at kResponse.
const wxPoint kRecipients(200, 180);
const wxPoint kMessageField(200, 380);
const wxPoint kOk(272, 470);
const wxPoint kErrorOk(280, 482);

class SmsAfterCall : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(RigDialSetUp::Prepare(m_state / "state.json"));
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-after-call");
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        TestSupport::GuiTest::TearDown();
    }

    wxColour At(const wxImage& s, const wxPoint& p) const { return m_frame.At(s, p); }
    bool Near(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 40) const {
        return TestSupport::ColourNear(At(s, p), c, tolerance);
    }
    bool Enabled(const wxImage& s, const wxPoint& p) const { return Near(s, p, kEnabled, 20) || Near(s, p, kEnabledOver, 20); }
    // A button of the pack, whether under the pointer or not.
    bool Button(const wxImage& s, const wxPoint& p) const {
        const wxColour c = At(s, p);
        return c.Green() > c.Red() + 60 && c.Blue() > c.Red() + 40;
    }
    bool Conversation(const wxImage& s) const { return Near(s, kResponse, kWhite, 3) && !Near(s, kBack, kPanel); }
    std::string Modem(const std::string& request) { return RigScreen::ModemControl(m_rig.control, request); }
    bool Sent(const std::string& what, std::chrono::milliseconds limit = 120s) {
        return TestSupport::WaitForGui([&] { return Modem(kSent).find(what) != std::string::npos; }, limit);
    }
    // Types into the reply field; Send comes alive with the text. On a loaded
    // machine the click that gives the field the keyboard can be lost (the
    // field shows again after a send): given again only while Send is off,
    // the sign that no letter reached the field.
    bool TypeReply(const std::string& text) {
        const auto sendOn = [&](const wxImage& s) { return Button(s, kSend); };
        const bool typed = m_frame.GiveUntil(
            [&] {
                m_frame.ClickAt(kResponse);
                m_frame.TypeText(text);
            },
            sendOn, [&](const wxImage& s) { return !sendOn(s); }, 90s, 15s);
        if (!typed) m_frame.Save("reply-not-typed");
        return typed;
    }
    wxImage PackImage(const std::string& name) {
        wxImage image(std::string(MD_PACK_DIR) + "/graphics/" + name);
        if (!image.IsOk()) image.LoadFile(std::string(MD_PACK_DIR) + "/" + name);
        EXPECT_TRUE(image.IsOk()) << name;
        return image;
    }

    TestSupport::TempDir m_state{"sms-after-call"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
};

TEST_F(SmsAfterCall, AnsweredRetriedAndSentToTwoAfterAConnection) {
    TestSupport::TempDir cache("sms-after-call-cache");
    RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-culture", "en", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    const auto idle = [&](const wxImage& s) { return Near(s, kRing, kIdle, 20); };
    const auto connected = [&](const wxImage& s) { return Near(s, kRing, kConnected, 20); };

    // Connect once the button comes alive, then Disconnect.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return idle(s) && Enabled(s, kButtonEdge); }, 180s))
        << rig.Output();
    m_frame.Save("1-home");
    ASSERT_TRUE(m_frame.ClickUntil(
        kButton, [&](const wxImage& s) { return connected(s) && Enabled(s, kButtonEdge); },
        [&](const wxImage& s) { return idle(s) && Modem("{\"op\": \"commands\"}").find("ATD") == std::string::npos; },
        180s))
        << rig.Output() << ReadAll(log);
    m_frame.Save("2-connected");
    ASSERT_TRUE(m_frame.ClickUntil(
        kButton, [&](const wxImage& s) { return idle(s) && Enabled(s, kButtonEdge); },
        [&](const wxImage& s) {
            return connected(s) && Modem("{\"op\": \"status\"}").find("\"in_call\": true") != std::string::npos;
        },
        180s))
        << rig.Output() << ReadAll(log);
    m_frame.Save("3-disconnected");

    // A message arrives; its conversation opens from the list.
    ASSERT_NE(std::string::npos,
              Modem("{\"op\": \"sms_deliver\", \"number\": \"+33611223344\", \"text\": \"Hello after the call\"}")
                  .find("\"ok\": true"));
    wxPoint button;
    ASSERT_TRUE(m_frame.FindOnToolbar(TestSupport::GrabScreen(), PackImage("tb_sms_n.png"), button) ||
                m_frame.FindOnToolbar(TestSupport::GrabScreen(), PackImage("tb_sms_s.png"), button));
    ASSERT_TRUE(m_frame.ClickToScreen(button, [&](const wxImage& s) {
        return Button(s, kNew) && Near(s, RowPoint(0, 300), kWhite, 3);
    })) << ReadAll(log);
    m_frame.Save("4-list");
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s); }))
        << ReadAll(log);
    m_frame.Save("5-conversation");

    // The reply goes, shows under the message, and leaves the field.
    const wxImage oneBubble = TestSupport::GrabScreen();
    ASSERT_TRUE(TypeReply("Reply after the call"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(Sent("Reply after the call")) << Modem(kSent) << ReadAll(log);
    EXPECT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return Conversation(s) && !Button(s, kSend) && m_frame.Differing(oneBubble, s, kBubbles) > 1500;
        },
        90s))
        << "the reply's bubble never showed" << ReadAll(log);
    m_frame.Save("6-replied");

    // The modem refuses the next reply once its text is in: the error screen,
    // and back on the conversation the text is still there to send again.
    ASSERT_NE(std::string::npos,
              Modem("{\"op\": \"rules\", \"rules\": [{\"match\": \"^AT\\\\+CMGS=\", \"after_text\": true, "
                    "\"final\": \"+CMS ERROR: 500\", \"times\": 1}]}")
                  .find("\"ok\": true"));
    const wxImage twoBubbles = TestSupport::GrabScreen();
    ASSERT_TRUE(TypeReply("Second try"));
    m_frame.ClickAt(kSend);
    // The error screen: its two buttons where the reply field and Send were.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Button(s, kResponse) && Button(s, kErrorOk); }, 120s))
        << "no error screen" << ReadAll(log);
    m_frame.Save("7-send-error");
    EXPECT_NE(std::string::npos, ReadAll(log).find("the reply could not be sent")) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return Conversation(s); })) << ReadAll(log);
    // Send is enabled only by a text in the field.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Button(s, kSend); }))
        << "the reply's text was lost";
    m_frame.Save("8-text-kept");
    EXPECT_EQ(std::string::npos, Modem(kSent).find("Second try"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(Sent("Second try")) << Modem(kSent) << ReadAll(log);
    EXPECT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return Conversation(s) && !Button(s, kSend) && m_frame.Differing(twoBubbles, s, kBubbles) > 1500;
        },
        90s))
        << ReadAll(log);
    m_frame.Save("9-second-try-sent");

    // A new message to two numbers written in groups.
    ASSERT_TRUE(m_frame.ClickToScreen(kBack, [&](const wxImage& s) { return Button(s, kNew) && Near(s, kResponse, kPanel, 3); }))
        << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(kNew, [&](const wxImage& s) {
        return Near(s, kMessageField, kWhite, 3) && Near(s, kRecipients, kWhite, 3);
    }));
    m_frame.ClickAt(kRecipients);
    m_frame.TypeText("06 11 11 11 11, 06 22 22 22 22");
    m_frame.ClickAt(kMessageField);
    m_frame.TypeText("To both of you");
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return Button(s, kOk); }));
    m_frame.Save("10-two-recipients");
    m_frame.ClickAt(kOk);
    ASSERT_TRUE(Sent("\"number\": \"0622222222\"")) << Modem(kSent) << ReadAll(log);
    EXPECT_NE(std::string::npos, Modem(kSent).find("\"number\": \"0611111111\"")) << Modem(kSent);
    // Three conversations in the list.
    EXPECT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return Button(s, kNew) && Near(s, RowPoint(0, 300), kWhite, 3) &&
                   Near(s, RowPoint(1, 300), kWhite, 3) && Near(s, RowPoint(2, 300), kWhite, 3);
        },
        90s))
        << ReadAll(log);
    m_frame.Save("11-three-conversations");

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

}  // namespace
