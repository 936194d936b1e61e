// The SMS screens by keys alone, in the running dashboard on the demo rig's
// fake machine: a conversation opened with Enter or Space on its row and
// answered; a kept reply taken up again; a message and a conversation
// deleted; a new message written and sent. Only the tool bar's button is
// clicked, to reach the list; every other step is a real key, checked in
// screenshots and on the simulated modem.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "RigSmsScreens.h"
#include "SmsRigTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using namespace RigSmsScreens;
using RigScreen::ReadAll;

const wxColour kNavy(0x16, 0x32, 0x4F);  // the focus ring's outer band
// The question screen's OK, and the new-message screen's fields and Send.
const wxRect kQuestionOkBox(220, 112 + 352, 120, 36);
const wxPoint kQuestionOk(240, 470);
const wxRect kNewBox(264, 112 + 10, 120, 34);
const wxPoint kMessageField(200, 380);
const wxRect kMessageText(26, 214, 340, 18);
const wxRect kNewSendBox(262, 112 + 352, 120, 36);
const wxPoint kNewSend(272, 470);
const wxRect kNewCancelBox(20, 112 + 352, 120, 36);
// The reply field's first line, left of Send.
const wxRect kReplyText(16, 446, 260, 18);
// The conversation's bubbles lie in its list, from the list's left edge.
const wxRect kBubbleList(0, 164, 390, 270);
const wxColour kBubbleHeader(230, 246, 244);

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SmsKeysEndToEnd : public SmsRigTest {
protected:
    void SetUp() override {
        SmsRigTest::SetUp();
        if (IsSkipped()) return;
        m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "sms-keys-e2e"));
        m_process.reset(new RigProcess({"--", MOBILEDASH_PATH, "-apr", "standard", "-cache", m_cache.Path()}));
        ASSERT_TRUE(RigScreen::ReadRigInfo(*m_process, m_rig)) << m_process->Output();
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        if (m_process) {
            kill(m_process->Pid(), SIGTERM);
            m_process->Finish(60s);
        }
        SmsRigTest::TearDown();
    }

    std::string Log() const { return ReadAll(m_rig.Log()); }
    bool Deliver(const std::string& number, const std::string& text) {
        return TestSupport::WaitForGui(
            [&] {
                return Modem("{\"op\": \"sms_deliver\", \"number\": \"" + number + "\", \"text\": \"" + text + "\"}")
                           .find("\"ok\": true") != std::string::npos;
            },
            60s);
    }
    // The messages the modem keeps.
    size_t Stored() const { return Count(Modem(kGetSms), "\"index\":"); }

    // The focus ring on a box of the frame: navy on its left edge and its top.
    bool Ringed(const wxImage& s, const wxRect& box) const {
        return Near(s, wxPoint(box.x + 1, box.y + box.height / 2), kNavy, 30) &&
               Near(s, wxPoint(box.x + box.width / 2, box.y + 1), kNavy, 30);
    }
    // The conversation list's row with the ring, -1 for none.
    int RingRow(const wxImage& s) const {
        for (int row = 0; row < 5; ++row)
            if (Ringed(s, wxRect(0, kFirstRowTop + kRowHeight * row, 390, kRowHeight))) return row;
        return -1;
    }
    // A bubble with the ring: a navy run down the list's left edge.
    bool BubbleRinged(const wxImage& s) const {
        int run = 0;
        for (int y = kBubbleList.y; y < kBubbleList.GetBottom(); ++y) {
            run = Near(s, wxPoint(1, y), kNavy, 30) ? run + 1 : 0;
            if (run >= 20) return true;
        }
        return false;
    }
    // The bubbles shown, by their header bands.
    int Bubbles(const wxImage& s) const {
        int bands = 0, run = 0;
        for (int y = kBubbleList.y; y < kBubbleList.GetBottom(); ++y) {
            if (Near(s, wxPoint(160, y), kBubbleHeader, 4)) {
                if (++run == 10) ++bands;
            } else {
                run = 0;
            }
        }
        return bands;
    }

    // The screens.
    bool Asking(const wxImage& s) const { return Near(s, RowPoint(0, 300), kPanel) && Lit(s, kQuestionOk); }
    bool NewForm(const wxImage& s) const { return Near(s, kMessageField, kWhite, 3) && !Lit(s, kNew); }

    // A key that changes the screen: given again only while `from` shows.
    bool KeyTo(int key, const RigScreen::Frame::Look& to, const RigScreen::Frame::Look& from, int modifiers = 0) {
        return m_frame.GiveUntil([&] { m_frame.Key(key, modifiers); }, to, from, 90s);
    }
    struct Press {
        int key;
        int modifiers = wxMOD_NONE;
    };
    // Keys from `keys`, in turn, until `there` holds (at most `most` keys);
    // each waits for the program to have taken it.
    bool KeysUntil(const std::vector<Press>& keys, const RigScreen::Frame::Look& there, int most = 12) {
        for (int i = 0; i < most; ++i) {
            if (m_frame.WaitForSteadyShot(there, 2s)) return true;
            const Press& press = keys[static_cast<size_t>(i) % keys.size()];
            m_frame.Key(press.key, press.modifiers);
            TestSupport::WaitForGui([] { return RigScreen::Frame::ProgramsSettled(); }, 30s);
        }
        return m_frame.WaitForSteadyShot(there, 5s);
    }
    // The list from the tool bar's button, the pointer then off the rows.
    void OpenList(int rows) {
        wxPoint button;
        ASSERT_TRUE(FindSmsButton(button, 120s)) << Log();
        ASSERT_TRUE(m_frame.ClickToScreen(button, [&](const wxImage& s) { return List(s, rows); })) << Log();
        m_frame.MoveTo(wxPoint(200, 60));
    }
    // The ring onto the list's row `row`, by Tab into the list and Down.
    bool RingToRow(int row, int rows) {
        const auto list = [&](const wxImage& s) { return List(s, rows); };
        if (!KeysUntil({{WXK_TAB}, {WXK_DOWN}}, [&](const wxImage& s) { return list(s) && RingRow(s) >= 0; })) return false;
        return KeysUntil({{RingRow(TestSupport::GrabScreen()) < row ? WXK_DOWN : WXK_UP}},
                         [&](const wxImage& s) { return list(s) && RingRow(s) == row; }, 6);
    }
    // On the question screen: the ring onto OK by Tab, then Enter.
    bool ConfirmByKeys(const RigScreen::Frame::Look& after) {
        const auto asking = [&](const wxImage& s) { return Asking(s); };
        if (!KeysUntil({{WXK_TAB}}, [&](const wxImage& s) { return asking(s) && Ringed(s, kQuestionOkBox); }, 6))
            return false;
        return KeyTo(WXK_RETURN, after, asking);
    }

    TestSupport::TempDir m_cache{"sms-keys-cache"};
    std::unique_ptr<RigProcess> m_process;
};

