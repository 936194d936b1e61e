// Lines a modem sends on its own, in the running dashboard on the demo rig's
// fake machine: some modems send lines without a "+NAME:" prefix (a ready
// notice after the SIM or the radio restarts, "SMS Ready"). One falling
// inside a command's answer is no part of it: a send the modem holds is told
// sent and goes once, and an operator scan lists the network's operators.
// Each beside a named report in the same place ("+CREG: 1"). Real input;
// the modem's side read from the simulator's control socket.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "RigSmsScreens.h"
#include "SmsRigTest.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using namespace RigSmsScreens;
using RigScreen::ReadAll;

const wxColour kNavy(0x16, 0x32, 0x4F);       // the title bar
const wxColour kDeep(0x0F, 0x22, 0x36);       // the device panel once a modem is there
const wxColour kMuted(0x7B, 0x8A, 0x99);      // a list's scroll thumb
const wxColour kTeal(0x1F, 0xA8, 0x96);       // a checked box
const wxPoint kTitle(318, 20);
const wxPoint kBusy(28, 76);
const wxPoint kSettings(378, 550);  // the tool bar's last button
const wxPoint kThumbTop(395, 112 + 56 + 10);
const wxPoint kThumbBottom(395, 112 + 56 + 270);
// The new-message screen's fields and its Send.
const wxPoint kRecipients(200, 180);
const wxPoint kMessageField(200, 380);
const wxPoint kNewSend(272, 470);
// The error screen's two buttons, beside their labels.
const wxPoint kErrorCancel(70, 481);
const wxPoint kErrorOk(240, 481);
// The list screens: rows of 48 from y 56 of the screen, a single Back or
// Cancel and OK under them.
wxPoint InScreen(int x, int y) { return wxPoint(x, 112 + y); }
wxPoint InRow(int row) { return InScreen(200, 56 + 48 * row + 24); }  // right of the row's label
wxPoint Mark(int row) { return InScreen(378, 56 + 48 * row + 18); }   // a choice row's box
const wxPoint kOkProbe = InScreen(310, 360);      // right of a single Back; inside OK beside Cancel
const wxPoint kCancelProbe = InScreen(70, 360);   // inside Cancel beside OK

// A line the modem sends now and then, nobody having asked.
struct OwnLine {
    const char* name;
    const char* text;
};
void PrintTo(const OwnLine& line, std::ostream* os) { *os << '"' << line.text << '"'; }

// The SMS screens' fixture (the frame, the modem's control socket, the SMS
// screens' looks), with the program held until the test's end, so that a
// failure's screen is the program's.
class OwnLinesEndToEnd : public SmsRigTest, public ::testing::WithParamInterface<OwnLine> {
protected:
    void SetUp() override {
        SmsRigTest::SetUp();
        if (IsSkipped()) return;
        m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "own-lines-e2e"));
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        if (m_process) {
            kill(m_process->Pid(), SIGTERM);
            m_process->Finish(60s);
        }
        // Not SmsRigTest's: its shot would come after the program's end.
        TestSupport::GuiTest::TearDown();
    }
    void Start() {
        m_process.reset(new RigProcess(
            {"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", m_cache.Path()}));
        ASSERT_TRUE(RigScreen::ReadRigInfo(*m_process, m_rig)) << m_process->Output();
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return WithModem(s); }, 180s))
            << m_process->Output() << Log();
    }
    // The line, to every port of the modem, every 0.3 to 1.5 s from now on.
    void SendTheLineNowAndThen() {
        ASSERT_TRUE(Ok(Modem(std::string(R"({"op": "urc_every", "lines": [")") + GetParam().text +
                             R"("], "min_ms": 300, "max_ms": 1500, "port": "all"})")));
    }
    // How many such lines the modem has sent so far.
    int LinesSent() const {
        const std::string status = Modem(R"({"op": "status"})");
        const std::string mark = "\"urc_every_sent\": ";
        const size_t at = status.find(mark);
        return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + mark.size());
    }
    std::string Log() const { return ReadAll(m_rig.Log()); }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    bool WithModem(const wxImage& s) const { return Near(s, kTitle, kNavy) && Near(s, kBusy, kDeep); }
    bool NewMessage(const wxImage& s) const {
        return Near(s, kMessageField, kWhite, 3) && Near(s, kRecipients, kWhite, 3) && !Lit(s, kNew);
    }
    bool Error(const wxImage& s) const { return Lit(s, kErrorCancel) && Lit(s, kErrorOk); }

    // The settings screens.
    bool Menu(const wxImage& s) const { return Near(s, kThumbTop, kMuted); }
    // A list of `rows` rows without a scroll bar and with a single Back.
    bool ListOf(const wxImage& s, int rows) const {
        return Near(s, InRow(rows - 1), kWhite, 30) && Near(s, InRow(rows), kPanel) && Near(s, kThumbBottom, kPanel) &&
               Near(s, kOkProbe, kPanel);
    }
    bool Advanced(const wxImage& s) const { return ListOf(s, 3); }
    // A choice: OK and Cancel under its rows.
    bool Choice(const wxImage& s) const { return Lit(s, kOkProbe) && Lit(s, kCancelProbe); }
    // The rows a choice shows, from the top: each has its box, white or checked.
    int ChoiceRows(const wxImage& s) const {
        int rows = 0;
        while (rows < 5 && (Near(s, Mark(rows), kWhite) || Near(s, Mark(rows), kTeal))) ++rows;
        return rows;
    }
    // A choice of `rows` rows, `row` the one chosen.
    bool Chosen(const wxImage& s, int row, int rows) const {
        if (!Choice(s) || ChoiceRows(s) != rows) return false;
        for (int i = 0; i < rows; ++i)
            if (!Near(s, Mark(i), i == row ? kTeal : kWhite)) return false;
        return true;
    }

    TestSupport::TempDir m_cache{"own-lines-cache"};
    std::unique_ptr<RigProcess> m_process;
};

