// A reply's send as the user lives it, in the running dashboard on the demo
// rig's fake machine: the modem unplugged while it answers the send late, the
// reply field back with its text after the replug; and, on a model whose one
// AT port carries the connection too (in the dial rig), a reply sent while
// online waits for the port, shows that it waits, goes once however often
// Send is pressed, and is marked as not sent when the modem goes first. The
// keys of the conversation screen are the user's: Tab to Send, Enter, and the
// focus back in the field after the send. A reply left unsent, or lost with
// the modem, stays in its own conversation and shows in no other.
#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/defs.h>

#include <wx/image.h>

#include "RigDialSetUp.h"
#include "RigProcess.h"
#include "RigHomeScreen.h"
#include "RigScreen.h"
#include "RigSmsScreens.h"
#include "testsupport/DialRig.h"
#include "testsupport/GuiTest.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/SqlFiles.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using RigScreen::ReadAll;

using namespace RigSmsScreens;
// The progress bar's track, across the reply field's place.
const wxPoint kProgressTrack(200, 489);
// The error screen's two buttons, beside their labels.
const wxPoint kErrorCancel(70, 481);
const wxPoint kErrorOk(240, 481);
// The newest bubble's header, left of where a sent message's author "Me" ends.
const wxRect kNewestAuthorFar(200, 168, 120, 14);
// A bubble's header band, and a column through the bubbles clear of their texts.
const wxColour kBubbleHeader(230, 246, 244);
const int kBubbleColumn = 160;

// The connection's button and icon on the home screen.
using namespace RigHomeScreen;

// The dashboard installed in a folder of its own whose device database puts
// SMS, the phonebook and the unsolicited codes on the modem port, the one
// the dial-up holds: the build's programs, libraries and packs, linked.
class OneAtPortStage {
public:
    OneAtPortStage() {
        const std::string stage = TestSupport::StageDir();
        const std::string config = m_dir / "share/mobiledash/config";
        mkdir((m_dir / "bin").c_str(), 0755);
        mkdir((m_dir / "share").c_str(), 0755);
        mkdir((m_dir / "share/mobiledash").c_str(), 0755);
        mkdir(config.c_str(), 0755);
        // A copy, not a link: the program finds its folders from its own place.
        m_ok = TestSupport::CopyFile(MOBILEDASH_PATH, Program()) && chmod(Program().c_str(), 0755) == 0 &&
               symlink((stage + "/lib").c_str(), (m_dir / "lib").c_str()) == 0 &&
               symlink((stage + "/share/mobiledash/ressources").c_str(),
                       (m_dir / "share/mobiledash/ressources").c_str()) == 0;
        for (const char* file : {"appstart.ini", "liveupdate.ini", "profils.db"})
            m_ok = m_ok && symlink((TestSupport::ConfigDir() + "/" + file).c_str(), (config + "/" + file).c_str()) == 0;
        const std::string db = config + "/devicesParameters.db";
        m_ok = m_ok && TestSupport::CopyFile(TestSupport::ConfigDir() + "/devicesParameters.db", db);
        // Port roles: 0x10000 AT, 0x1 dial-up, 0x2 phonebook, 0x8 SMS, 0x200 flashing.
        if (m_ok)
            m_error = TestSupport::RunSql(db,
                                          "UPDATE DecorationDeviceInformation SET features = 66059, protocolevents = 1"
                                          " WHERE id = 1;"
                                          "UPDATE DecorationDeviceInformation SET features = 65536, protocolevents = 0"
                                          " WHERE id = 2;");
    }
    bool Ok() const { return m_ok && m_error.empty(); }
    const std::string& Error() const { return m_error; }
    std::string Program() const { return m_dir / "bin/mobiledash"; }

private:
    TestSupport::TempDir m_dir{"sms-one-port"};
    bool m_ok = false;
    std::string m_error;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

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
    bool ModemOk(const std::string& request) { return Modem(request).find("\"ok\": true") != std::string::npos; }
    bool Deliver(const std::string& number, const std::string& text) {
        return ModemOk("{\"op\": \"sms_deliver\", \"number\": \"" + number + "\", \"text\": \"" + text + "\"}");
    }
    // The modem was asked for a send.
    bool SendAsked() { return Modem("{\"op\": \"commands\"}").find("CMGS") != std::string::npos; }
    // The error screen, with its Cancel and OK.
    bool Error(const wxImage& s) const { return Button(s, kErrorCancel) && Button(s, kErrorOk); }
    // The dashboard under the rig in the pack's standard look, with its own cache.
    static std::vector<std::string> Dashboard(const TestSupport::TempDir& cache, const std::string& culture = "en") {
        return {"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", culture, "-cache", cache.Path()};
    }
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
    // The bubbles shown, by their header bands (four fit in view).
    int Bubbles(const wxImage& s) const {
        int bands = 0, run = 0;
        for (int y = kBubbles.y; y < kBubbles.GetBottom(); ++y) {
            if (Near(s, wxPoint(kBubbleColumn, y), kBubbleHeader, 4)) {
                if (++run == 10) ++bands;
            } else {
                run = 0;
            }
        }
        return bands;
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
    // From anywhere in the dashboard: the SMS button, to the conversation list.
    bool OpenList(const std::string& log) {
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
        return true;
    }
    // The unplug ends a held send failed: the line's hang-up fails it, then
    // the modem's loss goes home and may take the error screen away before
    // it was seen (a real unplug does both at once). Once the loss is on the
    // tool bar, an error screen still up is closed with its OK; the reply's
    // mark and text tell the failure in its conversation either way.
    void UnplugDuringTheSend(RigProcess& rig, const std::string& log, const std::string& shot) {
        const wxImage normal = PackImage("tb_sms_n.png"), selected = PackImage("tb_sms_s.png");
        kill(rig.Pid(), SIGUSR2);
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] {
                wxPoint at;
                const wxImage s = TestSupport::GrabScreen();
                return !Sending(s) && !m_frame.FindOnToolbar(s, normal, at) && !m_frame.FindOnToolbar(s, selected, at);
            },
            60s))
            << "the send or the modem outlived the unplug" << ReadAll(log);
        const auto error = [&](const wxImage& s) { return Error(s); };
        const bool shown = m_frame.WaitForSteadyShot(error, 5s);
        m_frame.Save(shot);
        if (shown) {
            ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); })) << ReadAll(log);
        }
    }
    // From anywhere in the dashboard: the SMS button, then the first row.
    bool OpenFirstConversation(const std::string& log) {
        return OpenList(log) &&
               m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s) || Sending(s); });
    }

    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
};

