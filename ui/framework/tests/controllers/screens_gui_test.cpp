// The main window interface, the screen cache and what goes through the main
// window (browser commands, delegates going back), with real windows.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <wx/panel.h>

#include "PackFixture.h"
#include "skinui/App.h"
#include "skinui/BuiltinControls.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/DeviceEventsButtonCtrl.h"
#include "skinui/IDashboard.h"
#include "skinui/IDelegate.h"
#include "skinui/ScreenManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/UIUtil.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/GuiTest.h"
#include "toolkit/UTF8.h"

namespace {

using TestSupport::WaitForGui;
using W = TString<wchar_t>;

// A main window that records what it is asked.
class TestDashboard : public UIKit::IDashboard {
public:
    // No placeholder is made here, so a test can look at the window in the state before it has
    // one.
    TestDashboard() : IDashboard(wxRect(0, 0, 320, 240)) {}
    // The panel is a child of this window, so wxWidgets deletes it together with the window.
    void AddPlaceholder() { m_placeholder = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(320, 240)); }
    // Only the target screen is recorded; the animation, delegate and data source are dropped.
    // Returning true tells the caller the slide was accepted.
    bool SlideToScreen(const W& screen, UIKit::Animation, UIKit::IDelegate*, UIKit::IDataSource*) override {
        calls.push_back("slide " + Toolkit::UTF8::ToUTF8(screen));
        return true;
    }
    // The animation is written as its number, so going back with AnimationSlideDown to Test::Home
    // reads "dismiss Test::Home 4".
    bool DismissToScreen(const W& screen, UIKit::Animation animation) override {
        calls.push_back("dismiss " + std::string(Toolkit::UTF8::ToUTF8(screen)) + " " + std::to_string(animation));
        return true;
    }
    // The command is recorded and not run, so the browser test can compare the exact command line
    // without starting a browser.
    void ExecuteMainThread(const W& command) override { calls.push_back(Toolkit::UTF8::ToUTF8(command)); }
    void CloseApplication() override {}
    using IDashboard::SetClosing;
    using IDashboard::SetModal;
    // Entries stay in call order, which lets a test compare the whole sequence at once.
    std::vector<std::string> calls;
};

// A delegate that opens its screen with a slide up, so goes back with a slide down.
class ModalDelegate : public UIKit::IDelegate {
public:
    ModalDelegate() {
        m_backAnimation = UIKit::AnimationSlideDown;
        SetPreviousScreen(L"Test::Home");
    }
};

// Gives each test new factory, template and screen singletons, with one template that builds a
// screen and one that builds a plain panel. Tests open their own main window, with or without a
// placeholder, and close it themselves.
class ScreensTest : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        UIKit::CtrlFactory::CreateInstance();
        UIKit::TemplateManager::CreateInstance();
        UIKit::ScreenManager::CreateInstance();
        auto factory = UIKit::CtrlFactory::GetInstance();
        factory->AddGenerator(L"Test::Screen", Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(
                                                   new UIKit::ScreenCtrlGenerator()));
        // This key resolves to a real control that is not a ScreenCtrl, which is a different
        // failure from a key with no template at all.
        factory->AddGenerator(L"Test::NotAScreen", Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(
                                                       new UIKit::PanelCtrlGenerator()));
        SkinTest::Doc doc(
            "<Template>"
            "<Control class=\"Test::Screen\" name=\"screen\" bounds=\"0,0,320,240\"/>"
            "<Control class=\"Test::NotAScreen\" name=\"panel\" bounds=\"0,0,10,10\"/>"
            "</Template>");
        UIKit::TemplateManager::GetInstance()->Load(doc.Node());
    }
    void TearDown() override {
        // The main window pointer is cleared first, then the singletons go in the reverse order of
        // their creation.
        TestSupport::SetMainWindow(nullptr);
        UIKit::ScreenManager::ReleaseInstance();
        UIKit::TemplateManager::ReleaseInstance();
        UIKit::CtrlFactory::ReleaseInstance();
        GuiTest::TearDown();
    }
    // The window returned is not freed by the fixture: the test has to pass it to Close or call
    // Destroy. A second Open replaces the main window pointer but leaves the earlier window alive.
    TestDashboard* Open(bool placeholder = true) {
        auto* dashboard = new TestDashboard();
        if (placeholder) dashboard->AddPlaceholder();
        TestSupport::SetMainWindow(dashboard);
        return dashboard;
    }
    // What the main window does when it closes.
    void Close(TestDashboard* dashboard) {
        // Closing is flagged before the cache is closed, and both happen while the window still
        // exists. wxWidgets may put off deleting a top-level window until events are handled,
        // hence the ProcessEvents at the end.
        dashboard->SetClosing();
        UIKit::ScreenManager::GetInstance()->Close();
        dashboard->Destroy();
        TestSupport::SetMainWindow(nullptr);
        TestSupport::ProcessEvents();
    }
};

