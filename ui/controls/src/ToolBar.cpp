/*
 * Runs a row of skinned buttons: places them, enables them, sends their clicks to a flow object
 * shared by all bars and moves the keyboard focus among them. m_buttons holds the buttons in
 * display order, and layout, lookup and focus all work from it. LoadDescriptor fills it from the
 * child windows and arranges them; AddItem and InsertItem extend it without arranging, so
 * ArrangeItems or a resize has to follow. Focus moves differently in a bar inside a ScreenCtrl,
 * where each button is a stop of its own.
 */
#include "skinui/ToolBar.h"

#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlFactory.h"
#include "skinui/FocusOrder.h"
#include "skinui/ScreenCtrl.h"
#include "skinui/ToolBarLayout.h"

namespace UIKit {

namespace {
// Not owned by the bars. It is null until SetFlow is called, so each use tests it, and the object
// must stay alive for as long as it is set here.
ToolBarFlow* g_flow = nullptr;

void EnableRecursive(wxWindow* root, int id, bool enable) {
    wxWindow* w = wxWindow::FindWindowById(id, root);
    // The search includes the root itself, which must not be switched in place of a child.
    if (!w || w == root) return;
    if (auto* control = dynamic_cast<Control*>(w))
        control->Enable(enable);
    else
        w->Enable(enable);
}
}  // namespace

void ToolBar::SetFlow(ToolBarFlow* flow) { g_flow = flow; }
ToolBarFlow* ToolBar::GetFlow() { return g_flow; }

ToolBar::ToolBar(wxWindow* parent, int id, const wxRect& bounds, long style) : PanelCtrl(parent, id, bounds, style) {
    // Searched in this order, so the three named ids never reach OnButtonClick.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
            case kHomeId: OnHome(e); break;
            case kSettingsId: OnSettings(e); break;
            case kLiveUpdateId: OnLiveUpdate(e); break;
            default: OnButtonClick(e); break;
        }
    });
    // The button that had the focus last, where the walk comes back in.
    Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& e) {
        e.Skip();
        // The id is kept, not the pointer, so a button destroyed later leaves nothing dangling.
        // Focus on deeper windows is ignored.
        if (auto* button = dynamic_cast<ButtonCtrl*>(e.GetWindow()); button && button->GetParent() == this)
            m_lastFocused = button->GetId();
    });
}

bool ToolBar::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    PanelCtrl::LoadDescriptor(descriptor);
    for (wxWindow* child : GetChildren())
        if (auto* button = dynamic_cast<ButtonCtrl*>(child)) m_buttons.push_back(button);
    ArrangeItems();
    EnableSettings();
    return true;
}

// The bar becomes the parent window and so owns the button; m_buttons merely refers to it.
ButtonCtrl* ToolBar::CreateButton(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    auto factory = CtrlFactory::GetInstance();
    if (!descriptor.IsValid() || !factory.IsValid()) return nullptr;
    return dynamic_cast<ButtonCtrl*>(factory->CreateControl(descriptor, this, descriptor->Id()));
}

bool ToolBar::AddItem(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    Toolkit::MutexLocker lock(m_lock);
    ButtonCtrl* button = CreateButton(descriptor);
    if (!button) return false;
    m_buttons.push_back(button);
    return true;
}

bool ToolBar::InsertItem(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, unsigned int id) {
    Toolkit::MutexLocker lock(m_lock);
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        if (static_cast<unsigned int>((*it)->GetId()) != id) continue;
        if (ButtonCtrl* button = CreateButton(descriptor)) {
            // Inserts before the button found. The iterator is still good because CreateButton
            // does not touch m_buttons, and the return follows at once because the insertion
            // invalidates it.
            m_buttons.insert(it, button);
            return true;
        }
        break;
    }
    // Reached when no button has the id, so the new one goes last, or when creating it failed,
    // which is then tried once more. AddItem takes m_lock again on the same thread, so the mutex
    // has to allow that.
    return AddItem(descriptor);
}

void ToolBar::ArrangeItems() {
    Toolkit::MutexLocker lock(m_lock);
    std::vector<ToolBarSlot> slots;
    // One slot per button in the same order, so that slots, places and m_buttons share an index.
    for (ButtonCtrl* b : m_buttons) slots.push_back({b->GetWidth(), b->GetId() == kSpacerId});
    const auto places = LayOutToolBar(slots, GetWidth());
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        ButtonCtrl* b = m_buttons[i];
        // Spacers take the width the layout gives them; other buttons keep theirs and are just
        // moved. The vertical position is left alone.
        if (slots[i].spacer) b->SetWidth(places[i].width);
        b->Move(places[i].x, b->GetPosition().y);
    }
}

// Tells whether a button with the id exists, not whether its state changed; the first match is the
// one switched.
bool ToolBar::EnableItem(unsigned int id, bool enable) {
    for (ButtonCtrl* b : m_buttons) {
        if (static_cast<unsigned int>(b->GetId()) != id) continue;
        b->Enable(enable);
        return true;
    }
    return false;
}

bool ToolBar::RemoveAllItems() {
    Toolkit::MutexLocker lock(m_lock);
    for (ButtonCtrl* b : m_buttons) b->Destroy();
    // Emptied under the same lock, as the pointers now refer to destroyed windows.
    m_buttons.clear();
    return false;
}