TEST_F(SmsSendEndToEnd, UnplugDuringASendEndsItFailedAndKeepsTheText) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-send-unplug");
    TestSupport::TempDir cache("sms-send-cache");
    RigProcess rig(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver("+33611223344", "Are you there?"); }, 60s));
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    m_frame.Save("1-conversation");

    // By keys: Tab to Send, Space; once it went, the field has the keys
    // again: what is typed at once is in it (Send comes alive with it), and
    // Escape goes back.
    const wxImage oneBubble = TestSupport::GrabScreen();
    ASSERT_TRUE(TypeReply("by keys"));
    m_frame.Key(WXK_TAB);
    m_frame.Key(WXK_SPACE);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("by keys") != std::string::npos; }, 60s))
        << Modem(kSent) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return Conversation(s) && !Button(s, kSend) && m_frame.Differing(oneBubble, s, kBubbles) > 1500;
        },
        60s))
        << ReadAll(log);
    m_frame.TypeText("next");
    EXPECT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Button(s, kSend); }, 30s))
        << "the keys typed after the send were lost";
    m_frame.Save("1a-typed-after-send");
    m_frame.Key(WXK_ESCAPE);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Button(s, kNew); }, 30s))
        << "Escape did not go back";
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s); }));
    // The field kept what was typed; emptied for what follows.
    m_frame.ClickAt(kResponse);
    for (int i = 0; i < 4; ++i) m_frame.Key(WXK_BACK);

    // The modem holds its answer to the send for as long as the test takes to
    // unplug it (the unplug drops what it held): ten seconds were outlasted
    // by a loaded machine, and the send went.
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", "
                        "\"delay_ms\": 600000, \"after_text\": true, "
                        "\"reply\": [\"+CMGS: 77\"], \"times\": 1}]}"));
    ASSERT_TRUE(TypeReply("Lost in the unplug"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return Sending(s); }, 30s)) << ReadAll(log);
    m_frame.Save("2-sending");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return SendAsked(); }, 60s));
    ASSERT_NO_FATAL_FAILURE(UnplugDuringTheSend(rig, log, "3-unplugged"));
    ASSERT_TRUE(ModemOk("{\"op\": \"clear_rules\"}"));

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

    // After a restart the reply is still there, still marked as not sent.
    RigProcess again(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(again, m_rig)) << again.Output();
    ASSERT_TRUE(OpenFirstConversation(m_rig.Log())) << ReadAll(m_rig.Log());
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 60s));
    EXPECT_GT(InkIn(TestSupport::GrabScreen(), kNewestAuthorFar), 20) << "a bubble without its mark after the restart";
    m_frame.Save("6-restarted");
    EXPECT_EQ(std::string::npos, Modem(kSent).find("Lost in the unplug")) << Modem(kSent);
    kill(again.Pid(), SIGTERM);
    again.Finish(60s);
}

TEST_F(SmsSendEndToEnd, OnOneAtPortAReplyWaitsForTheConnectionAndGoesOnce) {
    TestSupport::TempDir state("sms-one-port-state");
    ASSERT_NO_FATAL_FAILURE(RigDialSetUp::Prepare(state / "state.json"));
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-send-one-port");
    OneAtPortStage stage;
    ASSERT_TRUE(stage.Ok()) << stage.Error();
    TestSupport::TempDir cache("sms-one-port-cache");
    RigProcess rig({"--dial", "--modem-args", "--state " + (state / "state.json"), "--", stage.Program(), "-apr",
                    "standard", "-culture", "en", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    const auto enabled = [&](const wxImage& s) {
        return Near(s, kButtonEdge, kEnabled, 20) || Near(s, kButtonEdge, kEnabledOver, 20);
    };
    const auto idle = [&](const wxImage& s) { return Near(s, kRing, kIdle, 20) && enabled(s); };
    const auto connected = [&](const wxImage& s) { return Near(s, kRing, kConnected, 20) && enabled(s); };
    const auto inCall = [&] { return Modem("{\"op\": \"status\"}").find("\"in_call\": true") != std::string::npos; };

    // A message to answer, then online.
    ASSERT_TRUE(m_frame.WaitForSteadyShot(idle, 180s)) << rig.Output();
    ASSERT_TRUE(Deliver("+33611223344", "Online now?"));
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    wxPoint home;
    ASSERT_TRUE(m_frame.FindOnToolbar(TestSupport::GrabScreen(), PackImage("tb_home_n.png"), home) ||
                m_frame.FindOnToolbar(TestSupport::GrabScreen(), PackImage("tb_home_o.png"), home));
    ASSERT_TRUE(m_frame.ClickToScreen(home, idle)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickUntil(kButton, connected, [&](const wxImage& s) { return idle(s) && !inCall(); }, 180s))
        << rig.Output() << ReadAll(log);
    m_frame.Save("1-connected");
    // The dashboard shows its home once the link is up: the conversation after that.
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return ReadAll(log).find("Connection status : 4") != std::string::npos; }, 120s))
        << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(connected, 60s));
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);

    // Typed, Tab to Send, Enter: the reply waits for the port and says so.
    ASSERT_TRUE(TypeReply("While online"));
    m_frame.Key(WXK_TAB);
    m_frame.Key(WXK_RETURN);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Sending(s); }, 30s)) << ReadAll(log);
    m_frame.Save("2-waiting");
    // Pressed again where Send was, and Enter again: nothing more is taken.
    m_frame.ClickAt(kSend);
    TestSupport::WaitUntilSteady([&] { return static_cast<long long>(Sending(TestSupport::GrabScreen())); }, 2s, 10s);
    m_frame.Save("2a-clicked");
    m_frame.Key(WXK_RETURN);
    TestSupport::WaitUntilSteady([&] { return static_cast<long long>(Sending(TestSupport::GrabScreen())); }, 2s, 10s);
    m_frame.Save("2b-enter");
    const auto sentCount = [&](const std::string& text) {
        const std::string sent = Modem(kSent);
        int n = 0;
        for (size_t at = sent.find(text); at != std::string::npos; at = sent.find(text, at + 1)) ++n;
        return n;
    };
    // The port stays the connection's: the reply has not gone, and still waits.
    EXPECT_TRUE(TestSupport::WaitUntilSteady([&] { return static_cast<long long>(sentCount("While online")); }, 5s, 60s));
    EXPECT_EQ(0, sentCount("While online"));
    const bool waits = Sending(TestSupport::GrabScreen());
    m_frame.Save("3-still-waiting");
    EXPECT_TRUE(waits) << ReadAll(log);

    // Disconnected: the port is free, the reply goes once, the field comes
    // back empty and takes the keys typed at once.
    ASSERT_TRUE(m_frame.ClickToScreen(home, connected)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickUntil(kButton, idle, [&](const wxImage& s) { return connected(s) && inCall(); }, 180s))
        << rig.Output() << ReadAll(log);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return sentCount("While online") > 0; }, 120s))
        << Modem(kSent) << ReadAll(log);
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && !Button(s, kSend); }, 60s))
        << ReadAll(log);
    EXPECT_EQ(1, sentCount("While online")) << Modem(kSent);
    m_frame.Save("4-sent-once");

    // Online again, a second reply waits; the modem goes before the port is
    // free: the reply is not sent and never shown as sent, also after the replug.
    ASSERT_TRUE(m_frame.ClickToScreen(home, idle)) << ReadAll(log);
    const size_t links = Count(ReadAll(log), "Connection status : 4");
    ASSERT_TRUE(m_frame.ClickUntil(kButton, connected, [&](const wxImage& s) { return idle(s) && !inCall(); }, 180s))
        << rig.Output() << ReadAll(log);
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return Count(ReadAll(log), "Connection status : 4") > links; }, 120s))
        << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(connected, 60s));
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    ASSERT_TRUE(TypeReply("Never sent"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Sending(s); }, 30s)) << ReadAll(log);
    kill(rig.Pid(), SIGUSR2);
    // The link's loss brings the home screen, and the send's the error
    // screen: whichever stays, the send is over.
    const auto error = [&](const wxImage& s) { return Error(s); };
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return ReadAll(log).find("the reply could not be sent") != std::string::npos; }, 120s))
        << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return !Sending(s); }, 60s));
    m_frame.Save("5-unplugged");
    if (error(TestSupport::GrabScreen())) {
        ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); })) << ReadAll(log);
    }
    kill(rig.Pid(), SIGUSR1);
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    EXPECT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Button(s, kSend); }, 60s))
        << "the text was not kept" << ReadAll(log);
    EXPECT_GT(InkIn(TestSupport::GrabScreen(), kNewestAuthorFar), 20) << "a bubble without its mark";
    m_frame.Save("6-replugged");
    EXPECT_EQ(0, sentCount("Never sent")) << Modem(kSent);

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