// Enter on a conversation's row opens it, as a click does; what is typed
// then is the reply, Tab and Enter send it. Back with Escape, Space on the
// other row opens that one.
TEST_F(SmsKeysEndToEnd, EnterOrSpaceOnARowOpensItsConversationAndTheReplyGoes) {
    ASSERT_TRUE(Deliver("+33677001122", "First"));
    ASSERT_TRUE(Deliver("+33677003344", "Second"));
    ASSERT_NO_FATAL_FAILURE(OpenList(2));
    const auto list = [&](const wxImage& s) { return List(s, 2); };
    const auto conversation = [&](const wxImage& s) { return Conversation(s); };

    ASSERT_TRUE(RingToRow(0, 2)) << "no ring on the first row";
    m_frame.Save("0-ring-on-the-first-row");
    const bool opened = KeyTo(WXK_RETURN, conversation, [&](const wxImage& s) { return list(s) && RingRow(s) == 0; });
    m_frame.Save("1-after-enter");
    ASSERT_TRUE(opened) << "Enter on the row did not open its conversation" << Log();

    m_frame.TypeText("ByKeys");
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return conversation(s) && InkIn(s, kReplyText) > 40; },
                                          30s))
        << "the reply field did not take the keys";
    m_frame.Key(WXK_TAB);
    m_frame.Key(WXK_RETURN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("ByKeys") != std::string::npos; }, 60s))
        << Modem(kSent) << Log();
    m_frame.Save("2-reply-sent");

    ASSERT_TRUE(KeyTo(WXK_ESCAPE, list, conversation)) << "Escape did not go back to the list";
    ASSERT_TRUE(RingToRow(1, 2)) << "no ring on the second row";
    m_frame.Save("3-ring-on-the-second-row");
    const bool spaced = KeyTo(WXK_SPACE, conversation, [&](const wxImage& s) { return list(s) && RingRow(s) == 1; });
    m_frame.Save("4-after-space");
    EXPECT_TRUE(spaced) << "Space on the row did not open its conversation" << Log();
}

