// The shortcut and browser plug-ins loaded by the plug-in manager into the
// main window, with the sample pack and a modem on the simulated modem: the
// browser's tool-bar button lists the link thumbnails; a click opens the link
// through the main window's opener (a stand-in program on PATH records its
// arguments) when the internet answers, and otherwise enters the connection
// plug-in's main state with the link.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <wx/app.h>

#include "dashboard/Dashboard.h"
#include "handset/DeviceManager.h"
#include "portscan/DiscoveryControl.h"
#include "portscan/Port.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/EventManager.h"
#include "skinui/ListCtrl.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/ScreenManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/StateParameters.h"
#include "skinui/TemplateManager.h"
#include "skinui/ToolBar.h"
#include "skinui/TransitionManager.h"
#include "skinui/UIUtil.h"
#include "skinui/XMLLoader.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ModemSim.h"
#include "testsupport/PluginGuiTest.h"
#include "testsupport/SqlFiles.h"
#include "toolkit/Network.h"
#include "toolkit/UTF8.h"

namespace {

using namespace std::chrono_literals;
using W = TString<wchar_t>;

std::string Narrow(const W& s) { return std::string(Toolkit::UTF8::ToUTF8(s)); }

const int kBrowserButton = UIKit::ID_BROWSE;
// Where the thumbnails' icons sit (a flat part of the disc, left of the glyph).
const wxPoint kIconDisc(19, 32);
const wxColour kDisabledDisc(0xD5, 0xDE, 0xE7);
const wxColour kSearchDisc(0x2F, 0x7F, 0xC1);

// A listener on a free loopback port: the internet as the reachability test
// sees it. Without `listening`, the port refuses; with a full queue, connection
// attempts go unanswered.
struct Server {
    int fd = -1;
    unsigned short port = 0;
    std::vector<int> fillers;
    explicit Server(bool listening) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        if (listening) listen(fd, 16);
    }
    void FillQueue() {
        listen(fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        for (int i = 0; i < 3; ++i) {
            int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers.push_back(f);
        }
    }
    ~Server() {
        for (int f : fillers) close(f);
        close(fd);
    }
};

// The connection plug-in's main state as far as this plug-in sees it: the
// links it is entered with.
std::mutex g_enteredMutex;
std::vector<std::string> g_entered;

class ConnectState : public UIKit::IState {
public:
    ConnectState() : IState(L"IConnect", L"UIIConnect::MainState") {}
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override {
        IState::Activate(visible, parameter);
        auto url = parameter.DynamicCast<UIKit::ConnectUrlParameter>();
        std::lock_guard<std::mutex> lock(g_enteredMutex);
        g_entered.push_back(url.IsValid() ? Narrow(url->Url()) : "<no link>");
        return true;
    }
};

class TActivateConnectState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
        return Toolkit::smart_ptr<UIKit::IState>(new ConnectState());
    }
};

std::vector<std::string> Entered() {
    std::lock_guard<std::mutex> lock(g_enteredMutex);
    return g_entered;
}

class ShortcutGuiTest : public TestSupport::PluginGuiTest {
protected:
    void SetUp() override {
        PluginGuiTest::SetUp();
        ASSERT_TRUE(TestSupport::GuiStarted());
        {
            std::lock_guard<std::mutex> lock(g_enteredMutex);
            g_entered.clear();
        }
        // The stand-in opener: one line per argument, after their count.
        mkdir((m_res / "bin").c_str(), 0700);
        TestSupport::WriteFile(m_res / "bin/xdg-open",
                               "#!/bin/sh\n{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; } >> \"" +
                                   OpenerLog() + "\"\n");
        chmod((m_res / "bin/xdg-open").c_str(), 0700);
        m_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (m_res / "bin" + ":" + m_path).c_str(), 1);