// A reply lost in an unplug, sent again after the replug from the text that
// came back: one message, one bubble, also after a restart.
TEST_F(SmsSendEndToEnd, ANotSentReplySentAgainShowsOnce) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-send-again");
    TestSupport::TempDir cache("sms-again-cache");
    RigProcess rig(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver("+33611223344", "Still there?"); }, 60s));
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);

    // The modem answers the send late; it is unplugged meanwhile.
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", "
                        "\"delay_ms\": 10000, \"after_text\": true, "
                        "\"reply\": [\"+CMGS: 77\"], \"times\": 1}]}"));
    ASSERT_TRUE(TypeReply("Second try"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return Sending(s); }, 30s)) << ReadAll(log);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return SendAsked(); }, 60s));
    ASSERT_NO_FATAL_FAILURE(UnplugDuringTheSend(rig, log, "0-unplugged"));
    ASSERT_TRUE(ModemOk("{\"op\": \"clear_rules\"}"));
    kill(rig.Pid(), SIGUSR1);

    // Back: the message received and the reply marked as not sent, its text
    // in the field.
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Button(s, kSend) && Bubbles(s) == 2; }, 60s))
        << ReadAll(log);
    m_frame.Save("1-not-sent");
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("Second try") != std::string::npos; }, 60s))
        << Modem(kSent) << ReadAll(log);
    const bool once = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && !Button(s, kSend) && Bubbles(s) == 2; }, 60s);
    m_frame.Save("2-sent-again");
    EXPECT_TRUE(once) << Bubbles(TestSupport::GrabScreen()) << " bubbles" << ReadAll(log);
    EXPECT_LT(InkIn(TestSupport::GrabScreen(), kNewestAuthorFar), 5) << "the newest bubble is still marked";
    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);

    // After a restart (a new modem: only the computer's own messages are
    // left), the reply alone, sent.
    RigProcess again(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(again, m_rig)) << again.Output();
    ASSERT_TRUE(OpenFirstConversation(m_rig.Log())) << ReadAll(m_rig.Log());
    const bool alone = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 1; }, 60s);
    m_frame.Save("3-restarted");
    EXPECT_TRUE(alone) << Bubbles(TestSupport::GrabScreen()) << " bubbles";
    EXPECT_LT(InkIn(TestSupport::GrabScreen(), kNewestAuthorFar), 5) << "a bubble marked after the restart";
    kill(again.Pid(), SIGTERM);
    again.Finish(60s);
}

