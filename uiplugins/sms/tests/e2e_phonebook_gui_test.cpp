// The SMS screens in the running dashboard beside the contacts: a number
// handed over and saved, a contact added in the contacts screens, and
// messages sent from New show at once in the conversation list (names, the
// offer to add a contact, the order); a deletion the modem refuses says what
// failed. Real input on the demo rig's fake machine; the modem's side read
// through its control socket.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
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
const wxColour kTealLight(0x5F, 0xD3, 0xC4);  // a push button under the pointer
// Places of the sample pack's screens, in the frame (screens start 112 below
// its top). The new message screen's:
const wxPoint kRecipients(200, 180);
const wxPoint kMessageField(200, 380);
const wxPoint kNewSend(272, 470);
const wxPoint kNewCancel(79, 481);
// The contacts' list and form.
const wxPoint kContactAdd(334, 134);
const wxPoint kEditOk(341, 134);
const wxPoint kEditName(200, 186);
const wxPoint kContactProbe(200, 165);  // blank on the form, the search field on the list
// The common question and error screens' OK, clear of its label.
const wxPoint kQuestionOk(240, 470);
// A conversation row's correspondent: the number, or the contact's name.
wxRect NameBand(int row) { return wxRect(64, kFirstRowTop + kRowHeight * row + 6, 200, 24); }
wxPoint Sender(int row) { return wxPoint(114, kFirstRowTop + kRowHeight * row + 17); }

class SmsPhonebookEndToEnd : public TestSupport::GuiTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("sms-phonebook-e2e-") + info->test_suite_name() + "-" + info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/" + name);
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        TestSupport::GuiTest::TearDown();
    }

    // Two contacts on the SIM.
    std::string MakeState() {
        const std::string path = m_root / "state.json";
        std::ofstream(path) << "{\"phonebook_capacity\": {\"SM\": 50, \"FD\": 10, \"ON\": 4, \"ME\": 100},"
                               " \"phonebook\": {\"SM\": ["
                               "{\"index\": 1, \"number\": \"0611223344\", \"type\": 129, \"text\": \"Alice Martin\"},"
                               "{\"index\": 2, \"number\": \"0622334455\", \"type\": 129, \"text\": \"Bruno Petit\"}]}}";
        return path;
    }
    // The dashboard on the rig, with those contacts and its own message cache.
    std::vector<std::string> RigArgs() {
        return {"--modem-args", "--state " + MakeState(), "--", MOBILEDASH_PATH, "-apr", "standard",
                "-culture", GetParam(), "-cache", m_cache.Path()};
    }
    // The rig's places read and the SMS button placed in the tool bar.
    void Started(RigProcess& rig, wxPoint& sms) {
        ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
        ASSERT_TRUE(ToolbarButton("tb_sms_n.png", sms)) << ReadAll(m_rig.Log());
    }
    std::string Modem(const std::string& request) { return RigScreen::ModemControl(m_rig.control, request); }
    // A message from `number` reaches the modem (`time` as the SMSC stamps it,
    // or now).
    bool Deliver(const std::string& number, const std::string& text, const std::string& time = "") {
        std::string request = "{\"op\": \"sms_deliver\", \"number\": \"" + number + "\", \"text\": \"" + text + "\"";
        if (!time.empty()) request += ", \"time\": \"" + time + "\"";
        return Modem(request + "}").find("\"ok\": true") != std::string::npos;
    }
    // Once the modem holds `last`, the conversation list opened with `rows` rows.
    void OpenList(const wxPoint& sms, int rows, const std::string& last) {
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kGetSms).find(last) != std::string::npos; }, 60s));
        ASSERT_TRUE(m_frame.ClickUntil(sms, List(rows), {}, 180s)) << ReadAll(m_rig.Log());
        ASSERT_TRUE(m_frame.WaitForSteadyShot(List(rows)));
    }
    bool Near(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 6) {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }
    wxImage PackImage(const std::string& name) {
        wxImage image(std::string(MD_PACK_DIR) + "/graphics/" + name);
        if (!image.IsOk()) image.LoadFile(std::string(MD_PACK_DIR) + "/" + name);
        EXPECT_TRUE(image.IsOk()) << name;
        return image;
    }
    // Where the tool bar shows the button, once the dashboard has placed it.
    bool ToolbarButton(const std::string& icon, wxPoint& at, std::chrono::milliseconds limit = 300s) {
        const wxImage image = PackImage(icon);
        return TestSupport::WaitForGui([&] { return m_frame.FindOnToolbar(TestSupport::GrabScreen(), image, at); },
                                       limit);
    }
    // The text of a band as a mask of its dark pixels, so that rows of either
    // background colour compare.
    std::vector<bool> Ink(const wxImage& s, const wxRect& band) {
        std::vector<bool> ink;
        for (int y = band.GetTop(); y <= band.GetBottom(); ++y)
            for (int x = band.GetLeft(); x <= band.GetRight(); ++x) {
                const wxColour c = m_frame.At(s, wxPoint(x, y));
                ink.push_back(c.Red() + c.Green() + c.Blue() < 3 * 150);
            }
        return ink;
    }
    static int Unlike(const std::vector<bool>& a, const std::vector<bool>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    }
    // The conversation list with `rows` rows, the New button enabled.
    std::function<bool(const wxImage&)> List(int rows) {
        return [this, rows](const wxImage& s) {
            return Near(s, kNew, kTeal, 40) && !Near(s, RowPoint(rows - 1, 300), kPanel, 3) &&
                   Near(s, RowPoint(rows, 300), kPanel, 3);
        };
    }
    // The contacts' form (its OK where the list has its add button).
    bool ContactForm(const wxImage& s) { return Near(s, kContactProbe, kPanel); }
    bool ContactList(const wxImage& s) { return Near(s, kContactProbe, kWhite); }
    bool NewMessage(const wxImage& s) { return Near(s, kMessageField, kWhite) && Near(s, kRecipients, kWhite); }
    // On the new message screen: the recipients and text typed, and sent once
    // Send is enabled (`shot` saved before).
    void TypeAndSend(const std::string& to, const std::string& text, const std::string& shot) {
        m_frame.ClickAt(kRecipients);
        m_frame.TypeText(to);
        m_frame.ClickAt(kMessageField);
        m_frame.TypeText(text);
        ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) {
            const wxColour send = m_frame.At(s, kNewSend);
            return send.Green() > send.Red() + 60;
        }));
        m_frame.Save(shot);
        m_frame.ClickAt(kNewSend);
    }

    TestSupport::TempDir m_root{"sms-phonebook-e2e"};
    TestSupport::TempDir m_cache{"sms-cache"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
};

