// A modem that answers a command after the dashboard gave up on it, in the
// running dashboard on the demo rig's fake machine: a deletion held past its
// time-out says it failed, and the late answer is nobody else's: the reply
// typed next goes and is shown sent. Real input; the modem's side read
// through its control socket.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "RigSmsScreens.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using RigScreen::ReadAll;
using namespace RigSmsScreens;

// The question and error screens' OK, clear of its label.
const wxPoint kQuestionOk(240, 470);
// The first row's delete cross.
const wxPoint kRowDelete(334, kFirstRowTop + 46);
// The newest bubble's header, left of where a sent message's author "Me" ends:
// a reply marked as not sent has ink there.
const wxRect kNewestAuthorFar(200, 168, 120, 14);

class SmsLateAnswerEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-late-answer");
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        TestSupport::GuiTest::TearDown();
    }

    std::string Modem(const std::string& request) { return RigScreen::ModemControl(m_rig.control, request); }
    bool Near(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 6) const {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }
    // A push button of the pack, lit (enabled), whether under the pointer or not.
    bool Lit(const wxImage& s, const wxPoint& p) const {
        const wxColour c = m_frame.At(s, p);
        return c.Green() > c.Red() + 60 && c.Blue() > c.Red() + 40;
    }
    // The conversation list with one row.
    bool List(const wxImage& s) const {
        return Lit(s, kNew) && !Near(s, RowPoint(0, 300), kPanel, 3) && Near(s, RowPoint(1, 300), kPanel, 3);
    }
    bool Conversation(const wxImage& s) const { return Near(s, kResponse, kWhite, 3) && !Near(s, kBack, kPanel); }
    // The question and the error screen share a look; their titles differ.
    bool Asking(const wxImage& s) const { return Near(s, RowPoint(0, 300), kPanel) && Lit(s, kQuestionOk); }
    int InkIn(const wxImage& s, const wxRect& area) const {
        int ink = 0;
        for (int y = area.y; y < area.GetBottom(); ++y)
            for (int x = area.x; x < area.GetRight(); ++x) {
                const wxColour c = m_frame.At(s, wxPoint(x, y));
                ink += c.Red() + c.Green() + c.Blue() < 300;
            }
        return ink;
    }

    // A message comes in and the SMS screen shows the conversation list.
    void ShowList(const std::string& log) {
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] {
                return Modem(R"({"op": "sms_deliver", "number": "+33611223344", "text": "Still there?"})")
                           .find("\"ok\": true") != std::string::npos;
            },
            60s));
        wxPoint sms;
        {
            wxImage icon(std::string(MD_PACK_DIR) + "/graphics/tb_sms_n.png");
            if (!icon.IsOk()) icon.LoadFile(std::string(MD_PACK_DIR) + "/tb_sms_n.png");
            ASSERT_TRUE(icon.IsOk());
            ASSERT_TRUE(TestSupport::WaitForGui(
                [&] { return m_frame.FindOnToolbar(TestSupport::GrabScreen(), icon, sms); }, 300s))
                << ReadAll(log);
        }
        const auto list = [&](const wxImage& s) { return List(s); };
        ASSERT_TRUE(m_frame.ClickUntil(sms, list, {}, 180s)) << ReadAll(log);
        ASSERT_TRUE(m_frame.WaitForSteadyShot(list));
    }
    // The first row's conversation opened; `shown` is how it looks.
    void OpenConversation(const std::string& log, wxImage& shown) {
        ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s); }))
            << ReadAll(log);
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }));
        shown = TestSupport::GrabScreen();
    }
    void TypeReply() {
        ASSERT_TRUE(m_frame.GiveUntil(
            [&] {
                m_frame.ClickAt(kResponse);
                m_frame.TypeText("Yes, here");
            },
            [&](const wxImage& s) { return Lit(s, kSend); }, [&](const wxImage& s) { return !Lit(s, kSend); }, 90s,
            15s));
    }
    // Send clicked: the reply reaches the modem and is shown sent, the field
    // empty again, a new bubble beside `before` without the not-sent mark.
    void SendAndSeeItSent(const wxImage& before, const std::string& log) {
        m_frame.ClickAt(kSend);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("Yes, here") != std::string::npos; }, 60s))
            << Modem(kSent) << ReadAll(log);
        const bool shown = m_frame.WaitForSteadyShot(
            [&](const wxImage& s) {
                return Conversation(s) && !Lit(s, kSend) && m_frame.Differing(before, s, kBubbles) > 1500;
            },
            60s);
        m_frame.Save("4-sent");
        ASSERT_TRUE(shown) << ReadAll(log);
        EXPECT_LE(InkIn(TestSupport::GrabScreen(), kNewestAuthorFar), 20) << "the reply is marked as not sent";
    }

    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
};

