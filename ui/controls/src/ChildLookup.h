#pragma once

// Finding a control's named descendants, for the composite controls that
// drive their skin children by name.

#include <wx/window.h>

#include "skinui/Control.h"

namespace UIKit {
namespace ChildLookup {

// The first descendant of `root` with that name and type, or null.
template <class T>
T* Find(wxWindow* root, const wxString& name) {
    for (wxWindow* child : root->GetChildren()) {
        if (child->GetName() == name)
            if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* found = Find<T>(child, name)) return found;
    }
    return nullptr;
}

inline void Enable(wxWindow* root, const wxString& name, bool enable) {
    if (auto* control = Find<Control>(root, name)) control->Enable(enable);
}

inline void SetLabel(wxWindow* root, const wxString& name, const TString<wchar_t>& label) {
    if (auto* control = Find<Control>(root, name)) control->SetControlLabel(label);
}

}  // namespace ChildLookup
}  // namespace UIKit
