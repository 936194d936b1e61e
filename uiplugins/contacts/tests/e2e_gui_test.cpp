// The contacts plug-in in the running dashboard: the program started from a
// private copy of the stage's layout (the stage's plug-ins, with a probe in
// place of the SMS screens) on the demo rig's fake machine, whose simulated
// SIM holds 250 contacts. Everything is driven by real input and checked on
// the simulated SIM, in the program's log and in screenshots.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>
#include <memory>

#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/SqlFiles.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

const wxPoint kFrame((1024 - 400) / 2, (768 - 580) / 2);
const wxColour kWhite(255, 255, 255);
const wxColour kPanel(243, 246, 249);
const wxColour kNavy(0x16, 0x32, 0x4F);
// Places of the sample pack's contacts screens, in the frame.
const wxPoint kAdd(334, 134);
const wxPoint kSearch(200, 170);
const wxPoint kSelect(334, 208);
const int kFirstRowTop = 226;
const int kRowHeight = 56;
const wxPoint kDeleteMarked(340, 498);
const wxPoint kEditOk(341, 134);
const wxPoint kEditName(200, 186);
const wxPoint kEditNumber(200, 241);
// Blank on the edit screen, the search field on the list screen.
const wxPoint kScreenProbe(200, 165);
// The multi-selection's bar, shown at the foot of the list.
const wxPoint kUtilityProbe(200, 481);
// Left edge of a row's mark box in the multi-selection.
const int kMarkProbeX = 377;
// The common question screen's OK button, clear of its label.
const wxPoint kQuestionOk(240, 470);
const wxColour kTeal(31, 168, 150);

wxPoint RowPoint(int row, int x) { return wxPoint(x, kFirstRowTop + kRowHeight * row + kRowHeight / 2); }

using RigScreen::Logged;
using RigScreen::ReadAll;

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

class ContactsEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/contacts-e2e");
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }

    // <prefix>/bin/mobiledash with the stage's data beside it, its plug-ins
    // but the SMS screens, and the probe with its description (with
    // `smsProbe` false, the SMS screens themselves).
    std::string MakePrefix(bool smsProbe = true) {
        const std::string prefix = m_root.Path();
        const std::string share = prefix + "/share/mobiledash";
        mkdir((prefix + "/bin").c_str(), 0755);
        mkdir((prefix + "/share").c_str(), 0755);
        mkdir(share.c_str(), 0755);
        EXPECT_TRUE(TestSupport::CopyFile(MOBILEDASH_PATH, prefix + "/bin/mobiledash"));
        chmod((prefix + "/bin/mobiledash").c_str(), 0755);
        EXPECT_EQ(0, symlink(MD_STAGE_DIR "/lib", (prefix + "/lib").c_str()));
        for (const std::string& entry : Entries(MD_SHARE_DIR)) {
            if (entry == "ressources") continue;
            EXPECT_EQ(0, symlink((std::string(MD_SHARE_DIR) + "/" + entry).c_str(), (share + "/" + entry).c_str()));
        }
        const std::string from = std::string(MD_SHARE_DIR) + "/ressources";
        const std::string to = share + "/ressources";
        mkdir(to.c_str(), 0755);
        for (const std::string& entry : Entries(from)) {
            const std::string source = from + "/" + entry;
            if (entry == "plugins") {
                mkdir((to + "/plugins").c_str(), 0755);
                // Copies: the loader trusts no link a user could repoint.
                for (const std::string& item : Entries(source)) {
                    if (smsProbe && item == "sms-ui.plugin") continue;
                    EXPECT_TRUE(TestSupport::CopyFile(source + "/" + item, to + "/plugins/" + item));
                    chmod((to + "/plugins/" + item).c_str(), 0755);
                }
                if (smsProbe) {
                    EXPECT_TRUE(TestSupport::CopyFile(SMSPROBE_PATH, to + "/plugins/contacts-smsprobe.plugin"));
                    chmod((to + "/plugins/contacts-smsprobe.plugin").c_str(), 0755);
                }
            } else if (entry == "standard.ar") {
                // The pack as a folder of the same name, with the probe's description.
                struct stat st;
                if (stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    mkdir((to + "/standard.ar").c_str(), 0755);
                    for (const std::string& item : Entries(source))
                        EXPECT_EQ(0, symlink((source + "/" + item).c_str(), (to + "/standard.ar/" + item).c_str()));
                } else {
                    EXPECT_TRUE(RigScreen::ExtractZip(source, to + "/standard.ar"));
                }
                if (smsProbe)
                    std::ofstream(to + "/standard.ar/smsprobe.xml")
                        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Plugin namespace=\"UISMSProbe\" name=\"smsprobe\" id=\"PIDSms\"></Plugin>\n";
            } else {
                EXPECT_EQ(0, symlink(source.c_str(), (to + "/" + entry).c_str()));
            }
        }
        m_pack = to + "/standard.ar";
        return prefix + "/bin/mobiledash";
    }

    // 250 contacts on a SIM of 300; two names hold "ann".
    std::string MakeState() {
        const char* firsts[] = {"Bruno", "Carla", "Denis", "Elise", "Felix", "Gina", "Hugo", "Iris", "Jules", "Karl"};
        std::ostringstream out;
        out << "{\"phonebook_capacity\": {\"SM\": 300, \"FD\": 10, \"ON\": 4, \"ME\": 100}, \"phonebook\": {\"SM\": [";
        for (int i = 1; i <= 250; ++i) {
            std::string name = std::string(firsts[i % 10]) + " " + std::to_string(1000 + i).substr(1);
            if (i == 10) name = "Anna 010";
            if (i == 20) name = "Joanne 020";
            char number[16];
            snprintf(number, sizeof number, "06%08d", i);
            out << (i > 1 ? "," : "") << "{\"index\": " << i << ", \"number\": \"" << number
                << "\", \"type\": 129, \"text\": \"" << name << "\"}";
        }
        out << "]}}";
        const std::string path = m_root / "state.json";
        std::ofstream(path) << out.str();
        return path;
    }

    wxColour At(const wxImage& shot, const wxPoint& p) { return m_frame.At(shot, p); }
    void Save(const std::string& name) { m_frame.Save(name); }
    void ClickAt(const wxPoint& p) { m_frame.ClickAt(p); }
    void TypeText(const std::string& text) { m_frame.TypeText(text); }
    bool FindOnToolbar(const wxImage& icon, wxPoint& found) {
        return m_frame.FindOnToolbar(TestSupport::GrabScreen(), icon, found);
    }
    // Steady on two grabs: the next click goes to the screen that slid in.
    bool WaitForEditScreen(bool shown) {
        return m_frame.WaitForSteadyShot([&](const wxImage& s) {
            return TestSupport::ColourNear(At(s, kScreenProbe), shown ? kPanel : kWhite);
        });
    }
    // A click to or from the edit screen, given again while the screen it
    // leaves still shows.
    bool ClickToEditScreen(const wxPoint& p, bool shown) {
        const auto look = [&](bool edit) {
            return [this, edit](const wxImage& s) {
                return TestSupport::ColourNear(At(s, kScreenProbe), edit ? kPanel : kWhite);
            };
        };
        return m_frame.ClickUntil(p, look(shown), look(!shown));
    }
    // Two contacts on a SIM of 300.
    std::string MakeSmallState() {
        const std::string path = m_root / "small.json";
        std::ofstream(path) << "{\"phonebook_capacity\": {\"SM\": 300, \"FD\": 10, \"ON\": 4, \"ME\": 100}, "
                               "\"phonebook\": {\"SM\": ["
                               "{\"index\": 1, \"number\": \"0600000001\", \"type\": 129, \"text\": \"Bruno 001\"},"
                               "{\"index\": 2, \"number\": \"0600000002\", \"type\": 129, \"text\": \"Carla 002\"}]}}";
        return path;
    }
    // The form's OK, flat teal when enabled, grey when held back.
    bool OkEnabled(const wxImage& s) { return TestSupport::ColourNear(At(s, kEditOk), kTeal, 30); }
    bool OkHeld(const wxImage& s) { return TestSupport::ColourNear(At(s, kEditOk), wxColour(213, 222, 231), 20); }
    // The number's hint: red text in the band above the tool bar.
    bool HintShown(const wxImage& s) {
        int red = 0;
        for (int y = 494; y <= 508; ++y)
            for (int x = 16; x < 320; ++x) {
                const wxColour c = At(s, wxPoint(x, y));
                if (c.Red() > 150 && c.Green() < 120 && c.Blue() < 120) ++red;
            }
        return red > 40;
    }
    // The common error screen: its OK button where the form shows bare panel.
    bool ErrorShown(const wxImage& s) {
        return TestSupport::ColourNear(At(s, kQuestionOk), kTeal, 30) && TestSupport::ColourNear(At(s, kEditOk), kPanel);
    }
    bool FormShown(const wxImage& s) {
        return TestSupport::ColourNear(At(s, kScreenProbe), kPanel) && !ErrorShown(s) && (OkEnabled(s) || OkHeld(s));
    }
    // Some text in the field whose middle is at `y`.
    bool FieldHoldsText(const wxImage& s, int y) {
        for (int x = 20; x < 120; ++x)
            if (!TestSupport::ColourNear(At(s, wxPoint(x, y)), kWhite, 60)) return true;
        return false;
    }
    bool SetModemRules(const std::string& rules) {
        return RigScreen::ModemControl(m_rig.control, "{\"op\": \"rules\", \"rules\": " + rules + "}")
                   .find("true") != std::string::npos;
    }
    wxImage PackImage(const std::string& name) {
        wxImage image(m_pack + "/graphics/" + name);
        if (!image.IsOk()) image.LoadFile(m_pack + "/" + name);
        return image;
    }

    // The form's name and number typed, until OK is enabled.
    void FillForm(const std::string& name, const std::string& number) {
        ASSERT_TRUE(m_frame.GiveUntil(
            [&] {
                ClickAt(kEditName);
                m_frame.Key('a', wxMOD_CONTROL);
                TypeText(name);
            },
            [&](const wxImage& s) { return FieldHoldsText(s, kEditName.y); }));
        ASSERT_TRUE(m_frame.GiveUntil(
            [&] {
                ClickAt(kEditNumber);
                m_frame.Key('a', wxMOD_CONTROL);
                TypeText(number);
            },
            [&](const wxImage& s) { return OkEnabled(s) && FieldHoldsText(s, kEditNumber.y); }));
    }

    // demorig's arguments: `program` over the small phonebook, `options`
    // after the pack's, a message cache of the test's own.
    std::vector<std::string> SmallRigArgs(const std::string& program, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"--modem-args", "--state " + MakeSmallState(), "--", program, "-apr", "standard"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-cache", m_cache.Path()});
        return args;
    }
    std::string Phonebook() { return m_rig.Get("phonebook"); }
    // From the tool bar's contacts button to the contacts list, its second
    // row shown; `log` is the program's, said on a failure.
    void OpenContactsList(const std::string& log) {
        const wxImage button = PackImage("tb_contacts_n.png");
        ASSERT_TRUE(button.IsOk()) << m_pack;
        wxPoint at;
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindOnToolbar(button, at); }, 300s)) << ReadAll(log);
        ASSERT_TRUE(m_frame.ClickToScreen(
            at, [&](const wxImage& s) { return TestSupport::ColourNear(At(s, RowPoint(1, 350)), kWhite); }, 180s))
            << ReadAll(log);
    }

    TestSupport::TempDir m_root{"contacts-e2e"};
    TestSupport::TempDir m_cache{"contacts-cache"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
    std::string m_pack;
};

