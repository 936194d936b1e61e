/*
 * A scrolling list whose rows are child windows, filled by a data source and steered by a
 * delegate. Populate builds all rows at once; later notices add, update or remove single rows,
 * found by kFirstRowId plus the source's index and not by their place in the list. The model holds
 * order and selection, and ArrangeItems turns heights, filter and scroll offset into places. Sort
 * and SetFilter change state alone, so nothing moves until ArrangeItems runs. Source() and
 * Delegate() fall back to the list itself once the object behind them is gone.
 */
#include "skinui/ListCtrl.h"

#include "skinui/CtrlFactory.h"
#include "skinui/TemplateManager.h"
#include "skinui/VScrollBar.h"
#include "skinui/VScrollCtrl.h"

#include <algorithm>
#include "toolkit/Process.h"

namespace UIKit {

const wxEventTypeTag<wxCommandEvent> ListCtrl::EVT_ITEM_SELECTED(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> ListCtrl::EVT_CLEAR(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> ListCtrl::EVT_UPDATE_SCROLL(wxNewEventType());

const wchar_t* const ListCtrl::kRowTemplateKey = L"UIKit::ListItemCtrl";

namespace {
constexpr uint32_t kDoubleClickMs = 300;

Toolkit::smart_ptr<BaseCtrlDescriptor> Template(const TString<wchar_t>& key) {
    auto templates = TemplateManager::GetInstance();
    return templates.IsValid() ? templates->Get(key) : Toolkit::smart_ptr<BaseCtrlDescriptor>();
}
}  // namespace

// The list starts as its own delegate and data source, and the setters go back to it for null, so
// neither pointer is ever null.
ListCtrl::ListCtrl(wxWindow* parent, int id, const wxRect& bounds, long style)
    : PanelCtrl(parent, id, bounds, style),
      ListCtrlDataSource(kRowTemplateKey),
      m_rowTemplate(IDataSource::Descriptor()),
      m_delegate(this),
      m_dataSource(this) {
    Bind(DataAdapterEvent::EVT_DATA_ADD, [this](DataAdapterDataEvent& e) { OnItemAdded(e); });
    Bind(DataAdapterEvent::EVT_DATA_REMOVE, [this](DataAdapterDataEvent& e) { OnItemRemoved(e); });
    Bind(DataAdapterEvent::EVT_DATA_UPDATE, [this](DataAdapterDataEvent& e) { OnItemUpdated(e); });
    Bind(EVT_UPDATE_SCROLL, [this](wxCommandEvent& e) { OnUpdateScroll(e); });
    Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& e) { OnScrollChange(e); });
    // Button events travel up from the child windows, so this one handler serves every row.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnItemClick(e); });
}

bool ListCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    PanelCtrl::LoadDescriptor(descriptor);
    // Stays null when no child has this name, so each use of m_scroll has to test it.
    m_scroll = dynamic_cast<VScrollCtrl*>(wxWindow::FindWindowByName("VScrollCtrl", this));
    m_rowWidth = GetWidth();
    return true;
}

ListCtrl::~ListCtrl() {
    // A delegate may post from any thread: once it has let go of the list no
    // copy is queued for it any more.
    // A delegate destroyed before the list has no listeners to leave.
    if (m_delegate != this && !m_delegateLifetime.expired()) m_delegate->RemoveListener(this);
}

// Tested at each use, because a foreign delegate may be destroyed without telling the list. Calls
// should go through here and not through m_delegate, which may still point at the dead object.
ListCtrlDelegate* ListCtrl::Delegate() {
    if (m_delegate != this && m_delegateLifetime.expired()) m_delegate = this;
    return m_delegate;
}

// An object that is no ListCtrlDelegate, null included, makes the list its own delegate again. The
// previous one is told to drop its listener only while it still lives.
void ListCtrl::SetDelegate(IDelegate* delegate) {
    auto* listDelegate = dynamic_cast<ListCtrlDelegate*>(delegate);
    ListCtrlDelegate* next = listDelegate ? listDelegate : this;
    if (m_delegate != this && m_delegate != next && !m_delegateLifetime.expired()) m_delegate->RemoveListener(this);
    m_delegate = next;
    m_delegateLifetime = next->Lifetime();
    if (next != this) next->AddListener(this);
}

