#pragma once

#include <algorithm>
#include <vector>

#include "toolkit/TString.h"
#include "skinui/ControlIds.h"

namespace UIKit {

// Rows of a list have window ids from here on; the data source is told
// row indices as (row id - kFirstRowId).
constexpr int kFirstRowId = ID_FIRST_ROW;

// The order, ids and selection of a list's rows, apart from any window.
// Row is any type with GetId(), SetId(int), GetSortString(), IsSelected()
// and Select(bool), and IsEditMode() for the choice and the keys' steps; the
// list control uses its row windows, tests use plain objects. The model does
// not own the rows.
template <class Row>
class ListModel {
public:
    std::vector<Row*>& Rows() { return m_rows; }
    const std::vector<Row*>& Rows() const { return m_rows; }
    unsigned int Count() const { return static_cast<unsigned int>(m_rows.size()); }
    int SelectedIndex() const { return m_selected; }
    void SetSelectedIndex(int index) { m_selected = index; }

    // The position of the row with that id; an id below the first row id
    // that no row has is taken as an index.
    int IdToIndex(int id) const {
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i]->GetId() == id) return static_cast<int>(i);
        return id < kFirstRowId ? id : -1;
    }

    int IndexToId(int index) const {
        if (index < 0 || static_cast<size_t>(index) >= m_rows.size()) return -1;
        return m_rows[static_cast<size_t>(index)]->GetId();
    }

    Row* Find(int id) const {
        for (Row* row : m_rows)
            if (row->GetId() == id) return row;
        return nullptr;
    }

    int FreeId() const {
        int next = kFirstRowId;
        for (Row* row : m_rows) next = std::max(next, row->GetId() + 1);
        return next;
    }

    // Appends a row and returns its index. A row id that another row holds
    // already is replaced by a free one, so that no two rows share an id.
    int Append(Row* row) {
        if (row->GetId() >= kFirstRowId && Find(row->GetId())) row->SetId(FreeId());
        m_rows.push_back(row);
        return static_cast<int>(m_rows.size()) - 1;
    }

    // Takes the row out; the rows after it keep their ids. The selected
    // index keeps pointing at the same row, or becomes -1 when it was this
    // one. Returns the row's former index, -1 when it was not a row.
    struct Removal {
        int index = -1;
        bool wasSelected = false;
    };
    Removal Remove(Row* row) {
        Removal r;
        auto it = std::find(m_rows.begin(), m_rows.end(), row);
        if (it == m_rows.end()) return r;
        r.index = static_cast<int>(it - m_rows.begin());
        m_rows.erase(it);
        if (m_selected == r.index) {
            r.wasSelected = true;
            m_selected = -1;
        } else if (m_selected > r.index) {
            --m_selected;
        }
        return r;
    }

    void Clear() {
        m_rows.clear();
        m_selected = -1;
    }

    // Orders the rows from start to the end by their sort strings, compared
    // by code value; rows before start stay. The selected row stays
    // selected at its new place. Equal strings keep their order.
    void Sort(unsigned int start, bool ascending) {
        if (start >= m_rows.size()) return;
        const int selectedId = IndexToId(m_selected);
        auto first = m_rows.begin() + static_cast<long>(start);
        if (ascending)
            std::stable_sort(first, m_rows.end(), [](Row* a, Row* b) { return a->GetSortString() < b->GetSortString(); });
        else
            std::stable_sort(first, m_rows.end(), [](Row* a, Row* b) { return a->GetSortString() > b->GetSortString(); });
        m_selected = -1;
        if (selectedId != -1)
            for (size_t i = 0; i < m_rows.size(); ++i)
                if (m_rows[i]->GetId() == selectedId) m_selected = static_cast<int>(i);
    }

    // The selection protocol. Notify(bool selected, unsigned rowIndex) is
    // called for every row whose selection changes, in order. Returns the
    // row at the id's position, null when there is none (nothing changes).
    template <class Notify>
    Row* Select(int id, bool multiple, Notify notify) {
        const int index = IdToIndex(id);
        if (index < 0 || static_cast<size_t>(index) >= m_rows.size()) return nullptr;
        Row* row = m_rows[static_cast<size_t>(index)];
        const unsigned int k = static_cast<unsigned int>(row->GetId() - kFirstRowId);
        if (multiple) {
            m_selected = index;
            const bool now = !row->IsSelected();
            row->Select(now);
            notify(now, k);
            return row;
        }
        if (m_selected >= 0 && m_selected != index && static_cast<size_t>(m_selected) < m_rows.size()) {
            Row* previous = m_rows[static_cast<size_t>(m_selected)];
            previous->Select(false);
            notify(false, static_cast<unsigned int>(previous->GetId() - kFirstRowId));
        }
        m_selected = index;
        row->Select(true);
        notify(true, k);
        return row;
    }

    // The position one row after (or before) the row of that id, -1 when
    // there is none: no wrap-around.
    int Neighbour(int id, bool next) const {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i]->GetId() != id) continue;
            if (next) return i + 1 < m_rows.size() ? static_cast<int>(i + 1) : -1;
            return i > 0 ? static_cast<int>(i - 1) : -1;
        }
        return -1;
    }

    // The chosen row of a choice, -1 when the list is none or nothing is
    // chosen. A choice is a single selection whose rows show their check
    // marks (edit mode): there the mark is the choice, and it follows the
    // focus.
    int ChoiceIndex(bool multiple) const {
        if (multiple || m_selected < 0 || static_cast<size_t>(m_selected) >= m_rows.size()) return -1;
        const Row* row = m_rows[static_cast<size_t>(m_selected)];
        return row->IsEditMode() && row->IsSelected() ? m_selected : -1;
    }

    // A step of the arrow keys from the row of that id, or from the list
    // itself (`fromList`: into the rows, on the selected one or the first).
    // Returns the position reached, -1 for none (nothing changes). On a
    // choice the choice goes with the step, through Select and `notify`;
    // elsewhere the selection stays where Space or a click put it, so that
    // the row chosen last is the one the next choice lets go of.
    template <class Notify>
    int Step(int id, bool fromList, bool next, bool multiple, Notify notify) {
        if (m_rows.empty()) return -1;
        int target = -1;
        if (fromList)
            target = m_selected >= 0 && static_cast<size_t>(m_selected) < m_rows.size() ? m_selected : 0;
        else
            target = Neighbour(id, next);
        if (target < 0) return -1;
        Row* row = m_rows[static_cast<size_t>(target)];
        if (!multiple && row->IsEditMode() && ChoiceIndex(multiple) != target) Select(row->GetId(), false, notify);
        return target;
    }

private:
    std::vector<Row*> m_rows;
    int m_selected = -1;
};

// Where each row goes when the rows are stacked from the top.
struct RowPlacement {
    bool shown = false;
    int y = 0;
    bool alternate = false;
};

// Stacks the rows that pass the filter from -scrollOffset down, without
// gaps; visible rows alternate their colour. Returns the content height
// (the sum of the passing rows' heights).
unsigned int StackRows(const std::vector<unsigned int>& heights, const std::vector<bool>& passes,
                       unsigned int scrollOffset, std::vector<RowPlacement>& out);

// Whether a row's text matches a filter: a case-insensitive substring.
bool RowFilterMatch(const TString<wchar_t>& text, const TString<wchar_t>& filter);

}  // namespace UIKit
