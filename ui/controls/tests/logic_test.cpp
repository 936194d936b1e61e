// What the controls decide apart from any window: text fitting, animation
// stepping, the button's choice of image, the keyboard walk's places.
#include <gtest/gtest.h>

#include "skinui/AnimatedCtrl.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/FocusOrder.h"
#include "skinui/TextFormat.h"

namespace {

using UIKit::Util::TextMeasure;

// Every character 10 pixels wide, "W" 100, lines 12 high.
const TextMeasure kMeasure = [](const wxString& s) {
    int w = 0;
    for (wxUniChar c : s) w += c == 'W' ? 100 : 10;
    return wxSize(w, 12);
};

struct FitCase {
    const char* name;
    int width;
    int type;
    const char* text;
    const char* expected;
};

class FormatLabelCases : public ::testing::TestWithParam<FitCase> {};

// The room is the width minus 10: 60 pixels leave 5 characters of 10.
TEST_P(FormatLabelCases, FitsTheWidth) {
    const FitCase& c = GetParam();
    EXPECT_EQ(UIKit::Util::FormatLabel(kMeasure, wxSize(c.width, 40), c.type, c.text), wxString(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatLabelCases,
    ::testing::Values(FitCase{"fits_on_one_line", 60, 1, "ab cd", "ab cd"},
                      FitCase{"wraps_at_the_word_that_does_not_fit", 60, 1, "ab cd ef", "ab cd\nef"},
                      FitCase{"runs_of_blanks_and_breaks_are_one_blank", 60, 1, " ab \n  cd\r", "ab cd"},
                      FitCase{"type_0_ends_with_dots", 60, 0, "ab cd ef", "ab cd..."},
                      FitCase{"long_word_is_cut_between_characters", 60, 1, "abcdefgh", "abcde\nfgh\n"},
                      FitCase{"long_word_type_0_keeps_its_first_piece", 60, 0, "abcdefgh", "abcde..."},
                      FitCase{"empty_text", 60, 1, "", ""}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(CutLine, AGlyphWiderThanTheWidthStaysAloneAndTheCutEnds) {
    // "W" alone is wider than the 50 pixels of room: each W gets its own line.
    EXPECT_EQ(UIKit::Util::CutLine(kMeasure, wxSize(60, 20), "aWWb"), wxString("a\nW\nW\nb"));
    // No room at all: one character per line, still ending.
    EXPECT_EQ(UIKit::Util::CutLine(kMeasure, wxSize(0, 20), "abc"), wxString("a\nb\nc"));
}

TEST(FormatLabel, AWordOfWideGlyphsIsBounded) {
    EXPECT_EQ(UIKit::Util::FormatLabel(kMeasure, wxSize(20, 20), 1, "WW ab"), wxString("W\nW\na\nb\n"));
}

TEST(FormatLabelMultiline, KeepsParagraphsAndEmptyLines) {
    EXPECT_EQ(UIKit::Util::FormatLabelMultiline(kMeasure, wxSize(60, 40), "ab cd ef\n\r\rgh"),
              wxString("ab cd\nef\n\ngh"));
}

struct FrameCase {
    unsigned int index, count;
    bool repeat;
    unsigned int frame;
    bool stop;
};

TEST(AnimationFrames, StepWrapOrStopOnTheLastFrame) {
    const FrameCase cases[] = {
        {1, 3, false, 1, false}, {2, 3, false, 2, false}, {3, 3, false, 2, true},
        {3, 3, true, 0, false},  {0, 0, true, 0, true},   {1, 1, true, 0, false},
    };
    for (const auto& c : cases) {
        bool stop = false;
        EXPECT_EQ(UIKit::AnimatedCtrl::FrameFor(c.index, c.count, c.repeat, stop), c.frame)
            << c.index << "/" << c.count << (c.repeat ? " repeat" : "");
        EXPECT_EQ(stop, c.stop) << c.index << "/" << c.count;
    }
}

TEST(AnimationFrames, ATimerNeverGetsAZeroPeriod) {
    EXPECT_EQ(UIKit::AnimatedCtrl::TimerPeriod(0, 90), 90);   // the skin's delay
    EXPECT_EQ(UIKit::AnimatedCtrl::TimerPeriod(40, 90), 40);  // the caller's interval wins
    EXPECT_EQ(UIKit::AnimatedCtrl::TimerPeriod(0, 0), 0);     // nothing to step on: not started
    EXPECT_EQ(UIKit::AnimatedCtrl::TimerPeriod(0, -1), 0);
    EXPECT_GT(UIKit::AnimatedCtrl::TimerPeriod(1, 0), 1);     // bounded below
}

TEST(ButtonImage, FirstRuleWithAnImageWins) {
    using B = UIKit::ButtonCtrl;
    struct Case {
        const char* what;
        bool enabled, selected, inside, pressed;
        bool hasDisabled, hasSelected, hasPressed, hasOver;
        B::State state;
    } cases[] = {
        {"idle", true, false, false, false, true, true, true, true, B::StateEnabled},
        {"hover", true, false, true, false, true, true, true, true, B::StateOver},
        {"pressed inside", true, false, true, true, true, true, true, true, B::StatePressed},
        {"pressed outside", true, false, false, true, true, true, true, true, B::StateEnabled},
        {"pressed without image shows over", true, false, true, true, true, true, false, true, B::StateOver},
        {"selected under the mouse", true, true, true, false, true, true, true, true, B::StateSelected},
        {"disabled and selected", false, true, false, false, true, true, true, true, B::StateDisabled},
        {"disabled without image", false, false, false, false, false, true, true, true, B::StateEnabled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(B::ChooseState(c.enabled, c.selected, c.inside, c.pressed, c.hasDisabled, c.hasSelected,
                                 c.hasPressed, c.hasOver),
                  c.state)
            << c.what;
}

// Where the walk lands coming into a level of places (x: cannot take the
// focus now): Shift+Tab comes in at the end Tab left from.
TEST(FocusWalk, EntryByDirectionAndTheKeptPlace) {
    const std::vector<bool> none, off = {false, false}, mixed = {false, true, false, true, false};
    struct Case {
        const char* what;
        const std::vector<bool>& able;
        bool forward;
        int kept;
        int at;
    } cases[] = {
        {"Tab: the first that can", mixed, true, -1, 1},
        {"Shift+Tab: the last that can", mixed, false, -1, 3},
        {"the kept place wins either way", mixed, false, 1, 1},
        {"a kept place that cannot is passed over", mixed, true, 2, 1},
        {"a kept place outside the level is passed over", mixed, false, 9, 3},
        {"none can", off, true, 0, -1},
        {"no places", none, false, -1, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.at, UIKit::FocusEntryIndex(c.able, c.forward, c.kept)) << c.what;
}

// The step from one place to the next that can take the focus; -1 when the
// walk leaves the level. Every step has its way back.
TEST(FocusWalk, StepsOverWhatCannotAndLeavesAtTheEnds) {
    const std::vector<bool> able = {true, false, true, true, false};
    struct Case {
        int from;
        bool forward;
        int to;
    } cases[] = {
        {0, true, 2}, {2, true, 3}, {3, true, -1}, {3, false, 2}, {2, false, 0}, {0, false, -1},
        {1, true, 2},    // from a place that can no longer take it (disabled under the focus)
        {4, false, 3},
        {-1, true, -1},  // not in the level: no neighbour
        {5, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.to, UIKit::FocusStepIndex(able, c.from, c.forward)) << c.from << (c.forward ? " forward" : " backward");
    for (int from = 0; from < 5; ++from) {
        if (!able[static_cast<size_t>(from)]) continue;
        for (const bool forward : {true, false}) {
            const int to = UIKit::FocusStepIndex(able, from, forward);
            if (to >= 0) {
                EXPECT_EQ(from, UIKit::FocusStepIndex(able, to, !forward)) << from;
            }
        }
    }
}

}  // namespace