TEST_F(ContactsEndToEnd, TwoHundredFiftyContactsSearchedAddedEditedDeletedAndMessaged) {
    const std::string program = MakePrefix();
    const std::string state = MakeState();
    TestSupport::TempDir cache("contacts-cache");
    RigProcess rig({"--modem-args", "--state " + state, "--", program, "-apr", "standard", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    // The tool-bar button, once the modem's phonebook is reachable.
    wxImage button(m_pack + "/graphics/tb_contacts_n.png");
    if (!button.IsOk()) button.LoadFile(m_pack + "/tb_contacts_n.png");
    ASSERT_TRUE(button.IsOk()) << m_pack;
    wxPoint at;
    // Start-up, the modem's discovery and its phonebook's first read: minutes
    // for a sanitizer build on a loaded machine.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindOnToolbar(button, at); }, 300s)) << ReadAll(log);
    Save("1-toolbar");

    // The phonebook is read behind the loading screen, then listed.
    ASSERT_TRUE(m_frame.ClickToScreen(
        at, [&](const wxImage& s) { return TestSupport::ColourNear(At(s, RowPoint(0, 350)), kWhite); }, 180s))
        << ReadAll(log);
    Save("2-list-250");

    // Search: two names hold "ann". The field's text is replaced, so that a
    // click lost before the typing can be given again with it.
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            ClickAt(kSearch);
            m_frame.Key('a', wxMOD_CONTROL);
            TypeText("ann");
        },
        [&](const wxImage& s) {
            return TestSupport::ColourNear(At(s, RowPoint(0, 350)), kWhite) &&
                   TestSupport::ColourNear(At(s, RowPoint(1, 350)), kWhite) &&
                   TestSupport::ColourNear(At(s, RowPoint(2, 350)), kPanel);
        }));
    Save("3-search-ann");

    // Send an SMS from the first row: to the number it shows.
    // The row's send button: a stroke of its bubble, in the navy of the palette.
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            m_frame.MoveTo(RowPoint(0, 40));
            m_frame.MoveTo(RowPoint(0, 60));
        },
        [&](const wxImage& s) { return TestSupport::ColourNear(At(s, wxPoint(312, kFirstRowTop + 21)), kNavy, 40); }));
    Save("4-row-actions");
    // A hand-off only logs the number in this layout: a lost click may be given again.
    EXPECT_TRUE(m_frame.GiveUntil([&] { ClickAt(RowPoint(0, 400 - 104 + 16)); },
                                  [&](const wxImage&) {
                                      return ReadAll(log).find("SMS hand-off to [0600000010]") != std::string::npos;
                                  }))
        << ReadAll(log);

    // Edit the first row: a click opens its editor.
    ASSERT_TRUE(ClickToEditScreen(RowPoint(0, 80), true));
    ClickAt(wxPoint(370, kEditName.y));
    {
        wxUIActionSimulator input;
        input.Char(WXK_END);
    }
    TypeText(" X");
    Save("5-edit");
    ASSERT_TRUE(ClickToEditScreen(kEditOk, false));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Phonebook().find("\"Anna 010 X\"") != std::string::npos; }, 60s))
        << Phonebook();

    // Add a contact whose name needs UCS2, pasted, with a number typed.
    ASSERT_TRUE(ClickToEditScreen(kAdd, true));
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxString(L"\u0411\u043e\u0440\u0438\u0441")));
    wxTheClipboard->Close();
    // This process serves the paste: the name shows in the field. The paste
    // replaces the field's text, so that it can be given again.
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            ClickAt(kEditName);
            m_frame.Key('a', wxMOD_CONTROL);
            m_frame.Key('v', wxMOD_CONTROL);
        },
        [&](const wxImage& s) {
            for (int x = 20; x < 120; ++x)
                if (!TestSupport::ColourNear(At(s, wxPoint(x, kEditName.y)), kWhite, 60)) return true;
            return false;
        }));
    // Tab leads from the name to the number (the field under it).
    m_frame.Key(WXK_TAB);
    TypeText("0677777777");
    Save("6-add-ucs2");
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) {
        for (int x = 20; x < 120; ++x)
            if (!TestSupport::ColourNear(At(s, wxPoint(x, kEditNumber.y)), kWhite, 60)) return true;
        return false;
    })) << "the number typed after Tab shows in its field";
    ASSERT_TRUE(ClickToEditScreen(kEditOk, false));
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return Phonebook().find("\\u0411\\u043e\\u0440\\u0438\\u0441") != std::string::npos; }, 60s))
        << Phonebook();
    EXPECT_NE(std::string::npos, Phonebook().find("\"0677777777\""));
    Save("7-after-add");

    // Escape leaves a form as its Cancel does: nothing written.
    ASSERT_TRUE(ClickToEditScreen(kAdd, true));
    ClickAt(kEditName);
    TypeText("Nobody");
    Save("7-escape-typed");
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_ESCAPE); },
                                  [&](const wxImage& s) { return TestSupport::ColourNear(At(s, kScreenProbe), kWhite); }))
        << "Escape leaves the form";
    Save("7-escape-left");
    EXPECT_EQ(std::string::npos, Phonebook().find("Nobody"));

    // Delete the two rows the search shows, marked in the multi-selection.
    // Clicks that toggle are given again only while nothing changed.
    const auto selecting = [&](const wxImage& s) { return TestSupport::ColourNear(At(s, kUtilityProbe), kWhite); };
    ASSERT_TRUE(m_frame.ClickUntil(kSelect, selecting, [&](const wxImage& s) { return !selecting(s); }));
    // A marked row's box is filled: its left edge turns teal.
    const auto marked = [&](const wxImage& s, int row) {
        return TestSupport::ColourNear(At(s, wxPoint(kMarkProbeX, RowPoint(row, 0).y)), kTeal, 30);
    };
    ASSERT_TRUE(m_frame.ClickUntil(
        RowPoint(0, 80), [&](const wxImage& s) { return marked(s, 0) && !marked(s, 1); },
        [&](const wxImage& s) { return !marked(s, 0) && !marked(s, 1); }));
    ASSERT_TRUE(m_frame.ClickUntil(
        RowPoint(1, 80), [&](const wxImage& s) { return marked(s, 0) && marked(s, 1); },
        [&](const wxImage& s) { return marked(s, 0) && !marked(s, 1); }));
    Save("8-marked");
    const bool question = ReadAll(m_pack + "/comctrls.xml").find("UICommonCtrls::QuestionScreen") != std::string::npos;
    ASSERT_TRUE(question) << "the pack has no confirmation screen for the deletion";
    {
        // The confirmation replaces the list (whose marked rows are tinted, not
        // white): the rows' place is bare panel and its OK button stands still
        // on two grabs in a row before it is clicked.
        const auto asking = [&](const wxImage& s) {
            return TestSupport::ColourNear(At(s, RowPoint(0, 350)), kPanel) &&
                   TestSupport::ColourNear(At(s, RowPoint(1, 350)), kPanel) &&
                   TestSupport::ColourNear(At(s, kQuestionOk), kTeal, 30);
        };
        const bool asked = m_frame.ClickUntil(kDeleteMarked, asking,
                                              [&](const wxImage& s) { return marked(s, 0) && marked(s, 1); });
        Save("9-confirm");
        ASSERT_TRUE(asked) << ReadAll(log);
        // OK given again only while the question shows.
        ASSERT_TRUE(m_frame.ClickUntil(
            kQuestionOk,
            [&](const wxImage&) {
                const std::string book = Phonebook();
                return book.find("\"Anna 010 X\"") == std::string::npos &&
                       book.find("\"Joanne 020\"") == std::string::npos;
            },
            asking))
            << Phonebook();
        Save("10-after-delete");
    }

    // The frame's close button ends the program.
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}