IDataSource* ListCtrl::Source() {
    if (m_dataSource != static_cast<IDataSource*>(this) && m_dataSourceLifetime.expired()) m_dataSource = this;
    return m_dataSource;
}

// A const method cannot reset m_dataSource, so it just answers with the list in place of a source
// that is gone; Source() does the reset.
IDataSource* ListCtrl::GetDataSource() const {
    if (m_dataSource != static_cast<const IDataSource*>(this) && m_dataSourceLifetime.expired())
        return const_cast<ListCtrl*>(this);
    return m_dataSource;
}

// A source given here fills the list at once, while null goes back to the list's own source and
// leaves the present rows alone.
void ListCtrl::SetDataSource(IDataSource* source) {
    if (!source) {
        m_dataSource = this;
        return;
    }
    m_dataSource = source;
    m_dataSourceLifetime = source->Lifetime();
    Populate();
}

// Gives null when the descriptor or the factory is missing or when the control built is no row;
// callers then add nothing.
ListItemCtrl* ListCtrl::MakeRow(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, int id) {
    auto factory = CtrlFactory::GetInstance();
    if (!descriptor.IsValid() || !factory.IsValid()) return nullptr;
    Control* control = factory->CreateControl(descriptor, this, id);
    auto* row = dynamic_cast<ListItemCtrl*>(control);
    // Not a row: it would only sit among the rows unseen.
    if (control && !row) control->Destroy();
    return row;
}

void ListCtrl::Populate() {
    // The delegate can hold back a refresh of a list that has rows, but an empty list is filled in
    // any case.
    if (!Delegate()->shouldRefresh() && m_model.Count() > 0) return;
    RemoveAllItems();
    // The delegate's order also holds for rows that notices add to a list
    // that starts empty.
    m_sortStart = 0;
    m_sortAscending = true;
    unsigned int sortStart = 0;
    bool sortAscending = true;
    const bool sorts = Delegate()->shouldSortAtIndex(sortStart, sortAscending);
    if (sorts) {
        m_sortStart = sortStart;
        m_sortAscending = sortAscending;
    }
    const unsigned int n = Source()->getRowCount();
    auto descriptor = Source()->Descriptor();
    auto factory = CtrlFactory::GetInstance();
    if (n == 0 || !descriptor.IsValid() || !factory.IsValid()) return;
    // Looked up once for the whole batch instead of for each row.
    auto generator = factory->GetGenerator(descriptor->Class());
    if (!generator.IsValid()) return;
    // One batch of layout at the end instead of one per row.
    Freeze();
    // Keeps AddItem from updating the scroll control for each row; ArrangeItems does that once at
    // the end.
    m_populating = true;
    for (unsigned int i = 0; i < n; ++i) {
        Control* control = factory->CreateControl(generator, descriptor, this, kFirstRowId + static_cast<int>(i));
        auto* row = dynamic_cast<ListItemCtrl*>(control);
        if (!row) {
            if (control) control->Destroy();
            // A skipped index leaves a gap in the ids. Later rows keep the id of their own source
            // index, which the notices rely on to find them.
            continue;
        }
        AddItem(row);
        unsigned int index = i;
        Source()->decorateItemAtRowIndex(index, *row);
    }
    m_populating = false;
    if (Source()->getRowCount() != 0 && sorts) Sort(m_sortStart, m_sortAscending);
    // The delegate names a source index, which is turned into an id: after the sort the same
    // number used as a position could mean another row.
    unsigned int select = 0;
    if (Source()->getRowCount() != 0 && Delegate()->shouldSelectIndex(select))
        SetSelectedItem(static_cast<unsigned int>(kFirstRowId) + select);
    ArrangeItems();
    Thaw();
}

