#pragma once

#include <memory>

#include <vector>

#include "skinui/DataAdapterEvents.h"
#include "skinui/IDataSource.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/ListItemCtrl.h"
#include "skinui/ListModel.h"
#include "skinui/PanelCtrl.h"

namespace UIKit {

class VScrollCtrl;

// The skinned list: rows stacked under one another and scrolled by the
// "VScrollCtrl" child, filled from a data source, with single or multiple
// selection, sorting, filtering and an edit mode. Row ids are kFirstRowId +
// the data source's row index.
//
// The list is its own default delegate and data source (an empty list that
// never sorts and never preselects) until a screen hands it others. A
// delegate it is given posts to it: the data notices of a record controller
// (DataAdapterEvent::EVT_DATA_ADD, _REMOVE, _UPDATE) add, remove and refresh
// rows on the GUI thread. The list leaves its delegate's listeners when it
// is given another one and when it is destroyed, so a delegate must outlive
// the list or be taken back first with SetDelegate(nullptr).
class ListCtrl : public PanelCtrl, public ListCtrlDelegate, public ListCtrlDataSource {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_ITEM_SELECTED;
    static const wxEventTypeTag<wxCommandEvent> EVT_CLEAR;
    static const wxEventTypeTag<wxCommandEvent> EVT_UPDATE_SCROLL;

    // The row template of AddItem(label, id, indicator) and of the list's own
    // data source is the template "UIKit::ListItemCtrl".
    static const wchar_t* const kRowTemplateKey;

    ListCtrl(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);
    ~ListCtrl() override;

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    bool AcceptsFocusFromKeyboard() const override { return IsShown() && IsEnabled(); }

    // A list delegate becomes the delegate and the list listens to it; null
    // or a delegate of another kind restores the list's own.
    void SetDelegate(IDelegate* delegate) override;
    // A data source populates the list; null restores the list's own and
    // does nothing more.
    void SetDataSource(IDataSource* source) override;
    ListCtrlDelegate* GetDelegate() const { return const_cast<ListCtrl*>(this)->Delegate(); }
    // The list itself once the data source given has been destroyed.
    IDataSource* GetDataSource() const;
    // The control's own skin description (the data source's row template is
    // IDataSource::Descriptor()).
    Toolkit::smart_ptr<BaseCtrlDescriptor> Descriptor() const { return Control::Descriptor(); }

    virtual void Populate();
    virtual void SetSelectedItem(unsigned int id);
    virtual void RemoveItem(ListItemCtrl* row);
    virtual int AddItem(ListItemCtrl* row);
    virtual int AddItem(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, const TString<wchar_t>& label, int id,
                        ListItemCtrl::Indicator indicator);
    // A row from the template manager's template of that key.
    virtual int AddItem(const TString<wchar_t>& templateKey, const TString<wchar_t>& label, int id,
                        ListItemCtrl::Indicator indicator);
    virtual int AddItem(const TString<wchar_t>& label, int id, ListItemCtrl::Indicator indicator);
    virtual void ArrangeItems();
    virtual void RemoveAllItems();
    virtual void Sort(unsigned int start, bool ascending);
    virtual void ToggleEditMode();
    void SetFilter(const TString<wchar_t>& text);
    void FitHeightToItems();

    // Notices of the data source, posted to the list; Index() is the data
    // source's row index.
    virtual void OnItemAdded(DataAdapterDataEvent& e);
    virtual void OnItemRemoved(DataAdapterDataEvent& e);
    virtual void OnItemUpdated(DataAdapterDataEvent& e);

    int GetSelectedIndex() const { return m_model.SelectedIndex(); }
    unsigned int GetItemCount() const { return m_model.Count(); }
    std::vector<ListItemCtrl*>& GetItems() { return m_model.Rows(); }
    int GetFreeIndex() const { return m_model.FreeId(); }
    int TransformIdToIndex(int id) const { return m_model.IdToIndex(id); }
    int TransformIndexToId(int index) const { return m_model.IndexToId(index); }
    unsigned int GetScrollOffset() const { return m_scrollOffset; }
    unsigned int GetContentHeight() const { return m_contentHeight; }
    unsigned int GetRowWidth() const { return m_rowWidth; }
    bool IsEditMode() const { return m_editMode; }
    VScrollCtrl* GetScrollCtrl() const { return m_scroll; }
    // Where the row at that position lies in the list after the last
    // layout, also for rows outside the view, which wait next to it.
    wxRect ItemRect(unsigned int index) const;

protected:
    virtual void OnScrollChange(wxScrollEvent& e);
    virtual void OnItemDoubleClick(wxCommandEvent&) {}
    virtual void OnItemClick(wxCommandEvent& e);
    virtual void OnUpdateScroll(wxCommandEvent& e);
    void OnSize(wxSizeEvent& e) override;
    // A choice (single selection, rows showing their check marks) hands the
    // focus to its chosen row; other lists take it themselves.
    void OnSetFocus(wxFocusEvent&) override;
    void OnNextControl(wxCommandEvent& e) override;
    void OnPreviousControl(wxCommandEvent& e) override;
    void OnNextItem(wxCommandEvent& e) override;
    void OnPreviousItem(wxCommandEvent& e) override;
    void OnMouseWheel(wxMouseEvent& e) override;
    // Rows lying wholly outside the view are passed over: a long list's
    // rows and their parts would otherwise each take the idle and UI-update
    // round on every pass of the event loop, seen or not.
    bool SendIdleEvents(wxIdleEvent& event) override;

    void UpdateScroll(bool reset);

private:
    bool Passes(ListItemCtrl* row);
    void PostToParent(wxCommandEvent& event);
    void StepItem(wxCommandEvent& e, bool next);
    void TellSource(bool selected, unsigned int rowIndex);
    void PostSelected(ListItemCtrl* row);
    ListItemCtrl* MakeRow(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, int id);
    void AddRow(unsigned int index);

    unsigned int m_scrollOffset = 0;
    unsigned int m_rowWidth = 0;
    unsigned int m_contentHeight = 0;
    TString<wchar_t> m_filter;
    long m_filterGeneration = 1;
    Toolkit::smart_ptr<BaseCtrlDescriptor> m_rowTemplate;
    unsigned int m_sortStart = 0;
    bool m_sortAscending = true;
    uint32_t m_lastClick = 0;
    bool m_editMode = false;
    bool m_populating = false;
    std::vector<RowPlacement> m_places;
    VScrollCtrl* m_scroll = nullptr;
    // The delegate, or the list itself when a delegate given to it is gone.
    ListCtrlDelegate* Delegate();
    ListCtrlDelegate* m_delegate;
    std::weak_ptr<const void> m_delegateLifetime;
    // The data source, or the list itself when the one given to it is gone.
    IDataSource* Source();
    IDataSource* m_dataSource;
    std::weak_ptr<const void> m_dataSourceLifetime;
    ListModel<ListItemCtrl> m_model;
};

}  // namespace UIKit