TEST_F(ScreensTest, ScreensAreMadeOnceAndForgottenWhenTheWindowCloses) {
    // Repeating the whole life of a window shows up state that leaks from one run into the next.
    for (int cycle = 0; cycle < 20; ++cycle) {
        auto screens = UIKit::ScreenManager::GetInstance();
        // Before the main window has its placeholder: nothing, and nothing cached.
        TestDashboard* early = Open(false);
        // This null must not be remembered: the same key is asked for again below, once the
        // placeholder exists, and must then give a screen.
        EXPECT_EQ(nullptr, screens->Get(L"Test::Screen"));
        early->AddPlaceholder();
        UIKit::ScreenCtrl* screen = screens->Get(L"Test::Screen");
        ASSERT_NE(nullptr, screen) << "cycle " << cycle;
        EXPECT_EQ(early->GetControlPlaceholder(), screen->GetParent());
        EXPECT_EQ(screen, screens->Get(L"Test::Screen"));
        // One child after two Get calls shows that the second call did not build another screen.
        EXPECT_EQ(1u, early->GetControlPlaceholder()->GetChildren().size());
        // An unknown key, or a template that is no screen, gives nothing and leaves nothing behind.
        EXPECT_EQ(nullptr, screens->Get(L"Test::Missing"));
        // The count checked next must still be 1, so a panel built for this key may not stay in
        // the placeholder.
        EXPECT_EQ(nullptr, screens->Get(L"Test::NotAScreen"));
        EXPECT_EQ(1u, early->GetControlPlaceholder()->GetChildren().size());

        Close(early);
        // A request still queued when the window is gone finds nothing.
        EXPECT_EQ(nullptr, screens->Get(L"Test::Screen"));
        EXPECT_EQ(0u, screens->Size());
        // The next run of the program starts with a fresh cache.
        UIKit::ScreenManager::ReleaseInstance();
        // The instance is replaced here, which is why the manager is fetched again at the top of
        // each cycle.
        UIKit::ScreenManager::CreateInstance();
    }
}

TEST_F(ScreensTest, AScreenDestroyedByItsPlaceholderLeavesTheCache) {
    TestDashboard* dashboard = Open();
    auto screens = UIKit::ScreenManager::GetInstance();
    UIKit::ScreenCtrl* first = screens->Get(L"Test::Screen");
    ASSERT_NE(nullptr, first);
    // The screen is deleted through its parent, not through the manager, yet the cache must drop
    // it. From here on first dangles, and it is not compared with second because a new object may
    // reuse the same address.
    dashboard->GetControlPlaceholder()->DestroyChildren();
    EXPECT_EQ(0u, screens->Size());
    UIKit::ScreenCtrl* second = screens->Get(L"Test::Screen");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1u, screens->Size());
    Close(dashboard);
}

TEST_F(ScreensTest, WaitAndDispatchReturnsWhenTheModalScreenGoesOrTheWindowCloses) {
    TestDashboard* dashboard = Open();
    EXPECT_FALSE(dashboard->WaitAndDispatch()) << "no modal screen";

    // A worker waits for the user; the GUI thread keeps running meanwhile.
    dashboard->SetModal(true);
    // The wait runs on a second thread. Still being blocked after 300 ms shows that it really
    // waits, while the 20 seconds below are only an upper limit for a slow machine.
    auto waited = std::async(std::launch::async, [&] { return dashboard->WaitAndDispatch(); });
    EXPECT_EQ(std::future_status::timeout, waited.wait_for(std::chrono::milliseconds(300)));
    dashboard->SetModal(false);
    ASSERT_EQ(std::future_status::ready, waited.wait_for(std::chrono::seconds(20)));
    // False means the modal screen went away; true, as checked further down, means the window is
    // closing.
    EXPECT_FALSE(waited.get());

    dashboard->SetModal(true);
    auto closing = std::async(std::launch::async, [&] { return dashboard->WaitAndDispatch(); });
    EXPECT_EQ(std::future_status::timeout, closing.wait_for(std::chrono::milliseconds(300)));
    // The modal flag stays set, so closing alone has to wake the worker.
    dashboard->SetClosing();
    ASSERT_EQ(std::future_status::ready, closing.wait_for(std::chrono::seconds(20)));
    EXPECT_TRUE(closing.get());
    // The GUI thread itself: closing wins over a modal screen still shown.
    EXPECT_TRUE(dashboard->WaitAndDispatch());

    // On the GUI thread, events keep being handled while it waits.
    TestDashboard* other = Open();
    other->SetModal(true);
    std::atomic<bool> handled{false};
    // The callback is only queued here and needs the event loop to run. If WaitAndDispatch blocked
    // without handling events, the modal flag would never clear and the test would hang.
    other->CallAfter([&] {
        handled = true;
        other->SetModal(false);
    });
    EXPECT_FALSE(other->WaitAndDispatch());
    EXPECT_TRUE(handled.load());
    Close(other);
    // Close dealt with the second window only, so the first one is destroyed by hand.
    dashboard->Destroy();
    TestSupport::ProcessEvents();
}