// A reply typed in one conversation and left with Escape, the other
// conversation opened and left, the first opened again: what is typed now
// goes on at the end of the kept reply, and Send sends it whole.
TEST_F(SmsKeysEndToEnd, AKeptReplyGoesOnWhereItWasLeft) {
    ASSERT_TRUE(Deliver("+33677001122", "First"));
    ASSERT_TRUE(Deliver("+33677003344", "Second"));
    ASSERT_NO_FATAL_FAILURE(OpenList(2));
    const auto list = [&](const wxImage& s) { return List(s, 2); };
    const auto conversation = [&](const wxImage& s) { return Conversation(s); };
    const auto open = [&](int row) {
        return RingToRow(row, 2) &&
               KeyTo(WXK_RETURN, conversation, [&](const wxImage& s) { return list(s) && RingRow(s) == row; });
    };

    ASSERT_TRUE(open(0)) << Log();
    m_frame.TypeText("draft");
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return conversation(s) && InkIn(s, kReplyText) > 40; },
                                          30s))
        << "the reply field did not take the keys";
    m_frame.Save("0-draft-typed");
    ASSERT_TRUE(KeyTo(WXK_ESCAPE, list, conversation));
    ASSERT_TRUE(open(1)) << Log();
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return conversation(s) && InkIn(s, kReplyText) < 20; },
                                          30s))
        << "the other conversation shows the draft";
    ASSERT_TRUE(KeyTo(WXK_ESCAPE, list, conversation));

    ASSERT_TRUE(open(0)) << Log();
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return conversation(s) && InkIn(s, kReplyText) > 40; },
                                          30s))
        << "the draft did not come back";
    m_frame.Save("1-draft-back");
    m_frame.TypeText("X");
    m_frame.Key(WXK_TAB);
    m_frame.Key(WXK_RETURN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("draft") != std::string::npos; }, 60s))
        << Modem(kSent) << Log();
    m_frame.Save("2-sent");
    EXPECT_NE(std::string::npos, Modem(kSent).find("\"text\": \"draftX\"")) << Modem(kSent);
}

