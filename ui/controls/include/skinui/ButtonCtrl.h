#pragma once

#include "skinui/PanelCtrl.h"

namespace UIKit {

// The skin's push button: five state images, an optional wrapped label and a
// tool tip; a completed click posts a button-click event with its id.
class ButtonCtrl : public PanelCtrl {
public:
    enum State { StateEnabled, StateDisabled, StateSelected, StatePressed, StateOver };

    ButtonCtrl(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);

    bool AcceptsFocusFromKeyboard() const override { return IsShown() && IsEnabled(); }
    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    void SetControlLabel(const TString<wchar_t>& text) override;
    bool IsPressed() const { return m_pressed; }

    // The image a button shows; a state whose image is missing falls to the
    // next rule. The focus alone changes nothing: only the pointer lights it.
    static State ChooseState(bool enabled, bool selected, bool inside, bool pressed, bool hasDisabled,
                             bool hasSelected, bool hasPressed, bool hasOver);

protected:
    virtual void OnLeftDown(wxMouseEvent& e);
    virtual void OnLeftUp(wxMouseEvent& e);
    void OnSize(wxSizeEvent& e) override;
    // Space on the focused button presses it, as a click does.
    void OnKeyDown(wxKeyEvent& e) override;
    void OnApplyControl(wxCommandEvent& e) override;
    void DrawCustom(wxDC& dc) override;

    bool m_pressed = false;
    Toolkit::smart_ptr<ImageCtrl> m_disabledImage;
    Toolkit::smart_ptr<ImageCtrl> m_overImage;
    Toolkit::smart_ptr<ImageCtrl> m_pressedImage;
    Toolkit::smart_ptr<ImageCtrl> m_selectedImage;

private:
    void FetchImages(const wxSize& size);
    wxCommandEvent ClickEvent();
};

}  // namespace UIKit