TEST_F(ScreensTest, BrowserLinksAndDelegatesGoThroughTheMainWindow) {
    TestDashboard* dashboard = Open();
    // The space must arrive as %20 and the address inside double quotes, as the recorded command
    // shows.
    EXPECT_TRUE(UIKit::Util::OpenBrowserUrl(L"https://example.org/x y"));
    // A file address is refused, and the list compared below has no entry for it.
    EXPECT_FALSE(UIKit::Util::OpenBrowserUrl(L"file:///etc/passwd"));
    ModalDelegate delegate;
    // Flush and rollback both lead back to the previous screen with the delegate's back animation,
    // so the same dismiss entry is expected twice.
    delegate.doFlush();
    delegate.doRollback();
    EXPECT_EQ((std::vector<std::string>{"xdg-open \"https://example.org/x%20y\"", "dismiss Test::Home 4",
                                        "dismiss Test::Home 4"}),
              dashboard->calls);
    Close(dashboard);
    // Without a main window nothing is attempted.
    EXPECT_FALSE(UIKit::Util::OpenBrowserUrl(L"https://example.org/"));
    delegate.doFlush();
}

// A button that needs a modem: allowed from its found event to its lost event.
class ModemButton : public UIKit::DeviceEventsButtonCtrl {
public:
    ModemButton(wxWindow* parent) : DeviceEventsButtonCtrl(parent, 8100, wxRect(0, 0, 40, 20)) {}
    int found = 0;

protected:
    void OnDeviceFound(wxCommandEvent& e) override {
        ++found;
        // The flag changes before the base handler runs, so that handler already works with the
        // new state; OnDeviceLost keeps the same order.
        m_deviceAllows = true;
        DeviceEventsButtonCtrl::OnDeviceFound(e);
    }
    void OnDeviceLost(wxCommandEvent& e) override {
        m_deviceAllows = false;
        DeviceEventsButtonCtrl::OnDeviceLost(e);
    }
};

class DeviceButtonTest : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        UIKit::DCControler::CreateInstance();
        m_frame = new wxFrame(nullptr, wxID_ANY, "buttons");
    }
    void TearDown() override {
        // The buttons go with the frame, and pending events are handled, before the controller
        // they are registered with is released.
        m_frame->Destroy();
        TestSupport::ProcessEvents();
        UIKit::DCControler::ReleaseInstance();
        GuiTest::TearDown();
    }
    wxFrame* m_frame = nullptr;
};

TEST_F(DeviceButtonTest, EnabledOnlyWhileTheDeviceAllowsIt) {
    auto controler = UIKit::DCControler::GetInstance();
    auto* plain = new UIKit::DeviceEventsButtonCtrl(m_frame, 8101, wxRect(0, 30, 40, 20));
    auto* button = new ModemButton(m_frame);
    // This fails only if Enable returns true and the button is enabled as well; the next line
    // checks the state whatever Enable returned.
    EXPECT_FALSE(plain->Enable(true) && plain->IsEnabled());
    EXPECT_FALSE(plain->IsEnabled());
    button->Enable(true);
    EXPECT_FALSE(button->IsEnabled());

    controler->DispatchDeviceEvent(UIKit::DCControler::EVT_DEVICE_FOUND, 1);
    // The handler runs through the event loop, so the test pumps events until the count rises.
    // Enable(true) is not called again: the found event has to bring the button to enabled.
    ASSERT_TRUE(WaitForGui([&] { return button->found == 1; }));
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_FALSE(plain->IsEnabled()) << "a plain one never follows a device";
    // The device still allows the button here, but the program's own wish to disable it counts
    // too.
    button->Enable(false);
    EXPECT_FALSE(button->IsEnabled());

    controler->DispatchDeviceEvent(UIKit::DCControler::EVT_DEVICE_LOST, 1);
    // Losses are not counted, so the wait watches the flag that OnDeviceLost clears.
    ASSERT_TRUE(WaitForGui([&] { return !button->DeviceAllows(); }));
    button->Enable(true);
    EXPECT_FALSE(button->IsEnabled());

    // A destroyed button is no longer posted to.
    button->Destroy();
    plain->Destroy();
    TestSupport::ProcessEvents();
    EXPECT_TRUE(controler->Listeners().size() == 1) << "only the controller itself stays registered";
    // With both buttons gone, this event and the pumping after it must not reach a deleted window.
    controler->DispatchDeviceEvent(UIKit::DCControler::EVT_DEVICE_FOUND, 2);
    TestSupport::ProcessEvents();
}

}  // namespace
