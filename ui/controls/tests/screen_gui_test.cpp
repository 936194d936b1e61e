// The screen control: loading behind its progress panel on the worker, its
// buttons driving the delegate and the data source, Enter and the wheel.
#include <atomic>
#include <memory>

#include <wx/frame.h>
#include <wx/uiaction.h>

#include "PackFixture.h"
#include "SkinGuiFixture.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/ScreenCtrl.h"
#include "toolkit/UTF8.h"

namespace {

using TestSupport::WaitForGui;

class CountingDelegate : public UIKit::IDelegate {
public:
    void doFlush() override { ++flushes; }
    void doRollback() override { ++rollbacks; }
    int flushes = 0, rollbacks = 0;
};

class CountingSource : public UIKit::IDataSource {
public:
    CountingSource() : IDataSource(TString<wchar_t>()) {}
    void doAddItem() override { ++adds; }
    void doDeleteItemFromRowIndex(unsigned int row) override { deleted = static_cast<int>(row); }
    void doEditItemFromRowIndex(unsigned int row) override { edited = static_cast<int>(row); }
    int adds = 0, deleted = -1, edited = -1;
};

// A screen that loads on its worker; each load waits until the test lets it go.
class LoadingScreen : public UIKit::ScreenCtrl {
public:
    LoadingScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, true) {}
    ~LoadingScreen() override { WorkerCtrl::Stop(); }
    std::atomic<int> loads{0};
    std::atomic<bool> release{false};

protected:
    void OnDoWork() override {
        while (!release) wxMilliSleep(5);
        ++loads;
    }
};

const char* kScreen =
    "<Control class=\"%s\" name=\"Screen\" bounds=\"0,0,400,408\">"
    "<Color back=\"243,246,249,255\"/>"
    "<Control class=\"UIKit::PanelCtrl\" name=\"ProgressPanel\" bounds=\"0,0,400,40\">"
    "<Control class=\"UIKit::PanelCtrl\" name=\"Spinner\" bounds=\"0,0,20,20\"/></Control>"
    "<Control class=\"UIKit::PanelCtrl\" name=\"List\" bounds=\"0,40,400,200\"/>"
    "<Control class=\"UIKit::PanelCtrl\" name=\"View\" bounds=\"0,240,400,100\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"OK\" id=\"ID_OK\" bounds=\"0,350,60,30\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Cancel\" id=\"ID_CANCEL\" bounds=\"70,350,60,30\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Add\" id=\"ID_ADD\" bounds=\"140,350,60,30\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Delete\" id=\"ID_DELETE\" bounds=\"210,350,60,30\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Edit\" id=\"ID_EDIT\" bounds=\"280,350,60,30\"/>"
    "</Control>";

// A form as the pack lays them out: each field inside a labelled panel, the
// second panel hidden at load, Cancel and OK directly on the screen.
const char* kForm =
    "<Control class=\"UIKit::Screen\" name=\"Form\" bounds=\"0,0,400,408\">"
    "<Color back=\"243,246,249,255\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Cancel\" id=\"ID_CANCEL\" bounds=\"200,6,86,32\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Ok\" id=\"ID_OK\" bounds=\"298,6,86,32\"/>"
    "<Control class=\"UIKit::PanelCtrl\" name=\"panelName\" bounds=\"16,46,368,40\">"
    "<Control class=\"UIKit::StaticTextCtrl\" name=\"NameLabel\" bounds=\"0,0,368,15\"/>"
    "<Control class=\"UIKit::EditTextCtrl\" name=\"Name\" bounds=\"0,16,368,24\"/></Control>"
    "<Control class=\"UIKit::PanelCtrl\" name=\"panelNumber\" bounds=\"16,101,368,40\" visible=\"no\">"
    "<Control class=\"UIKit::StaticTextCtrl\" name=\"NumberLabel\" bounds=\"0,0,368,15\"/>"
    "<Control class=\"UIKit::EditTextCtrl\" name=\"Number\" bounds=\"0,16,368,24\"/></Control>"
    "</Control>";

// A screen whose every control is off while it loads, as the conversations'
// New and list are.
const char* kLoadingList =
    "<Control class=\"Test::LoadingScreen\" name=\"Screen\" bounds=\"0,0,400,408\">"
    "<Control class=\"UIKit::PanelCtrl\" name=\"ProgressPanel\" bounds=\"0,0,400,40\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"New\" id=\"ID_ADD\" bounds=\"0,350,60,30\"/>"
    "<Control class=\"UIKit::PanelCtrl\" name=\"List\" bounds=\"0,40,400,200\">"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Row\" bounds=\"0,0,400,40\"/></Control>"
    "</Control>";

