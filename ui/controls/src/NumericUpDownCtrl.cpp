/*
 * Edits a 64-bit integer through an entry, two buttons and the arrow keys. UpdateUpDown is the
 * common end of each change: it clamps m_value, sets the buttons and the entry to match, and posts
 * EVT_VALUE_CHANGED where needed. Text typed into the entry becomes the value when the entry loses
 * focus or just before a step, so stepping starts from what the user sees.
 */
#include "skinui/NumericUpDownCtrl.h"

#include "ChildLookup.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/EditTextCtrl.h"
#include "toolkit/RegExp.h"

namespace UIKit {

const wxEventTypeTag<wxCommandEvent> NumericUpDownCtrl::EVT_VALUE_CHANGED(wxNewEventType());

NumericUpDownCtrl::NumericUpDownCtrl(wxWindow* parent, int id, const wxRect& rect, long style)
    : PanelCtrl(parent, id, rect, style) {
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnEvent(e); });
    Bind(EditTextCtrl::EVT_EDIT_TEXT_KILL_FOCUS, [this](wxCommandEvent& e) { OnEditTextKillFocus(e); });
    // Before the entry, which would move its caret, and before the
    // navigation, which would take the arrows for the next control.
    Bind(wxEVT_CHAR_HOOK, &NumericUpDownCtrl::OnCharHook, this);
}

bool NumericUpDownCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!PanelCtrl::LoadDescriptor(descriptor)) return false;
    m_down = ChildLookup::Find<ButtonCtrl>(this, "Down");
    m_up = ChildLookup::Find<ButtonCtrl>(this, "Up");
    m_edit = ChildLookup::Find<EditTextCtrl>(this, "Value");
    // All three children are required. UpdateUpDown still tests each pointer, as it can be reached
    // through Show or SetRange without a successful load.
    if (!m_down || !m_up || !m_edit) return false;
    // Created shown, the control never gets a Show call: show the value now.
    UpdateUpDown(false);
    return true;
}

bool NumericUpDownCtrl::Show(bool show) {
    const bool changed = PanelCtrl::Show(show);
    if (show) UpdateUpDown(false);
    return changed;
}

void NumericUpDownCtrl::SetRange(int64_t minimum, int64_t maximum) {
    if (minimum == m_minimum && maximum == m_maximum) return;
    m_minimum = minimum;
    m_maximum = maximum;
    UpdateUpDown(false);
}

void NumericUpDownCtrl::SetValue(int64_t value) {
    if (value == m_value) return;
    m_value = value;
    UpdateUpDown(true);
}

// The sum is formed in 128 bits because a 64-bit one could overflow before it was checked. One
// below the int64 maximum plus a step of 5 therefore stops at the maximum instead of wrapping.
int64_t NumericUpDownCtrl::Step(int64_t value, uint64_t step, bool up) {
    const __int128 result = up ? static_cast<__int128>(value) + step : static_cast<__int128>(value) - step;
    if (result > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (result < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(result);
}

// Returns whether the value had to be changed, which UpdateUpDown turns into a notification.
bool NumericUpDownCtrl::Clamp(int64_t& value, int64_t minimum, int64_t maximum) {
    if (value < minimum) {
        value = minimum;
        return true;
    }
    if (value > maximum) {
        value = maximum;
        return true;
    }
    return false;
}

// Text that does not match the pattern returns false and leaves the value untouched, so the caller
// can put the old number back.
bool NumericUpDownCtrl::ReadTyped(const TString<wchar_t>& text, int64_t& value) {
    static const Toolkit::RegExp number(TString<char>("-?[\\d]+"));
    if (!number.IsMatch(text)) return false;
    long long read = value;
    Toolkit::StringConvert::ToInt64(text, read);
    value = read;
    return true;
}

void NumericUpDownCtrl::UpdateUpDown(bool notify) {
    // Clamping forces the event even for a silent call: with value 50, SetRange(0, 20) sets 20,
    // disables Up and notifies.
    if (Clamp(m_value, m_minimum, m_maximum)) notify = true;
    if (m_down) m_down->Enable(m_value > m_minimum);
    if (m_up) m_up->Enable(m_value < m_maximum);
    if (m_edit) m_edit->SetControlLabel(Toolkit::StringConvert::UStringFromInt64(m_value));
    if (notify) {
        wxCommandEvent changed(EVT_VALUE_CHANGED, -1);
        GetEventHandler()->AddPendingEvent(changed);
    }
}

// An accepted number goes through UpdateUpDown, which clamps it and rewrites the entry, with an
// event only if the value differs. Rejected text is replaced by the current value, without an
// event.
void NumericUpDownCtrl::OnEditTextKillFocus(wxCommandEvent&) {
    if (!m_edit) return;
    const int64_t before = m_value;
    if (ReadTyped(m_edit->GetControlLabel(), m_value))
        UpdateUpDown(m_value != before);
    else
        m_edit->SetControlLabel(Toolkit::StringConvert::UStringFromInt64(m_value));
}

void NumericUpDownCtrl::OnEvent(wxCommandEvent& e) {
    if (e.GetId() != IdUp && e.GetId() != IdDown) {
        e.Skip();
        return;
    }
    StepValue(e.GetId() == IdUp);
}

// Takes typed text before stepping: with value 5, "12" typed and a step of 1, Up gives 13.
// Listeners then get two events, one for the typed number and one for the step; by the time they
// are handled the value is already 13.
void NumericUpDownCtrl::StepValue(bool up) {
    wxCommandEvent none;
    OnEditTextKillFocus(none);
    m_value = Step(m_value, m_step, up);
    UpdateUpDown(true);
}

void NumericUpDownCtrl::OnCharHook(wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    const bool up = key == WXK_UP || key == WXK_NUMPAD_UP;
    // Skip lets unrelated keys, arrows with modifiers and keys on a disabled control go their
    // normal way. A plain arrow is not skipped, even at the end of the range, so neither the entry
    // nor the navigation sees it.
    if ((!up && key != WXK_DOWN && key != WXK_NUMPAD_DOWN) || e.HasAnyModifiers() || !IsEnabled()) {
        e.Skip();
        return;
    }
    // At the range's end (once a typed value is taken) the key does nothing,
    // as the disabled button.
    wxCommandEvent none;
    OnEditTextKillFocus(none);
    // Tested after the typed text is taken, because that may have moved the value to or away from
    // a limit. StepValue itself would post an event even if clamping left the value unchanged.
    if (up ? m_value < m_maximum : m_value > m_minimum) StepValue(up);
}

}  // namespace UIKit
