/*
 * Runs the real plug-in screens in a small test window and drives them with input events. Shell
 * sets up paths, culture, appearance and templates, loads the plug-ins and then creates a
 * TestDashboard as main window; its destructor takes this down in a fixed order. A request to the
 * dashboard is recorded at once, but the screen changes later, when the event loop runs the queued
 * work. The free functions find windows by name or id, send them input, process events so that
 * queued work is done, and read back labels and rows.
 */
#include "CommonFixture.h"

#include <sys/stat.h>

#include <algorithm>

#include <wx/panel.h>
#include <wx/uiaction.h>

#include "PackFixture.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/BuiltinControls.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ListCtrl.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/IDelegate.h"
#include "skinui/PluginManager.h"
#include "skinui/ScreenManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/XMLLoader.h"
#include "skinui/StaticTextCtrl.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/GuiTest.h"
#include "skinui/Plugin.h"
#include "testsupport/SqlFiles.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"
#include "toolkit/Process.h"
#include "toolkit/UTF8.h"

namespace CommonTest {

std::string Narrow(const W& text) { return std::string(Toolkit::UTF8::ToUTF8(text)); }

namespace {
W Wide(const std::string& text) { return Toolkit::UTF8::ToUNICODE(TString<char>(text)); }
// The folder above the plug-ins folder: /a/b/plugins gives /a/b.
std::string RessourcesDir() {
    std::string plugins = TestSupport::PluginsDir();
    return plugins.substr(0, plugins.rfind('/'));
}
}  // namespace

// ---- TestDashboard -------------------------------------------------------------

// The device panel's band on top, the screens below it, as in the main window.
TestDashboard::TestDashboard() : IDashboard(wxRect(0, 0, 400, 480)) {
    // The band on top takes 72 pixels and the panel the other 408 of the 480.
    m_placeholder = new wxPanel(this, wxID_ANY, wxPoint(0, 72), wxSize(400, 408));
    SetSize(400, 480);
    Show();
}

bool TestDashboard::SlideToScreen(const W& screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
                                  UIKit::IDataSource* dataSource) {
    // Once closing, a request reports success but is neither recorded nor queued, so no screen
    // work starts while the window is taken down.
    if (IsClosing()) return true;
    // A slide with another animation clears the modal state.
    SetModal(animation == UIKit::AnimationSlideUp);
    {
        // The lock covers just the record, which other threads may read or extend. The call is
        // listed before its screen shows, so a test that needs the screen has to wait for
        // CurrentKey.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back("slide " + Narrow(screen));
    }
    // The queued work runs after this call has returned, when the caller's string may be gone, so
    // it gets a copy. The delegate and the data source are captured as plain pointers and must
    // live until then.
    W key = screen;
    CallAfter([this, key, delegate, dataSource] { DoSlide(key, delegate, dataSource); });
    return true;
}

bool TestDashboard::DismissToScreen(const W& screen, UIKit::Animation animation) {
    if (IsClosing()) return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back("dismiss " + Narrow(screen));
    }
    W key = screen;
    CallAfter([this, key, animation] { DoDismiss(key, animation); });
    return true;
}

void TestDashboard::DoSlide(const W& key, UIKit::IDelegate* delegate, UIKit::IDataSource* dataSource) {
    UIKit::ScreenCtrl* screen = UIKit::ScreenManager::GetInstance()->Get(key);
    // An unknown key leaves the stack and the current screen as they are; the request is still in
    // the recorded calls.
    if (!screen) return;
    screen->SetDelegate(delegate);
    screen->SetDataSource(dataSource);
    UIKit::ScreenCtrl* current = Current();
    // Must come before the push below, after which Current() would be the new screen itself.
    if (current && delegate) delegate->SetPreviousScreen(current->Class());
    if (current && current != screen) current->Hide();
    m_stack.push_back(screen);
    screen->Show(true);
    screen->SetFocus();
}