        StartModules(TestSupport::ConfigDir(), MD_STAGE_RESSOURCES_DIR);
        ASSERT_TRUE(StartModem());
        ASSERT_TRUE(AddPlugins(std::string(MD_STAGE_RESSOURCES_DIR) + "/plugins",
                               {"browser-ui.plugin", "shortcut-ui.plugin"}));
        ASSERT_TRUE(LoadAppearance(L"standard", L"en"));
        auto factory = UIKit::CtrlFactory::GetInstance();
        // The device panel belongs to the common screens; a plain panel stands for it.
        factory->AddGenerator(L"UICommonCtrls::DeviceCtrl",
                              Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator()));
        UIKit::TransitionManager::GetInstance()->Add(L"UIIConnect::TActivateMainState",
                                                     UIKit::MakeTransition<TActivateConnectState>());

        // As the program starts: the main description, the plug-ins, the window.
        UIKit::XMLLoader loader;
        ASSERT_TRUE(loader.LoadFromAppearance(L"dashboard"));
        std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> sections;
        loader.GetNodes(sections, "Template");
        for (auto& section : sections) UIKit::TemplateManager::GetInstance()->Load(section);
        loader.GetNodes(sections, "Events");
        for (auto& section : sections) UIKit::EventManager::GetInstance()->Load(section);
        LoadPlugins();
        ASSERT_EQ(2u, UIKit::PluginManager::GetInstance()->Plugins().size());
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> frame(
            new UIKit::FrameCtrlDescriptor(loader.GetNode("Control", "class", "UIKit::FrameCtrl")));
        m_dashboard = new UIQuenty::Dashboard(wxRect(1, 1, 1, 1));
        SetMainWindow(m_dashboard);
        ASSERT_TRUE(m_dashboard->LoadDescriptor(frame));
        // The window starts discovery, whose scan of this machine finds no
        // modem and would take away the port the tests hand to the device
        // layer themselves (seen as "Port 1 lost during its initialisation"
        // when a scan came during the plug).
        Detection::DiscoveryControl::GetInstance()->RemoveEventListener(
            Devices::DeviceManager::GetInstance().StaticCast<Detection::DiscoveryEvent>());
        m_dashboard->Show();
        m_dashboard->Raise();
        TestSupport::ProcessEvents();
    }

    void TearDown() override {
        ForgetModem();
        TestSupport::ProcessEvents();
        if (m_dashboard != nullptr && UIKit::App::m_pDashboard == m_dashboard) {
            m_dashboard->Close(true);
            TestSupport::ProcessEvents();
        }
        SetMainWindow(nullptr);
        if (auto transitions = UIKit::TransitionManager::GetInstance(); transitions.IsValid())
            transitions->Remove(L"UIIConnect::TActivateMainState");
        PluginGuiTest::TearDown();
        Toolkit::Network::SetTestServer(Toolkit::Network::c_defaultHost, Toolkit::Network::c_defaultPort);
        setenv("PATH", m_path.c_str(), 1);
    }

    std::string OpenerLog() const { return m_res / "opened.txt"; }

    // False with what the device layer made of the modem, to tell a modem
    // that failed its initialisation from one found and never selected.
    ::testing::AssertionResult WaitForSelectedModem() {
        if (TestSupport::WaitForGui(
                [] {
                    auto devices = UIKit::DCControler::GetInstance();
                    return devices.IsValid() && devices->GetSelectedDevice().IsValid();
                },
                30s))
            return ::testing::AssertionSuccess();
        auto result = ::testing::AssertionFailure()
                      << "no modem selected; the device layer holds a device: "
                      << DeviceLayer().GetDevice(kModemImei).IsValid()
                      << ", a ghost: " << DeviceLayer().GetGhost(kModemImei).IsValid() << "; the modem heard:";
        for (const std::string& line : Modem().Commands()) result << "\n  " << line;
        return result;
    }

    void Click(wxWindow* window, wxPoint at) {
        ClickAt(window, at);
        TestSupport::ProcessEvents();
    }

    // The browser's screen entered as the user does: its tool-bar button.
    UIKit::ListCtrl* OpenBrowser() {
        wxWindow* button = wxWindow::FindWindowById(kBrowserButton, m_dashboard->Toolbar());
        EXPECT_NE(nullptr, button);
        if (button == nullptr) return nullptr;
        EXPECT_TRUE(button->IsShown());
        Click(button, wxPoint(22, 22));
        UIKit::ScreenCtrl* screen = nullptr;
        TestSupport::WaitForGui([&] {
            screen = UIKit::ScreenManager::GetInstance()->Get(L"UIBrowser::MainScreen");
            return screen != nullptr && m_dashboard->GetCurrentRunningScreen() == screen && screen->IsShown();
        });
        EXPECT_NE(nullptr, screen);
        return screen ? UIKit::Util::FindControl<UIKit::ListCtrl>(screen, L"List", true) : nullptr;
    }

    // The thumbnails of the list's rows, top to bottom.
    static std::vector<UIKit::Control*> Thumbs(UIKit::ListCtrl* list) {
        std::vector<UIKit::Control*> thumbs;
        for (UIKit::ListItemCtrl* row : list->GetItems())
            if (auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(row))
                if (container->GetClientControl() != nullptr) thumbs.push_back(container->GetClientControl());
        std::sort(thumbs.begin(), thumbs.end(), [](UIKit::Control* a, UIKit::Control* b) {
            return a->GetScreenPosition().y < b->GetScreenPosition().y;
        });
        return thumbs;
    }

    // Scrolls the list until the thumbnail is wholly in view.
    static bool ScrollIntoView(UIKit::ListCtrl* list, wxWindow* thumb) {
        return TestSupport::WaitForGui([&] {
            const wxRect view = list->GetScreenRect();
            const wxRect at = thumb->GetScreenRect();
            if (view.Contains(at)) return true;
            wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
            wheel.m_wheelRotation = at.y > view.y ? -120 : 120;
            wheel.m_wheelDelta = 120;
            wheel.m_linesPerAction = 3;
            list->GetEventHandler()->ProcessEvent(wheel);
            return false;
        });
    }

    std::string Opened() { return TestSupport::ReadFile(OpenerLog()); }

    const TestSupport::TempDir& m_res = Ressources();
    UIQuenty::Dashboard* m_dashboard = nullptr;
    std::string m_path;
};