// Returns the row's index in the model, or -1 for null. The row goes to the end; sorting and
// placing it is left to the caller.
int ListCtrl::AddItem(ListItemCtrl* row) {
    if (!row) return -1;
    // One toggle brings a new row in line with a list that is already in edit mode.
    if (m_editMode) row->ToggleEditMode();
    const int index = m_model.Append(row);
    // A running total that counts rows hidden by the filter too, until ArrangeItems replaces it
    // with the result of StackRows.
    m_contentHeight += row->GetHeight();
    if (!m_populating) UpdateScroll(false);
    return index;
}

int ListCtrl::AddItem(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, const TString<wchar_t>& label, int id,
                      ListItemCtrl::Indicator indicator) {
    ListItemCtrl* row = MakeRow(descriptor, id);
    if (!row) return -1;
    if (!label.empty()) row->SetControlLabel(label);
    row->SetIndicator(indicator);
    return AddItem(row);
}

int ListCtrl::AddItem(const TString<wchar_t>& templateKey, const TString<wchar_t>& label, int id,
                      ListItemCtrl::Indicator indicator) {
    return AddItem(Template(templateKey), label, id, indicator);
}

int ListCtrl::AddItem(const TString<wchar_t>& label, int id, ListItemCtrl::Indicator indicator) {
    return AddItem(m_rowTemplate, label, id, indicator);
}

void ListCtrl::RemoveItem(ListItemCtrl* row) {
    if (!row) return;
    const auto removal = m_model.Remove(row);
    if (removal.index < 0) {
        RemoveChild(row);
        return;
    }
    const unsigned int h = row->GetHeight();
    // The total is unsigned: without the floor of 0 a row taller than the total would wrap it
    // round to a huge height.
    m_contentHeight = m_contentHeight > h ? m_contentHeight - h : 0;
    row->Destroy();
    UpdateScroll(false);
}

void ListCtrl::RemoveAllItems() {
    // The windows are destroyed while the model still lists them; after Clear the list would have
    // no record of them.
    for (ListItemCtrl* row : m_model.Rows()) row->Destroy();
    m_model.Clear();
    m_contentHeight = 0;
    m_scrollOffset = 0;
    UpdateScroll(true);
    // Populate comes through here too, so the parent also gets EVT_CLEAR when the list is about to
    // be filled again.
    wxCommandEvent clear(EVT_CLEAR, -1);
    PostToParent(clear);
}

// An empty filter lets every row through. The generation goes up with each SetFilter, so a match
// kept from an earlier text can be told from a current one.
bool ListCtrl::Passes(ListItemCtrl* row) {
    return m_filter.empty() || row->FilterMatchCached(m_filterGeneration, m_filter);
}

// Places all rows anew from their heights, the filter and the scroll offset. It has to follow each
// change to one of these or to the order, as the places of all rows further down depend on them.
void ListCtrl::ArrangeItems() {
    auto& rows = m_model.Rows();
    std::vector<unsigned int> heights;
    std::vector<bool> passes;
    heights.reserve(rows.size());
    passes.reserve(rows.size());
    for (ListItemCtrl* row : rows) {
        heights.push_back(row->GetHeight());
        passes.push_back(Passes(row));
    }
    // Kept in a member because ItemRect needs the real places later, when the windows of rows
    // outside the view no longer show them.
    std::vector<RowPlacement>& places = m_places;
    m_contentHeight = StackRows(heights, passes, m_scrollOffset, places);
    const int viewHeight = GetSize().y;
    // Touching the edge is not enough: in a view 200 high, a row of 40 is outside at -40 and at
    // 200, but inside at -39 and at 199.
    auto inView = [viewHeight](int y, int h) { return y + h > 0 && y < viewHeight; };
    for (size_t i = 0; i < rows.size(); ++i) {
        ListItemCtrl* row = rows[i];
        if (!places[i].shown) {
            row->Show(false);
            continue;
        }
        const int h = static_cast<int>(heights[i]);
        const wxRect have = row->GetRect();
        // A row that stays outside the view is not moved: scrolling then
        // touches only the rows that come into or leave the view. Rows
        // outside it wait just above or below it, so that no position
        // grows past what the window system can hold.
        int y = places[i].y;
        if (!inView(y, h)) {
            // The sign test tells the two waiting places apart: a row that one long scroll takes
            // from above the view to below it still has to move.
            if (row->IsShown() && !inView(have.y, have.height) && have.width == static_cast<int>(m_rowWidth) &&
                have.height == h && (have.y < 0) == (y < 0)) {
                // Filtering or sorting can change the alternate colour of a waiting row although
                // it does not move.
                if (row->UsesAltColor() != places[i].alternate) {
                    row->SetUseAltColor(places[i].alternate);
                    row->RefreshUpdate(true);
                }
                continue;
            }
            // In a view 200 high, a row of 40 placed at -500 waits at -40, and one placed at 900
            // waits at 200.
            y = y < 0 ? -h : viewHeight;
        }
        // -1 is a position like any other here, not "keep the current one".
        row->SetSize(0, y, static_cast<int>(m_rowWidth), h, wxSIZE_ALLOW_MINUS_ONE);
        if (row->UsesAltColor() != places[i].alternate) {
            row->SetUseAltColor(places[i].alternate);
            row->RefreshUpdate(true);
        }
        row->Show(true);
    }
    // Comes after the new content height is known. If the bar appears or goes, this call also
    // gives the rows their new width.
    UpdateScroll(false);
    RefreshUpdate(false);
}