void TestDashboard::DoDismiss(const W& key, UIKit::Animation animation) {
    // Back to that screen in the stack; an unknown key goes back one screen.
    size_t target = m_stack.size() >= 2 ? m_stack.size() - 2 : 0;
    // Searches from the top, so of several entries with the same key the latest wins. With A, B, C
    // in the stack, key A gives target 0, and an unknown key keeps the default 1, which is B.
    for (size_t i = m_stack.size(); i-- > 0;)
        if (m_stack[i]->Class() == key) {
            target = i;
            break;
        }
    UIKit::ScreenCtrl* old = Current();
    if (old) {
        old->Hide();
        // The screen object may be shown again later, so it must not keep plain pointers to a
        // delegate and a data source whose owner may free them after the dismissal.
        old->SetDelegate(nullptr);
        old->SetDataSource(nullptr);
    }
    // Drops what lies above the target. The size test matters for an empty stack: target 0 would
    // ask for one entry, and resize would add a null screen.
    m_stack.resize(target + 1 <= m_stack.size() ? target + 1 : m_stack.size());
    // Dismissing to the key of the current screen finds that screen as target; it is taken off
    // too, so A, B, C with key C ends at B. A lone screen leaves the stack empty.
    if (old && !m_stack.empty() && m_stack.back() == old) m_stack.pop_back();
    if (animation == UIKit::AnimationSlideDown) SetModal(false);
    if (UIKit::ScreenCtrl* now = Current()) {
        now->Show(true);
        now->SetFocus();
    }
}

void TestDashboard::CloseApplication() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("close");
}

std::vector<std::string> TestDashboard::Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can walk it while further requests are
    // recorded.
    return m_calls;
}

size_t TestDashboard::CountCalls(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compares whole entries, so the argument needs the verb as well, in the form "slide " or
    // "dismiss " plus the key.
    return std::count(m_calls.begin(), m_calls.end(), call);
}

// Reads the stack without the mutex. The stack changes in work queued for the GUI thread, so call
// this from that thread.
std::string TestDashboard::CurrentKey() const { return Current() ? Narrow(Current()->Class()) : std::string(); }

// ---- Shell -----------------------------------------------------------------------

Shell::Shell(bool stagePlugins) {
    Toolkit::LibModuleManager::GetInstance()->Initialize(false);
    auto paths = Toolkit::PathManager::GetInstance();
    // Path and culture are set before Init, which needs to find the appearance pack and its
    // language in place.
    paths->SetApplicationAppearancesPath(Wide(RessourcesDir()));
    TestSupport::SetCultureOption(L"en");
    EXPECT_TRUE(UIKit::Appearance::GetInstance()->Init());
    UIKit::RegisterBuiltinGenerators(*UIKit::CtrlFactory::GetInstance());
    // The main window's shared templates (list rows among them), as the program loads them.
    {
        UIKit::XMLLoader loader;
        EXPECT_TRUE(loader.LoadFromAppearance(L"dashboard"));
        std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> sections;
        loader.GetNodes(sections, "Template");
        for (auto& section : sections) UIKit::TemplateManager::GetInstance()->Load(section);
    }

    if (stagePlugins) {
        // The stage's plug-ins folder: this plug-in, the discovery and back-end
        // plug-ins the device layer loads, and whatever else is built there.
        paths->SetApplicationRessourcesPath(Wide(RessourcesDir()));
    } else {
        // This plug-in alone, in a folder only its owner may write.
        m_ressources.reset(new TestSupport::TempDir("ressources"));
        // Mode 0755 lets the owner write and others read and enter. The mode given to mkdir below
        // can lose bits to the umask but gains none; the copied plug-in gets its mode set
        // explicitly.
        chmod(m_ressources->Path().c_str(), 0755);
        const std::string plugins = m_ressources->Path() + "/plugins";
        mkdir(plugins.c_str(), 0755);
        EXPECT_TRUE(TestSupport::CopyFile(RessourcesDir() + "/plugins/common-ui.plugin", plugins + "/common-ui.plugin"));
        chmod((plugins + "/common-ui.plugin").c_str(), 0755);
        paths->SetApplicationRessourcesPath(Wide(m_ressources->Path()));
    }
    // Comes after both branches because the resources path chosen there decides which plug-ins are
    // found.
    UIKit::PluginManager::GetInstance()->Load();
    m_loaded = Plugin().IsValid();
    // The captured log goes into the failure, as it may tell why the plug-in was not loaded. The
    // constructor carries on, and a test can ask Loaded() before it uses the plug-in.
    if (!m_loaded) ADD_FAILURE() << "log:\n" << Narrow(m_log->Text());

    m_dashboard = new TestDashboard();
    TestSupport::SetMainWindow(m_dashboard);
}

