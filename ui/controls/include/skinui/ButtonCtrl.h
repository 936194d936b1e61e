#pragma once

#include "skinui/PanelCtrl.h"

namespace UIKit {

// The skin's push button: five state images, an optional wrapped label and a
// tool tip; a completed click posts a button-click event with its id.
class ButtonCtrl : public PanelCtrl {
public:
    enum State { StateEnabled, StateDisabled, StateSelected, StatePressed, StateOver };
    // The extra long of a click that Enter or Space gave rather than the mouse.
    static constexpr long kClickByKey = 1;

    ButtonCtrl(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);

    bool AcceptsFocusFromKeyboard() const override { return IsShown() && IsEnabled(); }
    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    void SetControlLabel(const TString<wchar_t>& text) override;
    bool IsPressed() const { return m_pressed; }

    // The image a button shows; a state whose image is missing falls to the
    // next rule. Only the pointer lights it: the focus has its own image,
    // drawn over this one (a focused button drawn lit looked pale, as if
    // disabled, and could not be told from the one under the pointer).
    static State ChooseState(bool enabled, bool selected, bool inside, bool pressed, bool hasDisabled,
                             bool hasSelected, bool hasPressed, bool hasOver);

protected:
    virtual void OnLeftDown(wxMouseEvent& e);
    virtual void OnLeftUp(wxMouseEvent& e);
    void OnSize(wxSizeEvent& e) override;
    void OnApplyControl(wxCommandEvent& e) override;
    // Enter and Space press the focused button: the focus look shows where
    // they go (Enter reached the screen's OK whichever button held the focus).
    void OnKeyDown(wxKeyEvent& e) override;
    void DrawCustom(wxDC& dc) override;
    void DrawOverlay(wxDC& dc) override;
    // A press cut by the disabling ends without a click, as a lost capture does.
    void EnabledChanged(bool enable, const wxPoint& pointer) override;

    bool m_pressed = false;
    Toolkit::smart_ptr<ImageCtrl> m_disabledImage;
    Toolkit::smart_ptr<ImageCtrl> m_overImage;
    Toolkit::smart_ptr<ImageCtrl> m_pressedImage;
    Toolkit::smart_ptr<ImageCtrl> m_selectedImage;
    Toolkit::smart_ptr<ImageCtrl> m_focusedImage;

private:
    void FetchImages(const wxSize& size);
    wxCommandEvent ClickEvent();
};

}  // namespace UIKit
