// The SMS screens in the running dashboard on the demo rig's fake machine:
// a message sent to the simulated modem through its control socket, read,
// answered, a long message to a contact picked from the SIM phonebook with
// its delivery report, a deletion; in English and in French (the culture
// option). Everything is driven by real input and checked on the simulated
// modem and in screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/uiaction.h>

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
const wxColour kTeal(31, 168, 150);
// More places of the sample pack's SMS screens, in the frame.
const wxPoint kHome(22, 550);
const wxPoint kMessageField(200, 380);
const wxPoint kPick(362, 180);
const wxPoint kCancel(30, 470);
const wxPoint kOk(272, 470);

// The common question screen's OK button, clear of its label.
const wxPoint kQuestionOk(240, 470);
const wxPoint kPickedRow(200, 236);
const wxPoint kBubble(250, 200);

// The references of the messages sent to `number`, from the modem's "sent" reply.
std::vector<int> References(const std::string& sent, const std::string& number) {
    std::vector<int> out;
    for (size_t at = sent.find("{\"mr\": "); at != std::string::npos; at = sent.find("{\"mr\": ", at + 1)) {
        const size_t end = sent.find('}', at);
        const std::string entry = sent.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry.find("\"number\": \"" + number + "\"") != std::string::npos) out.push_back(std::atoi(entry.c_str() + 8));
    }
    return out;
}

class SmsEndToEnd : public TestSupport::GuiTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-e2e-" + GetParam());
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }

    // Three contacts on the SIM; the first one's number is the sender's, in
    // its national form.
    std::string MakeState() {
        const std::string path = m_root / "state.json";
        std::ofstream(path) << "{\"phonebook_capacity\": {\"SM\": 50, \"FD\": 10, \"ON\": 4, \"ME\": 100},"
                               " \"phonebook\": {\"SM\": ["
                               "{\"index\": 1, \"number\": \"0611223344\", \"type\": 129, \"text\": \"Alice Martin\"},"
                               "{\"index\": 2, \"number\": \"0622334455\", \"type\": 129, \"text\": \"Bruno Petit\"},"
                               "{\"index\": 3, \"number\": \"0633445566\", \"type\": 129, \"text\": \"Carla Roux\"}]}}";
        return path;
    }

    void TearDown() override {
        if (HasFailure()) Save("failed");
        TestSupport::GuiTest::TearDown();
    }

    wxColour At(const wxImage& shot, const wxPoint& p) { return m_frame.At(shot, p); }
    void Save(const std::string& name) { m_frame.Save(name); }
    void ClickAt(const wxPoint& p) { m_frame.ClickAt(p); }
    // Whether the frame shows `icon` with its centre at `centre`.
    bool Shows(const wxImage& shot, const wxImage& icon, const wxPoint& centre) {
        const wxPoint left(centre.x - icon.GetWidth() / 2, centre.y - icon.GetHeight() / 2);
        const int opaque = Opaque(icon);
        int missed = 0;
        const unsigned char* pixel = icon.GetData();
        for (int y = 0; y < icon.GetHeight(); ++y)
            for (int x = 0; x < icon.GetWidth(); ++x, pixel += 3) {
                if (icon.HasAlpha() && icon.GetAlpha(x, y) != 255) continue;
                if (!RigScreen::Frame::Near(m_frame.Bytes(shot, wxPoint(left.x + x, left.y + y)), pixel, 24) &&
                    ++missed * 10 > opaque)
                    return false;
            }
        return opaque > 0;
    }
    // The icon's opaque pixels, counted once: a search tries thousands of
    // places and a sanitizer build on a loaded machine took 10 to 20 s for one
    // screen when they were counted at each place.
    int Opaque(const wxImage& icon) {
        auto known = m_opaque.find(icon.GetData());
        if (known != m_opaque.end()) return known->second;
        int opaque = 0;
        for (int y = 0; y < icon.GetHeight(); ++y)
            for (int x = 0; x < icon.GetWidth(); ++x)
                if (!icon.HasAlpha() || icon.GetAlpha(x, y) == 255) ++opaque;
        return m_opaque[icon.GetData()] = opaque;
    }
    std::map<const unsigned char*, int> m_opaque;
    wxImage PackImage(const std::string& name) {
        wxImage image(std::string(MD_PACK_DIR) + "/graphics/" + name);
        if (!image.IsOk()) image.LoadFile(std::string(MD_PACK_DIR) + "/" + name);
        EXPECT_TRUE(image.IsOk()) << name;
        return image;
    }
    // Whether a tool tip (dark, among this pack's light screens) shows just
    // below `pointer`.
    bool ToolTipBelow(const wxImage& shot, const wxPoint& pointer) {
        int dark = 0;
        for (int y = pointer.y + 4; y < pointer.y + 90 && y < 520; ++y)
            for (int x = 8; x < 392; x += 2) {
                const wxColour c = At(shot, wxPoint(x, y));
                dark += c.Red() < 40 && c.Green() < 40 && c.Blue() < 40;
            }
        return dark > 1500;
    }
    std::string Modem(const std::string& request) { return RigScreen::ModemControl(m_rig.control, request); }

    TestSupport::TempDir m_root{"sms-e2e"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
};