// The multi-selection's bar keeps its buttons off the screen's edges: the
// bar lays them out from its left edge, and Cancel touched it (Delete the
// right one).
TEST_F(ContactsEndToEnd, TheSelectionBarKeepsItsButtonsOffTheEdges) {
    const std::string program = MakePrefix();
    RigProcess rig(SmallRigArgs(program));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ASSERT_NO_FATAL_FAILURE(OpenContactsList(log));
    const auto selecting = [&](const wxImage& s) { return TestSupport::ColourNear(At(s, kUtilityProbe), kWhite); };
    ASSERT_TRUE(m_frame.ClickUntil(kSelect, selecting, [&](const wxImage& s) { return !selecting(s); }));
    m_frame.MoveTo(kScreenProbe);
    Save("b1-selection-bar");
    const wxImage shot = TestSupport::GrabScreen();
    const struct {
        const char* what;
        wxPoint at;
        wxColour colour;
    } probes[] = {{"the bar at its left edge", wxPoint(3, 498), kWhite},
                  {"Cancel, clear of its label", wxPoint(60, 498), kTeal},
                  {"the bar between the buttons", wxPoint(200, 498), kWhite},
                  {"the bar at its right edge", wxPoint(396, 498), kWhite}};
    for (const auto& p : probes)
        EXPECT_TRUE(TestSupport::ColourNear(At(shot, p.at), p.colour, 12))
            << p.what << ": " << At(shot, p.at).GetAsString(wxC2S_HTML_SYNTAX).ToStdString();
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// A contact the modem refuses to write, and numbers the SIM could not keep,
// in the running dashboard: nothing typed is lost.
TEST_F(ContactsEndToEnd, RefusedNumbersHoldOkBackAndAWriteTheModemRefusesGivesTheFormBack) {
    const std::string program = MakePrefix();
    RigProcess rig(SmallRigArgs(program));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    ASSERT_NO_FATAL_FAILURE(OpenContactsList(log));
    Save("r1-list");

    // The number field's text replaced by `typed`, until `look` holds.
    const auto typeNumber = [&](const std::string& typed, const RigScreen::Frame::Look& look) {
        return m_frame.GiveUntil(
            [&] {
                ClickAt(kEditNumber);
                m_frame.Key('a', wxMOD_CONTROL);
                TypeText(typed);
            },
            look);
    };
    ASSERT_TRUE(ClickToEditScreen(kAdd, true));
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            ClickAt(kEditName);
            m_frame.Key('a', wxMOD_CONTROL);
            TypeText("Eve");
        },
        [&](const wxImage& s) { return FieldHoldsText(s, kEditName.y); }));

    // Each shot is saved before its check, so that a failure shows its screen.
    // More digits than the SIM keeps (20): typed in full, never cut to a
    // number the user did not type; OK held back with the hint.
    bool held = typeNumber("+331234567890123456789", [&](const wxImage& s) { return OkHeld(s) && HintShown(s); });
    Save("r2-number-too-long");
    ASSERT_TRUE(held) << "an over-long number is refused with a hint";
    // Not a dial string.
    held = typeNumber("0612x", [&](const wxImage& s) { return OkHeld(s) && HintShown(s); });
    Save("r3-not-a-number");
    ASSERT_TRUE(held);
    // Blanks are left out of the dial string.
    const bool taken = typeNumber("06 98 76 54 32", [&](const wxImage& s) { return OkEnabled(s) && !HintShown(s); });
    Save("r4-number-ok");
    ASSERT_TRUE(taken);

    // The modem refuses the write once: the error shows, nothing is stored.
    ASSERT_TRUE(SetModemRules(R"([{"match": "^AT\\+CPBW=", "final": "+CME ERROR: 20", "times": 1}])"));
    const bool told = m_frame.ClickUntil(
        kEditOk, [&](const wxImage& s) { return ErrorShown(s); }, [&](const wxImage& s) { return OkEnabled(s); });
    Save("r5-save-failed");
    ASSERT_TRUE(told) << ReadAll(log);
    EXPECT_NE(std::string::npos, ReadAll(log).find("+CME ERROR: 20")) << "the refusal reached the program";
    EXPECT_EQ(std::string::npos, Phonebook().find("\"Eve\""));

    // OK on the error gives the form back as it was typed.
    const bool back = m_frame.ClickUntil(
        kQuestionOk, [&](const wxImage& s) { return FormShown(s) && OkEnabled(s); },
        [&](const wxImage& s) { return ErrorShown(s); });
    Save("r6-form-again");
    ASSERT_TRUE(back);
    const wxImage again = TestSupport::GrabScreen();
    EXPECT_TRUE(FieldHoldsText(again, kEditName.y));
    EXPECT_TRUE(FieldHoldsText(again, kEditNumber.y));

    // Nothing typed again: OK stores the name and the number (as a dial
    // string) that the form kept, and the list shows the new row.
    ASSERT_TRUE(m_frame.ClickUntil(
        kEditOk,
        [&](const wxImage& s) {
            return TestSupport::ColourNear(At(s, RowPoint(2, 350)), kWhite) &&
                   TestSupport::ColourNear(At(s, kSearch), kWhite);
        },
        [&](const wxImage& s) { return OkEnabled(s); }))
        << Phonebook();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Phonebook().find("\"Eve\"") != std::string::npos; }, 60s))
        << Phonebook();
    EXPECT_NE(std::string::npos, Phonebook().find("\"0698765432\"")) << Phonebook();
    Save("r7-list-with-new-row");

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// A number handed over by the SMS screens (the sender of a message) opens
// the form behind the phonebook's first reading; the modem refuses its
// write: the error stays up (the reading that follows does not move on to
// the list over it) and the form comes back with the number and the name.
TEST_F(ContactsEndToEnd, AHandedOverNumberWhoseWriteIsRefusedComesBackAfterTheError) {
    const std::string program = MakePrefix(false);
    RigProcess rig(SmallRigArgs(program));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    const wxImage sms = PackImage("tb_sms_n.png");
    ASSERT_TRUE(sms.IsOk()) << m_pack;
    wxPoint at;
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindOnToolbar(sms, at); }, 300s)) << ReadAll(log);
    // The message list, then a message from a number no contact holds.
    const wxPoint firstMessage(250, 196), belowIt(250, 240);
    ASSERT_TRUE(m_frame.ClickToScreen(
        at, [&](const wxImage& s) { return TestSupport::ColourNear(At(s, belowIt), kPanel); }, 180s))
        << ReadAll(log);
    ASSERT_NE(std::string::npos,
              RigScreen::ModemControl(m_rig.control,
                                      R"({"op": "sms_deliver", "number": "+33611223344", "text": "Hello"})")
                  .find("true"));
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return TestSupport::ColourNear(At(s, firstMessage), kWhite); }, 120s))
        << ReadAll(log);
    Save("h1-message");

    // Its sender, a button on the row, hands the number to the contacts.
    ASSERT_TRUE(SetModemRules(R"([{"match": "^AT\\+CPBW=", "final": "+CME ERROR: 20", "times": 1}])"));
    const wxPoint sender(114, 181);
    ASSERT_TRUE(m_frame.ClickUntil(
        sender, [&](const wxImage& s) { return FormShown(s) && OkHeld(s) && FieldHoldsText(s, kEditNumber.y); },
        [&](const wxImage& s) { return TestSupport::ColourNear(At(s, firstMessage), kWhite); }, 180s))
        << ReadAll(log);
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            ClickAt(kEditName);
            m_frame.Key('a', wxMOD_CONTROL);
            TypeText("Sam");
        },
        [&](const wxImage& s) { return OkEnabled(s); }));
    Save("h2-form");

    const bool told = m_frame.ClickUntil(
        kEditOk, [&](const wxImage& s) { return ErrorShown(s); }, [&](const wxImage& s) { return OkEnabled(s); });
    Save("h3-save-failed");
    ASSERT_TRUE(told) << ReadAll(log);
    // Still the error a while later: nothing slid over it.
    {
        const auto until = std::chrono::steady_clock::now() + 3s;
        int looks = 0;
        while (std::chrono::steady_clock::now() < until) {
            TestSupport::ProcessEvents();
            ASSERT_TRUE(ErrorShown(TestSupport::GrabScreen())) << "the error screen was replaced";
            ++looks;
        }
        EXPECT_GT(looks, 1);
    }
    EXPECT_EQ(std::string::npos, Phonebook().find("\"Sam\""));

    const bool back = m_frame.ClickUntil(
        kQuestionOk, [&](const wxImage& s) { return FormShown(s) && OkEnabled(s); },
        [&](const wxImage& s) { return ErrorShown(s); });
    Save("h4-form-again");
    ASSERT_TRUE(back) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickUntil(
        kEditOk, [&](const wxImage& s) { return TestSupport::ColourNear(At(s, RowPoint(2, 350)), kWhite); },
        [&](const wxImage& s) { return OkEnabled(s); }))
        << Phonebook();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Phonebook().find("\"Sam\"") != std::string::npos; }, 60s))
        << Phonebook();
    EXPECT_NE(std::string::npos, Phonebook().find("\"+33611223344\"")) << Phonebook();
    Save("h5-list-with-new-row");

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// A contact added while the modem is unplugged during its write: nothing is
// stored, the log says why, and the next time Contacts is opened on that
// modem the user is told it was not saved and gets the form back as typed.
// A line that starts the listing's command ("A") after its first row: the
// reading is no whole one (told, read again at the next opening), and the
// contact added next goes to an index the SIM shows free, never over Bruno's.
TEST_F(ContactsEndToEnd, ALineInsideTheListingNeverLetsANewContactOverwriteOne) {
    const std::string program = MakePrefix();
    RigProcess rig(SmallRigArgs(program, {"-culture", "en"}));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ASSERT_NE(std::string::npos,
              RigScreen::ModemControl(m_rig.control, R"({"op": "urc_in_reply", "match": "^AT\\+CPBR=\\d+,\\d+", )"
                                                     R"("after": 1, "lines": ["A"]})")
                  .find("true"));

    const wxPoint addButton(296, 134);
    const auto listShown = [&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, kScreenProbe), kWhite) &&
               TestSupport::ColourNear(At(s, addButton), kTeal, 30);
    };
    const wxImage button = PackImage("tb_contacts_n.png");
    ASSERT_TRUE(button.IsOk()) << m_pack;
    wxPoint at;
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindOnToolbar(button, at); }, 300s)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(at, [&](const wxImage& s) { return listShown(s) || ErrorShown(s); }, 180s))
        << ReadAll(log);
    Save("l1-first-reading");
    if (ErrorShown(TestSupport::GrabScreen())) {
        ASSERT_TRUE(m_frame.ClickUntil(kQuestionOk, [&](const wxImage& s) { return !ErrorShown(s); }, [&](const wxImage& s) { return ErrorShown(s); }));
        ASSERT_TRUE(m_frame.ClickToScreen(at, listShown, 180s)) << ReadAll(log);
    }
    ASSERT_TRUE(ClickToEditScreen(kAdd, true));
    ASSERT_NO_FATAL_FAILURE(FillForm("Newguy", "+33699999999"));
    ASSERT_TRUE(ClickToEditScreen(kEditOk, false));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Phonebook().find("Newguy") != std::string::npos; }, 60s))
        << Phonebook() << "\n" << ReadAll(log);
    Save("l2-added");
    const std::string book = Phonebook();
    EXPECT_NE(std::string::npos, book.find("Bruno 001")) << book;
    EXPECT_NE(std::string::npos, book.find("Carla 002")) << book;

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

