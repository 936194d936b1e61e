#pragma once

#include "skinui/ListItemCtrl.h"
#include "skinui/WorkerCtrl.h"

namespace UIKit {

// A row with a check box that a click, Space or (on a screen without OK) Enter
// toggles; it may first run one background task while its "WorkingProgress"
// child shows.
class CheckedListItemCtrl : public ListItemCtrl, public WorkerCtrl {
public:
    enum CheckState { CheckStateNone = 0, CheckStateChecked = 1, CheckStateUnchecked = 2 };
    static const wxEventTypeTag<wxCommandEvent> EVT_CHECKBOX_STATUS_CHANGED;

    CheckedListItemCtrl(wxWindow* parent, int id, const wxRect& bounds, bool useWorker);
    ~CheckedListItemCtrl() override;

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    void SetState(CheckState state);
    CheckState GetState() const { return m_state; }

protected:
    void OnDoWork() override = 0;
    virtual void OnClick() = 0;
    virtual void OnWorkerThreadFinished(wxCommandEvent& e);
    void OnLeftUp(wxMouseEvent& e) override;
    void OnApplyControl(wxCommandEvent& e) override;
    void DrawCustom(wxDC& dc) override;
    // The state flips, then OnClick: a click on the row or its key.
    void Toggle();

    Toolkit::smart_ptr<BaseCtrlDescriptor> m_checkedTemplate;
    Toolkit::smart_ptr<BaseCtrlDescriptor> m_uncheckedTemplate;
    CheckState m_state = CheckStateNone;
    bool m_useWorker;
};

// A row that shows a short value at its right edge, optionally computed by
// one piece of background work.
class LabeledListItemCtrl : public ListItemCtrl, public WorkerCtrl {
public:
    LabeledListItemCtrl(wxWindow* parent, int id, const wxRect& bounds, bool useWorker);
    ~LabeledListItemCtrl() override;

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    const TString<wchar_t>& GetLabelText() const { return m_labelText; }
    // The span the value is centred in: the row's last 100 pixels.
    static wxRect ValueRect(const wxSize& row) { return wxRect(row.x - 100, 0, 100, row.y); }

protected:
    void OnDoWork() override {}
    virtual void OnWorkerThreadFinished(wxCommandEvent& e);
    void DrawCustom(wxDC& dc) override;

    TString<wchar_t> m_labelText;
    bool m_useWorker;
};

// Shows or hides a skin child of the window by name.
void ShowNamedChild(wxWindow* window, const wxString& name, bool show);

}  // namespace UIKit
