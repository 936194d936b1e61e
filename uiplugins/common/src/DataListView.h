#pragma once

// The data list view: a list with its title and utility bars and an edit mode.

#include "Common.h"

#include "skinui/IDataSource.h"
#include "skinui/ListCtrl.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/PanelCtrl.h"
#include "skinui/ToolBar.h"

namespace UICommonCtrls {

class DataListView : public UIKit::PanelCtrl {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_TOGGLE_EDIT_MODE;
    DataListView(wxWindow* parent, int id, const wxRect& rect);
    ~DataListView() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    void SetDataSource(UIKit::IDataSource* dataSource) override;
    void ToggleEditMode();
    bool IsEditMode() const { return m_editMode; }

    virtual void OnToggleEditMode(wxCommandEvent& e);
    virtual void TextFilterChange(wxCommandEvent& e);
    virtual void OnCancel(wxCommandEvent& e);
    virtual void OnOK(wxCommandEvent& e);
    virtual void OnListItemSelected(wxCommandEvent& e);
    virtual void OnProgressEvent(wxCommandEvent& e);
    virtual void OnDataStatusChanged(wxCommandEvent& e);

private:
    void ListenTo(UIKit::ListCtrlDelegate* delegate);
    // Shows the utility bar in edit mode and gives its room back otherwise.
    void LayOutBars();
    UIKit::ToolBar* m_titleBar = nullptr;
    UIKit::ToolBar* m_utilityBar = nullptr;
    UIKit::ListCtrl* m_list = nullptr;
    bool m_editMode = false;
    UIKit::ListCtrlDelegate* m_delegate = nullptr;
    UIKit::IDataSource* m_dataSource = nullptr;
};

}  // namespace UICommonCtrls
