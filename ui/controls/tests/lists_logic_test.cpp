// The list's ids, order and selection, the scroll bar's numbers and the tool
// bar's layout, without a display.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "skinui/CheckedListItemCtrl.h"
#include "skinui/ListItemCtrl.h"
#include "skinui/ListModel.h"
#include "skinui/ScrollModel.h"
#include "skinui/ToolBarLayout.h"

namespace {

struct FakeRow {
    int id;
    TString<wchar_t> text;
    bool selected = false;
    bool marked = false;  // shows its check mark (edit mode)

    int GetId() const { return id; }
    void SetId(int i) { id = i; }
    const TString<wchar_t>& GetSortString() const { return text; }
    bool IsSelected() const { return selected; }
    void Select(bool s) { selected = s; }
    bool IsEditMode() const { return marked; }
};

// Rows 8038.. with the given texts, in that order.
struct Rows {
    explicit Rows(std::vector<std::wstring> texts) {
        for (size_t i = 0; i < texts.size(); ++i)
            store.push_back(FakeRow{UIKit::kFirstRowId + static_cast<int>(i), TString<wchar_t>(texts[i])});
        for (auto& r : store) model.Append(&r);
    }
    std::wstring Order() const {
        std::wstring out;
        for (auto* r : model.Rows()) out += r->text + L" ";
        return out;
    }
    std::vector<FakeRow> store;
    UIKit::ListModel<FakeRow> model;
};

using Notes = std::vector<std::pair<bool, unsigned int>>;

TEST(ListModel, SortCases) {
    struct Case {
        unsigned int start;
        bool ascending;
        int selectedBefore;
        const wchar_t* order;
        int selectedAfter;
    } cases[] = {
        {0, true, -1, L"a b c d ", -1},
        {0, false, 1, L"d c b a ", 1},  // "c" (id 8039) stays selected where it went
        {1, false, 0, L"b d c a ", 0},  // the first row keeps its place
        {3, true, 3, L"b c a d ", 3},   // one row to sort: unchanged
        {4, true, 2, L"b c a d ", 2},   // a start past the end changes nothing
        {1, true, 3, L"b a c d ", 3},
    };
    for (const Case& c : cases) {
        Rows rows({L"b", L"c", L"a", L"d"});
        rows.model.SetSelectedIndex(c.selectedBefore);
        const int selectedId = rows.model.IndexToId(c.selectedBefore);
        rows.model.Sort(c.start, c.ascending);
        EXPECT_EQ(rows.Order(), c.order) << c.start << " " << c.ascending;
        EXPECT_EQ(rows.model.SelectedIndex(), c.selectedAfter) << c.start << " " << c.ascending;
        EXPECT_EQ(rows.model.IndexToId(rows.model.SelectedIndex()), selectedId);
    }
}

TEST(ListModel, SortIsOrdinalAndCaseSensitive) {
    Rows rows({L"b", L"B", L"ab", L"a", L"10000", L"9000"});
    rows.model.Sort(0, true);
    EXPECT_EQ(rows.Order(), L"10000 9000 B a ab b ");
}

TEST(ListModel, SingleAndMultipleSelection) {
    struct Case {
        bool multiple;
        std::vector<int> ids;  // SetSelectedItem calls in order
        Notes notes;
        int selected;
        std::vector<bool> flags;
    } cases[] = {
        {false, {8038, 8040}, {{true, 0}, {false, 0}, {true, 2}}, 2, {false, false, true}},
        {false, {8040, 8040}, {{true, 2}, {true, 2}}, 2, {false, false, true}},  // again: notified again
        {false, {3}, {}, -1, {false, false, false}},                           // index 3 is past the rows
        {false, {1}, {{true, 1}}, 1, {false, true, false}},                    // an index in place of an id
        {false, {9000}, {}, -1, {false, false, false}},                        // no such row
        {true, {8038, 8040, 8038}, {{true, 0}, {true, 2}, {false, 0}}, 0, {false, false, true}},
    };
    for (const Case& c : cases) {
        Rows rows({L"x", L"y", L"z"});
        Notes notes;
        for (int id : c.ids)
            rows.model.Select(id, c.multiple, [&](bool s, unsigned int k) { notes.emplace_back(s, k); });
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(rows.model.SelectedIndex(), c.selected);
        for (size_t i = 0; i < c.flags.size(); ++i) EXPECT_EQ(rows.store[i].selected, c.flags[i]) << i;
    }
}

TEST(ListModel, SelectionByIdAfterSortTellsTheRowsOwnIndex) {
    Rows rows({L"b", L"c", L"a"});
    rows.model.Sort(0, true);  // a(8040) b(8038) c(8039)
    Notes notes;
    rows.model.Select(8040, false, [&](bool s, unsigned int k) { notes.emplace_back(s, k); });
    EXPECT_EQ(rows.model.SelectedIndex(), 0);
    EXPECT_EQ(notes, (Notes{{true, 2}}));
}

TEST(ListModel, RemovalKeepsIdsAndCorrectsTheSelection) {
    struct Case {
        int selected;
        int removedIndex;
        int selectedAfter;
        bool wasSelected;
    } cases[] = {
        {3, 1, 2, false},   // a row above the selected one: the selection moves up with its row
        {1, 3, 1, false},   // a row below: unchanged
        {2, 2, -1, true},   // the selected row itself
        {-1, 0, -1, false},
    };
    for (const Case& c : cases) {
        Rows rows({L"a", L"b", L"c", L"d", L"e"});
        rows.model.SetSelectedIndex(c.selected);
        const int selectedId = rows.model.IndexToId(c.selected);
        auto r = rows.model.Remove(&rows.store[static_cast<size_t>(c.removedIndex)]);
        EXPECT_EQ(r.index, c.removedIndex);
        EXPECT_EQ(r.wasSelected, c.wasSelected);
        EXPECT_EQ(rows.model.SelectedIndex(), c.selectedAfter);
        if (!c.wasSelected && c.selected >= 0) {
            EXPECT_EQ(rows.model.IndexToId(c.selectedAfter), selectedId);
        }
        // The rows after the removed one keep their ids.
        std::vector<int> ids;
        for (auto* row : rows.model.Rows()) ids.push_back(row->GetId());
        std::vector<int> expected;
        for (int i = 0; i < 5; ++i)
            if (i != c.removedIndex) expected.push_back(8038 + i);
        EXPECT_EQ(ids, expected);
    }
    Rows rows({L"a"});
    FakeRow stranger{8100, TString<wchar_t>(L"z")};
    EXPECT_EQ(rows.model.Remove(&stranger).index, -1);
}

TEST(ListModel, AddingAfterRemovalNeverDuplicatesAnId) {
    Rows rows({L"a", L"b", L"c"});
    rows.model.Remove(&rows.store[0]);  // ids 8039, 8040 remain
    EXPECT_EQ(rows.model.FreeId(), 8041);
    FakeRow added{8039, TString<wchar_t>(L"n")};  // a clash with a remaining row
    rows.model.Append(&added);
    EXPECT_EQ(added.id, 8041);
    FakeRow fresh{8038, TString<wchar_t>(L"m")};  // the freed id is free again
    rows.model.Append(&fresh);
    EXPECT_EQ(fresh.id, 8038);
    UIKit::ListModel<FakeRow> empty;
    EXPECT_EQ(empty.FreeId(), 8038);
}

TEST(ListModel, IdsAndIndices) {
    Rows rows({L"a", L"b", L"c"});
    rows.model.Sort(0, false);  // c b a
    struct Case {
        int id;
        int index;
    } ids[] = {{8040, 0}, {8038, 2}, {2, 2}, {5, 5}, {8041, -1}, {-1, -1}};
    for (auto c : ids) EXPECT_EQ(rows.model.IdToIndex(c.id), c.index) << c.id;
    EXPECT_EQ(rows.model.IndexToId(1), 8039);
    EXPECT_EQ(rows.model.IndexToId(3), -1);
    EXPECT_EQ(rows.model.IndexToId(-1), -1);
    EXPECT_EQ(rows.model.Neighbour(8040, true), 1);
    EXPECT_EQ(rows.model.Neighbour(8038, true), -1);
    EXPECT_EQ(rows.model.Neighbour(8040, false), -1);
    EXPECT_EQ(rows.model.Neighbour(8039, false), 0);
}

// The arrow keys' steps, and Space (a click) on the focused row, from the
// list itself into its rows. On a choice (single selection, rows showing
// their marks) the choice goes with the focus, one row chosen at a time; on
// a menu or a multiple selection only the focus moves, and Space chooses in
// place of the row chosen before.
TEST(ListModel, StepsMoveTheChoiceOnAChoiceOnlyAndOneRowStaysChosen) {
    struct Case {
        const char* what;
        bool marked;
        bool multiple;
        int chosen;         // chosen before, -1 none
        const char* keys;   // L into the rows from the list, D Down, U Up, S Space
        int focus;          // the focused position at the end
        int selectedIndex;  // the list's selected index at the end
        std::vector<bool> flags;
        Notes notes;
    } cases[] = {
        {"a choice: the ring enters on the chosen row", true, false, 1, "L", 1, 1, {false, true, false, false}, {}},
        {"a choice: Down moves the choice", true, false, 0, "LD", 1, 1, {false, true, false, false},
         {{false, 0}, {true, 1}}},
        {"a choice: down, down, up", true, false, 0, "LDDU", 1, 1, {false, true, false, false},
         {{false, 0}, {true, 1}, {false, 1}, {true, 2}, {false, 2}, {true, 1}}},
        {"a choice: no step past the last row", true, false, 3, "LD", 3, 3, {false, false, false, true}, {}},
        {"a choice: no step before the first row", true, false, 0, "LU", 0, 0, {true, false, false, false}, {}},
        {"a choice with none chosen: the first row", true, false, -1, "L", 0, 0, {true, false, false, false},
         {{true, 0}}},
        // Space after the steps: the row is chosen again, alone.
        {"a choice: Space where the ring is", true, false, 0, "LDDS", 2, 2, {false, false, true, false},
         {{false, 0}, {true, 1}, {false, 1}, {true, 2}, {true, 2}}},
        {"a menu: the steps choose nothing", false, false, 0, "LDD", 2, 0, {true, false, false, false}, {}},
        {"a menu: Space lets go of the row chosen before", false, false, 0, "LDDS", 2, 2, {false, false, true, false},
         {{false, 0}, {true, 2}}},
        {"a menu with none chosen", false, false, -1, "LD", 1, -1, {false, false, false, false}, {}},
        {"a multiple selection: the steps toggle nothing", true, true, 0, "LDD", 2, 0, {true, false, false, false}, {}},
        {"a multiple selection: Space toggles", true, true, 0, "LDS", 1, 1, {true, true, false, false}, {{true, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows({L"a", L"b", L"c", L"d"});
        for (auto& row : rows.store) row.marked = c.marked;
        Notes notes;
        const auto note = [&](bool s, unsigned int k) { notes.emplace_back(s, k); };
        if (c.chosen >= 0) rows.model.Select(rows.model.IndexToId(c.chosen), c.multiple, [](bool, unsigned int) {});
        int focus = -1;  // the list itself
        for (const char* key = c.keys; *key; ++key) {
            if (*key == 'S') {
                rows.model.Select(rows.model.IndexToId(focus), c.multiple, note);
                continue;
            }
            const int reached = rows.model.Step(rows.model.IndexToId(focus), focus < 0, *key != 'U', c.multiple, note);
            if (reached >= 0) focus = reached;
        }
        EXPECT_EQ(focus, c.focus);
        EXPECT_EQ(rows.model.SelectedIndex(), c.selectedIndex);
        for (size_t i = 0; i < c.flags.size(); ++i) EXPECT_EQ(rows.store[i].selected, c.flags[i]) << "row " << i;
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(rows.model.ChoiceIndex(c.multiple), c.marked && !c.multiple ? c.selectedIndex : -1);
    }
    UIKit::ListModel<FakeRow> empty;
    EXPECT_EQ(empty.Step(8038, true, true, false, [](bool, unsigned int) {}), -1);
}

TEST(ListModel, StackingSkipsFilteredRowsAndAlternates) {
    std::vector<UIKit::RowPlacement> out;
    unsigned int content = UIKit::StackRows({40, 30, 50, 20}, {true, false, true, true}, 25, out);
    EXPECT_EQ(content, 110u);
    EXPECT_TRUE(out[0].shown);
    EXPECT_EQ(out[0].y, -25);
    EXPECT_FALSE(out[1].shown);
    EXPECT_EQ(out[2].y, 15);
    EXPECT_EQ(out[3].y, 65);
    EXPECT_FALSE(out[0].alternate);
    EXPECT_TRUE(out[2].alternate);  // hidden rows do not flip the colours
    EXPECT_FALSE(out[3].alternate);
    EXPECT_EQ(UIKit::StackRows({40, 40}, {false, false}, 0, out), 0u);
}

TEST(ListModel, FilterCases) {
    struct Case {
        const wchar_t* text;
        const wchar_t* filter;
        bool match;
    } cases[] = {
        {L"Network", L"wo", true}, {L"NETWORK", L"wo", true}, {L"Net work", L"tw", false},
        {L"anything", L"", true},  {L"", L"a", false},        {L"PIN code", L"n c", true},
    };
    for (auto c : cases)
        EXPECT_EQ(UIKit::RowFilterMatch(TString<wchar_t>(c.text), TString<wchar_t>(c.filter)), c.match)
            << c.text << "/" << c.filter;
}

// Scroll bar numbers on a 100-pixel track.
UIKit::ScrollModel Bar(unsigned int range, unsigned int count, unsigned int page) {
    UIKit::ScrollModel m;
    m.SetTrack(0, 100);
    m.SetScroll(range, count, page);
    return m;
}

TEST(ScrollModel, StepRatioAndThumb) {
    struct Case {
        unsigned int range, count, page;
        unsigned int step;
        double ratio;
        int thumb;
    } cases[] = {
        {1000, 20, 200, 50, 10.0, 20},
        {250, 5, 100, 50, 2.5, 40},
        {1000, 0, 200, 0, 10.0, 20},  // no items: no step yet
        {0, 0, 0, 0, 0.0, 100},       // an empty range: the thumb fills the track
        {0, 3, 80, 0, 0.0, 100},
    };
    for (auto c : cases) {
        auto m = Bar(c.range, c.count, c.page);
        EXPECT_EQ(m.Step(), c.step) << c.range;
        EXPECT_DOUBLE_EQ(m.Ratio(), c.ratio) << c.range;
        EXPECT_EQ(m.ThumbHeight(), c.thumb) << c.range;
    }
}

TEST(ScrollModel, StepsToTheBottomAndBack) {
    auto m = Bar(1000, 20, 200);
    int reported = -1;
    ASSERT_TRUE(m.Down(reported));
    EXPECT_DOUBLE_EQ(m.Position(), 5.0);
    EXPECT_EQ(reported, 50);
    std::vector<int> seen;
    while (m.Down(reported) && seen.size() < 100) seen.push_back(reported);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 800);
    EXPECT_DOUBLE_EQ(m.Position(), 80.0);
    // At the bottom a step down asks for 85 and reports the clamped 80 again.
    EXPECT_TRUE(m.Down(reported));
    EXPECT_EQ(reported, 800);
    EXPECT_TRUE(m.SetPos(-4, reported));
    EXPECT_EQ(reported, 0);
    EXPECT_FALSE(m.SetPos(-4, reported));  // already at the top: nothing
    EXPECT_FALSE(m.Up(reported));
}

TEST(ScrollModel, FirstStepStaysAndPositionIsNotClamped) {
    auto m = Bar(1000, 20, 200);
    int reported = 0;
    m.SetPos(70, reported);
    m.SetScroll(2000, 7, 200);  // the content doubled
    EXPECT_EQ(m.Step(), 50u);
    EXPECT_EQ(m.ThumbHeight(), 10);
    EXPECT_DOUBLE_EQ(m.Position(), 70.0);
    m.SetScroll(400, 7, 200);  // shrunk: the thumb keeps its top until the next move
    EXPECT_EQ(m.ThumbHeight(), 50);
    EXPECT_DOUBLE_EQ(m.Position(), 70.0);
    m.Down(reported);
    EXPECT_DOUBLE_EQ(m.Position(), 50.0);
    EXPECT_EQ(reported, 200);
}

TEST(ScrollModel, JumpCentresTheThumbInsideTheTrack) {
    struct Case {
        int y;
        double position;
        int reported;
    } cases[] = {{50, 40, 400}, {95, 80, 800}, {3, 0, 0}, {10, 0, 0}};
    for (auto c : cases) {
        auto m = Bar(1000, 20, 200);
        EXPECT_EQ(m.Jump(c.y), c.reported) << c.y;
        EXPECT_DOUBLE_EQ(m.Position(), c.position) << c.y;
    }
}

TEST(ScrollModel, EmptyRangeNeverDividesByZero) {
    UIKit::ScrollModel m;
    m.SetTrack(0, 0);
    m.SetScroll(0, 0, 0);
    int reported = -1;
    EXPECT_FALSE(m.Down(reported));
    EXPECT_EQ(m.Jump(30), 0);
    auto n = Bar(0, 1, 50);
    EXPECT_FALSE(n.Down(reported));
    EXPECT_EQ(n.Reported(), 0);
}

TEST(ToolBarLayout, SpacersShareTheFreeWidth) {
    using Slots = std::vector<UIKit::ToolBarSlot>;
    struct Case {
        Slots slots;
        unsigned int width;
        std::vector<int> xs;
        std::vector<unsigned int> widths;
    } cases[] = {
        {{{50, false}, {0, true}, {60, false}, {0, true}, {70, false}},
         400,
         {0, 50, 160, 220, 330},
         {50, 110, 60, 110, 70}},
        {{{0, true}, {0, true}, {0, true}}, 100, {0, 33, 66}, {33, 33, 33}},
        // Fixed buttons wider than the bar: spacers take nothing, no underflow.
        {{{300, false}, {0, true}, {200, false}}, 400, {0, 300, 300}, {300, 0, 200}},
        {{{200, false}, {0, true}, {200, false}}, 400, {0, 200, 200}, {200, 0, 200}},
        {{{44, false}, {44, false}}, 400, {0, 44}, {44, 44}},
        {{}, 400, {}, {}},
    };
    for (const Case& c : cases) {
        auto places = UIKit::LayOutToolBar(c.slots, c.width);
        ASSERT_EQ(places.size(), c.xs.size());
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].x, c.xs[i]) << i;
            EXPECT_EQ(places[i].width, c.widths[i]) << i;
        }
    }
}

}  // namespace

namespace {

TEST(ListItemLayout, PlacesChildrenByParentPosition) {
    struct Case {
        int position;
        int margin;
        wxPoint at;
    } cases[] = {
        {7, 6, {274, 10}},  // MiddleRight on a 300 x 40 row, 20 x 20 mark
        {0, 6, {6, 6}},     {4, 6, {140, 10}}, {8, 6, {274, 14}}, {2, 0, {0, 20}},
        {5, 0, {140, 20}},  {9, 6, {0, 0}},    {-1, 6, {0, 0}},
    };
    for (auto c : cases)
        EXPECT_EQ(UIKit::ListItemCtrl::PlaceInParent(c.position, wxSize(300, 40), wxSize(20, 20), c.margin), c.at)
            << c.position;
    EXPECT_EQ(UIKit::LabeledListItemCtrl::ValueRect(wxSize(250, 40)), wxRect(150, 0, 100, 40));
}

}  // namespace