// Shows the bar only when the content is higher than the list, and then narrows the rows by its
// width: a list 300 wide with a bar of 16 has rows of 284. With reset the bar also goes back to
// the top.
void ListCtrl::UpdateScroll(bool reset) {
    const wxSize size = GetSize();
    unsigned int width = static_cast<unsigned int>(std::max(0, size.x));
    if (m_scroll) {
        if (reset) m_scroll->SetScrollPos(0);
        if (m_contentHeight <= static_cast<unsigned int>(std::max(0, size.y))) {
            m_scroll->Hide();
        } else {
            m_scroll->Show();
            m_scroll->SetScroll(m_contentHeight, m_model.Count(), static_cast<unsigned int>(size.y));
            const unsigned int sw = static_cast<unsigned int>(m_scroll->GetSize().x);
            width = width > sw ? width - sw : 0;
        }
    }
    if (width == m_rowWidth) return;
    m_rowWidth = width;
    for (ListItemCtrl* row : m_model.Rows()) {
        // Remembered and set again after the resize, so that a row hidden by the filter stays
        // hidden.
        const bool shown = row->IsShown();
        const wxRect r = row->GetRect();
        row->SetSize(r.x, r.y, static_cast<int>(m_rowWidth), r.height, wxSIZE_ALLOW_MINUS_ONE);
        row->Show(shown);
    }
}

void ListCtrl::Sort(unsigned int start, bool ascending) { m_model.Sort(start, ascending); }

void ListCtrl::SetFilter(const TString<wchar_t>& text) {
    ++m_filterGeneration;
    // The old offset could lie beyond the end of the shorter, filtered content.
    m_scrollOffset = 0;
    m_filter = text;
    m_filter.ToLower();
}

// The selection is dropped in the source, the rows and the model alike; leaving out one of them
// would let them disagree about what is selected.
void ListCtrl::ToggleEditMode() {
    m_editMode = !m_editMode;
    Source()->doDeselectedAll();
    for (ListItemCtrl* row : m_model.Rows()) {
        row->Select(false);
        row->ToggleEditMode();
    }
    m_model.SetSelectedIndex(-1);
}

void ListCtrl::TellSource(bool selected, unsigned int rowIndex) {
    if (selected)
        Source()->doSelectedIndex(rowIndex);
    else
        Source()->doDeselectedIndex(rowIndex);
}

void ListCtrl::PostSelected(ListItemCtrl* row) {
    // The event carries the row's id as its own id and the selected index as its integer;
    // OnItemRemoved sends -1 for both when the selected row goes.
    wxCommandEvent event(EVT_ITEM_SELECTED, row->GetId());
    event.SetInt(m_model.SelectedIndex());
    PostToParent(event);
}

