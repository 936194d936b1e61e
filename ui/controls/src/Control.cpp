#include "skinui/Control.h"

#include <list>

#include <wx/dcbuffer.h>

#include "skinui/Appearance.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlFactory.h"
#include "skinui/ImageCtrl.h"

namespace UIKit {

Control::Control(wxWindow* parent, int id, const wxRect& bounds, long style)
    : wxWindow(parent, id, bounds.GetPosition(), bounds.GetSize(), style) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &Control::OnPaint, this);
}

Control::~Control() = default;

bool Control::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!descriptor.IsValid()) return false;
    m_descriptor = descriptor;
    SetName(wxString(descriptor->Name()));
    if (descriptor->BackgroundColor().IsOk())
        SetBackgroundColour(descriptor->BackgroundColor());
    else if (GetParent())
        SetBackgroundColour(GetParent()->GetBackgroundColour());  // a control without colour shows its parent's
    auto factory = CtrlFactory::GetInstance();
    if (factory.IsValid()) {
        std::list<Control*> children;
        factory->CreateControls(children, descriptor->Controls(), this, -1);
    }
    return true;
}

bool Control::Enable(bool enable) { return wxWindow::Enable(enable); }

void Control::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

void Control::Draw(wxDC& dc) {
    const wxSize size = GetClientSize();
    // The own colour, else the one inherited from the parent.
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(wxPoint(0, 0), size);
    Toolkit::smart_ptr<ImageDescriptor> image;
    if (auto* panel = dynamic_cast<PanelCtrlDescriptor*>(m_descriptor.Get())) image = panel->BackgroundImage();
    if (auto* button = dynamic_cast<ButtonCtrlDescriptor*>(m_descriptor.Get())) image = button->Enabled();
    if (image.IsValid() && image->IsOk() && Appearance::s_pInstance && size.x > 0 && size.y > 0) {
        auto fitted = Appearance::GetInstance()->ImageCtrlWithIdentifier(image, size);
        if (fitted.IsValid()) dc.DrawBitmap(wxBitmap(fitted->GetImage()), 0, 0, true);
    }
    if (auto* text = dynamic_cast<StaticTextCtrlDescriptor*>(m_descriptor.Get())) {
        if (!text->Label().empty()) {
            auto font = text->Font();
            if (font.IsValid() && font->Font()) dc.SetFont(*font->Font());
            if (font.IsValid() && font->Foreground().IsOk()) dc.SetTextForeground(font->Foreground());
            dc.DrawLabel(wxString(text->Label()), wxRect(wxPoint(0, 0), size), text->Placement());
        }
    }
}

}  // namespace UIKit