TEST_P(SmsEndToEnd, ReadAnsweredSentToAContactDeliveredAndDeleted) {
    const std::string state = MakeState();
    TestSupport::TempDir cache("sms-cache");
    RigProcess rig({"--modem-args", "--state " + state, "--", MOBILEDASH_PATH, "-apr", "standard", "-culture",
                    GetParam(), "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    const wxImage normal = PackImage("tb_sms_n.png"), selected = PackImage("tb_sms_s.png");
    // The dashboard places the button on its tool bar.
    wxPoint button;
    const bool shown = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            for (int y = 530; y <= 570; y += 2)
                for (int x = 20; x < 380; x += 2)
                    if (Shows(s, normal, wxPoint(x, y))) {
                        button = wxPoint(x, y);
                        return true;
                    }
            return false;
        },
        120s);
    Save("1-toolbar");
    ASSERT_TRUE(shown) << ReadAll(log);

    // A message arrives: the button blinks.
    ASSERT_NE(std::string::npos,
              Modem("{\"op\": \"sms_deliver\", \"number\": \"+33611223344\", \"text\": \"Hello from Alice\"}")
                  .find("\"ok\": true"));
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return Shows(s, selected, button); }, 120s))
        << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return Shows(s, normal, button); }, 10s));
    Save("2-blinking");

    // The plug-in browser lists the SMS tile, with the unread badge on it.
    wxPoint browser;
    ASSERT_TRUE(m_frame.FindOnToolbar(TestSupport::GrabScreen(), PackImage("tb_browser_n.png"), browser));
    // The browser's list replaces the main screen: given again while the
    // screen area is still the one from before the click.
    const wxRect screenArea(16, 130, 368, 360);
    const wxImage beforeBrowser = TestSupport::GrabScreen();
    ASSERT_TRUE(m_frame.ClickUntil(
        browser, [&](const wxImage& s) { return m_frame.Differing(beforeBrowser, s, screenArea) > 5000; },
        [&](const wxImage& s) { return m_frame.Differing(beforeBrowser, s, screenArea) < 100; }))
        << ReadAll(log);
    const wxImage tileIcon = PackImage("sms_icon.png"), badge = PackImage("sms_badge.png");
    wxPoint tile;
    // The tiles are sorted among the other plug-ins' ones: the list's scroll
    // bar is dragged down until the tile shows.
    const bool tileShown = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            for (int y = 120; y < 500; y += 2)
                for (int x = 20; x < 380; x += 2)
                    if (Shows(s, tileIcon, wxPoint(x, y))) {
                        tile = wxPoint(x, y);
                        return true;
                    }
            m_frame.Drag(wxPoint(395, 130), wxPoint(395, 510));
            return false;
        },
        120s);
    Save("2b-tile");
    ASSERT_TRUE(tileShown) << ReadAll(log);
    bool badgeShown = false;
    const wxImage tileShot = TestSupport::GrabScreen();
    for (int y = tile.y - 40; y < tile.y + 120 && !badgeShown; ++y)
        for (int x = 8; x < 392 && !badgeShown; ++x) badgeShown = Shows(tileShot, badge, wxPoint(x, y));
    EXPECT_TRUE(badgeShown) << "no unread badge near the tile at " << tile.x << "," << tile.y;

    // The list: the conversation under the contact's name, unread. The New
    // button and the row's icon tell it from the browser's list, white too,
    // and from the list still being read.
    const wxImage beforeList = TestSupport::GrabScreen();
    ASSERT_TRUE(m_frame.ClickUntil(
        button,
        [&](const wxImage& s) {
            return TestSupport::ColourNear(At(s, kNew), kTeal, 40) &&
                   TestSupport::ColourNear(At(s, RowPoint(0, 32)), kTeal, 40) &&
                   TestSupport::ColourNear(At(s, RowPoint(0, 300)), kWhite);
        },
        [&](const wxImage& s) { return m_frame.Differing(beforeList, s, screenArea) < 100; }))
        << ReadAll(log);
    Save("3-list-unread");

    // The conversation: its Back button; the message is then read.
    ClickAt(RowPoint(0, 200));
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, kResponse), kWhite) && !TestSupport::ColourNear(At(s, kBack), kPanel, 40);
    })) << ReadAll(log);
    Save("4-conversation");
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return Modem(kGetSms).find("\"stat\": 1") != std::string::npos; }, 60s))
        << Modem(kGetSms);

    // A reply.
    ClickAt(kResponse);
    m_frame.TypeText("See you at noon");
    // Send is enabled by the text.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return TestSupport::ColourNear(At(s, kSend), kTeal, 40); }));
    Save("5-reply-typed");
    ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("See you at noon") != std::string::npos; }, 90s))
        << Modem(kSent) << ReadAll(log);
    // The reply's bubble under the message.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return !TestSupport::ColourNear(At(s, kSend), kTeal, 40) && TestSupport::ColourNear(At(s, kResponse), kWhite);
    }));
    Save("6-replied");

    // Home: the button no longer blinks.
    ClickAt(kHome);
    int steady = 0;
    ASSERT_TRUE(m_frame.WaitForShot(
        [&](const wxImage& s) {
            steady = Shows(s, normal, button) ? steady + 1 : 0;
            return steady >= 8;
        },
        90s))
        << ReadAll(log);
    Save("7-home-read");

    // A new message of two parts to a contact picked from the SIM.
    ClickAt(button);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return TestSupport::ColourNear(At(s, RowPoint(0, 300)), kWhite); }));
    Save("8-list-read");
    ClickAt(kNew);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, kMessageField), kWhite) && TestSupport::ColourNear(At(s, kCancel), kTeal, 40);
    }));
    ClickAt(kMessageField);
    std::string text;
    for (int i = 0; i < 20; ++i) text += "Part text " + std::to_string(i % 10) + " ";
    m_frame.TypeText(text);
    Save("9-new-typed");
    ClickAt(kPick);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return !TestSupport::ColourNear(At(s, kMessageField), kWhite, 3); }));
    Save("10-picker");
    ClickAt(kPickedRow);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return !TestSupport::ColourNear(At(s, wxPoint(30, kPickedRow.y)), kWhite, 3); }));
    Save("11-picked");
    ClickAt(kOk);
    // Back on the message, with its recipient: Send is enabled.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        const wxColour send = At(s, kOk);
        return TestSupport::ColourNear(At(s, kMessageField), kWhite) && send.Green() > send.Red() + 60;
    }));
    Save("12-recipient");
    ClickAt(kOk);
    std::vector<int> references;
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            references = References(Modem(kSent), "0622334455");
            return references.size() == 2;
        },
        90s))
        << Modem(kSent) << ReadAll(log);
    EXPECT_NE(std::string::npos, Modem(kSent).find("\"concat\"")) << Modem(kSent);
    // The list: Bruno's conversation on top.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, RowPoint(0, 300)), kWhite) && TestSupport::ColourNear(At(s, RowPoint(1, 300)), kWhite);
    })) << ReadAll(log);
    Save("13-list-two");

    // The network reports both parts delivered.
    for (int mr : references)
        EXPECT_NE(std::string::npos, Modem("{\"op\": \"status_report\", \"mr\": " + std::to_string(mr) +
                                           ", \"number\": \"0622334455\"}")
                                         .find("\"delivered\": true"));
    ClickAt(RowPoint(0, 200));
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, kResponse), kWhite) && !TestSupport::ColourNear(At(s, kBack), kPanel, 40);
    })) << ReadAll(log);
    Save("14-sent-conversation");
    // The delivered mark is the bubble's tool tip: a dark box under the
    // pointer, which nothing else on this screen draws. A tool tip starts
    // with a motion over the window and shows once the pointer has rested
    // there a while: the pointer moves a little every few seconds only.
    int nudge = 0;
    auto moved = std::chrono::steady_clock::now();
    m_frame.MoveTo(kBubble);
    EXPECT_TRUE(m_frame.WaitForShot(
        [&](const wxImage& s) {
            if (ToolTipBelow(s, kBubble)) return true;
            if (std::chrono::steady_clock::now() - moved > 4s) {
                m_frame.MoveTo(wxPoint(kBubble.x + (++nudge % 2) * 6, kBubble.y));
                moved = std::chrono::steady_clock::now();
            }
            return false;
        },
        90s))
        << ReadAll(log);
    Save("15-delivered");

    // Delete Alice's conversation, after confirmation.
    ClickAt(kBack);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, RowPoint(1, 300)), kWhite) && TestSupport::ColourNear(At(s, kResponse), kPanel);
    }));
    ClickAt(wxPoint(334, RowPoint(1, 0).y + 14));
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, RowPoint(0, 300)), kPanel) && TestSupport::ColourNear(At(s, kQuestionOk), kTeal, 30);
    })) << ReadAll(log);
    Save("16-confirm-delete");
    ClickAt(kQuestionOk);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kGetSms).find("Hello from Alice") == std::string::npos; }, 90s))
        << Modem(kGetSms);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, RowPoint(0, 300)), kWhite) && TestSupport::ColourNear(At(s, RowPoint(1, 300)), kPanel);
    })) << ReadAll(log);
    Save("17-after-delete");

    // The frame's close button ends the program.
    ClickAt(wxPoint(376, 20));
    EXPECT_EQ(0, rig.Finish(60s)) << rig.Output();
}