TEST_F(ContactsEndToEnd, AContactWhoseWriteAnUnplugCutIsToldAndGivenBackAtTheNextOpening) {
    const std::string program = MakePrefix();
    RigProcess rig(SmallRigArgs(program, {"-culture", "en"}));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    ASSERT_NO_FATAL_FAILURE(OpenContactsList(log));
    ASSERT_TRUE(ClickToEditScreen(kAdd, true));
    ASSERT_NO_FATAL_FAILURE(FillForm("Carol", "+33612345678"));
    Save("u1-form");

    // The SIM takes eight seconds to write; the modem is unplugged meanwhile.
    ASSERT_TRUE(SetModemRules(R"([{"match": "CPBW=", "delay_ms": 8000, "times": 1}])"));
    ASSERT_TRUE(ClickToEditScreen(kEditOk, false));
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            return RigScreen::ModemControl(m_rig.control, R"({"op": "commands"})").find("CPBW=") != std::string::npos;
        },
        60s))
        << ReadAll(log);
    kill(rig.Pid(), SIGUSR2);
    // The contacts screens are left (the tool bar's button with them). The
    // failure's own log line is written as the line hangs up, beside other
    // threads' lines about the lost port, which may cut into it: the log is
    // read once the modem is back, where the failure is told.
    const wxImage button = PackImage("tb_contacts_n.png");
    ASSERT_TRUE(button.IsOk()) << m_pack;
    wxPoint at;
    EXPECT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return !TestSupport::ColourNear(At(s, RowPoint(1, 350)), kWhite); }, 60s));
    Save("u2-unplugged");
    EXPECT_EQ(std::string::npos, Phonebook().find("\"Carol\"")) << Phonebook();

    ASSERT_TRUE(SetModemRules("[]"));
    kill(rig.Pid(), SIGUSR1);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindOnToolbar(button, at); }, 300s)) << ReadAll(log);
    // Contacts opened again on that modem: the phonebook is read, then the
    // error says the contact was not saved.
    const bool told = m_frame.ClickToScreen(at, [&](const wxImage& s) { return ErrorShown(s); }, 180s);
    Save("u3-told");
    ASSERT_TRUE(told) << ReadAll(log);
    EXPECT_TRUE(Logged(log, "contact add failed (error 0x")) << ReadAll(log);
    EXPECT_TRUE(Logged(log, "the modem was lost before it ended")) << ReadAll(log);

    // OK on the error gives the form back as it was typed; its OK stores it.
    const bool back = m_frame.ClickUntil(
        kQuestionOk, [&](const wxImage& s) { return FormShown(s) && OkEnabled(s); },
        [&](const wxImage& s) { return ErrorShown(s); });
    Save("u4-form-again");
    ASSERT_TRUE(back) << ReadAll(log);
    const wxImage again = TestSupport::GrabScreen();
    EXPECT_TRUE(FieldHoldsText(again, kEditName.y));
    EXPECT_TRUE(FieldHoldsText(again, kEditNumber.y));
    ASSERT_TRUE(m_frame.ClickUntil(
        kEditOk, [&](const wxImage& s) { return TestSupport::ColourNear(At(s, RowPoint(2, 350)), kWhite); },
        [&](const wxImage& s) { return OkEnabled(s); }))
        << Phonebook();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Phonebook().find("\"Carol\"") != std::string::npos; }, 60s))
        << Phonebook();
    EXPECT_NE(std::string::npos, Phonebook().find("\"+33612345678\"")) << Phonebook();
    Save("u5-list-with-carol");
    // Told once: the list shown again tells nothing more.
    EXPECT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return !ErrorShown(s); }, 30s));

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// A first contact written to an empty SIM, the modem unplugged a second
// after OK while the SIM still takes its time: the line hangs up with the
// unplug, so the write can never be taken as done by an answer that comes
// later. The log says it failed; once the modem is back, opening Contacts
// tells the user it was not saved, and the SIM holds no Carol.
TEST_F(ContactsEndToEnd, AFirstContactWhoseWriteAnUnplugCutIsNeverTakenAsSaved) {
    // The product's port checks, as a user runs it.
    unsetenv("MOBILEDASH_CHECK_PERIODS_MS");
    const std::string program = MakePrefix();
    TestSupport::TempDir cache("contacts-cache");
    RigProcess rig({"--", program, "-apr", "standard", "-culture", "en", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    // The empty list: its search field, and its Add button clear of the label.
    const wxPoint addButton(296, 134);
    const auto listShown = [&](const wxImage& s) {
        return TestSupport::ColourNear(At(s, kScreenProbe), kWhite) &&
               TestSupport::ColourNear(At(s, addButton), kTeal, 30);
    };
    const wxImage button = PackImage("tb_contacts_n.png");
    ASSERT_TRUE(button.IsOk()) << m_pack;
    wxPoint at;
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindOnToolbar(button, at); }, 300s)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(at, listShown, 180s)) << ReadAll(log);
    ASSERT_TRUE(ClickToEditScreen(kAdd, true));
    ASSERT_NO_FATAL_FAILURE(FillForm("Carol", "+33612345678"));

    ASSERT_TRUE(SetModemRules(R"([{"match": "CPBW=", "delay_ms": 8000, "times": 1}])"));
    ASSERT_TRUE(ClickToEditScreen(kEditOk, false));
    const auto ok = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            return RigScreen::ModemControl(m_rig.control, R"({"op": "commands"})").find("CPBW=") != std::string::npos;
        },
        60s))
        << ReadAll(log);
    // The unplug a user gives a second after OK, well within the SIM's eight.
    std::this_thread::sleep_until(ok + 1s);
    kill(rig.Pid(), SIGUSR2);
    ASSERT_GE(rig.WaitLine("demorig: unplugged"), 0) << rig.Output();
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return !listShown(s) && !ErrorShown(s); }, 60s))
        << "the contacts screens are left with the modem";
    Save("f1-unplugged");

    kill(rig.Pid(), SIGUSR1);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindOnToolbar(button, at); }, 300s)) << ReadAll(log);
    const bool told = m_frame.ClickToScreen(at, [&](const wxImage& s) { return ErrorShown(s); }, 180s);
    Save("f2-told");
    ASSERT_TRUE(told) << "the cut write was taken as done\n" << ReadAll(log);
    EXPECT_TRUE(Logged(log, "contact add failed (error 0x")) << ReadAll(log);
    EXPECT_TRUE(Logged(log, "the modem was lost before it ended")) << ReadAll(log);
    EXPECT_EQ(std::string::npos, Phonebook().find("\"Carol\"")) << Phonebook();

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

}  // namespace

