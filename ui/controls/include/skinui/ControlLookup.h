#pragma once

#include <wx/window.h>

#include "skinui/Control.h"
#include "toolkit/TString.h"

namespace UIKit {
namespace Util {

// Finding controls: null when nothing bears the name or id, or when what
// does is not a T.
template <class T>
T* FindControl(wxWindow* parent, const TString<wchar_t>& name, bool recursive) {
    if (parent == nullptr) return nullptr;
    wxWindow* found = nullptr;
    if (recursive) {
        found = wxWindow::FindWindowByName(wxString(name.c_str()), parent);
    } else {
        for (wxWindow* child : parent->GetChildren()) {
            if (child->GetName() == wxString(name.c_str())) {
                found = child;
                break;
            }
        }
    }
    return dynamic_cast<T*>(found);
}

template <class T>
T* FindControl(wxWindow* parent, int id, bool recursive) {
    if (parent == nullptr) return nullptr;
    wxWindow* found = nullptr;
    if (recursive) {
        found = wxWindow::FindWindowById(id, parent);
    } else {
        for (wxWindow* child : parent->GetChildren()) {
            if (child->GetId() == id) {
                found = child;
                break;
            }
        }
    }
    return dynamic_cast<T*>(found);
}

// The first descendant (the parent itself excluded) named `name`, depth first.
Control* RecursiveFindControl(wxWindow* parent, const TString<wchar_t>& name);
// True when `other` is `window` or lies under it through controls only.
bool IsWindowIsThisOrChildRecursive(wxWindow* window, wxWindow* other);

bool EnableWindow(wxWindow* parent, int id, bool enable);
bool EnableWindow(wxWindow* parent, const TString<wchar_t>& name, bool enable);
bool ShowWindow(wxWindow* parent, int id, bool show, bool children);
bool ShowWindow(wxWindow* parent, const TString<wchar_t>& name, bool show, bool children);
bool SetWindowLabel(wxWindow* parent, int id, const TString<wchar_t>& label);
bool SetWindowLabel(wxWindow* parent, const TString<wchar_t>& name, const TString<wchar_t>& label);
bool GetWindowLabel(wxWindow* parent, int id, TString<wchar_t>& label);
bool GetWindowLabel(wxWindow* parent, const TString<wchar_t>& name, TString<wchar_t>& label);

}  // namespace Util
}  // namespace UIKit