bool ToolBar::Enable(bool enable) {
    for (wxWindow* child : GetChildren()) {
        // Settings follows the device selection rather than the bar, so it is left out here and
        // set by EnableSettings below.
        if (child->GetId() == kSettingsId) continue;
        if (auto* control = dynamic_cast<Control*>(child))
            control->Enable(enable);
        else
            child->Enable(enable);
    }
    EnableSettings();
    return Control::Enable(enable);
}

// Has to be called again whenever the selection may have changed, as the device handlers do;
// without a flow the button is off.
void ToolBar::EnableSettings() { EnableRecursive(this, kSettingsId, g_flow && g_flow->HasSelectedDevice()); }

bool ToolBar::AutoHide() const {
    auto* d = dynamic_cast<ToolbarCtrlDescriptor*>(m_descriptor.Get());
    return d && d->AutoHide();
}

void ToolBar::OnSize(wxSizeEvent&) {
    ArrangeItems();
    Refresh(true);
}

void ToolBar::OnDeviceFound(wxCommandEvent& e) {
    EnableSettings();
    // Skipped so that other handlers hear of the device too.
    e.Skip();
}

void ToolBar::OnDeviceLost(wxCommandEvent& e) {
    EnableSettings();
    e.Skip();
}

void ToolBar::OnHome(wxCommandEvent&) {
    if (g_flow) g_flow->DoHome();
}

void ToolBar::OnSettings(wxCommandEvent&) {
    if (g_flow) g_flow->DoSettings();
}

void ToolBar::OnLiveUpdate(wxCommandEvent&) {
    if (g_flow) g_flow->DoLiveUpdate();
}

void ToolBar::OnButtonClick(wxCommandEvent& e) {
    // An id the flow does not take travels on to the parent windows.
    if (g_flow && g_flow->DoEvent(e.GetId())) return;
    e.Skip();
}

bool ToolBar::Eligible(ButtonCtrl* b) {
    return b->GetId() != kSpacerId && b->IsEnabled() && b->AcceptsFocusFromKeyboard();
}

// Indexed like m_buttons, so an index found in this list can be used there directly.
std::vector<bool> ToolBar::EligibleButtons() const {
    std::vector<bool> able;
    for (ButtonCtrl* b : m_buttons) able.push_back(Eligible(b));
    return able;
}

// Climbs from the parent and stops at the top-level window, which is not tested itself.
bool ToolBar::HoldsScreenButtons() const {
    for (wxWindow* w = GetParent(); w && !w->IsTopLevel(); w = w->GetParent())
        if (dynamic_cast<ScreenCtrl*>(w)) return true;
    return false;
}

wxWindow* ToolBar::FocusEntry(bool forward) {
    if (!IsShown() || !IsEnabled()) return nullptr;
    // The main window's bar is one stop of the walk, its buttons walked by
    // the arrows: it is entered at the button the user left. A screen's bar
    // holds the screen's own buttons (Cancel, Delete), each a stop.
    int kept = -1;
    if (!HoldsScreenButtons())
        for (size_t i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i]->GetId() == m_lastFocused) kept = static_cast<int>(i);
    // kept stays -1 in a screen's bar, or when no button has the remembered id. A negative answer
    // means that no button can take the focus.
    const int at = FocusEntryIndex(EligibleButtons(), forward, kept);
    return at < 0 ? nullptr : m_buttons[static_cast<size_t>(at)];
}

void ToolBar::OnSetFocus(wxFocusEvent&) {
    if (wxWindow* target = FocusEntry(true)) target->SetFocus();
}

// The flag is tested before it is set, so the sender itself is not picked. With A, a spacer, a
// disabled B and C, next from A goes to C. At the end nothing happens: the walk does not wrap.
void ToolBar::OnNextItem(wxCommandEvent& e) {
    bool after = false;
    for (ButtonCtrl* b : m_buttons) {
        if (after && Eligible(b)) {
            b->SetFocus();
            return;
        }
        if (b->GetId() == e.GetId()) after = true;
    }
}

void ToolBar::OnPreviousItem(wxCommandEvent& e) {
    bool before = false;
    // The same search from the back, so the nearest eligible button before the sender is found
    // first.
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        if (before && Eligible(*it)) {
            (*it)->SetFocus();
            return;
        }
        if ((*it)->GetId() == e.GetId()) before = true;
    }
}

void ToolBar::PostToParent(const wxEventType& type) {
    if (!GetParent()) return;
    // Carries the bar's id, not the button's, because to the parent the bar is the control being
    // left. It is queued and handled after the current event.
    wxCommandEvent event(type, GetId());
    event.SetEventObject(this);
    GetParent()->GetEventHandler()->AddPendingEvent(event);
}

// In a screen's bar the focus steps to the neighbouring button and leaves the bar once there is
// none. In other bars it leaves at once, since the whole bar is one stop.
void ToolBar::Walk(wxCommandEvent& e, bool forward) {
    if (HoldsScreenButtons()) {
        int from = -1;
        for (size_t i = 0; i < m_buttons.size() && from < 0; ++i)
            if (m_buttons[i]->GetId() == e.GetId()) from = static_cast<int>(i);
        const int to = FocusStepIndex(EligibleButtons(), from, forward);
        if (to >= 0) {
            m_buttons[static_cast<size_t>(to)]->SetFocus();
            return;
        }
    }
    PostToParent(forward ? ControlNavigation::EVT_NEXT_CTRL : ControlNavigation::EVT_PREVIOUS_CTRL);
}

void ToolBar::OnNextControl(wxCommandEvent& e) { Walk(e, true); }
void ToolBar::OnPreviousControl(wxCommandEvent& e) { Walk(e, false); }

}  // namespace UIKit