// The modem's names answered 1.5 s late, such lines coming from before the
// plug on: the modem is found and shown, named by its own answers, never by
// such a line (the check and the device's reading of its names).
TEST_P(OwnLinesEndToEnd, AModemWhoseNamesComeLateAmidSuchLinesIsShownByItsOwnNames) {
    m_process.reset(new RigProcess({"--plug-after", "5", "--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en",
                                    "-cache", m_cache.Path()}));
    ASSERT_TRUE(RigScreen::ReadRigInfo(*m_process, m_rig)) << m_process->Output();
    ASSERT_TRUE(Ok(Modem(R"({"op": "rules", "rules": [{"match": "^AT\\+CGM[IMR]", "builtin": true, )"
                         R"("delay_ms": 1500}]})")));
    ASSERT_NO_FATAL_FAILURE(SendTheLineNowAndThen());
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return WithModem(s); }, 180s))
        << "the modem is not shown\n" << Log();
    m_frame.Save("1-shown");
    EXPECT_TRUE(RigScreen::Logged(m_rig.Log(), "Creating device ACME UM3G")) << Log();
    EXPECT_EQ(std::string::npos, Log().find(std::string("Creating device ") + GetParam().text)) << Log();
    EXPECT_GE(LinesSent(), 3) << "too few lines while the modem was being found";
}