// Expects a row id, not an index. The callback passes selection changes on to the source, and the
// parent hears of it only if the model returns a row.
void ListCtrl::SetSelectedItem(unsigned int id) {
    const bool multiple = Delegate()->shouldDoMultiSelection();
    ListItemCtrl* row = m_model.Select(static_cast<int>(id), multiple,
                                       [this](bool selected, unsigned int k) { TellSource(selected, k); });
    if (row) PostSelected(row);
}

// Makes the list as high as its content and tells the parent by how much it grew, not its new
// size: going from 300 to 500 sends a height of 200, and shrinking sends a negative one. The
// parent handles this before the call returns.
void ListCtrl::FitHeightToItems() {
    m_scrollOffset = 0;
    const int previous = GetSize().y;
    SetHeight(m_contentHeight);
    ArrangeItems();
    if (auto* parent = dynamic_cast<Control*>(GetParent())) {
        wxSizeEvent e(wxSize(0, static_cast<int>(m_contentHeight) - previous), GetId());
        e.SetEventObject(this);
        parent->GetEventHandler()->ProcessEvent(e);
    }
}

void ListCtrl::AddRow(unsigned int index) {
    const int id = kFirstRowId + static_cast<int>(index);
    // A row holds that id already: the notice brings its new content, and
    // no second row gets the id.
    if (ListItemCtrl* existing = m_model.Find(id)) {
        unsigned int k = index;
        Source()->decorateItemAtRowIndex(k, *existing);
        ArrangeItems();
        return;
    }
    ListItemCtrl* row = MakeRow(Source()->Descriptor(), id);
    if (!row) return;
    unsigned int k = index;
    // The row gets its content before it is added, so that AddItem counts its final height and the
    // sort sees its real content.
    Source()->decorateItemAtRowIndex(k, *row);
    AddItem(row);
    Sort(m_sortStart, m_sortAscending);
    ArrangeItems();
}

void ListCtrl::OnItemAdded(DataAdapterDataEvent& e) { AddRow(e.Index()); }

void ListCtrl::OnItemUpdated(DataAdapterDataEvent& e) {
    ListItemCtrl* row = m_model.Find(kFirstRowId + static_cast<int>(e.Index()));
    if (!row) {
        AddRow(e.Index());
        return;
    }
    // Read before the row takes its new content, as the comparison below decides whether it has to
    // move.
    const TString<wchar_t> key = row->GetSortString();
    unsigned int k = e.Index();
    Source()->decorateItemAtRowIndex(k, *row);
    row->Enable(true);
    // In a sorted list, a row whose key changed (a conversation with a newer
    // message) takes its place in the order, as a row added does.
    unsigned int start = 0;
    // Both values just satisfy the call: the sort below uses the order stored by Populate.
    bool ascending = true;
    if (row->GetSortString() == key || !Delegate()->shouldSortAtIndex(start, ascending)) return;
    Sort(m_sortStart, m_sortAscending);
    ArrangeItems();
}

void ListCtrl::OnItemRemoved(DataAdapterDataEvent& e) {
    ListItemCtrl* row = m_model.Find(kFirstRowId + static_cast<int>(e.Index()));
    if (!row) return;
    // Has to be asked before the removal, which takes the row out of the model and destroys it.
    const bool wasSelected = m_model.IndexToId(m_model.SelectedIndex()) == row->GetId();
    RemoveItem(row);
    ArrangeItems();
    if (wasSelected) {
        wxCommandEvent event(EVT_ITEM_SELECTED, -1);
        event.SetInt(-1);
        PostToParent(event);
    }
}

void ListCtrl::OnScrollChange(wxScrollEvent& e) {
    // The thumb's height is whole pixels, so its lowest place can report a
    // little more than the content below the page: stop at the last row.
    const unsigned int page = static_cast<unsigned int>(std::max(0, GetSize().y));
    // Content of 1000 in a page of 300 scrolls to 700 at most. Content that fits gives 0, where a
    // plain unsigned difference would wrap.
    const unsigned int most = m_contentHeight > page ? m_contentHeight - page : 0;
    m_scrollOffset = std::min(static_cast<unsigned int>(std::max(0, e.GetPosition())), most);
    ArrangeItems();
    // Paints now instead of with the next paint event, so that the rows keep up with a dragged
    // thumb.
    Update();
}