// Delete on a focused bubble asks, and OK by keys deletes that message on
// the modem; Delete on a conversation's row does the same for the whole
// conversation.
TEST_F(SmsKeysEndToEnd, DeleteOnABubbleOrARowDeletesItAfterTheQuestion) {
    ASSERT_TRUE(Deliver("+33677003344", "Other"));
    ASSERT_TRUE(Deliver("+33677001122", "One"));
    ASSERT_TRUE(Deliver("+33677001122", "Two"));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Stored() == 3; }, 60s)) << Modem(kGetSms);
    ASSERT_NO_FATAL_FAILURE(OpenList(2));
    const auto list2 = [&](const wxImage& s) { return List(s, 2); };
    const auto conversation = [&](const wxImage& s) { return Conversation(s); };

    // The conversation of two bubbles: the rows' order within one second is
    // the list's own.
    int twoBubbles = -1;
    for (int row = 0; row < 2 && twoBubbles < 0; ++row) {
        ASSERT_TRUE(RingToRow(row, 2));
        ASSERT_TRUE(KeyTo(WXK_RETURN, conversation, [&](const wxImage& s) { return list2(s) && RingRow(s) == row; }))
            << Log();
        wxImage shot;
        ASSERT_TRUE(m_frame.WaitForSteadyShot(
            [&](const wxImage& s) { return conversation(s) && Bubbles(s) >= 1; }, 30s, &shot));
        if (Bubbles(shot) == 2)
            twoBubbles = row;
        else
            ASSERT_TRUE(KeyTo(WXK_ESCAPE, list2, conversation));
    }
    ASSERT_GE(twoBubbles, 0) << "no conversation of two bubbles";
    // From the reply field back into the bubbles.
    ASSERT_TRUE(KeysUntil({{WXK_TAB, wxMOD_SHIFT}, {WXK_DOWN}},
                          [&](const wxImage& s) { return conversation(s) && BubbleRinged(s); }))
        << "no ring on a bubble";
    m_frame.Save("0-ring-on-a-bubble");
    const bool asked = KeyTo(WXK_DELETE, [&](const wxImage& s) { return Asking(s); },
                             [&](const wxImage& s) { return conversation(s) && BubbleRinged(s); });
    m_frame.Save("1-after-delete-on-the-bubble");
    ASSERT_TRUE(asked) << "Delete on the bubble asked nothing" << Log();
    ASSERT_TRUE(ConfirmByKeys([&](const wxImage& s) { return !Asking(s); })) << "OK by keys";
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return Stored() == 2; }, 60s)) << Modem(kGetSms) << Log();
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return conversation(s) && Bubbles(s) == 1; }, 30s))
        << "the bubble stayed";
    m_frame.Save("2-one-bubble-left");

    ASSERT_TRUE(KeyTo(WXK_ESCAPE, list2, conversation));
    ASSERT_TRUE(RingToRow(twoBubbles, 2));
    const bool askedRow = KeyTo(WXK_DELETE, [&](const wxImage& s) { return Asking(s); },
                                [&](const wxImage& s) { return list2(s) && RingRow(s) == twoBubbles; });
    m_frame.Save("3-after-delete-on-the-row");
    ASSERT_TRUE(askedRow) << "Delete on the row asked nothing" << Log();
    ASSERT_TRUE(ConfirmByKeys([&](const wxImage& s) { return List(s, 1); })) << "OK by keys, one row left";
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return Stored() == 1; }, 60s)) << Modem(kGetSms) << Log();
    EXPECT_NE(std::string::npos, Modem(kGetSms).find("Other")) << Modem(kGetSms);
    m_frame.Save("4-one-row-left");
}