// The local store cannot be written (its file taken by a folder, as a full
// disk refuses it): a reply the modem refuses and one it sends are both told
// and kept; once the store can be written, a message arrives and the program
// is closed: after a restart both are there.
TEST_F(SmsSendEndToEnd, RepliesKeptWhileTheStoreCannotBeWrittenSurviveARestart) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-send-store-full");
    TestSupport::TempDir cache("sms-full-cache");
    RigProcess rig(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver("+33611223344", "Any news?"); }, 60s));
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    // The device's store file, made by the first reading.
    std::string store;
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            if (DIR* d = opendir(cache.Path().c_str())) {
                while (dirent* e = readdir(d)) {
                    const std::string name = e->d_name;
                    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cvf") == 0 && name != "configuration.cvf")
                        store = cache / name;
                }
                closedir(d);
            }
            return !store.empty();
        },
        60s));
    const auto notices = [&] { return Count(ReadAll(log), "Messages cannot be saved on this computer"); };
    const auto error = [&](const wxImage& s) { return Error(s); };
    // Every error screen shown, closed by its OK.
    const auto closeErrors = [&](const std::string& shot, std::chrono::seconds first) {
        int closed = 0;
        while (m_frame.WaitForSteadyShot(error, closed == 0 ? first : 5s)) {
            m_frame.Save(shot + "-" + std::to_string(closed));
            if (!m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); }, 30s)) break;
            ++closed;
        }
        return closed;
    };
    {
        TestSupport::RefusingFile full(store);
        ASSERT_TRUE(full.Refusing());
        ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", \"after_text\": true, "
                            "\"final\": \"+CMS ERROR: 500\", \"times\": 1}]}"));
        ASSERT_TRUE(TypeReply("Refused while full"));
        m_frame.ClickAt(kSend);
        EXPECT_GE(closeErrors("1-refused", 60s), 1) << ReadAll(log);
        EXPECT_TRUE(TestSupport::WaitForGui([&] { return notices() == 1; }, 30s))
            << "the store's failure was not told" << ReadAll(log);
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 60s));
        // The text stays in the field: emptied for the next reply.
        m_frame.ClickAt(kResponse);
        for (int i = 0; i < 20; ++i) m_frame.Key(WXK_BACK);
        ASSERT_TRUE(TypeReply("Sent while full"));
        m_frame.ClickAt(kSend);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("Sent while full") != std::string::npos; },
                                            60s))
            << Modem(kSent) << ReadAll(log);
        // Told once per device: nothing more is shown.
        EXPECT_EQ(0, closeErrors("2-sent", 10s));
        EXPECT_EQ(1u, notices());
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 60s));
        m_frame.Save("3-while-full");
    }
    // Space again: a message arrives, and the program is closed from the
    // conversation (no reading of the store in between).
    ASSERT_TRUE(Deliver("+33611223344", "Got it"));
    // The one received, the one sent, the one arrived.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 3; }, 90s))
        << ReadAll(log);
    m_frame.Save("4-arrived");
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig));

    // After a restart (a new modem: only the computer's own messages are
    // left), both replies, the refused one marked as not sent.
    RigProcess again(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(again, m_rig)) << again.Output();
    ASSERT_TRUE(OpenFirstConversation(m_rig.Log())) << ReadAll(m_rig.Log());
    const bool both = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 2; }, 60s);
    m_frame.Save("5-restarted");
    EXPECT_TRUE(both) << Bubbles(TestSupport::GrabScreen()) << " bubbles" << ReadAll(m_rig.Log());
    kill(again.Pid(), SIGTERM);
    again.Finish(60s);
}

}  // namespace

namespace {

using namespace std::chrono_literals;
using namespace RigSmsScreens;
using RigScreen::ReadAll;

// The reply field's first line, left of Send.
const wxRect kReplyText(16, 446, 260, 18);

// The numbers and texts of the modem's "sent" list, in order.
std::vector<std::pair<std::string, std::string>> SentList(const std::string& sent) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string number = "\"number\": \"", text = "\"text\": \"";
    for (size_t at = sent.find(number); at != std::string::npos; at = sent.find(number, at + 1)) {
        const size_t n = at + number.size();
        const size_t t = sent.find(text, n);
        if (t == std::string::npos) break;
        out.emplace_back(sent.substr(n, sent.find('"', n) - n),
                         sent.substr(t + text.size(), sent.find('"', t + text.size()) - t - text.size()));
    }
    return out;
}

// One screen serves every conversation: a reply typed and left in one never
// shows, nor goes, in another, and waits in its own; in both languages.
class SmsDraftEndToEnd : public SmsSendEndToEnd {
protected:
    bool Typed(const wxImage& s) const { return InkIn(s, kReplyText) > 60; }
    bool Blank(const wxImage& s) const { return InkIn(s, kReplyText) < 30; }
    // The conversation list with both rows.
    bool List(const wxImage& s) const {
        return Button(s, kNew) && Near(s, RowPoint(0, 300), kWhite, 3) && Near(s, RowPoint(1, 300), kWhite, 3);
    }
};

class SmsDraftsEndToEnd : public SmsDraftEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(SmsDraftsEndToEnd, AReplyLeftInOneConversationStaysThere) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-drafts-" + GetParam());
    TestSupport::TempDir cache("sms-drafts-cache");
    RigProcess rig(Dashboard(cache, GetParam()));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    const std::string numbers[] = {"+33611223344", "+33622334455"};
    for (const std::string& number : numbers)
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver(number, "Hello"); }, 60s));
    const auto list = [&](const wxImage& s) { return List(s); };
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 60s));

    // Typed in the first conversation, left unsent with Escape.
    ASSERT_TRUE(TypeReply("Only for the first"));
    m_frame.Save("1-typed-in-first");
    m_frame.Key(WXK_ESCAPE);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(list, 30s)) << "Escape did not go back" << ReadAll(log);

    // The second one opens blank, Send off; what is typed there goes to its
    // correspondent alone.
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(1, 200), [&](const wxImage& s) { return Conversation(s); }));
    const bool blank = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Blank(s) && !Button(s, kSend); }, 30s);
    m_frame.Save("2-second-opened");
    ASSERT_TRUE(blank) << "the first conversation's reply shows in the second";
    ASSERT_TRUE(TypeReply("Only for the second"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !SentList(Modem(kSent)).empty(); }, 90s))
        << Modem(kSent) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Blank(s); }, 60s));
    m_frame.Save("3-second-sent");
    auto sent = SentList(Modem(kSent));
    ASSERT_EQ(1u, sent.size()) << Modem(kSent);
    EXPECT_EQ("Only for the second", sent[0].second);
    const std::string second = sent[0].first;
    const std::string first = second == numbers[0] ? numbers[1] : numbers[0];
    ASSERT_TRUE(second == numbers[0] || second == numbers[1]) << second;

    // Back in the first (now the lower row, the second having the newest
    // message): its reply waits there, and goes to its own correspondent.
    m_frame.Key(WXK_ESCAPE);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(list, 30s)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(1, 200), [&](const wxImage& s) { return Conversation(s); }));
    const bool kept = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Typed(s) && Button(s, kSend); }, 30s);
    m_frame.Save("4-first-again");
    ASSERT_TRUE(kept) << "the first conversation lost its reply";
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return SentList(Modem(kSent)).size() == 2; }, 90s))
        << Modem(kSent) << ReadAll(log);
    sent = SentList(Modem(kSent));
    EXPECT_EQ(first, sent[1].first);
    EXPECT_EQ("Only for the first", sent[1].second);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Blank(s); }, 60s));

    // And the second opens blank again: its reply went.
    m_frame.Key(WXK_ESCAPE);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(list, 30s)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(1, 200), [&](const wxImage& s) { return Conversation(s); }));
    EXPECT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Blank(s) && !Button(s, kSend); }, 30s));
    m_frame.Save("5-second-again");
    EXPECT_EQ(2u, SentList(Modem(kSent)).size()) << Modem(kSent);

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

