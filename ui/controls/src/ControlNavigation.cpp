/*
 * Moves the keyboard focus through a tree of windows, each keeping the order of its own children
 * in m_tabOrder. A Tab sends an event to the parent, where NavigationHandlers hands the sender's
 * id to Step; Step tries the siblings after or before it and, when none takes the focus, passes
 * the request to its own parent. On the way down, Entry and FocusEntry call each other until a
 * window accepts the focus. Arrow keys post item events to the window itself.
 */
#include "skinui/ControlNavigation.h"

#include <algorithm>

#include <wx/event.h>
#include <wx/window.h>

#include "skinui/Control.h"
#include "skinui/FocusOrder.h"

namespace UIKit {

const wxEventTypeTag<wxCommandEvent> ControlNavigation::EVT_NEXT_CTRL(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> ControlNavigation::EVT_PREVIOUS_CTRL(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> ControlNavigation::EVT_DEFAULT_CTRL(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> ControlNavigation::EVT_APPLY_CTRL(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> ControlNavigation::EVT_NEXT_ITEM(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> ControlNavigation::EVT_PREVIOUS_ITEM(wxNewEventType());

void ControlNavigation::RemoveControl(unsigned int id) {
    auto it = std::find(m_tabOrder.begin(), m_tabOrder.end(), id);
    if (it != m_tabOrder.end()) m_tabOrder.erase(it);
}

// Lists direct children in focus order: first those named in m_tabOrder, then the remaining
// Controls in child order. With the order 5, 3 and Control children 3, 4, 5, the result is 5, 3,
// 4. A repeated id adds its window once.
std::vector<wxWindow*> ControlNavigation::Places() const {
    std::vector<wxWindow*> places;
    const wxWindowList& children = m_window->GetChildren();
    for (unsigned int id : m_tabOrder)
        for (wxWindow* child : children)
            if (static_cast<unsigned int>(child->GetId()) == id) {
                if (std::find(places.begin(), places.end(), child) == places.end()) places.push_back(child);
                break;
            }
    for (wxWindow* child : children)
        if (dynamic_cast<Control*>(child) && std::find(places.begin(), places.end(), child) == places.end())
            places.push_back(child);
    return places;
}

wxWindow* ControlNavigation::Entry(bool forward) const {
    const std::vector<wxWindow*> places = Places();
    std::vector<wxWindow*> targets;
    std::vector<bool> able;
    for (wxWindow* place : places) {
        auto* control = dynamic_cast<Control*>(place);
        targets.push_back(control ? control->FocusEntry(forward) : nullptr);
        able.push_back(targets.back() != nullptr);
    }
    const int at = FocusEntryIndex(able, forward);
    return at < 0 ? nullptr : targets[static_cast<size_t>(at)];
}

bool ControlNavigation::SetFocusToControl(unsigned int id, bool forward) {
    for (wxWindow* child : m_window->GetChildren()) {
        if (static_cast<unsigned int>(child->GetId()) != id) continue;
        auto* control = dynamic_cast<Control*>(child);
        wxWindow* target = control ? control->FocusEntry(forward) : nullptr;
        if (!target) return false;
        // m_current names the direct child, though target may lie deeper. It is set before
        // SetFocus, whose handlers may already run during the call.
        m_current = id;
        target->SetFocus();
        return true;
    }
    return false;
}

// False tells the caller that this window keeps the focus itself. True means that it went to a
// descendant or, with none able to take it, that the parent was asked to move on.
bool ControlNavigation::SetFocus(unsigned int) {
    if (m_window->AcceptsFocusFromKeyboard()) return false;
    if (wxWindow* target = Entry(true)) {
        // Climbs from the target to the direct child that holds it: for a field inside panel 7,
        // m_current becomes 7.
        for (wxWindow* child = target; child && child != m_window; child = child->GetParent())
            if (child->GetParent() == m_window) m_current = static_cast<unsigned int>(child->GetId());
        target->SetFocus();
        return true;
    }
    ToParent(EVT_NEXT_CTRL, false);
    return true;
}

// A window disabled while it has the focus asks the parent for the next control; an ordinary loss
// of focus needs nothing.
bool ControlNavigation::KillFocus(unsigned int) {
    if (!m_window->IsEnabled()) ToParent(EVT_NEXT_CTRL, false);
    return true;
}

// With the order 1, 2, 3, going forward from 2 tries 3 and then asks the parent, which goes on
// from this window's own id. There is no wrap-around, and an id not in the order goes straight to
// the parent.
bool ControlNavigation::Step(unsigned int id, bool forward) {
    auto it = std::find(m_tabOrder.begin(), m_tabOrder.end(), id);
    if (it != m_tabOrder.end()) {
        if (forward) {
            for (++it; it != m_tabOrder.end(); ++it)
                if (SetFocusToControl(*it, true)) return true;
        } else {
            while (it != m_tabOrder.begin())
                if (SetFocusToControl(*--it, false)) return true;
        }
    }
    ToParent(forward ? EVT_NEXT_CTRL : EVT_PREVIOUS_CTRL, true);
    return false;
}

bool ControlNavigation::NextControl(unsigned int id) { return Step(id, true); }
bool ControlNavigation::PreviousControl(unsigned int id) { return Step(id, false); }

bool ControlNavigation::OnKeyCode(wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    // Tab is handled before the HasAnyModifiers test, which would turn Shift+Tab away.
    if (key == WXK_TAB || key == WXK_NUMPAD_TAB) {
        if (e.GetModifiers() & ~wxMOD_SHIFT) return false;
        ToParent(e.ShiftDown() ? EVT_PREVIOUS_CTRL : EVT_NEXT_CTRL, true);
        return true;
    }
    if (e.HasAnyModifiers()) return false;
    wxEventType step = wxEVT_NULL;
    if (key == WXK_DOWN || key == WXK_RIGHT)
        step = EVT_NEXT_ITEM;
    else if (key == WXK_UP || key == WXK_LEFT)
        step = EVT_PREVIOUS_ITEM;
    else
        return false;
    wxCommandEvent event(step, m_window->GetId());
    event.SetEventObject(m_window);
    m_window->GetEventHandler()->AddPendingEvent(event);
    return true;
}

// The bindings capture this and are not removed here, so the object has to live as long as the
// window can get events.
NavigationHandlers::NavigationHandlers(wxWindow* window) : m_navigation(window) {
    // One binding per event; the handlers are virtual so that a window
    // changes a reaction by overriding it.
    window->Bind(ControlNavigation::EVT_NEXT_CTRL, [this](wxCommandEvent& e) { OnNextControl(e); });
    window->Bind(ControlNavigation::EVT_PREVIOUS_CTRL, [this](wxCommandEvent& e) { OnPreviousControl(e); });
    window->Bind(ControlNavigation::EVT_DEFAULT_CTRL, [this](wxCommandEvent& e) { OnDefaultControl(e); });
    window->Bind(ControlNavigation::EVT_APPLY_CTRL, [this](wxCommandEvent& e) { OnApplyControl(e); });
    window->Bind(ControlNavigation::EVT_NEXT_ITEM, [this](wxCommandEvent& e) { OnNextItem(e); });
    window->Bind(ControlNavigation::EVT_PREVIOUS_ITEM, [this](wxCommandEvent& e) { OnPreviousItem(e); });
}

// No Skip, unlike the item handlers: Step already sends the parent a new event with this window's
// id, and a skipped one would travel up as well, still carrying the child's id.
void NavigationHandlers::OnNextControl(wxCommandEvent& e) {
    m_navigation.NextControl(static_cast<unsigned int>(e.GetId()));
}

void NavigationHandlers::OnPreviousControl(wxCommandEvent& e) {
    m_navigation.PreviousControl(static_cast<unsigned int>(e.GetId()));
}

void NavigationHandlers::OnDefaultControl(wxCommandEvent& e) {
    m_navigation.DefaultControl(static_cast<unsigned int>(e.GetId()));
    // Skip lets the command event travel on to the handlers of the parent windows.
    e.Skip();
}

void NavigationHandlers::OnApplyControl(wxCommandEvent& e) {
    m_navigation.ApplyControl(static_cast<unsigned int>(e.GetId()));
    e.Skip();
}

void NavigationHandlers::OnNextItem(wxCommandEvent& e) {
    m_navigation.NextItem(static_cast<unsigned int>(e.GetId()));
    e.Skip();
}

void NavigationHandlers::OnPreviousItem(wxCommandEvent& e) {
    m_navigation.PreviousItem(static_cast<unsigned int>(e.GetId()));
    e.Skip();
}

// The walks started by focus changes are posted (no focus change inside a
// focus change); a Tab's walk is sent, so that it is done before the next key
// is handled (posted, the keys typed right behind the Tab reached no field).
void ControlNavigation::ToParent(const wxEventType& type, bool now) {
    wxWindow* parent = m_window->GetParent();
    if (!parent) return;
    // The id is this window's, which is how the parent's Step finds where to go on in its order.
    wxCommandEvent event(type, m_window->GetId());
    event.SetEventObject(m_window);
    if (now)
        parent->GetEventHandler()->SafelyProcessEvent(event);
    else
        parent->GetEventHandler()->AddPendingEvent(event);
}

}  // namespace UIKit
