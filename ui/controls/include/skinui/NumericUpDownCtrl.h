#pragma once

#include <cstdint>
#include <limits>

#include "skinui/ControlIds.h"
#include "skinui/PanelCtrl.h"

namespace UIKit {

class ButtonCtrl;
class EditTextCtrl;

// The skinned spin box: a "Value" edit showing a 64-bit integer between an
// "Up" (id ID_UP) and a "Down" (id ID_DOWN) button that step it within a
// range. Typed text is taken when the edit loses the focus or a button is
// pressed; changes reach the screen as EVT_VALUE_CHANGED.
class NumericUpDownCtrl : public PanelCtrl {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_VALUE_CHANGED;
    static constexpr int IdUp = ID_UP;
    static constexpr int IdDown = ID_DOWN;

    NumericUpDownCtrl(wxWindow* parent, int id, const wxRect& rect, long style = wxBORDER_NONE);

    // True only when the skin gives all of "Up", "Down" and "Value".
    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;

    void SetRange(int64_t minimum, int64_t maximum);
    void SetStep(uint64_t step) { m_step = step == 0 ? 1 : step; }
    void SetValue(int64_t value);
    int64_t GetValue() const { return m_value; }
    int64_t GetMinimum() const { return m_minimum; }
    int64_t GetMaximum() const { return m_maximum; }
    uint64_t GetStep() const { return m_step; }
    void UpdateUpDown(bool notify);

    // The control's arithmetic, apart from any window.
    // value +/- step, ending at the 64-bit range's end instead of wrapping.
    static int64_t Step(int64_t value, uint64_t step, bool up);
    // Brings the value into [minimum, maximum]; true when it moved.
    static bool Clamp(int64_t& value, int64_t minimum, int64_t maximum);
    // Reads typed text: false when it holds no number at all (the value then
    // stays); otherwise the leading number, if the text starts with one.
    static bool ReadTyped(const TString<wchar_t>& text, int64_t& value);

protected:
    virtual void OnEvent(wxCommandEvent& e);
    virtual void OnEditTextKillFocus(wxCommandEvent& e);
    // Up and Down step the value as the buttons do, wherever the focus is
    // inside the control, as in any spin field.
    void OnCharHook(wxKeyEvent& e);
    // A button's step, or the arrow key's: the typed text taken first.
    void StepValue(bool up);

private:
    int64_t m_value = 0;
    int64_t m_minimum = std::numeric_limits<int64_t>::min();
    int64_t m_maximum = std::numeric_limits<int64_t>::max();
    uint64_t m_step = 1;
    ButtonCtrl* m_down = nullptr;
    ButtonCtrl* m_up = nullptr;
    EditTextCtrl* m_edit = nullptr;
};

}  // namespace UIKit
