#pragma once

#include <vector>

#include <wx/event.h>

class wxWindow;
class wxKeyEvent;

namespace UIKit {

// Moves the keyboard focus through a tree of skinned controls: each level
// knows the tab order of its own children and hands the walk to its parent
// when they are exhausted.
class ControlNavigation {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_NEXT_CTRL;
    static const wxEventTypeTag<wxCommandEvent> EVT_PREVIOUS_CTRL;
    static const wxEventTypeTag<wxCommandEvent> EVT_DEFAULT_CTRL;
    static const wxEventTypeTag<wxCommandEvent> EVT_APPLY_CTRL;
    static const wxEventTypeTag<wxCommandEvent> EVT_NEXT_ITEM;
    static const wxEventTypeTag<wxCommandEvent> EVT_PREVIOUS_ITEM;

    explicit ControlNavigation(wxWindow* window) : m_window(window) {}
    virtual ~ControlNavigation() = default;

    void AppendControl(unsigned int id) { m_tabOrder.push_back(id); }
    void RemoveControl(unsigned int id);
    void ClearTabOrder() { m_tabOrder.clear(); }
    const std::vector<unsigned int>& GetTabOrder() const { return m_tabOrder; }
    unsigned int GetCurrent() const { return m_current; }

    // Gives the focus to the child of that id, or into it (FocusEntry):
    // forward at its first control, backward at its last.
    bool SetFocusToControl(unsigned int id, bool forward = true);
    // The window itself was given the focus: its first child that takes it
    // does, or the walk goes on past the window.
    bool SetFocus(unsigned int id);
    // Where the walk coming into the window lands, forward or backward, among
    // its children in their order (the tab order's, then those that came
    // later, such as the screens of a placeholder); null when none takes it.
    wxWindow* Entry(bool forward) const;
    bool KillFocus(unsigned int id);
    bool NextControl(unsigned int id);
    bool PreviousControl(unsigned int id);
    bool DefaultControl(unsigned int) { return false; }
    bool ApplyControl(unsigned int) { return false; }
    bool NextItem(unsigned int) { return false; }
    bool PreviousItem(unsigned int) { return false; }
    // The keyboard: Tab and Shift-Tab hand the focus to the next or the
    // previous control through the parent; the arrow keys post the item
    // events to the window itself, from where they reach the list or tool
    // bar that holds it. Returns true for the keys it took.
    bool OnKeyCode(wxKeyEvent& e);

private:
    std::vector<wxWindow*> Places() const;
    bool Step(unsigned int id, bool forward);
    void ToParent(const wxEventType& type, bool now);

    unsigned int m_current = 0;
    wxWindow* m_window;
    std::vector<unsigned int> m_tabOrder;
};

// A window's navigation: the six events bound to virtual handlers, with the
// reactions the controls and the frame share. A window derives from it
// beside its wx base and overrides what it does differently.
class NavigationHandlers {
public:
    explicit NavigationHandlers(wxWindow* window);
    virtual ~NavigationHandlers() = default;
    NavigationHandlers(const NavigationHandlers&) = delete;
    NavigationHandlers& operator=(const NavigationHandlers&) = delete;

    ControlNavigation& Navigation() { return m_navigation; }

protected:
    virtual void OnNextControl(wxCommandEvent& e);
    virtual void OnPreviousControl(wxCommandEvent& e);
    virtual void OnDefaultControl(wxCommandEvent& e);
    virtual void OnApplyControl(wxCommandEvent& e);
    virtual void OnNextItem(wxCommandEvent& e);
    virtual void OnPreviousItem(wxCommandEvent& e);

    ControlNavigation m_navigation;
};

}  // namespace UIKit