// Passes idle events on to the children but leaves out rows outside the view, so that a long list
// costs little idle time. Such a row gets its idle work once it is scrolled in; other children
// always get theirs.
bool ListCtrl::SendIdleEvents(wxIdleEvent& event) {
    bool more = false;
    OnInternalIdle();
    if (wxIdleEvent::GetMode() == wxIDLE_PROCESS_ALL || HasExtraStyle(wxWS_EX_PROCESS_IDLE)) {
        event.SetEventObject(this);
        HandleWindowEvent(event);
        if (event.MoreRequested()) more = true;
    }
    const wxSize view = GetSize();
    for (wxWindow* child : GetChildren()) {
        if (dynamic_cast<ListItemCtrl*>(child) && !child->GetRect().Intersects(wxRect(view))) continue;
        if (child->SendIdleEvents(event)) more = true;
    }
    return more;
}

// The scroll control handles the wheel for the whole list; while none is shown, the event has no
// effect.
void ListCtrl::OnMouseWheel(wxMouseEvent& e) {
    if (m_scroll && m_scroll->IsShown()) m_scroll->GetEventHandler()->ProcessEvent(e);
}

void ListCtrl::OnItemClick(wxCommandEvent& e) {
    const uint32_t now = Toolkit::GetTickCount();
    // Only the mouse makes double clicks (whose second click is dropped):
    // Space pressed twice on a switch row switches it twice.
    const bool byKey = e.GetExtraLong() == ButtonCtrl::kClickByKey;
    // A click counts as the second of a double click only on the row already selected, so two
    // quick clicks on different rows choose one after the other.
    if (!byKey && now - m_lastClick < kDoubleClickMs && e.GetId() == m_model.IndexToId(m_model.SelectedIndex())) {
        OnItemDoubleClick(e);
    } else if (e.GetId() >= kFirstRowId) {
        auto* row = dynamic_cast<ListItemCtrl*>(e.GetEventObject());
        if (row && row->IsEnabled()) SetSelectedItem(static_cast<unsigned int>(e.GetId()));
    }
    // After a key press the stored time lies 300 ms back, so a mouse click right behind it is not
    // taken for a double click.
    m_lastClick = byKey ? now - kDoubleClickMs : now;
    e.Skip();
}

void ListCtrl::OnUpdateScroll(wxCommandEvent&) {
    // A row changed its height: stack the rows again at the offset the user
    // scrolled to, kept within the content's new height.
    unsigned int content = 0;
    // Added up anew, since m_contentHeight still holds the height from before the change. With an
    // offset of 700 and a page of 300, content that shrinks from 1000 to 800 brings the offset to
    // 500.
    for (ListItemCtrl* row : m_model.Rows())
        if (Passes(row)) content += row->GetHeight();
    const unsigned int page = static_cast<unsigned int>(std::max(0, GetSize().y));
    m_scrollOffset = std::min(m_scrollOffset, content > page ? content - page : 0u);
    ArrangeItems();
}

void ListCtrl::OnSize(wxSizeEvent& e) {
    PanelCtrl::OnSize(e);
    const wxSize size = GetSize();
    m_rowWidth = static_cast<unsigned int>(std::max(0, size.x));
    // The scroll control follows the list's height even while it is hidden,
    // so that a list resized before its rows come has a bar of its height.
    if (m_scroll) m_scroll->SetHeight(static_cast<unsigned int>(std::max(0, size.y)));
    // Rows leave room for the bar as in UpdateScroll, and a bar wider than the list gives a width
    // of 0 instead of wrapping.
    if (m_scroll && m_contentHeight > static_cast<unsigned int>(std::max(0, size.y))) {
        m_scroll->SetScroll(m_contentHeight, m_model.Count(), static_cast<unsigned int>(size.y));
        const unsigned int sw = static_cast<unsigned int>(m_scroll->GetSize().x);
        m_rowWidth = m_rowWidth > sw ? m_rowWidth - sw : 0;
    }
}