class Screens : public SkinTest::SkinGuiTest {
protected:
    void SetUp() override {
        SkinTest::SkinGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        UIKit::CtrlFactory::GetInstance()->AddGenerator(
            L"Test::LoadingScreen", Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(
                                        new UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, LoadingScreen>()));
        m_top = new wxFrame(nullptr, wxID_ANY, "screens", wxPoint(20, 20), wxSize(400, 408), wxBORDER_NONE);
        m_top->Show();
    }

    template <class T>
    T* FromXml(const char* xml) {
        m_docs.emplace_back(new SkinTest::Doc(xml));
        auto factory = UIKit::CtrlFactory::GetInstance();
        auto descriptor = factory->CreateDescriptor(m_docs.back()->Node());
        return dynamic_cast<T*>(factory->CreateControl(descriptor, m_top, -1));
    }
    template <class T>
    T* Make(const char* key) {
        char xml[2048];
        snprintf(xml, sizeof xml, kScreen, key);
        return FromXml<T>(xml);
    }
    wxWindow* Child(UIKit::ScreenCtrl* screen, int id) { return wxWindow::FindWindowById(id, screen); }
    wxWindow* Named(UIKit::ScreenCtrl* screen, const char* name) { return wxWindow::FindWindowByName(name, screen); }
    void Click(UIKit::ScreenCtrl* screen, int id, int row = 0) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(Child(screen, id));
        click.SetInt(row);
        Child(screen, id)->GetEventHandler()->ProcessEvent(click);
    }

    wxFrame* m_top = nullptr;
    std::vector<std::unique_ptr<SkinTest::Doc>> m_docs;
};

TEST_F(Screens, AWorkerScreenLoadsBehindItsProgressPanelEachTimeItIsShown) {
    auto* screen = Make<LoadingScreen>("Test::LoadingScreen");
    ASSERT_NE(nullptr, screen);
    EXPECT_FALSE(screen->IsShown());  // loaded hidden, sized by its description
    EXPECT_EQ(wxSize(400, 408), screen->GetSize());
    // No thread until the first load.
    EXPECT_FALSE(screen->HasThread());

    for (int round = 1; round <= 2; ++round) {
        screen->release = false;
        screen->Show(true);
        EXPECT_TRUE(screen->HasThread());
        for (int id : {8014, 8015, 8019, 8021}) EXPECT_FALSE(Child(screen, id)->IsThisEnabled()) << id;
        EXPECT_TRUE(Child(screen, 8020)->IsThisEnabled());  // Delete is left alone
        EXPECT_TRUE(Named(screen, "ProgressPanel")->IsShown());
        EXPECT_TRUE(Named(screen, "Spinner")->IsShown());
        EXPECT_FALSE(Named(screen, "List")->IsShown());
        EXPECT_FALSE(Named(screen, "View")->IsShown());

        screen->release = true;
        ASSERT_TRUE(WaitForGui([&] { return Child(screen, 8014)->IsThisEnabled(); })) << round;
        EXPECT_EQ(round, screen->loads.load());
        for (int id : {8014, 8015, 8019}) EXPECT_TRUE(Child(screen, id)->IsThisEnabled()) << id;
        EXPECT_FALSE(Child(screen, 8021)->IsThisEnabled());  // Edit waits for the screen
        EXPECT_FALSE(Named(screen, "ProgressPanel")->IsShown());
        EXPECT_TRUE(Named(screen, "List")->IsShown());
        EXPECT_TRUE(Named(screen, "View")->IsShown());
        screen->Show(false);
    }
}

TEST_F(Screens, APlainScreenShowsAtOnceAndIgnoresTheFinishedEvent) {
    auto* screen = Make<UIKit::ScreenCtrl>("UIKit::Screen");
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    Named(screen, "ProgressPanel")->Show(true);
    wxCommandEvent finished(UIKit::WorkerCtrl::EVT_WORKER_THREAD_FINISHED, -1);
    screen->GetEventHandler()->ProcessEvent(finished);
    TestSupport::ProcessEvents();
    EXPECT_FALSE(screen->HasThread());
    for (int id : {8014, 8015, 8019, 8020, 8021}) EXPECT_TRUE(Child(screen, id)->IsThisEnabled()) << id;
    EXPECT_TRUE(Named(screen, "ProgressPanel")->IsShown());
}