TEST_F(ShortcutGuiTest, TheBrowserListsTheLinksAndEachOpensAtOnceWhenTheInternetAnswers) {
    Server internet(true);
    Toolkit::Network::SetTestServer("127.0.0.1", internet.port);
    UIKit::ListCtrl* list = OpenBrowser();
    ASSERT_NE(nullptr, list);
    std::vector<UIKit::Control*> thumbs = Thumbs(list);
    ASSERT_EQ(9u, thumbs.size());
    // Made before the modem came, they follow its arrival.
    PlugModem(0x1020B);
    for (size_t i = 0; i < thumbs.size(); ++i)
        EXPECT_EQ("UIShortcut::Thumb" + std::to_string(i + 1), Narrow(W(thumbs[i]->GetName().ToStdWstring())));
    // Enabled once the modem with its data connection is the selected one.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return thumbs[0]->IsEnabled(); }, 30s));
    EXPECT_TRUE(TestSupport::WaitForColourAt(thumbs[0], kIconDisc.x, kIconDisc.y, kSearchDisc));
    if (const char* keep = getenv("MD_KEEP_SCREENSHOTS"))
        TestSupport::SaveScreenshot(TestSupport::Screenshot(m_dashboard), std::string(keep) + "/browser_links.png");

    std::string expected;
    for (size_t i = 0; i < thumbs.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_TRUE(ScrollIntoView(list, thumbs[i]));
        Click(thumbs[i], wxPoint(200, 32));
        // The link goes to the program as one argument, nothing else with it.
        expected += "argc=1\narg=" + Str(("LB_SHORTCUT_LINK" + std::to_string(i + 1)).c_str()) + "\n";
        EXPECT_TRUE(TestSupport::WaitForGui([&] { return Opened() == expected; }, 30s)) << Opened();
    }
    EXPECT_TRUE(Entered().empty());
}