Shell::~Shell() {
    // The order matters. Closing stops new requests, then the screens are closed while their
    // window still exists. Processing events after Destroy lets queued work and delayed deletion
    // finish while the plug-in's code is still in memory; unloading it earlier would leave windows
    // whose code is gone.
    m_dashboard->Closing();
    UIKit::ScreenManager::GetInstance()->Close();
    m_dashboard->Destroy();
    TestSupport::SetMainWindow(nullptr);
    TestSupport::ProcessEvents();
    UIKit::PluginManager::GetInstance()->Unload();
    Toolkit::LibModuleManager::GetInstance()->Release(false);
    TestSupport::SetCultureOption(TString<wchar_t>());
}

Toolkit::smart_ptr<UIKit::Plugin> Shell::Plugin() const {
    // Matches the name the plug-in reports, which differs from its file name, common-ui.plugin.
    for (const auto& entry : UIKit::PluginManager::GetInstance()->Plugins())
        if (entry.second->Name() == L"comctrls") return entry.second;
    return Toolkit::smart_ptr<UIKit::Plugin>();
}

UIKit::Control* Shell::Make(const std::string& xml, wxWindow* parent) {
    // The added Template element gives the loader a root in which to look for Control nodes. The
    // first one found is built; without one, or without a valid descriptor, the result is null.
    SkinTest::Doc doc("<Template>" + xml + "</Template>");
    auto factory = UIKit::CtrlFactory::GetInstance();
    auto children = doc.Node();
    UIKit::XMLLoader loader(children);
    std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> nodes;
    loader.GetNodes(nodes, "Control");
    if (nodes.empty()) return nullptr;
    auto descriptor = factory->CreateDescriptor(nodes.front());
    return descriptor.IsValid() ? factory->CreateControl(descriptor, parent, -1) : nullptr;
}

// ---- Input -------------------------------------------------------------------------

void Type(wxWindow* screen, const std::string& field, const std::string& text) {
    auto* edit = Shell::Find<UIKit::EditTextCtrl>(screen, field);
    ASSERT_NE(nullptr, edit) << field;
    wxTextCtrl* entry = edit->GetTextControl();
    ASSERT_NE(nullptr, entry);
    // The simulator sends keys to whatever has the focus, so typing has to wait until the entry
    // really has it.
    entry->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return wxWindow::FindFocus() == entry; })) << field;
    // Focus selects the whole entry; typing goes on at its end.
    entry->SetInsertionPointEnd();
    entry->SelectNone();
    // The entry may already hold text: with "ab" in it, typing "cd" has to end in "abcd".
    const std::string before = entry->GetValue().ToStdString();
    wxUIActionSimulator sim;
    for (char c : text) {
        sim.Char(c);
        TestSupport::ProcessEvents();
    }
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return entry->GetValue().ToStdString() == before + text; }))
        << field << " shows \"" << entry->GetValue() << "\"";
}

void Click(wxWindow* parent, int id) {
    auto* button = dynamic_cast<UIKit::ButtonCtrl*>(wxWindow::FindWindowById(id, parent));
    ASSERT_NE(nullptr, button) << id;
    // ClickWindow hands its events straight to the window, past the check by which the system
    // keeps clicks from a disabled button, so the state is tested here.
    ASSERT_TRUE(button->IsEnabled()) << id;
    ClickWindow(button);
}

namespace {

// The list row that holds `window` (or is it), when it sits in a list.
UIKit::ListItemCtrl* RowOf(wxWindow* window) {
    // Climbs until an item that sits directly in a list is found, so a label deep inside a row
    // leads to that row. The walk ends before the top window, whose parent is null.
    for (wxWindow* w = window; w && w->GetParent(); w = w->GetParent())
        if (auto* row = dynamic_cast<UIKit::ListItemCtrl*>(w))
            if (dynamic_cast<UIKit::ListCtrl*>(row->GetParent())) return row;
    return nullptr;
}

// A row as a hand reaches it: the wheel turned over its list until the row
// is wholly in view (a row scrolled out of view cannot be clicked).
bool WheelIntoView(UIKit::ListItemCtrl* row) {
    wxWindow* list = row->GetParent();
    const auto inView = [&] { return wxRect(list->GetClientSize()).Contains(row->GetRect()); };
    // The limit of 100 turns ends the loop for a row that cannot fit, such as one taller than the
    // list.
    for (int turns = 0; turns < 100 && !inView(); ++turns) {
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.SetEventObject(list);
        wheel.SetPosition(wxPoint(list->GetClientSize().x / 2, list->GetClientSize().y / 2));
        wheel.m_wheelDelta = 120;
        // The row's position is relative to the list: y = -30 lies above the view and turns the
        // wheel up, a row below the view turns it down.
        wheel.m_wheelRotation = row->GetRect().y < 0 ? 120 : -120;
        list->GetEventHandler()->ProcessEvent(wheel);
        TestSupport::ProcessEvents();
    }
    return inView();
}

// Two clicks on a list's selected row within 300 ms are a double click,
// which selects nothing: a hand that went through other screens between two
// clicks on one row is never that fast.
constexpr uint32_t kDoubleClickMs = 300;
// Compared as an address and not dereferenced, so the row may have been deleted since. A new row
// at the same address costs no more than a wait.
const wxWindow* s_lastRowClicked = nullptr;
uint32_t s_lastRowClickAt = 0;

}  // namespace