// A reply left on its way, then lost with the modem while another
// conversation is open: that one stays blank, and after the replug the text
// is back in its own conversation alone; the same for a reply lost while its
// conversation stays open.
TEST_F(SmsDraftEndToEnd, AReplyLostInAnUnplugComesBackInItsOwnConversationOnly) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-drafts-unplug");
    TestSupport::TempDir cache("sms-drafts-unplug-cache");
    RigProcess rig(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    for (const char* number : {"+33611223344", "+33622334455"})
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver(number, "Hello"); }, 60s));
    const auto list = [&](const wxImage& s) { return List(s); };
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 60s));

    // The modem takes ten seconds to answer the send; the conversation is
    // left and the other one opened meanwhile.
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", "
                        "\"delay_ms\": 10000, \"after_text\": true, "
                        "\"reply\": [\"+CMGS: 77\"], \"times\": 1}]}"));
    ASSERT_TRUE(TypeReply("Lost with the modem"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return SendAsked(); }, 60s));
    m_frame.Key(WXK_ESCAPE);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(list, 30s)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(1, 200), [&](const wxImage& s) { return Conversation(s); }));
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Blank(s) && !Button(s, kSend); }, 30s));

    ASSERT_NO_FATAL_FAILURE(UnplugDuringTheSend(rig, log, "1-unplugged"));
    const wxImage afterError = TestSupport::GrabScreen();
    m_frame.Save("2-after-error");
    if (Conversation(afterError)) {
        EXPECT_TRUE(Blank(afterError) && !Button(afterError, kSend)) << "the lost reply shows here";
    }
    ASSERT_TRUE(ModemOk("{\"op\": \"clear_rules\"}"));

    // Replugged: one conversation has the text back, the other none.
    kill(rig.Pid(), SIGUSR1);
    int typedRow = -1;
    const auto rows = [&](const std::string& shot) {
        if (!OpenFirstConversation(log)) return ::testing::AssertionFailure() << "no conversation" << ReadAll(log);
        int typed = 0, blank = 0;
        for (int row = 0; row < 2; ++row) {
            if (row == 1 && (!m_frame.ClickToScreen(kBack, list) ||
                             !m_frame.ClickToScreen(RowPoint(1, 200), [&](const wxImage& s) { return Conversation(s); })))
                return ::testing::AssertionFailure() << "the second conversation did not open" << ReadAll(log);
            if (!m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 60s))
                return ::testing::AssertionFailure() << "no conversation screen" << ReadAll(log);
            const wxImage s = TestSupport::GrabScreen();
            m_frame.Save(shot + "-row-" + std::to_string(row));
            if (Typed(s) && Button(s, kSend)) {
                ++typed;
                typedRow = row;
            }
            blank += Blank(s) && !Button(s, kSend);
        }
        if (typed != 1 || blank != 1)
            return ::testing::AssertionFailure() << typed << " with the text, " << blank << " blank";
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(rows("3-replugged"));
    EXPECT_EQ(std::string::npos, Modem(kSent).find("Lost with the modem")) << Modem(kSent);

    // Sent again from its conversation, which stays open, and lost again:
    // after the replug, the text is still there and in no other.
    if (typedRow == 0) {
        ASSERT_TRUE(m_frame.ClickToScreen(kBack, list)) << ReadAll(log);
        ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(0, 200), [&](const wxImage& s) { return Conversation(s); }));
    }
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Typed(s) && Button(s, kSend); }, 30s));
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", "
                        "\"delay_ms\": 10000, \"after_text\": true, "
                        "\"reply\": [\"+CMGS: 78\"], \"times\": 1}]}"));
    const size_t asked = Count(Modem("{\"op\": \"commands\"}"), "CMGS");
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return Count(Modem("{\"op\": \"commands\"}"), "CMGS") > asked; }, 60s));
    ASSERT_NO_FATAL_FAILURE(UnplugDuringTheSend(rig, log, "4-unplugged-again"));
    ASSERT_TRUE(ModemOk("{\"op\": \"clear_rules\"}"));
    kill(rig.Pid(), SIGUSR1);
    ASSERT_TRUE(rows("5-replugged-again"));
    EXPECT_EQ(std::string::npos, Modem(kSent).find("Lost with the modem")) << Modem(kSent);

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

INSTANTIATE_TEST_SUITE_P(Languages, SmsDraftsEndToEnd, ::testing::Values("en", "fr"));

}  // namespace

