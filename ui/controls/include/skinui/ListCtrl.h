#pragma once

#include <vector>

#include "skinui/ListItemCtrl.h"
#include "skinui/ListModel.h"
#include "skinui/PanelCtrl.h"

namespace UIKit {

class VScrollCtrl;

// What a list asks the controller behind it before it refreshes, sorts,
// preselects and selects several rows. The defaults make a list that
// always refreshes, never sorts, never preselects and selects one row.
class ListBehaviour {
public:
    virtual ~ListBehaviour() = default;
    virtual bool shouldDoMultiSelection() { return false; }
    virtual bool shouldRefresh() { return true; }
    virtual bool shouldSelectIndex(unsigned int&) { return false; }
    virtual bool shouldSortAtIndex(unsigned int&, bool&) { return false; }
};

// What a list asks the source of its rows: how many, the row description,
// filling a row, and the selection. The defaults make an empty list.
class ListContent {
public:
    virtual ~ListContent() = default;
    virtual unsigned int getRowCount() { return 0; }
    virtual Toolkit::smart_ptr<BaseCtrlDescriptor> RowDescriptor() const { return {}; }
    virtual void decorateItemAtRowIndex(unsigned int&, Control&) {}
    virtual void doSelectedIndex(unsigned int) {}
    virtual void doDeselectedIndex(unsigned int) {}
    virtual void doDeselectedAll() {}
};

// The skinned list: rows stacked under one another and scrolled by the
// "VScrollCtrl" child, filled from a content source, with single or
// multiple selection, sorting, filtering and an edit mode. Row ids are
// kFirstRowId + the source's row index.
class ListCtrl : public PanelCtrl, public ListBehaviour, public ListContent {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_ITEM_SELECTED;
    static const wxEventTypeTag<wxCommandEvent> EVT_CLEAR;
    static const wxEventTypeTag<wxCommandEvent> EVT_UPDATE_SCROLL;

    ListCtrl(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    bool AcceptsFocusFromKeyboard() const override { return IsShown() && IsEnabled(); }

    // Null restores the list's own defaults. A new content source populates.
    void SetListBehaviour(ListBehaviour* behaviour);
    void SetListContent(ListContent* content);
    ListBehaviour* GetListBehaviour() const { return m_behaviour; }
    // The row description of AddItem(label, id, indicator).
    void SetRowTemplate(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) { m_rowTemplate = descriptor; }

    virtual void Populate();
    virtual void SetSelectedItem(unsigned int id);
    virtual void RemoveItem(ListItemCtrl* row);
    virtual int AddItem(ListItemCtrl* row);
    virtual int AddItem(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, const TString<wchar_t>& label, int id,
                        ListItemCtrl::Indicator indicator);
    virtual int AddItem(const TString<wchar_t>& label, int id, ListItemCtrl::Indicator indicator);
    virtual void ArrangeItems();
    virtual void RemoveAllItems();
    virtual void Sort(unsigned int start, bool ascending);
    virtual void ToggleEditMode();
    void SetFilter(const TString<wchar_t>& text);
    void FitHeightToItems();

    // Notices of the content source, by its row index.
    virtual void OnItemAdded(unsigned int index);
    virtual void OnItemRemoved(unsigned int index);
    virtual void OnItemUpdated(unsigned int index);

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
    void OnSetFocus(wxFocusEvent&) override {}
    void OnNextControl(wxCommandEvent& e) override;
    void OnPreviousControl(wxCommandEvent& e) override;
    void OnNextItem(wxCommandEvent& e) override;
    void OnPreviousItem(wxCommandEvent& e) override;
    void OnMouseWheel(wxMouseEvent& e) override;

    void UpdateScroll(bool reset);

private:
    bool Passes(ListItemCtrl* row);
    void PostToParent(wxCommandEvent& event);
    void StepItem(wxCommandEvent& e, bool next);
    ListItemCtrl* MakeRow(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, int id);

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
    ListBehaviour* m_behaviour;
    ListContent* m_content;
    ListModel<ListItemCtrl> m_model;
};

}  // namespace UIKit