// Queued, not handled at once, so the parent reacts after the current step of the list is done and
// can refill it without destroying rows still in use. The source object tells it which list is
// speaking.
void ListCtrl::PostToParent(wxCommandEvent& event) {
    event.SetEventObject(this);
    if (GetParent()) GetParent()->GetEventHandler()->AddPendingEvent(event);
}

// The event goes on under the list's own id in place of the one it came with, because the parent's
// tab order knows the list and not its rows.
void ListCtrl::OnNextControl(wxCommandEvent&) {
    wxCommandEvent next(ControlNavigation::EVT_NEXT_CTRL, GetId());
    PostToParent(next);
}

void ListCtrl::OnPreviousControl(wxCommandEvent&) {
    wxCommandEvent previous(ControlNavigation::EVT_PREVIOUS_CTRL, GetId());
    PostToParent(previous);
}

void ListCtrl::StepItem(wxCommandEvent& e, bool next) {
    // On a choice the choice moves with the focus, the row chosen before let
    // go of; in other lists (menus, whose choosing opens a screen) only the
    // focus moves, and Space, Enter or a click chooses.
    bool chose = false;
    const int target = m_model.Step(e.GetId(), e.GetId() == GetId(), next, Delegate()->shouldDoMultiSelection(),
                                    [this, &chose](bool selected, unsigned int k) {
                                        chose = chose || selected;
                                        TellSource(selected, k);
                                    });
    // There is no row to step to, so focus and selection stay where they are.
    if (target < 0) return;
    ListItemCtrl* row = m_model.Rows()[static_cast<size_t>(target)];
    if (chose) PostSelected(row);
    row->SetFocus();
    // Keep the focused row in view by moving the thumb, which reports the
    // new offset like a drag would.
    VScrollBar* bar = m_scroll && m_scroll->IsShown() ? m_scroll->GetScrollBar() : nullptr;
    // The ratio is a divisor below, so a bar without a usable one ends the step here.
    if (!bar || bar->Model().Ratio() <= 0) return;
    const wxRect r = ItemRect(static_cast<unsigned int>(target));
    const int height = GetSize().y;
    long offset = static_cast<long>(m_scrollOffset);
    // Scrolls by the least that shows the whole row: in a view 200 high, a row from 190 to 229
    // adds 30, and one starting at -25 takes off 25.
    if (r.y < 0)
        offset += r.y;
    else if (r.GetBottom() >= height)
        offset += r.GetBottom() - height + 1;
    // The ratio converts the offset into the bar's own scale, and the tiny addition lifts a
    // quotient that rounding left just under its exact value.
    if (offset != static_cast<long>(m_scrollOffset)) bar->SetPos(offset / bar->Model().Ratio() + 1e-6);
}

// A shown row's place is taken from the last layout, since the window of a row outside the view
// waits at the edge and does not tell how far away it belongs. Rows not laid out yet or filtered
// out give their window's rectangle, and an index past the end an empty one.
wxRect ListCtrl::ItemRect(unsigned int index) const {
    const auto& rows = m_model.Rows();
    if (index >= rows.size()) return wxRect();
    const wxSize size = rows[index]->GetSize();
    if (index >= m_places.size() || !m_places[index].shown) return wxRect(rows[index]->GetPosition(), size);
    return wxRect(0, m_places[index].y, size.x, size.y);
}

void ListCtrl::OnSetFocus(wxFocusEvent&) {
    // A choice takes the focus on its chosen row, where the arrows go on from.
    const int chosen = m_model.ChoiceIndex(Delegate()->shouldDoMultiSelection());
    if (chosen < 0) return;
    ListItemCtrl* row = m_model.Rows()[static_cast<size_t>(chosen)];
    // A chosen row that the filter hides or that is disabled does not get the focus.
    if (row->IsShown() && row->IsEnabled()) row->SetFocus();
}

void ListCtrl::OnNextItem(wxCommandEvent& e) { StepItem(e, true); }
void ListCtrl::OnPreviousItem(wxCommandEvent& e) { StepItem(e, false); }

}  // namespace UIKit