TEST_F(ShortcutGuiTest, WithoutTheInternetTheLinkGoesToTheConnectionPlugin) {
    std::unique_ptr<Server> refused(new Server(false));
    Toolkit::Network::SetTestServer("127.0.0.1", refused->port);
    UIKit::ListCtrl* list = OpenBrowser();
    ASSERT_NE(nullptr, list);
    std::vector<UIKit::Control*> thumbs = Thumbs(list);
    ASSERT_EQ(9u, thumbs.size());
    PlugModem(0x1020B);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return thumbs[1]->IsEnabled(); }, 30s));
    Click(thumbs[1], wxPoint(200, 32));
    ASSERT_TRUE(TestSupport::WaitForGui([] { return !Entered().empty(); }, 30s));
    EXPECT_EQ(std::vector<std::string>{Str("LB_SHORTCUT_LINK2")}, Entered());
    EXPECT_EQ(W(L"IConnect"), UIKit::SequenceManager::GetInstance()->GetCurrentSequence()->Name());

    // A test that takes its whole time-out leaves the window working
    // meanwhile: what was queued after the click runs before the answer.
    Server silent(true);
    silent.FillQueue();
    Toolkit::Network::SetTestServer("127.0.0.1", silent.port);
    UIKit::SequenceManager::GetInstance()->PreviousSequence();
    ASSERT_TRUE(ScrollIntoView(list, thumbs[2]));
    std::vector<std::string> order;
    Click(thumbs[2], wxPoint(200, 32));
    wxTheApp->CallAfter([&order] { order.push_back("window"); });
    ASSERT_TRUE(TestSupport::WaitForGui([] { return Entered().size() == 2; }, 30s));
    order.push_back("answer");
    EXPECT_EQ((std::vector<std::string>{"window", "answer"}), order);
    EXPECT_EQ(Str("LB_SHORTCUT_LINK3"), Entered().back());
    // Nothing reached the opener.
    EXPECT_EQ("", Opened());
}

TEST_F(ShortcutGuiTest, ThumbnailsStayDisabledWithoutADataConnection) {
    Server internet(true);
    Toolkit::Network::SetTestServer("127.0.0.1", internet.port);
    UIKit::ListCtrl* list = OpenBrowser();
    ASSERT_NE(nullptr, list);
    std::vector<UIKit::Control*> thumbs = Thumbs(list);
    ASSERT_EQ(9u, thumbs.size());
    // No modem: drawn disabled, and a click does nothing.
    EXPECT_FALSE(thumbs[0]->IsEnabled());
    EXPECT_TRUE(TestSupport::WaitForColourAt(thumbs[0], kIconDisc.x, kIconDisc.y, kDisabledDisc));
    Click(thumbs[0], wxPoint(200, 32));

    // A modem without the data-connection feature: still disabled once it is found.
    PlugModem(0x1020A);
    ASSERT_TRUE(WaitForSelectedModem());
    TestSupport::ProcessEvents();
    EXPECT_FALSE(thumbs[0]->IsEnabled());
    Click(thumbs[0], wxPoint(200, 32));
    TestSupport::ProcessEvents();
    EXPECT_EQ("", Opened());
    EXPECT_TRUE(Entered().empty());
}

TEST_F(ShortcutGuiTest, ThumbnailsMadeAfterTheModemWasFoundAreEnabledAtOnce) {
    Server internet(true);
    Toolkit::Network::SetTestServer("127.0.0.1", internet.port);
    PlugModem(0x1020B);
    ASSERT_TRUE(WaitForSelectedModem());
    TestSupport::ProcessEvents();
    // No device event follows: the thumbnails must take the modem as they are made.
    UIKit::ListCtrl* list = OpenBrowser();
    ASSERT_NE(nullptr, list);
    std::vector<UIKit::Control*> thumbs = Thumbs(list);
    ASSERT_EQ(9u, thumbs.size());
    for (UIKit::Control* thumb : thumbs) EXPECT_TRUE(thumb->IsEnabled()) << thumb->GetName();
    EXPECT_TRUE(TestSupport::WaitForColourAt(thumbs[0], kIconDisc.x, kIconDisc.y, kSearchDisc));
    Click(thumbs[0], wxPoint(200, 32));
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return Opened() == "argc=1\narg=" + Str("LB_SHORTCUT_LINK1") + "\n"; }, 30s))
        << Opened();
}

}  // namespace