namespace {

using namespace std::chrono_literals;
using namespace RigSmsScreens;
using RigScreen::ReadAll;

// A reply sent while the disk that holds the local message store is full (a
// small file system of its own, filled to its last block): the modem takes
// it, the program says the computer could not save it and keeps it. What is
// kept outlives the modem's loss and is written at the first chance.
class SmsFullDiskEndToEnd : public SmsSendEndToEnd {
protected:
    static std::vector<std::string> Dashboard(const TestSupport::SmallDisk& cache) {
        return {"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", cache.Path()};
    }
    // The device's store file, made by the first reading.
    static bool StoreMade(const TestSupport::SmallDisk& cache) {
        return TestSupport::WaitForGui(
            [&] {
                bool made = false;
                if (DIR* d = opendir(cache.Path().c_str())) {
                    while (dirent* e = readdir(d)) {
                        const std::string name = e->d_name;
                        made = made || (name.size() > 4 && name.compare(name.size() - 4, 4, ".cvf") == 0 &&
                                        name != "configuration.cvf");
                    }
                    closedir(d);
                }
                return made;
            },
            60s);
    }
    // A message arrives and its conversation is opened; the disk fills up; a
    // reply goes, the store cannot take it: told, and kept.
    void ReplyWhileTheDiskIsFull(TestSupport::SmallDisk& cache, const std::string& log) {
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver("+33611223344", "Any news?"); }, 60s));
        ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
        ASSERT_TRUE(StoreMade(cache)) << ReadAll(log);
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 1; },
                                              60s));
        ASSERT_TRUE(cache.Fill());
        ASSERT_TRUE(TypeReply("Sent while full"));
        m_frame.ClickAt(kSend);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("Sent while full") != std::string::npos; },
                                            60s))
            << Modem(kSent) << ReadAll(log);
        EXPECT_TRUE(TestSupport::WaitForGui(
            [&] { return Count(ReadAll(log), "Messages cannot be saved on this computer") == 1; }, 60s))
            << "the store's failure was not told" << ReadAll(log);
        EXPECT_NE(std::string::npos, ReadAll(log).find("No space left on device")) << ReadAll(log);
        // The notice, closed by its OK, then the conversation with the reply.
        const auto error = [&](const wxImage& s) { return Error(s); };
        if (m_frame.WaitForSteadyShot(error, 30s)) {
            m_frame.Save("1-told");
            ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); }, 30s));
        }
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 2; },
                                              60s))
            << ReadAll(log);
        m_frame.Save("2-kept");
    }
    // The program's log kept past the rig's end, which removes it with its
    // folder: a second name of the same file.
    struct KeptLog {
        explicit KeptLog(const std::string& log) : path(dir / "mobiledash.cvlog") {
            made = link(log.c_str(), path.c_str()) == 0;
        }
        TestSupport::TempDir dir{"sms-full-log"};
        std::string path;
        bool made = false;
    };
    // The modem is unplugged: its store goes, what it kept does not.
    void Unplug(RigProcess& rig, const std::string& log) {
        kill(rig.Pid(), SIGUSR2);
        EXPECT_TRUE(TestSupport::WaitForGui(
            [&] { return ReadAll(log).find("kept for the modem's return") != std::string::npos; }, 60s))
            << ReadAll(log);
        EXPECT_EQ(std::string::npos, ReadAll(log).find("they are lost")) << ReadAll(log);
    }
    // After a restart (a new modem: only the computer's own messages are
    // left), the conversation holds the reply.
    void ReplyAfterARestart(const TestSupport::SmallDisk& cache) {
        RigProcess again(Dashboard(cache));
        ASSERT_TRUE(RigScreen::ReadRigInfo(again, m_rig)) << again.Output();
        ASSERT_TRUE(OpenFirstConversation(m_rig.Log())) << ReadAll(m_rig.Log());
        const bool shown = m_frame.WaitForSteadyShot(
            [&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 1; }, 60s);
        m_frame.Save("9-restarted");
        EXPECT_TRUE(shown) << Bubbles(TestSupport::GrabScreen()) << " bubbles" << ReadAll(m_rig.Log());
        kill(again.Pid(), SIGTERM);
        again.Finish(60s);
    }
};

// The disk frees up while the modem is away; the modem comes back: the reply
// is in its conversation and, after a restart, in the store.
TEST_F(SmsFullDiskEndToEnd, AReplyKeptWhileTheDiskIsFullOutlivesAnUnplug) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-full-disk-unplug");
    TestSupport::SmallDisk cache("sms-full-disk");
    ASSERT_TRUE(cache.Mounted()) << cache.Error();
    RigProcess rig(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ASSERT_NO_FATAL_FAILURE(ReplyWhileTheDiskIsFull(cache, log));
    Unplug(rig, log);
    m_frame.Save("3-unplugged");
    ASSERT_TRUE(cache.Free());
    kill(rig.Pid(), SIGUSR1);
    // The modem's first reading after its return writes the reply: the
    // arrived message from the modem, the reply from the store.
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    const bool both =
        m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Bubbles(s) == 2; }, 60s);
    m_frame.Save("4-replugged");
    EXPECT_TRUE(both) << Bubbles(TestSupport::GrabScreen()) << " bubbles" << ReadAll(log);
    EXPECT_TRUE(TestSupport::WaitForGui(
        [&] { return ReadAll(log).find("kept while the store was not writable") != std::string::npos; }, 30s))
        << ReadAll(log);
    const KeptLog kept(log);
    ASSERT_TRUE(kept.made) << log;
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig));
    const std::string said = ReadAll(kept.path);
    EXPECT_NE(std::string::npos, said.find("SMS")) << "the log was not kept";
    EXPECT_EQ(std::string::npos, said.find("they are lost")) << said;
    ReplyAfterARestart(cache);
}

// The disk frees up and nothing reads or writes the store before the program
// is closed, with the modem there or gone: the close writes the reply.
class SmsFullDiskCloseEndToEnd : public SmsFullDiskEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(SmsFullDiskCloseEndToEnd, TheCloseWritesWhatWasKept) {
    const bool unplugged = GetParam();
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-full-disk-close-" +
                               (unplugged ? "unplugged" : "plugged"));
    TestSupport::SmallDisk cache("sms-full-close");
    ASSERT_TRUE(cache.Mounted()) << cache.Error();
    RigProcess rig(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ASSERT_NO_FATAL_FAILURE(ReplyWhileTheDiskIsFull(cache, log));
    if (unplugged) Unplug(rig, log);
    ASSERT_TRUE(cache.Free());
    const KeptLog kept(log);
    ASSERT_TRUE(kept.made) << log;
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig));
    const std::string said = ReadAll(kept.path);
    EXPECT_NE(std::string::npos, said.find("kept while the store was not writable")) << said;
    EXPECT_EQ(std::string::npos, said.find("they are lost")) << said;
    ReplyAfterARestart(cache);
}

INSTANTIATE_TEST_SUITE_P(Modem, SmsFullDiskCloseEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Unplugged" : "Plugged";
                         });

// The new-message screen's fields and buttons.
const wxPoint kMessageField(200, 380);
const wxPoint kNewCancel(30, 470);
const wxPoint kNewOk(272, 470);

class SmsConversationKeys : public SmsDraftEndToEnd {};