void ClickWindow(wxWindow* button) {
    if (!button) {
        ADD_FAILURE() << "nothing to click";
        return;
    }
    if (UIKit::ListItemCtrl* row = RowOf(button)) {
        if (!WheelIntoView(row)) {
            ADD_FAILURE() << "the row does not come into view";
            return;
        }
        // Waits just when the same row is clicked twice in succession, for up to 600 ms; clicks on
        // rows A, B, A go through without a pause.
        if (row == s_lastRowClicked)
            TestSupport::WaitFor([] { return Toolkit::TicksSince(s_lastRowClickAt) > kDoubleClickMs; },
                                 std::chrono::milliseconds(2 * kDoubleClickMs));
        s_lastRowClicked = row;
        s_lastRowClickAt = Toolkit::GetTickCount();
    }
    const wxPoint centre(button->GetSize().x / 2, button->GetSize().y / 2);
    // Press and release are handled at once, in this order, and the control makes its own click
    // from them. ProcessEvents then runs what the click has queued, such as a screen change of the
    // dashboard.
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(centre);
    down.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(centre);
    up.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(up);
    TestSupport::ProcessEvents();
}

bool IsEnabled(wxWindow* parent, int id) {
    wxWindow* window = wxWindow::FindWindowById(id, parent);
    // A missing window counts as not enabled, so a false result does not prove that the button
    // exists.
    return window && window->IsEnabled();
}

std::string Flat(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            // Remembers a gap only after some text, and the blank is written when the next
            // character comes. So " a \n b " becomes "a b", without a blank at either end.
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string Label(wxWindow* parent, const std::string& name) {
    auto* control = Shell::Find<UIKit::Control>(parent, name);
    // The marker for a missing control carries its name, so a failed comparison shows what was not
    // found.
    return control ? Flat(Narrow(control->GetControlLabel())) : std::string("<missing ") + name + ">";
}

bool IsShownNamed(wxWindow* parent, const std::string& name) {
    wxWindow* window = wxWindow::FindWindowByName(wxString(name), parent);
    // Tells the window's own state: it can be true while a parent is hidden.
    return window && window->IsShown();
}

std::vector<UIKit::ListItemCtrl*> Rows(wxWindow* screen) {
    auto* list = Shell::Find<UIKit::ListCtrl>(screen, "List");
    // A screen without a list gives the same empty result as a list without rows.
    if (!list) return {};
    std::vector<UIKit::ListItemCtrl*> rows = list->GetItems();
    // Shown order: top to bottom.
    std::stable_sort(rows.begin(), rows.end(), [](UIKit::ListItemCtrl* a, UIKit::ListItemCtrl* b) {
        return a->GetPosition().y < b->GetPosition().y;
    });
    return rows;
}

wxWindow* RowControl(UIKit::ListItemCtrl* row) {
    auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(row);
    if (container && container->GetClientControl()) return container->GetClientControl();
    return row;
}

std::vector<std::string> RowLabels(wxWindow* screen) {
    std::vector<std::string> labels;
    for (UIKit::ListItemCtrl* row : Rows(screen))
        if (auto* control = dynamic_cast<UIKit::Control*>(RowControl(row)))
            labels.push_back(Flat(Narrow(control->GetControlLabel())));
    return labels;
}

UIKit::ListItemCtrl* RowLabelled(wxWindow* screen, const std::string& label) {
    for (UIKit::ListItemCtrl* row : Rows(screen)) {
        auto* control = dynamic_cast<UIKit::Control*>(RowControl(row));
        // Both sides are flattened, so a wrapped label still matches. With equal labels the
        // topmost row is returned.
        if (control && Flat(Narrow(control->GetControlLabel())) == Flat(label)) return row;
    }
    return nullptr;
}

}  // namespace CommonTest