TEST_F(Screens, ButtonsDriveTheDelegateAndTheDataSource) {
    auto* screen = Make<UIKit::ScreenCtrl>("UIKit::Screen");
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    // The screen is its own delegate and data source until told otherwise.
    EXPECT_EQ(static_cast<UIKit::IDelegate*>(screen), screen->GetDelegate());
    EXPECT_EQ(static_cast<UIKit::IDataSource*>(screen), screen->GetDataSource());
    CountingDelegate delegate;
    CountingSource source;
    screen->SetDelegate(&delegate);
    screen->SetDataSource(&source);
    Click(screen, 8014);
    Click(screen, 8015);
    Click(screen, 8019);
    Click(screen, 8020, 3);
    Click(screen, 8021, 5);
    EXPECT_EQ(1, delegate.flushes);
    EXPECT_EQ(1, delegate.rollbacks);
    EXPECT_EQ(1, source.adds);
    EXPECT_EQ(3, source.deleted);
    EXPECT_EQ(5, source.edited);

    screen->SetDelegate(nullptr);
    screen->SetDataSource(nullptr);
    EXPECT_EQ(static_cast<UIKit::IDelegate*>(screen), screen->GetDelegate());
    EXPECT_EQ(static_cast<UIKit::IDataSource*>(screen), screen->GetDataSource());
    Click(screen, 8019);
    EXPECT_EQ(1, source.adds);
}

// Tab from one field to the next, though each sits in its own panel (the
// second shown only after load); Escape is Cancel while Cancel can be
// pressed; Enter is OK.
TEST_F(Screens, TabFollowsTheFieldsEscapeCancelsEnterTakesOk) {
    auto* screen = FromXml<UIKit::ScreenCtrl>(kForm);
    ASSERT_NE(nullptr, screen);
    CountingDelegate delegate;
    screen->SetDelegate(&delegate);
    Named(screen, "panelNumber")->Show(true);
    screen->Show(true);
    auto* name = dynamic_cast<UIKit::EditTextCtrl*>(Named(screen, "Name"));
    auto* number = dynamic_cast<UIKit::EditTextCtrl*>(Named(screen, "Number"));
    ASSERT_TRUE(name && number);
    const auto focusIn = [](wxWindow* field) {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == field) return true;
        return false;
    };
    wxUIActionSimulator keys;
    name->SetFocus();
    ASSERT_TRUE(WaitForGui([&] { return focusIn(name); }));
    // Typed at once after Tab, as a quick hand does: the keys behind the Tab
    // go to the field it leads to.
    keys.Char(WXK_TAB);
    keys.Text("0612");
    ASSERT_TRUE(WaitForGui([&] { return number->GetControlLabel() == TString<wchar_t>(L"0612"); }))
        << "number \"" << Toolkit::UTF8::ToUTF8(number->GetControlLabel()) << "\", name \""
        << Toolkit::UTF8::ToUTF8(name->GetControlLabel()) << "\"";
    EXPECT_TRUE(focusIn(number)) << "Tab leads from the name to the number";
    EXPECT_EQ(TString<wchar_t>(), name->GetControlLabel());

    keys.Char(WXK_RETURN);
    ASSERT_TRUE(WaitForGui([&] { return delegate.flushes == 1; })) << "Enter takes OK";
    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(WaitForGui([&] { return delegate.rollbacks == 1; })) << "Escape is Cancel";
    // A Cancel that cannot be pressed is not pressed by Escape either.
    Child(screen, 8015)->Enable(false);
    keys.Char(WXK_ESCAPE);
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(WaitForGui([&] { return delegate.flushes == 2; }));
    EXPECT_EQ(1, delegate.rollbacks);
}

// A hidden screen keeps what its last state gave it; when that state is
// replaced, its delegate and data source go, and the screen's buttons must
// not reach them.
TEST_F(Screens, AScreenOutlivingItsDelegateAndDataSourceFallsBackToItself) {
    auto* screen = Make<UIKit::ScreenCtrl>("UIKit::Screen");
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    auto delegate = std::make_unique<CountingDelegate>();
    auto source = std::make_unique<CountingSource>();
    screen->SetDelegate(delegate.get());
    screen->SetDataSource(source.get());
    screen->Show(false);
    delegate.reset();
    source.reset();
    EXPECT_EQ(static_cast<UIKit::IDelegate*>(screen), screen->GetDelegate());
    EXPECT_EQ(static_cast<UIKit::IDataSource*>(screen), screen->GetDataSource());
    screen->Show(true);
    // Handled by the screen itself (no main window to go back to here).
    for (int id : {8014, 8015, 8019, 8020, 8021}) Click(screen, id);
    wxCommandEvent enter(UIKit::PanelCtrl::EVT_KEYPRESSED_ENTER, -1);
    screen->GetEventHandler()->ProcessEvent(enter);
}