TEST_P(SmsPhonebookEndToEnd, NamesTheOfferToAddAContactAndTheOrderFollowThePhonebookAndTheSends) {
    RigProcess rig(RigArgs());
    wxPoint sms;
    ASSERT_NO_FATAL_FAILURE(Started(rig, sms));
    const std::string log = m_rig.Log();

    // Four conversations, the oldest first: Alice and Bruno (contacts), a
    // number no contact holds, and Carol's number, not yet a contact.
    const char* const from[][3] = {{"+33611223344", "From Alice", "24/01/01,10:00:01+00"},
                                   {"+33622334455", "From Bruno", "24/01/01,10:00:02+00"},
                                   {"+33612121212", "From a stranger", "24/01/01,10:00:03+00"},
                                   {"+33633333333", "From Carol", "24/01/01,10:00:04+00"}};
    for (const auto& m : from) ASSERT_TRUE(Deliver(m[0], m[1], m[2]));
    ASSERT_NO_FATAL_FAILURE(OpenList(sms, 4, "From Carol"));
    m_frame.Save("1-list-numbers");
    // Newest first: Carol's number, the stranger's, Bruno, Alice.
    const wxImage numbers = TestSupport::GrabScreen();

    // The stranger's number handed over and saved as "Stranger".
    ASSERT_TRUE(m_frame.ClickUntil(Sender(1), [&](const wxImage& s) { return ContactForm(s); }, List(4)))
        << ReadAll(log);
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            m_frame.ClickAt(kEditName);
            m_frame.Key('a', wxMOD_CONTROL);
            m_frame.TypeText("Stranger");
        },
        [&](const wxImage& s) { return Near(s, kEditOk, kTeal, 30); }));
    m_frame.Save("2-stranger-form");
    ASSERT_TRUE(m_frame.ClickUntil(kEditOk, [&](const wxImage& s) { return ContactList(s); },
                                   [&](const wxImage& s) { return ContactForm(s); }));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_rig.Get("phonebook").find("\"Stranger\"") != std::string::npos; },
                                        60s))
        << m_rig.Get("phonebook");

    // Carol added in the contacts.
    ASSERT_TRUE(m_frame.ClickUntil(kContactAdd, [&](const wxImage& s) { return ContactForm(s); },
                                   [&](const wxImage& s) { return ContactList(s); }));
    m_frame.ClickAt(kEditName);
    m_frame.TypeText("Carol");
    m_frame.Key(WXK_TAB);
    m_frame.TypeText("0633333333");
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return Near(s, kEditOk, kTeal, 30); }));
    m_frame.Save("3-carol-form");
    ASSERT_TRUE(m_frame.ClickUntil(kEditOk, [&](const wxImage& s) { return ContactList(s); },
                                   [&](const wxImage& s) { return ContactForm(s); }));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_rig.Get("phonebook").find("\"Carol\"") != std::string::npos; },
                                        60s))
        << m_rig.Get("phonebook");

    // Back to the messages: both rows name their contact at once.
    ASSERT_TRUE(m_frame.ClickUntil(sms, List(4), {}, 60s)) << ReadAll(log);
    const bool named = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return List(4)(s) && Unlike(Ink(s, NameBand(0)), Ink(numbers, NameBand(0))) > 40 &&
                   Unlike(Ink(s, NameBand(1)), Ink(numbers, NameBand(1))) > 40;
        },
        30s);
    m_frame.Save("4-list-names");
    ASSERT_TRUE(named) << "the list still shows the bare numbers";
    // Bruno's and Alice's rows as they were.
    const wxImage before = TestSupport::GrabScreen();
    EXPECT_LT(Unlike(Ink(before, NameBand(2)), Ink(numbers, NameBand(2))), 10);
    EXPECT_LT(Unlike(Ink(before, NameBand(3)), Ink(numbers, NameBand(3))), 10);

    // The stranger is a contact now: the name offers no second one.
    m_frame.ClickAt(Sender(1));
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            TestSupport::ProcessEvents();
            ASSERT_FALSE(ContactForm(TestSupport::GrabScreen())) << "\"Add a contact\" offered again";
        }
    }
    ASSERT_TRUE(List(4)(TestSupport::GrabScreen()));

    // A message to Alice and Bruno from New: their rows come on top.
    ASSERT_TRUE(m_frame.ClickUntil(kNew, [&](const wxImage& s) { return NewMessage(s); }, List(4)));
    ASSERT_NO_FATAL_FAILURE(TypeAndSend("0611223344; 0622334455", "Lunch at noon", "5-new-message"));
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            const std::string sent = Modem(kSent);
            return sent.find("0611223344") != std::string::npos && sent.find("0622334455") != std::string::npos;
        },
        90s))
        << Modem(kSent) << ReadAll(log);
    // Alice and Bruno in either order (sent within the same second), then
    // Carol and the stranger.
    const auto onTop = [&](const wxImage& s) {
        if (!List(4)(s)) return false;
        const auto alice = Ink(before, NameBand(3)), bruno = Ink(before, NameBand(2));
        const auto first = Ink(s, NameBand(0)), second = Ink(s, NameBand(1));
        const bool both = (Unlike(first, alice) < 10 && Unlike(second, bruno) < 10) ||
                          (Unlike(first, bruno) < 10 && Unlike(second, alice) < 10);
        return both && Unlike(Ink(s, NameBand(2)), Ink(before, NameBand(0))) < 10 &&
               Unlike(Ink(s, NameBand(3)), Ink(before, NameBand(1))) < 10;
    };
    const bool ordered = m_frame.WaitForSteadyShot(onTop, 60s);
    m_frame.Save("6-sent-on-top");
    EXPECT_TRUE(ordered) << "the conversations just written to stay below older ones";

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// New given while the program reads no input (stopped, as a loaded machine
// can hold it past the helper's patience): the click is not given again, so
// no second New empties the message being typed; a click that is lost is.
TEST_P(SmsPhonebookEndToEnd, NewIsGivenAgainOnlyWhenTheProgramHasReadTheFirstClick) {
    RigProcess rig(RigArgs());
    wxPoint sms;
    ASSERT_NO_FATAL_FAILURE(Started(rig, sms));
    const std::string log = m_rig.Log();
    ASSERT_TRUE(Deliver("+33611223344", "Hello"));
    ASSERT_NO_FATAL_FAILURE(OpenList(sms, 1, "Hello"));
    const std::vector<pid_t> programs = RigScreen::ProgramsOnDisplay();
    ASSERT_EQ(1u, programs.size());
    const pid_t program = programs[0];
    const auto newMessage = [&](const wxImage& s) { return NewMessage(s); };
    const auto patience = 2s;

    // Lost: the first click lands beside the list, on the screen's title.
    int given = 0;
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.ClickAt(given++ == 0 ? wxPoint(150, 128) : kNew); }, newMessage,
                                  List(1), 120s, patience))
        << ReadAll(log);
    EXPECT_EQ(2, given);
    m_frame.Save("1-lost-click-given-again");
    ASSERT_TRUE(m_frame.ClickToScreen(kNewCancel, List(1)));

    // Unread: the program stopped when New is clicked, and let go well past
    // the patience.
    struct Continue {
        pid_t pid;
        ~Continue() { kill(pid, SIGCONT); }
    } goOn{program};
    ASSERT_EQ(0, kill(program, SIGSTOP));
    given = 0;
    const auto stopped = std::chrono::steady_clock::now();
    bool continued = false;
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            ++given;
            m_frame.ClickAt(kNew);
        },
        [&](const wxImage& s) {
            if (!continued && std::chrono::steady_clock::now() - stopped >= 4 * patience) {
                kill(program, SIGCONT);
                continued = true;
            }
            return newMessage(s);
        },
        List(1), 120s, patience))
        << ReadAll(log);
    EXPECT_EQ(1, given) << "New given again before the program had read the first";
    ASSERT_NO_FATAL_FAILURE(TypeAndSend("0622334455", "Once", "2-typed-after-the-unread-click"));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("Once") != std::string::npos; }, 90s))
        << Modem(kSent) << ReadAll(log);
    // The whole number typed, in one message.
    const std::string sent = Modem(kSent);
    EXPECT_NE(std::string::npos, sent.find("0622334455")) << sent;
    EXPECT_EQ(sent.find("Once"), sent.rfind("Once")) << sent;

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

