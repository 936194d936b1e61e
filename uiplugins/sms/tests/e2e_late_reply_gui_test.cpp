// A modem that answers a command after the dashboard gave up on it, in the
// running dashboard on the demo rig's fake machine: a deletion held past its
// time-out says it failed, and the late answer is nobody else's: the reply
// typed next goes and is shown sent. Real input; the modem's side read
// through its control socket.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "RigSmsScreens.h"
#include "SmsRigTest.h"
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

class SmsLateAnswerEndToEnd : public SmsRigTest {
protected:
    void SetUp() override {
        SmsRigTest::SetUp();
        if (IsSkipped()) return;
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-late-answer");
    }
    // The question and the error screen share a look; their titles differ.
    bool Asking(const wxImage& s) const { return Near(s, RowPoint(0, 300), kPanel) && Lit(s, kQuestionOk); }
};

TEST_F(SmsLateAnswerEndToEnd, ADeletionAnsweredLateLeavesTheNextSendItsOwnAnswer) {
    TestSupport::TempDir cache("sms-late-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    ShowList();
    ASSERT_FALSE(HasFatalFailure());
    const auto list = [&](const wxImage& s) { return List(s, 1); };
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
    ASSERT_NO_FATAL_FAILURE(OpenConversation(oneBubble));
    ASSERT_NO_FATAL_FAILURE(TypeReply());
    m_frame.Save("3-typed");
    ASSERT_NO_FATAL_FAILURE(SendAndSeeItSent(oneBubble));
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
    ShowList();
    ASSERT_FALSE(HasFatalFailure());
    m_frame.Save("1-list");

    wxImage oneBubble;
    ASSERT_NO_FATAL_FAILURE(OpenConversation(oneBubble));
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
    ASSERT_NO_FATAL_FAILURE(SendAndSeeItSent(oneBubble));

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

}  // namespace
