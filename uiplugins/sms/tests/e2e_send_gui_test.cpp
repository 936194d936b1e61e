// A reply's send as the user lives it, in the running dashboard on the demo
// rig's fake machine: the modem unplugged while it answers the send late, the
// reply field back with its text after the replug, and the keys of the
// conversation screen (the focus after Send, Tab to Send and Enter).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using RigScreen::ReadAll;

const wxColour kWhite(255, 255, 255);
const wxColour kPanel(243, 246, 249);
// The sample pack's SMS screens, in the frame (screens start 112 below its top).
const int kFirstRowTop = 164;
const int kRowHeight = 64;
const wxPoint kBack(20, 138);
const wxPoint kNew(274, 128);
const wxPoint kResponse(150, 480);  // the reply field
const wxPoint kSend(310, 470);
// The progress bar's track, across the reply field's place.
const wxPoint kProgressTrack(200, 489);
// The error screen's two buttons, beside their labels.
const wxPoint kErrorCancel(70, 481);
const wxPoint kErrorOk(240, 481);
const char* const kSent = "{\"op\": \"sent\"}";
// The newest bubble's header, left of where a sent message's author "Me" ends.
const wxRect kNewestAuthorFar(200, 168, 120, 14);

wxPoint RowPoint(int row, int x) { return wxPoint(x, kFirstRowTop + kRowHeight * row + kRowHeight / 2); }

class SmsSendEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        TestSupport::GuiTest::TearDown();
    }

    wxColour At(const wxImage& s, const wxPoint& p) const { return m_frame.At(s, p); }
    bool Near(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 40) const {
        return TestSupport::ColourNear(At(s, p), c, tolerance);
    }
    // A button of the pack, whether under the pointer or not.
    bool Button(const wxImage& s, const wxPoint& p) const {
        const wxColour c = At(s, p);
        return c.Green() > c.Red() + 60 && c.Blue() > c.Red() + 40;
    }
    // The conversation screen with its reply field.
    bool Conversation(const wxImage& s) const { return Near(s, kResponse, kWhite, 3) && !Near(s, kBack, kPanel); }
    // The conversation screen with its progress panel in the reply's place.
    bool Sending(const wxImage& s) const {
        return Near(s, kResponse, kPanel, 3) && !Near(s, kBack, kPanel) && !Near(s, kProgressTrack, kPanel, 3);
    }
    std::string Modem(const std::string& request) { return RigScreen::ModemControl(m_rig.control, request); }
    // Dark pixels (text) in an area of the frame.
    int InkIn(const wxImage& s, const wxRect& area) const {
        int ink = 0;
        for (int y = area.y; y < area.GetBottom(); ++y)
            for (int x = area.x; x < area.GetRight(); ++x) {
                const wxColour c = At(s, wxPoint(x, y));
                ink += c.Red() + c.Green() + c.Blue() < 300;
            }
        return ink;
    }
    bool TypeReply(const std::string& text) {
        const auto sendOn = [&](const wxImage& s) { return Button(s, kSend); };
        return m_frame.GiveUntil(
            [&] {
                m_frame.ClickAt(kResponse);
                m_frame.TypeText(text);
            },
            sendOn, [&](const wxImage& s) { return !sendOn(s); }, 90s, 15s);
    }
    wxImage PackImage(const std::string& name) {
        wxImage image(std::string(MD_PACK_DIR) + "/graphics/" + name);
        if (!image.IsOk()) image.LoadFile(std::string(MD_PACK_DIR) + "/" + name);
        EXPECT_TRUE(image.IsOk()) << name;
        return image;
    }
    // From anywhere in the dashboard: the SMS button, then the first row.
    bool OpenFirstConversation(const std::string& log) {
        wxPoint button;
        const auto found = [&] {
            const wxImage shot = TestSupport::GrabScreen();
            return m_frame.FindOnToolbar(shot, PackImage("tb_sms_n.png"), button) ||
                   m_frame.FindOnToolbar(shot, PackImage("tb_sms_s.png"), button);
        };
        if (!TestSupport::WaitForGui(found, 120s)) return false;
        if (!m_frame.ClickToScreen(button, [&](const wxImage& s) {
                return Button(s, kNew) && Near(s, RowPoint(0, 300), kWhite, 3);
            })) {
            ADD_FAILURE() << "no conversation list" << ReadAll(log);
            return false;
        }
        return m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s) || Sending(s); });
    }

    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
};

TEST_F(SmsSendEndToEnd, UnplugDuringASendEndsItFailedAndKeepsTheText) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-send-unplug");
    TestSupport::TempDir cache("sms-send-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            return Modem("{\"op\": \"sms_deliver\", \"number\": \"+33611223344\", \"text\": \"Are you there?\"}")
                       .find("\"ok\": true") != std::string::npos;
        },
        60s));
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    m_frame.Save("1-conversation");

    // The modem takes ten seconds to answer the send; it is unplugged meanwhile.
    ASSERT_NE(std::string::npos,
              Modem("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", \"delay_ms\": 10000, \"after_text\": true, "
                    "\"reply\": [\"+CMGS: 77\"], \"times\": 1}]}")
                  .find("\"ok\": true"));
    ASSERT_TRUE(TypeReply("Lost in the unplug"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return Sending(s); }, 30s)) << ReadAll(log);
    m_frame.Save("2-sending");
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return Modem("{\"op\": \"commands\"}").find("CMGS") != std::string::npos; }, 60s));
    kill(rig.Pid(), SIGUSR2);
    // The send ends failed with the unplug: the error screen, its OK.
    const auto error = [&](const wxImage& s) { return Button(s, kErrorCancel) && Button(s, kErrorOk); };
    const bool shown = m_frame.WaitForSteadyShot(error, 60s);
    m_frame.Save("3-unplugged");
    ASSERT_TRUE(shown) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); })) << ReadAll(log);
    ASSERT_NE(std::string::npos, Modem("{\"op\": \"clear_rules\"}").find("\"ok\": true"));

    kill(rig.Pid(), SIGUSR1);
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    // The reply field is back with the text (Send comes alive only with a text).
    EXPECT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Button(s, kSend); }, 60s))
        << ReadAll(log);
    m_frame.Save("4-replugged");
    EXPECT_EQ(std::string::npos, Modem(kSent).find("Lost in the unplug")) << Modem(kSent);
    // The reply the local store kept comes back as the newest bubble, marked
    // as not sent: its author reaches far left of a plain "Me".
    EXPECT_GT(InkIn(TestSupport::GrabScreen(), kNewestAuthorFar), 20) << "a bubble without its mark";

    // Back and again: still the field, never the progress panel.
    ASSERT_TRUE(m_frame.ClickToScreen(kBack, [&](const wxImage& s) { return Button(s, kNew); })) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s) || Sending(s); }));
    EXPECT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 30s)) << ReadAll(log);
    m_frame.Save("5-reopened");

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

}  // namespace
