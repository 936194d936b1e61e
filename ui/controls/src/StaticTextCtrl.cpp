/*
 * Shows a label wrapped to the control's padded area and passes mouse events to its parent, so
 * that the text behaves as part of what it lies on. SetControlLabel wraps the raw text with the
 * skin's font and stores the result in m_label; DrawCustom paints that result without wrapping
 * again. Both take their area from TextRect, which keeps the measured and the painted width the
 * same. A descriptor must be loaded first, as text set without one is dropped.
 */
#include "skinui/StaticTextCtrl.h"

#include <wx/dcmemory.h>

#include "skinui/CtrlDescriptors.h"
#include "skinui/TextFormat.h"

namespace UIKit {

StaticTextCtrl::StaticTextCtrl(wxWindow* parent, int id, const wxRect& bounds, long style)
    : PanelCtrl(parent, id, bounds, style) {
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnLeftDown(e); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnLeftUp(e); });
}

bool StaticTextCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!PanelCtrl::LoadDescriptor(descriptor)) return false;
    m_wrapped = false;  // another skin wraps and paints anew
    auto* text = dynamic_cast<StaticTextCtrlDescriptor*>(descriptor.Get());
    if (text) {
        SetControlLabel(text->Label());
        m_placement = text->Placement();
    }
    auto* parent = dynamic_cast<Control*>(GetParent());
    if (parent && parent->Class() == TString<wchar_t>(L"DeviceCtrl")) SetCursor(wxCursor(wxCURSOR_HAND));
    return true;
}

// Without padding a margin of 2 is left on each side: a 100 by 40 control gives 96 by 36 at (2,
// 2).
wxRect StaticTextCtrl::TextRect(const BaseCtrlDescriptor& d, const wxSize& size) {
    if (!d.HasPadding()) return wxRect(2, 2, size.x - 4, size.y - 4);
    return wxRect(d.PaddingLeft(), d.PaddingTop(), size.x - d.PaddingLeft() - d.PaddingRight(),
                  size.y - d.PaddingTop() - d.PaddingBottom());
}

void StaticTextCtrl::SetControlLabel(const TString<wchar_t>& text) {
    auto* descriptor = dynamic_cast<StaticTextCtrlDescriptor*>(m_descriptor.Get());
    if (!descriptor) return;
    // The wrapping depends on this size, so a change of size defeats the shortcut below even for
    // equal text.
    const wxRect rect = TextRect(*descriptor, GetSize());
    // Live figures set the same text several times a second: wrapping and
    // painting it again would show nothing new.
    if (m_wrapped && text == m_wrappedText && rect.GetSize() == m_wrappedSize && m_label == m_wrappedLabel) return;
    // Measured on a memory DC: a client DC cannot be used outside a paint on GTK 3.
    wxBitmap scratch(1, 1);
    wxMemoryDC dc(scratch);
    // With no font in the skin, the text is measured in whatever font the memory DC starts with.
    auto font = descriptor->Font();
    wxString out;
    Util::FormatLabelMultiline(dc, rect.GetSize(), font.IsValid() ? font->Font() : nullptr, wxString(text), out);
    m_label = TString<wchar_t>(out.ToStdWstring());
    m_wrapped = true;
    // The raw text is kept beside the wrapped one because callers pass raw text, and comparing
    // that with m_label would fail wherever a line break was added. m_wrappedLabel reveals an
    // m_label changed elsewhere since.
    m_wrappedText = text;
    m_wrappedSize = rect.GetSize();
    m_wrappedLabel = m_label;
    RefreshUpdate(true);
    // Paints at once instead of waiting for the event loop.
    Update();
}

void StaticTextCtrl::DrawLabel(wxDC& dc, const BaseCtrlDescriptor& descriptor, const wxString& label,
                               const wxSize& size, bool enabled, long placement) {
    if (label.empty()) return;
    if (auto* text = dynamic_cast<const StaticTextCtrlDescriptor*>(&descriptor)) {
        auto font = text->Font();
        if (font.IsValid()) {
            const wxColour& colour = enabled ? font->Foreground() : font->GetDisabledColor();
            // An invalid colour or a missing font leaves the DC's own setting in place.
            if (colour.IsOk()) dc.SetTextForeground(colour);
            if (font->Font()) dc.SetFont(*font->Font());
        }
    }
    // wxDC::DrawLabel honours the line breaks put in by the wrapping; placement is passed as its
    // alignment flags.
    dc.DrawLabel(label, TextRect(descriptor, size), static_cast<int>(placement));
}

void StaticTextCtrl::DrawCustom(wxDC& dc) {
    PanelCtrl::DrawCustom(dc);
    if (m_descriptor.IsValid())
        DrawLabel(dc, *m_descriptor, wxString(m_label), GetSize(), IsEnabled(), m_placement);
}

void StaticTextCtrl::OnEnterWindow(wxMouseEvent& e) {
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(e);
}

void StaticTextCtrl::OnLeaveWindow(wxMouseEvent& e) {
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(e);
}

// The event is handed on unchanged, so its position is still relative to this label, not to the
// parent.
void StaticTextCtrl::OnLeftDown(wxMouseEvent& e) {
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(e);
}

void StaticTextCtrl::OnLeftUp(wxMouseEvent& e) {
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(e);
}

}  // namespace UIKit