namespace {

// The tick (ms) of the first log line holding `piece`, -1 when none does.
long long TickOf(const std::string& log, const std::string& piece) {
    const size_t at = log.find(piece);
    if (at == std::string::npos) return -1;
    const size_t start = log.rfind('\n', at);
    std::istringstream line(log.substr(start == std::string::npos ? 0 : start + 1));
    int severity = 0;
    long long tick = -1;
    return line >> severity >> tick ? tick : -1;
}

// SIGTERM to the program through the rig; true once it has ended, `took`
// the time from the signal. `log` is read through a descriptor opened
// before the signal: the rig removes the program's folders with its end.
bool TerminateAndWait(RigProcess& rig, const std::string& logPath, std::string& log,
                      std::chrono::steady_clock::duration& took) {
    int before = 0;
    for (const std::string& l : rig.Lines())
        before += l.rfind("demorig: program exited with status ", 0) == 0 ||
                  l.rfind("demorig: program ended by signal ", 0) == 0;
    std::ifstream file(logPath, std::ios::binary);
    const auto signalled = std::chrono::steady_clock::now();
    if (kill(rig.Pid(), SIGTERM) != 0) return false;
    const bool ended = RigScreen::ProgramEnded(rig, before, 120s);
    took = std::chrono::steady_clock::now() - signalled;
    std::ostringstream text;
    text << file.rdbuf();
    log = text.str();
    return ended;
}

}  // namespace