// A new message the modem holds 6 s after its text, such lines coming
// meanwhile: the modem takes it once, the dashboard tells it sent (the list,
// no error) and its conversation shows it once, unmarked.
TEST_P(OwnLinesEndToEnd, AHeldSendIsToldSentAndGoesOnce) {
    ASSERT_NO_FATAL_FAILURE(Start());
    wxPoint sms;
    ASSERT_TRUE(FindSmsButton(sms, 180s)) << Log();
    ASSERT_TRUE(m_frame.ClickToScreen(sms, [&](const wxImage& s) { return List(s, 0); }, 180s)) << Log();
    ASSERT_NO_FATAL_FAILURE(SendTheLineNowAndThen());
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return LinesSent() >= 2; }, 30s)) << LinesSent();
    m_frame.Save("1-list");

    ASSERT_TRUE(m_frame.ClickToScreen(kNew, [&](const wxImage& s) { return NewMessage(s); })) << Log();
    // The recipients field has the keys.
    const std::string number = "+33622220002", text = "Held while the modem talks";
    m_frame.TypeText(number);
    m_frame.ClickAt(kMessageField);
    m_frame.TypeText(text);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return NewMessage(s) && Lit(s, kNewSend); }, 30s));
    m_frame.Save("2-new-message");
    ASSERT_TRUE(Ok(Modem(R"({"op": "rules", "rules": [{"match": "^AT\\+CMGS=", "builtin": true, )"
                         R"("delay_ms": 6000, "times": 1}]})")));
    const int before = LinesSent();
    m_frame.ClickAt(kNewSend);
    // The message is in the modem's list once its answer has gone.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find(text) != std::string::npos; }, 120s))
        << Modem(kSent) << Log();
    const int during = LinesSent() - before;
    // Told: the list with the new conversation, or an error.
    wxImage told;
    const bool over = m_frame.WaitForSteadyShot([&](const wxImage& s) { return List(s, 1) || Error(s); }, 90s, &told);
    m_frame.Save("3-told");
    ASSERT_TRUE(over) << "neither the list nor an error\n" << Log();
    // The held answer had such lines in it (a tick every 1.5 s at most, to each open port).
    EXPECT_GE(during, 3) << "too few lines while the answer was held";
    EXPECT_FALSE(Error(told)) << "the message is told not sent\n" << Log();
    EXPECT_EQ(std::string::npos, Log().find("could not be sent")) << Log();
    // Taken once: nothing sends it again on its own.
    EXPECT_TRUE(TestSupport::WaitUntilSteady([&] { return static_cast<long long>(Count(Modem(kSent), text)); }, 3s, 60s));
    EXPECT_EQ(1u, Count(Modem(kSent), text)) << Modem(kSent);

    if (!Error(told)) {
        ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s); }))
            << Log();
        wxImage shown;
        const bool once = m_frame.WaitForSteadyShot(
            [&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 1; }, 60s, &shown);
        m_frame.Save("4-conversation");
        EXPECT_TRUE(once) << Bubbles(shown) << " bubbles";
        EXPECT_LE(InkIn(shown, kNewestAuthorFar), 20) << "the message is marked as not sent";
    }
}

// An operator scan the modem answers after 5 s, such lines coming meanwhile:
// the choice lists automatic and every operator the network offers,
// automatic chosen.
TEST_P(OwnLinesEndToEnd, AnOperatorScanListsTheNetworksOperators) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const size_t offered = Count(m_rig.Get("operators"), "\"numeric\"");
    ASSERT_GE(offered, 2u) << m_rig.Get("operators");
    ASSERT_TRUE(Ok(Modem(R"({"op": "set", "key": "cops_scan_ms", "value": 5000})")));
    ASSERT_TRUE(m_frame.ClickUntil(kSettings, [&](const wxImage& s) { return Menu(s); })) << Log();
    // Internet, unlock, update, Advanced: the network settings.
    ASSERT_TRUE(m_frame.ClickToScreen(InRow(3), [&](const wxImage& s) { return Advanced(s); })) << Log();
    ASSERT_NO_FATAL_FAILURE(SendTheLineNowAndThen());
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return LinesSent() >= 2; }, 30s)) << LinesSent();
    m_frame.Save("1-network-settings");

    const size_t scans = Count(Modem(R"({"op": "commands"})"), "\"AT+COPS=?\"");
    const int before = LinesSent();
    // The operator row: the scan, then the choice. Given again only while
    // the modem was asked no scan.
    ASSERT_TRUE(m_frame.ClickUntil(
        InRow(0), [&](const wxImage& s) { return Choice(s); },
        [&](const wxImage& s) {
            return Advanced(s) && Count(Modem(R"({"op": "commands"})"), "\"AT+COPS=?\"") == scans;
        },
        180s))
        << Log();
    const int rows = static_cast<int>(offered) + 1;
    wxImage shown;
    const bool listed = m_frame.WaitForSteadyShot([&](const wxImage& s) { return Chosen(s, 0, rows); }, 30s, &shown);
    m_frame.Save("2-operators");
    EXPECT_GE(LinesSent() - before, 3) << "too few lines while the scan was answered";
    EXPECT_TRUE(listed) << ChoiceRows(shown) << " rows for automatic and " << offered << " operators\n" << Log();
    EXPECT_EQ(1u, Count(Modem(R"({"op": "commands"})"), "\"AT+COPS=?\"") - scans);
}

INSTANTIATE_TEST_SUITE_P(Lines, OwnLinesEndToEnd,
                         ::testing::Values(OwnLine{"Unnamed", "SMS Ready"}, OwnLine{"Named", "+CREG: 1"}),
                         [](const ::testing::TestParamInfo<OwnLine>& info) { return std::string(info.param.name); });

}  // namespace
