#pragma once
// What the SMS screens' end-to-end tests on the demo rig share: the frame and
// the modem's control socket, how the SMS screens look, and the steps from an
// arrived message to a reply shown sent.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include <wx/image.h>

#include "RigScreen.h"
#include "RigSmsScreens.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

class SmsRigTest : public TestSupport::GuiTest {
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

    std::string Modem(const std::string& request) const { return RigScreen::ModemControl(m_rig.control, request); }
    static bool Ok(const std::string& reply) { return reply.find("\"ok\": true") != std::string::npos; }

    bool Near(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 6) const {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }
    // The bubbles a conversation shows: their header bands down the middle.
    int Bubbles(const wxImage& s) const {
        const wxColour header(230, 246, 244);
        const wxRect& area = RigSmsScreens::kBubbles;
        int bands = 0;
        bool in = false;
        for (int y = area.y; y < area.GetBottom(); ++y) {
            const bool band = Near(s, wxPoint(200, y), header, 4);
            bands += band && !in;
            in = band;
        }
        return bands;
    }
    // A push button of the pack, lit (enabled), whether under the pointer or not.
    bool Lit(const wxImage& s, const wxPoint& p) const {
        const wxColour c = m_frame.At(s, p);
        return c.Green() > c.Red() + 60 && c.Blue() > c.Red() + 40;
    }
    // The dark pixels in an area: how much text it shows.
    int InkIn(const wxImage& s, const wxRect& area) const {
        int ink = 0;
        for (int y = area.y; y < area.GetBottom(); ++y)
            for (int x = area.x; x < area.GetRight(); ++x) {
                const wxColour c = m_frame.At(s, wxPoint(x, y));
                ink += c.Red() + c.Green() + c.Blue() < 300;
            }
        return ink;
    }
    // The conversation list with `rows` rows.
    bool List(const wxImage& s, int rows) const {
        using namespace RigSmsScreens;
        for (int row = 0; row < rows; ++row)
            if (Near(s, RowPoint(row, 300), kPanel, 3)) return false;
        return Lit(s, kNew) && Near(s, RowPoint(rows, 300), kPanel, 3);
    }
    bool Conversation(const wxImage& s) const {
        using namespace RigSmsScreens;
        return Near(s, kResponse, kWhite, 3) && !Near(s, kBack, kPanel);
    }

    // The tool bar's SMS button, once the frame shows it.
    bool FindSmsButton(wxPoint& at, std::chrono::seconds limit) {
        wxImage icon(std::string(MD_PACK_DIR) + "/graphics/tb_sms_n.png");
        if (!icon.IsOk()) icon.LoadFile(std::string(MD_PACK_DIR) + "/tb_sms_n.png");
        return icon.IsOk() && TestSupport::WaitForGui(
                                  [&] { return m_frame.FindOnToolbar(TestSupport::GrabScreen(), icon, at); }, limit);
    }

    // A message comes in and the SMS screen, reached by the tool bar, shows
    // the conversation list with its one row.
    void ShowList() {
        using namespace std::chrono_literals;
        const std::string log = m_rig.Log();
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] { return Ok(Modem(R"({"op": "sms_deliver", "number": "+33611223344", "text": "Still there?"})")); },
            60s));
        wxPoint sms;
        ASSERT_TRUE(FindSmsButton(sms, 300s)) << RigScreen::ReadAll(log);
        const auto list = [&](const wxImage& s) { return List(s, 1); };
        ASSERT_TRUE(m_frame.ClickUntil(sms, list, {}, 180s)) << RigScreen::ReadAll(log);
        ASSERT_TRUE(m_frame.WaitForSteadyShot(list));
    }
    // The first row's conversation opened; `shown` is how it looks.
    void OpenConversation(wxImage& shown) {
        ASSERT_TRUE(m_frame.ClickToScreen(RigSmsScreens::RowPoint(0, 200),
                                          [&](const wxImage& s) { return Conversation(s); }))
            << RigScreen::ReadAll(m_rig.Log());
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }));
        shown = TestSupport::GrabScreen();
    }
    void TypeReply() {
        using namespace std::chrono_literals;
        ASSERT_TRUE(m_frame.GiveUntil(
            [&] {
                m_frame.ClickAt(RigSmsScreens::kResponse);
                m_frame.TypeText("Yes, here");
            },
            [&](const wxImage& s) { return Lit(s, RigSmsScreens::kSend); },
            [&](const wxImage& s) { return !Lit(s, RigSmsScreens::kSend); }, 90s, 15s));
    }
    // Send clicked: the reply reaches the modem and is shown sent, the field
    // empty again, a new bubble beside `before` without the not-sent mark.
    void SendAndSeeItSent(const wxImage& before) {
        using namespace std::chrono_literals;
        using namespace RigSmsScreens;
        const std::string log = m_rig.Log();
        m_frame.ClickAt(kSend);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("Yes, here") != std::string::npos; }, 180s))
            << Modem(kSent) << RigScreen::ReadAll(log);
        const bool shown = m_frame.WaitForSteadyShot(
            [&](const wxImage& s) {
                return Conversation(s) && !Lit(s, kSend) && m_frame.Differing(before, s, kBubbles) > 1500;
            },
            60s);
        m_frame.Save("4-sent");
        ASSERT_TRUE(shown) << RigScreen::ReadAll(log);
        EXPECT_LE(InkIn(TestSupport::GrabScreen(), kNewestAuthorFar), 20) << "the reply is marked as not sent";
    }

    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
};
