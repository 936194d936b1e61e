#pragma once

#include "skinui/PanelCtrl.h"

namespace UIKit {

// One text of the skin, wrapped to the control's size and drawn with the
// skin's font at one of nine placements. Takes no focus and lets the mouse
// through to its parent.
class StaticTextCtrl : public PanelCtrl {
public:
    StaticTextCtrl(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);

    virtual bool HasTransparentBackground() const { return true; }
    bool AcceptsFocus() const override { return false; }
    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    void SetControlLabel(const TString<wchar_t>& text) override;
    void SetPlacement(long placement) { m_placement = placement; }
    long GetPlacement() const { return m_placement; }

    void OnEnterWindow(wxMouseEvent& e) override;
    void OnLeaveWindow(wxMouseEvent& e) override;

    // Where the text goes in a control of that size: inside a 2-pixel border,
    // or inside the descriptor's padding when it has one.
    static wxRect TextRect(const BaseCtrlDescriptor& descriptor, const wxSize& size);
    // Draws a label the way texts and buttons do.
    static void DrawLabel(wxDC& dc, const BaseCtrlDescriptor& descriptor, const wxString& label, const wxSize& size,
                          bool enabled, long placement);

protected:
    virtual void OnLeftDown(wxMouseEvent& e);
    virtual void OnLeftUp(wxMouseEvent& e);
    void DrawCustom(wxDC& dc) override;

    long m_placement = wxALIGN_CENTER;

private:
    // The text last wrapped, the room it was wrapped to, and the
    // result.
    bool m_wrapped = false;
    TString<wchar_t> m_wrappedText;
    wxSize m_wrappedSize;
    TString<wchar_t> m_wrappedLabel;
};

}  // namespace UIKit