// A conversation opens with the keys in its reply field: what is typed at
// once is the reply, and goes. After a refused send its text is back, and
// Send looks as an enabled button does, the pointer being elsewhere.
TEST_F(SmsConversationKeys, WhatIsTypedAtOnceIsTheReplyAndSendLooksPlainAfterAFailure) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-keys");
    TestSupport::TempDir cache("sms-keys-cache");
    RigProcess rig(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver("+33677001122", "Hello"); }, 60s));
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    // No click in the field: a Space on a focused button would leave.
    m_frame.TypeText("Typed at once");
    const bool typed = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Typed(s) && Button(s, kSend); }, 30s);
    m_frame.Save("1-typed-at-once");
    ASSERT_TRUE(typed) << "the keys did not reach the reply field" << ReadAll(log);
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Modem(kSent).find("Typed at once") != std::string::npos; }, 60s))
        << Modem(kSent) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Blank(s); }, 60s));

    // Send as it looks enabled with the pointer away, then refused.
    ASSERT_TRUE(TypeReply("Refused"));
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Button(s, kSend); }, 30s));
    const wxColour plain = At(TestSupport::GrabScreen(), kSend);
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", \"after_text\": true, "
                        "\"final\": \"+CMS ERROR: 500\", \"times\": 1}]}"));
    m_frame.ClickAt(kSend);
    const auto error = [&](const wxImage& s) { return Error(s); };
    ASSERT_TRUE(m_frame.WaitForSteadyShot(error, 60s)) << ReadAll(log);
    m_frame.Save("2-refused");
    ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); })) << ReadAll(log);
    const bool back = m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return Conversation(s) && Typed(s) && Button(s, kSend); }, 30s);
    m_frame.Save("3-text-back");
    ASSERT_TRUE(back) << ReadAll(log);
    const wxColour after = At(TestSupport::GrabScreen(), kSend);
    EXPECT_TRUE(TestSupport::ColourNear(after, plain, 12))
        << "Send drawn lit: " << after.GetAsString().ToStdString() << " instead of "
        << plain.GetAsString().ToStdString();
    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

class SmsFailureNamesEndToEnd : public SmsDraftEndToEnd, public ::testing::WithParamInterface<const char*> {
protected:
    bool French() const { return std::string(GetParam()) == "fr"; }
    // The error screen's text as the log has it.
    std::string Named(const std::string& number) const {
        return (French() ? "Le message n'a pas pu \xC3\xAAtre envoy\xC3\xA9 \xC3\xA0 " : "The message could not be sent to ") +
               number + ".";
    }
    std::string Plain() const {
        return French() ? "Le message n'a pas pu \xC3\xAAtre envoy\xC3\xA9." : "The message could not be sent.";
    }
};

// A reply held by the modem, its conversation left for another one whose
// reply goes: the first one's failure, shown over the second, names it. A
// failure in the conversation on screen says no more than before.
TEST_P(SmsFailureNamesEndToEnd, AFailureOfALeftConversationNamesIt) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-named-" + GetParam());
    TestSupport::TempDir cache("sms-named-cache");
    RigProcess rig(Dashboard(cache, GetParam()));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    const std::string numbers[] = {"+33677001122", "+33677003344"};
    for (const std::string& number : numbers)
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver(number, "Hello"); }, 60s));
    const auto list = [&](const wxImage& s) { return List(s); };
    const auto error = [&](const wxImage& s) { return Error(s); };
    ASSERT_TRUE(OpenFirstConversation(log)) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 60s));

    // The first row's reply: held by the modem, then refused.
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", \"after_text\": true, "
                        "\"delay_ms\": 8000, \"final\": \"+CMS ERROR: 500\", \"times\": 1}]}"));
    ASSERT_TRUE(TypeReply("Held then refused"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return SendAsked(); }, 60s));
    m_frame.Key(WXK_ESCAPE);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(list, 30s)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(1, 200), [&](const wxImage& s) { return Conversation(s); }));
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Blank(s); }, 30s));
    ASSERT_TRUE(TypeReply("This one goes"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !SentList(Modem(kSent)).empty(); }, 90s))
        << Modem(kSent) << ReadAll(log);
    const auto sent = SentList(Modem(kSent));
    ASSERT_EQ(1u, sent.size()) << Modem(kSent);
    const std::string shown = sent[0].first;
    const std::string left = shown == numbers[0] ? numbers[1] : numbers[0];
    ASSERT_TRUE(m_frame.WaitForSteadyShot(error, 60s)) << ReadAll(log);
    m_frame.Save("1-left-one-failed");
    EXPECT_NE(std::string::npos, ReadAll(log).find(Named(left))) << ReadAll(log);
    EXPECT_EQ(std::string::npos, ReadAll(log).find(Named(shown))) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); })) << ReadAll(log);

    // Refused in the conversation on screen: the plain text.
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 30s)) << ReadAll(log);
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"CMGS\", \"after_text\": true, "
                        "\"final\": \"+CMS ERROR: 500\", \"times\": 1}]}"));
    ASSERT_TRUE(TypeReply("Refused here"));
    m_frame.ClickAt(kSend);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(error, 60s)) << ReadAll(log);
    m_frame.Save("2-own-failed");
    EXPECT_NE(std::string::npos, ReadAll(log).find(Plain())) << ReadAll(log);
    EXPECT_EQ(std::string::npos, ReadAll(log).find(Named(shown))) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); })) << ReadAll(log);
    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

INSTANTIATE_TEST_SUITE_P(Languages, SmsFailureNamesEndToEnd, ::testing::Values("en", "fr"));