INSTANTIATE_TEST_SUITE_P(English, SmsPhonebookEndToEnd, ::testing::Values("en"));

// A deletion the modem refuses: the error screen says the messages were not
// deleted (its texts are in the program's log as shown), and the
// conversation stays.
using SmsRefusedDeletion = SmsPhonebookEndToEnd;

TEST_P(SmsRefusedDeletion, TheErrorScreenSaysTheMessagesWereNotDeleted) {
    RigProcess rig(RigArgs());
    wxPoint sms;
    ASSERT_NO_FATAL_FAILURE(Started(rig, sms));
    const std::string log = m_rig.Log();
    ASSERT_TRUE(Deliver("+33611223344", "Keep me"));
    ASSERT_NO_FATAL_FAILURE(OpenList(sms, 1, "Keep me"));

    ASSERT_NE(std::string::npos,
              Modem(R"({"op": "rules", "rules": [{"match": "AT\\+CMGD", "final": "+CMS ERROR: 500"}]})")
                  .find("\"ok\": true"));
    // The row's delete button (its cross), then the question's OK.
    const auto question = [&](const wxImage& s) {
        return Near(s, RowPoint(0, 300), kPanel) && (Near(s, kQuestionOk, kTeal, 30) || Near(s, kQuestionOk, kTealLight, 30));
    };
    ASSERT_TRUE(m_frame.ClickUntil(wxPoint(334, kFirstRowTop + 46), question, List(1))) << ReadAll(log);
    m_frame.Save("1-question");
    const wxImage asked = TestSupport::GrabScreen();
    // The error screen has the question's look; its title is another.
    const auto error = [&](const wxImage& s) {
        return question(s) && m_frame.Differing(asked, s, RigScreen::Frame::ScreenTitle()) > 30;
    };
    const bool shown = m_frame.ClickUntil(kQuestionOk, error, [&](const wxImage& s) {
        return question(s) && m_frame.Differing(asked, s, RigScreen::Frame::ScreenTitle()) == 0;
    });
    m_frame.Save("2-not-deleted");
    ASSERT_TRUE(shown) << ReadAll(log);
    const std::string said = std::string(GetParam()) == "fr"
                                 ? "Non supprimé: Les messages n'ont pas pu être supprimés."
                                 : "Not deleted: The messages could not be deleted.";
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return ReadAll(log).find(said) != std::string::npos; }, 30s))
        << ReadAll(log);
    EXPECT_NE(std::string::npos, Modem(kGetSms).find("Keep me"));

    // OK: back to the list, the conversation still there.
    ASSERT_TRUE(m_frame.ClickUntil(kQuestionOk, List(1), error));
    m_frame.Save("3-list-kept");
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

INSTANTIATE_TEST_SUITE_P(Languages, SmsRefusedDeletion, ::testing::Values("en", "fr"));

}  // namespace
