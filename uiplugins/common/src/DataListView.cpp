// A list framed by a title bar and a utility bar, with a multi-selection mode.
#include "DataListView.h"

#include "skinui/ControlIds.h"
#include "skinui/DataAdapterEvents.h"

namespace UICommonCtrls {

namespace {
const int c_listIdOk = UIKit::ID_OK;
const int c_listIdCancel = UIKit::ID_CANCEL;
const int c_idToggle = UIKit::ID_TOGGLE;
const int c_idFilter = UIKit::ID_FILTER;

// Looks a child up by name. The wxWidgets search also tests the window it starts from, so a hit on
// that window itself counts as not found. A child of another type ends as null too, through the
// cast, so callers have to check the result.
template <class T>
T* Descendant(wxWindow* window, const wchar_t* name) {
    wxWindow* found = wxWindow::FindWindowByName(name, window);
    return found == window ? nullptr : dynamic_cast<T*>(found);
}
}  // namespace

const wxEventTypeTag<wxCommandEvent> DataListView::EVT_TOGGLE_EDIT_MODE(wxNewEventType());

DataListView::DataListView(wxWindow* parent, int id, const wxRect& rect) : PanelCtrl(parent, id, rect, wxBORDER_NONE) {
    Bind(EVT_TOGGLE_EDIT_MODE, &DataListView::OnToggleEditMode, this);
    Bind(wxEVT_TEXT, &DataListView::TextFilterChange, this, c_idFilter);
    Bind(wxEVT_BUTTON, &DataListView::OnToggleEditMode, this, c_idToggle);
    Bind(wxEVT_BUTTON, &DataListView::OnCancel, this, c_listIdCancel);
    Bind(wxEVT_BUTTON, &DataListView::OnOK, this, c_listIdOk);
    Bind(UIKit::ListCtrl::EVT_ITEM_SELECTED, &DataListView::OnListItemSelected, this);
    // The progress events all lead to one virtual handler. The lambdas call it through this, so an
    // override in a derived view is reached without binding again.
    for (auto type : {UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_INIT_BEGIN,
                      UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_INIT_END,
                      UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_BEGIN,
                      UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_END, UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS,
                      UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_SPINNING,
                      UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_ERROR})
        Bind(type, [this](UIKit::DataAdapterProgressEvent& e) { OnProgressEvent(e); });
    Bind(UIKit::DataAdapterEvent::EVT_STATUS_CHANGED,
         [this](UIKit::DataAdapterStatusEvent& e) { OnDataStatusChanged(e); });
}

DataListView::~DataListView() {
    // The delegate outlives the screens it serves; it must post nothing here once the view is gone.
    ListenTo(nullptr);
}

// Keeps the view registered with one delegate at most. The same delegate again is a no-op, which
// prevents a double registration, and the old one is left before the new one is joined. Null just
// unregisters.
void DataListView::ListenTo(UIKit::ListCtrlDelegate* delegate) {
    if (m_delegate == delegate) return;
    if (m_delegate) m_delegate->RemoveListener(this);
    m_delegate = delegate;
    if (m_delegate) m_delegate->AddListener(this);
}

bool DataListView::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    PanelCtrl::LoadDescriptor(descriptor);
    m_titleBar = Descendant<UIKit::ToolBar>(this, L"TitleBar");
    m_utilityBar = Descendant<UIKit::ToolBar>(this, L"UtilityBar");
    m_list = Descendant<UIKit::ListCtrl>(this, L"List");
    // The bar starts with OK disabled, as nothing is selected yet, and parked just below the
    // view's bottom edge until edit mode moves it up.
    if (m_utilityBar) {
        m_utilityBar->EnableItem(c_listIdOk, false);
        m_utilityBar->Move(0, GetSize().y);
    }
    if (m_list) m_list->SetFocus();
    // Without its title bar and list the view has nothing to frame.
    return m_titleBar != nullptr && m_list != nullptr;
}

// A delegate that is not a list delegate is still handed to the list, but the view then listens to
// nothing and the multi-selection calls are skipped.
void DataListView::SetDelegate(UIKit::IDelegate* delegate) {
    ListenTo(dynamic_cast<UIKit::ListCtrlDelegate*>(delegate));
    if (m_list) m_list->SetDelegate(delegate);
}

// Set the delegate first: it is asked here whether the list opens in multi-selection. The check on
// the edit mode keeps a second source from toggling that mode off again.
void DataListView::SetDataSource(UIKit::IDataSource* dataSource) {
    m_dataSource = dataSource;
    if (m_list) m_list->SetDataSource(dataSource);
    if (m_delegate && m_delegate->shouldDoMultiSelection() && !m_editMode) ToggleEditMode();
}

// The flag flips first because LayOutBars reads the new mode. The delegate hears of the start of a
// selection here; its end is reported by OnOK or OnCancel before they toggle.
void DataListView::ToggleEditMode() {
    m_editMode = !m_editMode;
    LayOutBars();
    if (m_list) m_list->ToggleEditMode();
    if (m_utilityBar && m_dataSource) m_utilityBar->EnableItem(c_listIdOk, m_dataSource->getSelectedRowCount() != 0);
    if (m_delegate && m_editMode) m_delegate->beginMultiSelection();
}

// The list's height changes relative to its present one, so this must run exactly once per flip of
// the mode. With a bar 40 high, a list of 400 shrinks to 360 on entering and returns to 400 on
// leaving; a second call in the same mode would take another 40.
void DataListView::LayOutBars() {
    if (!m_list || !m_utilityBar) return;
    const int barHeight = m_utilityBar->GetSize().y;
    const wxPoint at = m_list->GetPosition();
    const wxSize size = m_list->GetSize();
    if (m_editMode) {
        m_utilityBar->Show();
        m_utilityBar->Move(0, GetSize().y - barHeight);
        m_list->SetSize(at.x, at.y, size.x, size.y - barHeight, wxSIZE_AUTO);
    } else {
        m_utilityBar->Hide();
        m_list->SetSize(at.x, at.y, size.x, size.y + barHeight, wxSIZE_AUTO);
    }
}

void DataListView::OnToggleEditMode(wxCommandEvent&) { ToggleEditMode(); }

void DataListView::TextFilterChange(wxCommandEvent& e) {
    if (!m_list) return;
    m_list->SetFilter(W(e.GetString().wc_str()));
    m_list->ArrangeItems();
}

// The selection is applied while the edit mode is still on, and only then is the mode left. Skip
// lets the event travel on, so a parent can handle OK as well.
void DataListView::OnOK(wxCommandEvent& e) {
    if (m_editMode) {
        if (m_delegate) m_delegate->applyMultiSelection();
        ToggleEditMode();
    }
    e.Skip();
}

void DataListView::OnCancel(wxCommandEvent& e) {
    if (m_editMode) {
        if (m_delegate) m_delegate->cancelMultiSelection();
        ToggleEditMode();
    }
    e.Skip();
}

void DataListView::OnListItemSelected(wxCommandEvent&) {
    if (m_utilityBar && m_dataSource) m_utilityBar->EnableItem(c_listIdOk, m_dataSource->getSelectedRowCount() != 0);
}

void DataListView::OnProgressEvent(wxCommandEvent&) {}

// An empty source leaves nothing to select, so the toggle is enabled only while there are rows.
void DataListView::OnDataStatusChanged(wxCommandEvent&) {
    if (m_dataSource && m_titleBar) m_titleBar->EnableItem(c_idToggle, m_dataSource->getRowCount() != 0);
}

}  // namespace UICommonCtrls