TEST_F(SmsLateAnswerEndToEnd, ADeletionAnsweredLateLeavesTheNextSendItsOwnAnswer) {
    TestSupport::TempDir cache("sms-late-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    ShowList(log);
    ASSERT_FALSE(HasFatalFailure());
    const auto list = [&](const wxImage& s) { return List(s); };
    m_frame.Save("1-list");

    // The modem answers the deletion twice as late as the dashboard waits,
    // meanwhile answering nothing else (it answers in order).
    ASSERT_NE(std::string::npos,
              Modem(R"({"op": "rules", "rules": [{"match": "AT\\+CMGD", "delay_ms": 4000, "through_hangup": true, "times": 1}]})")
                  .find("\"ok\": true"));
    const auto question = [&](const wxImage& s) { return Asking(s); };
    ASSERT_TRUE(m_frame.ClickUntil(kRowDelete, question, list)) << ReadAll(log);
    const wxImage asked = TestSupport::GrabScreen();
    const auto error = [&](const wxImage& s) {
        return Asking(s) && m_frame.Differing(asked, s, RigScreen::Frame::ScreenTitle()) > 30;
    };
    const bool failed = m_frame.ClickUntil(kQuestionOk, error, [&](const wxImage& s) {
        return Asking(s) && m_frame.Differing(asked, s, RigScreen::Frame::ScreenTitle()) == 0;
    });
    m_frame.Save("2-not-deleted");
    ASSERT_TRUE(failed) << ReadAll(log);
    EXPECT_TRUE(TestSupport::WaitForGui(
        [&] { return ReadAll(log).find("Not deleted: The messages could not be deleted.") != std::string::npos; }, 30s))
        << ReadAll(log);
    // The late answer has come by now and the poller has gone on.
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return Modem(R"({"op": "status"})").find("\"answering\": false") != std::string::npos; }, 60s));
    ASSERT_TRUE(m_frame.ClickUntil(kQuestionOk, list, error)) << ReadAll(log);

    // The reply goes, and is shown sent: the field empty again, a new bubble
    // without the not-sent mark.
    wxImage oneBubble;
    ASSERT_NO_FATAL_FAILURE(OpenConversation(log, oneBubble));
    ASSERT_NO_FATAL_FAILURE(TypeReply());
    m_frame.Save("3-typed");
    ASSERT_NO_FATAL_FAILURE(SendAndSeeItSent(oneBubble, log));
    EXPECT_EQ(std::string::npos, ReadAll(log).find("the reply could not be sent")) << ReadAll(log);

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// The modem answers a send with OK where the "> " prompt belongs: the send
// says at once that it failed rather than "Sending..." for a minute, the text
// stays in the field, and sending it again goes.
TEST_F(SmsLateAnswerEndToEnd, ASendAnsweredWithoutItsPromptFailsAtOnce) {
    TestSupport::TempDir cache("sms-prompt-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ShowList(log);
    ASSERT_FALSE(HasFatalFailure());
    m_frame.Save("1-list");

    wxImage oneBubble;
    ASSERT_NO_FATAL_FAILURE(OpenConversation(log, oneBubble));
    ASSERT_NE(std::string::npos,
              Modem(R"({"op": "rules", "rules": [{"match": "^AT\\+CMGS=", "reply": [], "final": "OK", "times": 1}]})")
                  .find("\"ok\": true"));
    ASSERT_NO_FATAL_FAILURE(TypeReply());
    m_frame.ClickAt(kSend);
    // Well inside the minute the message's text would wait for.
    const bool told = m_frame.WaitForSteadyShot([&](const wxImage& s) { return Asking(s); }, 30s);
    m_frame.Save("2-not-sent");
    ASSERT_TRUE(told) << ReadAll(log);
    EXPECT_NE(std::string::npos, ReadAll(log).find("the reply could not be sent")) << ReadAll(log);
    EXPECT_EQ(std::string::npos, Modem(kSent).find("Yes, here"));

    ASSERT_TRUE(m_frame.ClickUntil(kQuestionOk, [&](const wxImage& s) { return Conversation(s); },
                                   [&](const wxImage& s) { return Asking(s); }))
        << ReadAll(log);
    // The text kept: Send is lit without typing again.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Lit(s, kSend); }));
    m_frame.Save("3-kept");
    ASSERT_NO_FATAL_FAILURE(SendAndSeeItSent(oneBubble, log));

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

}  // namespace
