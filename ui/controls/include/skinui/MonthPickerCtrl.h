#pragma once

#include "skinui/ControlIds.h"
#include "skinui/PanelCtrl.h"
#include "toolkit/DateTime.h"

namespace UIKit {

// Steps through calendar months: "PreviousDate" (id ID_DOWN) and "NextDate"
// (id ID_UP) buttons around a "DateTimeLbl" text showing the month's name and
// the year. An optional range disables the buttons at its ends; changes reach
// the screen as EVT_MONTH_CHANGED.
class MonthPickerCtrl : public PanelCtrl {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_MONTH_CHANGED;
    static constexpr int IdUp = ID_UP;
    static constexpr int IdDown = ID_DOWN;

    MonthPickerCtrl(wxWindow* parent, int id, const wxRect& rect, long style = wxBORDER_NONE);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;

    void SetDate(const Toolkit::DateTime& date);
    const Toolkit::DateTime& GetDate() const { return *m_date; }
    // Limits the date to the months of `first` to `last`, both included; an
    // empty handle leaves that end open.
    void SetRange(Toolkit::smart_ptr<Toolkit::DateTime> first, Toolkit::smart_ptr<Toolkit::DateTime> last);
    void UpdatePicker(bool notify);
    // How often the range was applied (SetRange with a new range).
    unsigned int RangeUpdates() const { return m_rangeUpdates; }

    // What the picker shows for a date and its limits, apart from any window.
    struct State {
        bool moved = false;     // the date had to be brought into the range
        bool previous = false;  // "PreviousDate" enabled
        bool next = false;      // "NextDate" enabled
    };
    // `earliest` and `latest` are the first days of the first and last
    // months; a date outside is moved to the first day of the nearer one.
    static State Evaluate(Toolkit::DateTime& date, const Toolkit::smart_ptr<Toolkit::DateTime>& earliest,
                          const Toolkit::smart_ptr<Toolkit::DateTime>& latest);
    // The first day of the date's month at midnight.
    static Toolkit::DateTime MonthStart(const Toolkit::DateTime& date);

protected:
    virtual void OnEvent(wxCommandEvent& e);

private:
    Toolkit::smart_ptr<Toolkit::DateTime> m_date;
    Toolkit::smart_ptr<Toolkit::DateTime> m_earliest;
    Toolkit::smart_ptr<Toolkit::DateTime> m_latest;
    unsigned int m_rangeUpdates = 0;
};

}  // namespace UIKit
