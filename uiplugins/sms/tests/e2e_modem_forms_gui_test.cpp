// Modems that answer in other forms than the simulated modem's usual ones, in
// the running dashboard on the demo rig's fake machine, with real input:
// after one late answer the port comes back in step whatever the modem
// answers the engine's step markers with, so that a message sent goes and a
// message received is listed; with the modem's echo switched on behind the
// dashboard, a new message the modem took is told sent and shown once; with
// reports the engine does not know coming every second, the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

// The new-message screen's fields and its Send.
const wxPoint kRecipients(200, 180);
const wxPoint kMessageField(200, 380);
const wxPoint kNewSend(272, 470);

class SmsModemFormsEndToEnd : public SmsRigTest {
protected:
    // The modem answers the engine's markers in the given way (`format`: the
    // simulator's S-register read format, or null: never answered) and one
    // memory choice of the dashboard's polling 6 s late, three times as late
    // as the dashboard waits, through the port's close and opening that
    // follow the failed job. Then a message arrives and is listed, and a
    // reply typed in its conversation goes and is shown sent.
    //
    // `reports`: a report nobody asked for and the engine's table does not
    // hold comes to both ports every second throughout, as some modems send
    // their signal and registration.
    void LateAnswerThenReceiveAndSend(const char* name, const char* format, bool reports = false) {
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-marker-" + name);
        TestSupport::TempDir cache("sms-marker-cache");
        RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", cache.Path()});
        ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
        const std::string log = m_rig.Log();
        if (format) {
            ASSERT_TRUE(Ok(Modem(std::string(R"({"op": "set", "key": "sreg_format", "value": )") + format + "}")));
        } else {
            ASSERT_TRUE(Ok(Modem(R"({"op": "rules", "rules": [{"match": "^ATS\\d+\\?$", "silent": true}]})")));
        }
        if (reports) {
            ASSERT_TRUE(Ok(Modem(R"({"op": "urc_every", "lines": ["^RSSI: 12", "+XREG: 1"], "min_ms": 1000, )"
                                 R"("max_ms": 1000, "port": "all"})")));
        }
        ShowList();
        ASSERT_FALSE(HasFatalFailure());
        m_frame.Save("1-list");

        ASSERT_TRUE(Ok(Modem(R"({"op": "commands", "clear": true})")));
        ASSERT_TRUE(Ok(Modem(
            R"({"op": "rules", "rules": [{"match": "^AT\\+CPMS=", "builtin": true, "delay_ms": 6000, "times": 1, )"
            R"("through_hangup": true}]})")));
        // The late answer has been asked for, and has come.
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] {
                return Modem(R"({"op": "commands"})").find("AT+CPMS=") != std::string::npos &&
                       Modem(R"({"op": "status"})").find("\"answering\": false") != std::string::npos;
            },
            120s));
        const auto late = std::chrono::steady_clock::now();
        // Out of step for a while: what the engine wrote to get back in step.
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] { return ReadAll(log).find("getting back in step") != std::string::npos; }, 60s))
            << ReadAll(log);

        // A message arrives and is listed.
        ASSERT_TRUE(Ok(Modem(R"({"op": "sms_deliver", "number": "+33655443322", "text": "Second one"})")));
        const bool listed = m_frame.WaitForSteadyShot([&](const wxImage& s) { return List(s, 2); }, 180s);
        m_frame.Save("2-received");
        ASSERT_TRUE(listed) << "the arrived message is not listed" << ReadAll(log);

        // A reply typed in the first conversation goes and is shown sent.
        wxImage before;
        ASSERT_NO_FATAL_FAILURE(OpenConversation(before));
        ASSERT_NO_FATAL_FAILURE(TypeReply());
        m_frame.Save("3-typed");
        ASSERT_NO_FATAL_FAILURE(SendAndSeeItSent(before));
        EXPECT_EQ(std::string::npos, ReadAll(log).find("could not be sent")) << ReadAll(log);
        if (reports) {
            // They kept coming throughout, to both ports.
            const std::string status = Modem(R"({"op": "status"})");
            const size_t at = status.find("\"urc_every_sent\": ");
            ASSERT_NE(at, std::string::npos) << status;
            EXPECT_GE(std::atoi(status.c_str() + at + 18), 10) << status;
        }
        RecordProperty("back_after_late_answer_s",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::steady_clock::now() - late)
                                            .count()));

        EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
    }
};

// The modem's echo switched on behind the dashboard (a modem reset without a
// new enumeration): a new message goes once, is told sent, and its
// conversation shows it once, unmarked.
TEST_F(SmsModemFormsEndToEnd, ASendWithTheModemsEchoOnIsToldSentAndShownOnce) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-echo-on");
    TestSupport::TempDir cache("sms-echo-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ShowList();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Ok(Modem(R"({"op": "set", "key": "echo", "value": true})")));

    ASSERT_TRUE(m_frame.ClickToScreen(
        kNew, [&](const wxImage& s) { return Near(s, kMessageField, kWhite, 3) && Near(s, kRecipients, kWhite, 3); }))
        << ReadAll(log);
    m_frame.ClickAt(kRecipients);
    m_frame.TypeText("0699887766");
    m_frame.ClickAt(kMessageField);
    m_frame.TypeText("Echo on");
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return Lit(s, kNewSend); }));
    m_frame.Save("1-new-message");
    m_frame.ClickAt(kNewSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("Echo on") != std::string::npos; }, 90s))
        << Modem(kSent) << ReadAll(log);
    const bool listed = m_frame.WaitForSteadyShot([&](const wxImage& s) { return List(s, 2); }, 90s);
    m_frame.Save("2-listed");
    ASSERT_TRUE(listed) << ReadAll(log);
    // Told sent: nothing failed, and the conversation holds one bubble, unmarked.
    EXPECT_EQ(std::string::npos, ReadAll(log).find("could not be sent")) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s); }))
        << ReadAll(log);
    const bool once = m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 1; });
    m_frame.Save("3-conversation");
    EXPECT_TRUE(once) << Bubbles(TestSupport::GrabScreen()) << " bubbles";
    EXPECT_LE(InkIn(TestSupport::GrabScreen(), kNewestAuthorFar), 20) << "the message is marked as not sent";
    const std::string sent = Modem(kSent);
    EXPECT_EQ(sent.find("Echo on"), sent.rfind("Echo on")) << "sent twice: " << sent;

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

TEST_F(SmsModemFormsEndToEnd, MarkersAnsweredWithFourDigits) {
    LateAnswerThenReceiveAndSend("four-digits", R"("%04d")");
}

TEST_F(SmsModemFormsEndToEnd, MarkersAnsweredWithABareOk) { LateAnswerThenReceiveAndSend("bare-ok", "[]"); }

TEST_F(SmsModemFormsEndToEnd, MarkersNeverAnswered) { LateAnswerThenReceiveAndSend("never", nullptr); }

TEST_F(SmsModemFormsEndToEnd, MarkersNeverAnsweredAmidReportsNobodyAskedFor) {
    LateAnswerThenReceiveAndSend("never-reports", nullptr, true);
}

}  // namespace