// A new message to two numbers the modem takes for one of them only, sent
// again from the screen it opens again: each conversation has its message
// once, the refused copy gone.
TEST_F(SmsConversationKeys, ANewMessageSentAgainToTheNumberItMissedShowsOnce) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-new-again");
    TestSupport::TempDir cache("sms-new-again-cache");
    RigProcess rig(Dashboard(cache));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver("+33677001122", "Hello"); }, 60s));
    ASSERT_TRUE(OpenList(log)) << ReadAll(log);
    const auto form = [&](const wxImage& s) { return Near(s, kMessageField, kWhite, 3) && !Button(s, kNew); };
    ASSERT_TRUE(m_frame.ClickToScreen(kNew, form)) << ReadAll(log);
    // The recipients field has the keys.
    m_frame.TypeText("+33677001122,+33677005566");
    m_frame.ClickAt(kMessageField);
    m_frame.TypeText("For you both");
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return form(s) && Button(s, kNewOk); }, 30s));
    m_frame.Save("1-new");
    // The first number's send taken, the second's refused.
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": ["
                        "{\"match\": \"CMGS\", \"after_text\": true, \"reply\": [\"+CMGS: 90\"], \"times\": 1}, "
                        "{\"match\": \"CMGS\", \"after_text\": true, \"final\": \"+CMS ERROR: 500\", \"times\": 1}]}"));
    m_frame.ClickAt(kNewOk);
    const auto error = [&](const wxImage& s) { return Error(s); };
    ASSERT_TRUE(m_frame.WaitForSteadyShot(error, 60s)) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); })) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return form(s) && Button(s, kNewOk); }, 30s))
        << "the message did not open again" << ReadAll(log);
    m_frame.Save("2-opened-again");
    m_frame.ClickAt(kNewOk);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !SentList(Modem(kSent)).empty(); }, 90s))
        << Modem(kSent) << ReadAll(log);
    const auto sent = SentList(Modem(kSent));
    ASSERT_EQ(1u, sent.size()) << Modem(kSent);
    EXPECT_EQ("+33677005566", sent[0].first);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return List(s); }, 60s)) << ReadAll(log);

    // A replug reads the conversations again from the store: the first has
    // "Hello" and the message, the other the message alone, three bubbles
    // in all.
    kill(rig.Pid(), SIGUSR2);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !List(TestSupport::GrabScreen()); }, 60s));
    kill(rig.Pid(), SIGUSR1);
    ASSERT_TRUE(OpenList(log)) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return List(s); }, 60s)) << ReadAll(log);
    int bubbles = 0;
    for (int row = 0; row < 2; ++row) {
        ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(row, 200), [&](const wxImage& s) { return Conversation(s); }));
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 30s));
        const wxImage shot = TestSupport::GrabScreen();
        m_frame.Save("3-row-" + std::to_string(row));
        bubbles += Bubbles(shot);
        ASSERT_TRUE(m_frame.ClickToScreen(kBack, [&](const wxImage& s) { return List(s); })) << ReadAll(log);
    }
    EXPECT_EQ(3, bubbles) << "a refused copy stayed beside its message";
    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

class SmsNewMessageRefusalEndToEnd : public SmsFailureNamesEndToEnd {};

// A new message to two numbers whose first send the modem refuses: the
// second number is tried all the same and gets it, the error names the
// number missed, and the message opens again for that number alone; sent
// again, each number has had it once, one bubble in each conversation.
TEST_P(SmsNewMessageRefusalEndToEnd, EachNumberIsTriedAndOnlyTheOneMissedIsSentAgain) {
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/sms-new-refused-" + GetParam());
    TestSupport::TempDir cache("sms-new-refused-cache");
    RigProcess rig(Dashboard(cache, GetParam()));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();
    const std::string refused = "+33633333333", reached = "+33644444444";
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver("+33677001122", "Hello"); }, 60s));
    ASSERT_TRUE(OpenList(log)) << ReadAll(log);
    const auto form = [&](const wxImage& s) { return Near(s, kMessageField, kWhite, 3) && !Button(s, kNew); };
    const auto error = [&](const wxImage& s) { return Error(s); };
    ASSERT_TRUE(m_frame.ClickToScreen(kNew, form)) << ReadAll(log);
    m_frame.TypeText(refused + ", " + reached);
    m_frame.ClickAt(kMessageField);
    m_frame.TypeText("To each of you");
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return form(s) && Button(s, kNewOk); }, 30s));
    m_frame.Save("1-new");
    // The first send refused, late, once.
    ASSERT_TRUE(ModemOk("{\"op\": \"rules\", \"rules\": [{\"match\": \"AT\\\\+CMGS=\", \"after_text\": true, "
                        "\"delay_ms\": 500, \"final\": \"+CMS ERROR: 500\", \"times\": 1}]}"));
    m_frame.ClickAt(kNewOk);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(error, 90s)) << ReadAll(log);
    m_frame.Save("2-refused-one");
    auto sent = SentList(Modem(kSent));
    ASSERT_EQ(1u, sent.size()) << "the second number was not tried: " << Modem(kSent) << ReadAll(log);
    EXPECT_EQ(reached, sent[0].first);
    // The number missed alone: with the other one the name would not end there.
    EXPECT_NE(std::string::npos, ReadAll(log).find(Named(refused))) << ReadAll(log);
    EXPECT_NE(std::string::npos, ReadAll(log).find("1 of 2 messages could not be sent")) << ReadAll(log);

    // Opened again for the number missed; sent, it goes to that number only.
    ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); })) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return form(s) && Button(s, kNewOk); }, 30s))
        << "the message did not open again" << ReadAll(log);
    m_frame.Save("3-opened-again");
    m_frame.ClickAt(kNewOk);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return SentList(Modem(kSent)).size() >= 2; }, 90s))
        << Modem(kSent) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return List(s); }, 60s)) << ReadAll(log);
    sent = SentList(Modem(kSent));
    ASSERT_EQ(2u, sent.size()) << Modem(kSent);
    EXPECT_EQ(refused, sent[1].first);

    // One bubble in each of the three conversations, as shown and as read
    // again from the store after a replug.
    const auto eachOnce = [&](const std::string& when) {
        for (int row = 0; row < 3; ++row) {
            ASSERT_TRUE(m_frame.ClickToScreen(RowPoint(row, 200), [&](const wxImage& s) { return Conversation(s); }));
            ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s); }, 30s));
            const wxImage shot = TestSupport::GrabScreen();
            m_frame.Save("4-" + when + "-row-" + std::to_string(row));
            EXPECT_EQ(1, Bubbles(shot)) << when << ", row " << row;
            ASSERT_TRUE(m_frame.ClickToScreen(kBack, [&](const wxImage& s) { return List(s); })) << ReadAll(log);
        }
    };
    ASSERT_NO_FATAL_FAILURE(eachOnce("shown"));
    kill(rig.Pid(), SIGUSR2);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !List(TestSupport::GrabScreen()); }, 60s));
    kill(rig.Pid(), SIGUSR1);
    ASSERT_TRUE(OpenList(log)) << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return List(s); }, 60s)) << ReadAll(log);
    ASSERT_NO_FATAL_FAILURE(eachOnce("replugged"));
    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

INSTANTIATE_TEST_SUITE_P(Languages, SmsNewMessageRefusalEndToEnd, ::testing::Values("en", "fr"));

}  // namespace