INSTANTIATE_TEST_SUITE_P(Languages, SmsEndToEnd, ::testing::Values("en", "fr"));

// Back from a conversation while the modem still holds the answer to the
// reply just sent: the list comes back at once, the modem answering later.
using SmsHeldReply = SmsEndToEnd;

TEST_P(SmsHeldReply, BackFromAConversationDoesNotWaitForTheModemToAnswerTheReply) {
    const std::string state = MakeState();
    TestSupport::TempDir cache("sms-cache");
    RigProcess rig({"--modem-args", "--state " + state, "--", MOBILEDASH_PATH, "-apr", "standard", "-culture",
                    GetParam(), "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    auto holding = [&] { return Modem(R"({"op": "status"})").find("\"answering\": true") != std::string::npos; };

    const wxImage normal = PackImage("tb_sms_n.png");
    wxPoint button;
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            for (int y = 530; y <= 570; y += 2)
                for (int x = 20; x < 380; x += 2)
                    if (Shows(s, normal, wxPoint(x, y))) {
                        button = wxPoint(x, y);
                        return true;
                    }
            return false;
        },
        120s))
        << ReadAll(log);
    ASSERT_NE(std::string::npos,
              Modem("{\"op\": \"sms_deliver\", \"number\": \"+33611223344\", \"text\": \"Lunch today?\"}")
                  .find("\"ok\": true"));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kGetSms).find("Lunch today?") != std::string::npos; }, 60s));

    // The list, then the conversation.
    auto listShown = [&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, kNew), kTeal, 40) && TestSupport::ColourNear(At(s, RowPoint(0, 300)), kWhite);
    };
    ClickAt(button);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(listShown, 120s)) << ReadAll(log);
    ClickAt(RowPoint(0, 200));
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, kResponse), kWhite) && !TestSupport::ColourNear(At(s, kBack), kPanel, 40);
    })) << ReadAll(log);

    // The reply's answer comes 25 s late, within the send's limit.
    ASSERT_NE(std::string::npos,
              Modem(R"({"op": "rules", "rules": [{"match": "^AT\\+CMGS=", "after_text": true, "reply": ["+CMGS: 61"],)"
                    R"( "delay_ms": 25000, "times": 1}]})")
                  .find("\"ok\": true"));
    ClickAt(kResponse);
    m_frame.TypeText("Yes, at one");
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return TestSupport::ColourNear(At(s, kSend), kTeal, 40); }));
    ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui(holding, 60s)) << "the reply never reached the modem" << ReadAll(log);

    ClickAt(kBack);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(listShown, 60s)) << ReadAll(log);
    Save("held-reply-list");
    EXPECT_TRUE(holding()) << "the window waited for the modem's answer";

    // The modem answers in the end; the program still closes cleanly.
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return !holding(); }, 90s));
    ClickAt(wxPoint(376, 20));
    EXPECT_EQ(0, rig.Finish(60s)) << rig.Output();
}

INSTANTIATE_TEST_SUITE_P(English, SmsHeldReply, ::testing::Values("en"));

}  // namespace