TEST_F(Screens, EnterPressesOnlyAnEnabledOkAmongTheDirectChildren) {
    auto* screen = Make<UIKit::ScreenCtrl>("UIKit::Screen");
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    CountingDelegate delegate;
    screen->SetDelegate(&delegate);
    auto enter = [&] {
        wxCommandEvent e(UIKit::PanelCtrl::EVT_KEYPRESSED_ENTER, -1);
        screen->GetEventHandler()->ProcessEvent(e);
    };
    enter();
    EXPECT_EQ(1, delegate.flushes);
    Child(screen, 8014)->Enable(false);
    enter();
    EXPECT_EQ(1, delegate.flushes);
    // An OK button deeper in the screen is not the screen's default.
    Child(screen, 8014)->Enable(true);
    Child(screen, 8014)->Reparent(Named(screen, "View"));
    enter();
    EXPECT_EQ(1, delegate.flushes);
}

// Shown with its controls off while it loads, the screen keeps the focus
// itself; loaded, its first control takes it, where the ring shows.
TEST_F(Screens, ALoadedScreenGivesTheFocusItKeptToItsFirstControl) {
    auto* screen = FromXml<LoadingScreen>(kLoadingList);
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    screen->SetFocus();
    ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == screen; }));
    screen->release = true;
    EXPECT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == Child(screen, UIKit::ID_ADD); }))
        << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName().ToStdString() : "nothing");
}

// Whatever takes the control with the focus away (hidden, disabled,
// destroyed by the screen's own work), the screen gives the focus back to
// its first control once those events are handled: never to nothing, where
// the next keys would reach the window's title bar.
TEST_F(Screens, TheFocusComesBackToTheScreenWhenItsControlGoes) {
    auto* screen = FromXml<UIKit::ScreenCtrl>(kForm);
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    m_top->Raise();
    ASSERT_TRUE(WaitForGui([&] { return m_top->IsActive(); })) << "the test's window never became active";
    wxWindow* cancel = Child(screen, UIKit::ID_CANCEL);
    wxWindow* ok = Child(screen, UIKit::ID_OK);
    ASSERT_TRUE(cancel && ok);
    const auto focused = [&] {
        wxWindow* focus = wxWindow::FindFocus();
        return focus ? focus->GetName().ToStdString() : std::string("nothing");
    };

    ok->SetFocus();
    ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == ok; }));
    ok->Hide();
    EXPECT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == cancel; })) << "hidden: on " << focused();

    ok->Show();
    ok->SetFocus();
    ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == ok; }));
    // Disabled, it hands the focus on to the control after it.
    wxWindow* name = Named(screen, "Name");
    const auto inName = [&] {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == name) return true;
        return false;
    };
    ok->Enable(false);
    EXPECT_TRUE(WaitForGui(inName)) << "disabled: on " << focused();

    cancel->SetFocus();
    ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == cancel; }));
    // Gone: the first control left is the name's entry.
    cancel->Destroy();
    EXPECT_TRUE(WaitForGui(inName)) << "destroyed: on " << focused();
}

// Escape presses the Cancel that a part of the screen shows (a list's
// selection bar) when the screen has none of its own; hidden, it is not.
TEST_F(Screens, EscapePressesTheCancelAPartOfTheScreenShows) {
    const char* bar =
        "<Control class=\"UIKit::Screen\" name=\"Chooser\" bounds=\"0,0,400,408\">"
        "<Control class=\"UIKit::ButtonCtrl\" name=\"Select\" id=\"ID_TOGGLE\" bounds=\"0,0,80,30\"/>"
        "<Control class=\"UIKit::PanelCtrl\" name=\"Bar\" bounds=\"0,360,400,44\">"
        "<Control class=\"UIKit::ButtonCtrl\" name=\"Cancel\" id=\"ID_CANCEL\" bounds=\"50,4,120,36\"/></Control>"
        "</Control>";
    auto* screen = FromXml<UIKit::ScreenCtrl>(bar);
    ASSERT_NE(nullptr, screen);
    CountingDelegate delegate;
    screen->SetDelegate(&delegate);
    screen->Show(true);
    wxWindow* select = Child(screen, UIKit::ID_TOGGLE);
    select->SetFocus();
    ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == select; }));
    // An Escape the screen leaves goes on to the window.
    int passed = 0;
    m_top->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& e) {
        passed += e.GetKeyCode() == WXK_ESCAPE;
        e.Skip();
    });
    wxUIActionSimulator keys;
    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(WaitForGui([&] { return delegate.rollbacks == 1; })) << "Escape is the bar's Cancel";
    EXPECT_EQ(0, passed);
    Named(screen, "Bar")->Hide();
    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(WaitForGui([&] { return passed == 1; }));
    EXPECT_EQ(1, delegate.rollbacks) << "a hidden Cancel is not pressed";
}

}  // namespace
