#pragma once

#include <wx/window.h>

#include "skinui/CtrlDescriptor.h"
#include "toolkit/SmartPtr.h"

namespace UIKit {

// The skinned control base: a window that takes its look from a descriptor
// and builds its child controls through the control factory.
class Control : public wxWindow {
public:
    Control(wxWindow* parent, int id, const wxRect& bounds, long style = 0);
    ~Control() override;

    // Applies the descriptor and creates the child controls; false when the
    // control cannot be loaded.
    virtual bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor);
    bool Enable(bool enable = true) override;

    Toolkit::smart_ptr<BaseCtrlDescriptor> GetDescriptor() const { return m_descriptor; }

protected:
    virtual void Draw(wxDC& dc);
    void OnPaint(wxPaintEvent& event);

    Toolkit::smart_ptr<BaseCtrlDescriptor> m_descriptor;
};

}  // namespace UIKit
