/*
 * Finds controls below a window by id or by name and enables, shows or labels them. The public
 * functions forward to templates that work the same for both kinds of key; these look the control
 * up through FindControl and return false when there is none.
 */
#include "skinui/ControlLookup.h"

namespace UIKit {
namespace Util {

namespace {
wxString WxText(const TString<wchar_t>& s) { return wxString(s.c_str()); }
}  // namespace

// Searches depth first, without testing parent itself. The first window with the name ends the
// search: if it is not a Control the result is null, even when a Control of that name comes later.
Control* RecursiveFindControl(wxWindow* parent, const TString<wchar_t>& name) {
    if (parent == nullptr) return nullptr;
    const wxString wanted = WxText(name);
    for (wxWindow* child : parent->GetChildren()) {
        if (child->GetName() == wanted) return dynamic_cast<Control*>(child);
        if (Control* found = RecursiveFindControl(child, name)) return found;
    }
    return nullptr;
}

bool IsWindowIsThisOrChildRecursive(wxWindow* window, wxWindow* other) {
    if (window == nullptr) return false;
    if (window == other) return true;
    for (wxWindow* child : window->GetChildren()) {
        // A plain window is skipped together with everything below it; the starting window may be
        // of any kind.
        if (dynamic_cast<Control*>(child) == nullptr) continue;
        if (IsWindowIsThisOrChildRecursive(child, other)) return true;
    }
    return false;
}

namespace {
// True means found, whether or not the enabled state changed.
template <class Key>
bool Enable(wxWindow* parent, const Key& key, bool enable) {
    Control* control = FindControl<Control>(parent, key, true);
    if (control == nullptr) return false;
    control->Enable(enable);
    return true;
}
// False has two meanings here: no such control, or one whose visibility did not change. With
// children set, the direct Control children get the same state even in the second case; deeper
// ones are not touched.
template <class Key>
bool Show(wxWindow* parent, const Key& key, bool show, bool children) {
    Control* control = FindControl<Control>(parent, key, true);
    if (control == nullptr) return false;
    bool changed = control->Show(show);
    if (children) {
        for (wxWindow* child : control->GetChildren())
            if (Control* c = dynamic_cast<Control*>(child)) c->Show(show);
    }
    return changed;
}
template <class Key>
bool SetLabel(wxWindow* parent, const Key& key, const TString<wchar_t>& label) {
    Control* control = FindControl<Control>(parent, key, true);
    if (control == nullptr) return false;
    control->SetControlLabel(label);
    return true;
}
// When nothing is found, label keeps its old content, so the caller has to look at the result.
template <class Key>
bool GetLabel(wxWindow* parent, const Key& key, TString<wchar_t>& label) {
    Control* control = FindControl<Control>(parent, key, true);
    if (control == nullptr) return false;
    label = control->GetControlLabel();
    return true;
}
}  // namespace

bool EnableWindow(wxWindow* parent, int id, bool enable) { return Enable(parent, id, enable); }
bool EnableWindow(wxWindow* parent, const TString<wchar_t>& name, bool enable) { return Enable(parent, name, enable); }
bool ShowWindow(wxWindow* parent, int id, bool show, bool children) { return Show(parent, id, show, children); }
bool ShowWindow(wxWindow* parent, const TString<wchar_t>& name, bool show, bool children) {
    return Show(parent, name, show, children);
}
bool SetWindowLabel(wxWindow* parent, int id, const TString<wchar_t>& label) { return SetLabel(parent, id, label); }
bool SetWindowLabel(wxWindow* parent, const TString<wchar_t>& name, const TString<wchar_t>& label) {
    return SetLabel(parent, name, label);
}
bool GetWindowLabel(wxWindow* parent, int id, TString<wchar_t>& label) { return GetLabel(parent, id, label); }
bool GetWindowLabel(wxWindow* parent, const TString<wchar_t>& name, TString<wchar_t>& label) {
    return GetLabel(parent, name, label);
}

}  // namespace Util
}  // namespace UIKit