// The program closed while the SIM holds a contact's write (an answer the
// modem keeps back for a minute) and the SMS store polls behind it: the
// close cuts the write short instead of waiting for the answer, the log says
// the contact was not stored, and the program ends cleanly.
TEST_F(ContactsEndToEnd, ACloseDuringAHeldContactWriteCutsItShortAndEndsCleanly) {
    const std::string program = MakePrefix(false);
    RigProcess rig(SmallRigArgs(program, {"-culture", "en"}));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    ASSERT_NO_FATAL_FAILURE(OpenContactsList(log));
    ASSERT_TRUE(ClickToEditScreen(kAdd, true));
    ASSERT_NO_FATAL_FAILURE(FillForm("Carol", "+33612345678"));
    ASSERT_TRUE(SetModemRules(R"([{"match": "CPBW=", "delay_ms": 60000, "times": 1}])"));
    ASSERT_TRUE(ClickToEditScreen(kEditOk, false));
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            return RigScreen::ModemControl(m_rig.control, R"({"op": "status"})").find("\"answering\": true") !=
                   std::string::npos;
        },
        60s))
        << ReadAll(log);
    Save("c1-write-held");
    // The SMS store's poll (every second) comes to wait behind the write.
    std::this_thread::sleep_for(2s);

    std::string text;
    std::chrono::steady_clock::duration took{};
    const bool ended = TerminateAndWait(rig, log, text, took);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count();
    ASSERT_TRUE(ended) << "no end after SIGTERM\n" << rig.Output();
    // The modem would answer after a minute: the close did not wait for it,
    // with room for a loaded machine's own slowness.
    EXPECT_LT(took, 40s) << "the close took " << seconds << " s";
    // The write ended on the close, within the close's bound after the
    // ports went (the program's own clock, in its log): not at its own
    // time-out, which held the close for 7 to 10 s.
    const long long lost = TickOf(text, "OnPortLost");
    const long long failed = TickOf(text, "Contact add on the modem");
    ASSERT_GE(lost, 0) << text;
    ASSERT_GE(failed, 0) << text;
    EXPECT_LT(failed - lost, 5000) << text;
    // No job of the lost ports is left behind (discovery's own port check
    // may be, when the close came while it waited on the held port).
    EXPECT_EQ(std::string::npos, text.find("still runs on a lost port; its code stays loaded")) << text;
    EXPECT_EQ(0, rig.Finish(60s)) << rig.Output();
}