// New by keys: the ring onto New, Enter; the number, Tab into the text,
// the text. Tab from the text goes to Send, which comes before Cancel as the
// screen reads (Return there must not throw the message away); Tab goes on
// to Cancel, Shift+Tab back to Send, and Enter there sends it.
TEST_F(SmsKeysEndToEnd, ANewMessageIsWrittenAndSentByKeys) {
    ASSERT_TRUE(Deliver("+33677001122", "Hello"));
    ASSERT_NO_FATAL_FAILURE(OpenList(1));
    const auto list = [&](const wxImage& s) { return List(s, 1); };
    const auto form = [&](const wxImage& s) { return NewForm(s); };
    ASSERT_TRUE(KeysUntil({{WXK_TAB}}, [&](const wxImage& s) { return list(s) && Ringed(s, kNewBox); })) << "no ring on New";
    ASSERT_TRUE(KeyTo(WXK_RETURN, form, list)) << "Enter on New";
    m_frame.Save("0-new");
    m_frame.TypeText("+33677009988");
    // Tab until the text field takes what is typed (the picker's button may
    // come first).
    bool inText = false;
    for (int tabs = 0; tabs < 4 && !inText; ++tabs) {
        m_frame.Key(WXK_TAB);
        m_frame.TypeText("N");
        inText = m_frame.WaitForSteadyShot([&](const wxImage& s) { return form(s) && InkIn(s, kMessageText) > 5; }, 5s);
    }
    ASSERT_TRUE(inText) << "Tab did not reach the text";
    m_frame.TypeText("ewByKeys");
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return form(s) && Lit(s, kNewSend); }, 30s));
    // One Tab from the text: wherever the ring then shows, it is on Send.
    wxPoint ring;
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_TAB); },
                                  [&](const wxImage& s) { return form(s) && m_frame.FindRing(s, ring); }, {}, 60s))
        << "no ring after Tab from the text";
    m_frame.Save("1-tab-from-the-text");
    ASSERT_TRUE(kNewSendBox.Contains(ring)) << "Tab from the text: " << m_frame.RingsNow();
    ASSERT_TRUE(m_frame.RingBy(WXK_TAB, wxMOD_NONE, kNewCancelBox, form)) << "Tab from Send: " << m_frame.RingsNow();
    m_frame.Save("2-tab-to-cancel");
    ASSERT_TRUE(m_frame.RingBy(WXK_TAB, wxMOD_SHIFT, kNewSendBox, form)) << "Shift+Tab from Cancel: " << m_frame.RingsNow();
    m_frame.Save("3-back-on-send");
    m_frame.Key(WXK_RETURN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("NewByKeys") != std::string::npos; }, 60s))
        << Modem(kSent) << Log();
    EXPECT_NE(std::string::npos, Modem(kSent).find("+33677009988")) << Modem(kSent);
    EXPECT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return List(s, 2); }, 60s))
        << "no second conversation" << Log();
    m_frame.Save("4-sent");
}

// Conversations deleted by keys, one after the other: the ring goes to the
// row that took the deleted one's place, to the row now last when the last
// one went, and to New once none is left.
TEST_F(SmsKeysEndToEnd, AfterADeletionTheRingIsOnTheRowInItsPlaceOrTheNewLastOne) {
    ASSERT_TRUE(Deliver("+33677001122", "One"));
    ASSERT_TRUE(Deliver("+33677003344", "Two"));
    ASSERT_TRUE(Deliver("+33677005566", "Three"));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Stored() == 3; }, 60s)) << Modem(kGetSms);
    ASSERT_NO_FATAL_FAILURE(OpenList(3));
    const struct {
        int row;   // the row deleted
        int rows;  // of that many
        int ring;  // the row with the ring then, -1 for New
    } steps[] = {{2, 3, 1}, {0, 2, 0}, {0, 1, -1}};
    for (const auto& step : steps) {
        const std::string shot = std::to_string(&step - steps);
        SCOPED_TRACE("row " + std::to_string(step.row) + " of " + std::to_string(step.rows));
        ASSERT_TRUE(RingToRow(step.row, step.rows));
        ASSERT_TRUE(KeyTo(WXK_DELETE, [&](const wxImage& s) { return Asking(s); },
                          [&](const wxImage& s) { return List(s, step.rows) && RingRow(s) == step.row; }))
            << "Delete on the row asked nothing" << Log();
        const auto left = [&](const wxImage& s) { return List(s, step.rows - 1); };
        ASSERT_TRUE(ConfirmByKeys(left)) << "OK by keys";
        const bool ringed = m_frame.WaitForSteadyShot(
            [&](const wxImage& s) {
                return left(s) && (step.ring < 0 ? Ringed(s, kNewBox) : RingRow(s) == step.ring);
            },
            30s);
        m_frame.Save(shot + "-deleted");
        EXPECT_TRUE(ringed) << m_frame.RingsNow();
        EXPECT_TRUE(TestSupport::WaitForGui([&] { return Stored() == static_cast<size_t>(step.rows - 1); }, 60s))
            << Modem(kGetSms) << Log();
    }
}

}  // namespace
