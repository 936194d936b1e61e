/*
 * Lets the user move a date month by month within optional limits. SetDate, SetRange, the buttons
 * and showing the control all end in UpdatePicker, which has Evaluate pull the date into range,
 * then enables the buttons, writes the label and, where needed, posts EVT_MONTH_CHANGED. The date
 * and both limits are the shared state, and the limits are kept as month starts.
 */
#include "skinui/MonthPickerCtrl.h"

#include "ChildLookup.h"
#include "skinui/Appearance.h"

namespace UIKit {

const wxEventTypeTag<wxCommandEvent> MonthPickerCtrl::EVT_MONTH_CHANGED(wxNewEventType());

namespace {

// Numbers months consecutively across years, so neighbours differ by one: December 2026 is 24323
// and January 2027 is 24324.
long MonthIndex(const Toolkit::DateTime& date) {
    return static_cast<long>(date.GetYear()) * 12 + static_cast<long>(date.GetMonth()) - 1;
}

// Two absent limits are equal. Validity is compared first, so the dereference happens only when
// both are present.
bool SameLimit(const Toolkit::smart_ptr<Toolkit::DateTime>& a, const Toolkit::smart_ptr<Toolkit::DateTime>& b) {
    if (a.IsValid() != b.IsValid()) return false;
    return !a.IsValid() || *a == *b;
}

}  // namespace

MonthPickerCtrl::MonthPickerCtrl(wxWindow* parent, int id, const wxRect& rect, long style)
    : PanelCtrl(parent, id, rect, style), m_date(new Toolkit::DateTime()) {
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnEvent(e); });
}

bool MonthPickerCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!PanelCtrl::LoadDescriptor(descriptor)) return false;
    // Created shown, the picker never gets a Show call: show the month now.
    UpdatePicker(false);
    return true;
}

bool MonthPickerCtrl::Show(bool show) {
    const bool changed = PanelCtrl::Show(show);
    if (show) UpdatePicker(false);
    return changed;
}

void MonthPickerCtrl::SetDate(const Toolkit::DateTime& date) {
    // An unchanged date posts no event, which also stops a listener that writes the same date back
    // from looping.
    if (date == *m_date) return;
    *m_date = date;
    UpdatePicker(true);
}

Toolkit::DateTime MonthPickerCtrl::MonthStart(const Toolkit::DateTime& date) {
    return Toolkit::DateTime(date.GetYear(), date.GetMonth(), 1, 0, 0, 0);
}

// An empty pointer leaves that side open. The limits are stored as new month-start objects, so the
// caller's dates are not kept, and a range that differs only in day or time counts as unchanged.
void MonthPickerCtrl::SetRange(Toolkit::smart_ptr<Toolkit::DateTime> first, Toolkit::smart_ptr<Toolkit::DateTime> last) {
    Toolkit::smart_ptr<Toolkit::DateTime> earliest, latest;
    if (first.IsValid()) earliest = Toolkit::smart_ptr<Toolkit::DateTime>(new Toolkit::DateTime(MonthStart(*first)));
    if (last.IsValid()) latest = Toolkit::smart_ptr<Toolkit::DateTime>(new Toolkit::DateTime(MonthStart(*last)));
    if (SameLimit(earliest, m_earliest) && SameLimit(latest, m_latest)) return;
    m_earliest = earliest;
    m_latest = latest;
    ++m_rangeUpdates;
    // Passing false means listeners hear of a new range only if it moved the date.
    UpdatePicker(false);
}

// Changes the date in place when it lies outside the range. With March 2026 as earliest and no
// latest, 15 January 2026 becomes 1 March 2026, moved is true, previous is false and next is true.
// A date within the range keeps its day and time.
MonthPickerCtrl::State MonthPickerCtrl::Evaluate(Toolkit::DateTime& date,
                                                 const Toolkit::smart_ptr<Toolkit::DateTime>& earliest,
                                                 const Toolkit::smart_ptr<Toolkit::DateTime>& latest) {
    State state;
    // Compared by month: the day and time of the date never take it out of
    // its month's range.
    if (earliest.IsValid() && MonthIndex(date) < MonthIndex(*earliest)) {
        date = MonthStart(*earliest);
        state.moved = true;
    } else if (latest.IsValid() && MonthIndex(date) > MonthIndex(*latest)) {
        date = MonthStart(*latest);
        state.moved = true;
    }
    // Uses the date after any correction, so the buttons match the month that is shown.
    state.previous = !earliest.IsValid() || MonthIndex(date) - 1 >= MonthIndex(*earliest);
    state.next = !latest.IsValid() || MonthIndex(date) + 1 <= MonthIndex(*latest);
    return state;
}

void MonthPickerCtrl::UpdatePicker(bool notify) {
    const State state = Evaluate(*m_date, m_earliest, m_latest);
    // A corrected date is reported even if the caller asked for silence, since listeners would
    // otherwise hold the old month.
    notify = notify || state.moved;
    ChildLookup::Enable(this, "PreviousDate", state.previous);
    ChildLookup::Enable(this, "NextDate", state.next);
    // The blank first entry lets the month number, 1 to 12, index the table directly.
    static const char* const kMonthKeys[13] = {"",           "LB_MONTH_F1", "LB_MONTH_F2",  "LB_MONTH_F3", "LB_MONTH_F4",
                                               "LB_MONTH_F5", "LB_MONTH_F6", "LB_MONTH_F7",  "LB_MONTH_F8", "LB_MONTH_F9",
                                               "LB_MONTH_F10", "LB_MONTH_F11", "LB_MONTH_F12"};
    const unsigned month = m_date->GetMonth();
    TString<wchar_t> label;
    // Without an appearance the month name stays empty and the label holds just the space and the
    // year.
    if (Appearance::s_pInstance && Appearance::GetInstance().IsValid() && month <= 12)
        label = Appearance::GetInstance()->GetStr(TString<char>(kMonthKeys[month]));
    label += L" ";  // as both languages write it: "December 2026", "décembre 2026"
    label += Toolkit::StringConvert::UStringFromUint32(m_date->GetYear());
    ChildLookup::SetLabel(this, "DateTimeLbl", label);
    if (notify) {
        wxCommandEvent changed(EVT_MONTH_CHANGED, -1);
        GetEventHandler()->AddPendingEvent(changed);
    }
}

void MonthPickerCtrl::OnEvent(wxCommandEvent& e) {
    if (e.GetId() == IdUp)
        m_date->Add(0u, 1u, 0u, 0u);
    else if (e.GetId() == IdDown)
        m_date->Remove(0u, 1u, 0u, 0u);
    else {
        // Other buttons' events are passed on so that handlers further up can still receive them.
        e.Skip();
        return;
    }
    // No limit is checked before the step; UpdatePicker brings back a date that went past one.
    UpdatePicker(true);
}

}  // namespace UIKit
