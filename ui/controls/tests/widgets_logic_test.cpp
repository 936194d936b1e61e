// The arithmetic of the edit-side controls apart from any window: nine-slice
// stretching on wxImage, the gauge's fill and frame, month and numeric
// clamping.
#include <gtest/gtest.h>

#include <limits>

#include <wx/image.h>

#include "skinui/ImageCtrl.h"
#include "skinui/MonthPickerCtrl.h"
#include "skinui/NumericUpDownCtrl.h"
#include "skinui/ProgressBarCtrl.h"

namespace {

// --- nine-slice

// A 40 x 20 image with margins left 5, right 5, top 4, bottom 4, each of the
// nine pieces in its own colour.
const unsigned char kPiece[3][3][3] = {{{10, 0, 0}, {20, 0, 0}, {30, 0, 0}},
                                       {{0, 10, 0}, {0, 20, 0}, {0, 30, 0}},
                                       {{0, 0, 10}, {0, 0, 20}, {0, 0, 30}}};

wxImage NinePieces() {
    wxImage image(40, 20);
    const int xs[4] = {0, 5, 35, 40}, ys[4] = {0, 4, 16, 20};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            image.SetRGB(wxRect(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]), kPiece[row][col][0],
                         kPiece[row][col][1], kPiece[row][col][2]);
    return image;
}

// Which piece (row, column) each pixel of the image comes from.
int PieceAt(const wxImage& image, int x, int y) {
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (image.GetRed(x, y) == kPiece[row][col][0] && image.GetGreen(x, y) == kPiece[row][col][1] &&
                image.GetBlue(x, y) == kPiece[row][col][2])
                return row * 3 + col;
    return -1;
}

// Checks that every pixel of `image` belongs to the piece the layout puts
// there: corners of 5 x 4, edges and centre stretched between them.
void ExpectNineSlice(const wxImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int col = x < 5 ? 0 : (x < w - 5 ? 1 : 2);
            const int row = y < 4 ? 0 : (y < h - 4 ? 1 : 2);
            ASSERT_EQ(PieceAt(image, x, y), row * 3 + col) << "at " << x << "," << y << " of " << w << "x" << h;
        }
}

struct SliceCase {
    const char* name;
    wxSize asked;
    wxSize made;
};

class NineSliceCases : public ::testing::TestWithParam<SliceCase> {};

TEST_P(NineSliceCases, KeepsCornersAndStretchesEdgesAndCentre) {
    const SliceCase& c = GetParam();
    wxImage fitted = UIKit::ImageCtrl::Fit(NinePieces(), c.asked, true, 4, 5, 5, 4);
    ASSERT_TRUE(fitted.IsOk());
    ASSERT_EQ(fitted.GetSize(), c.made);
    ExpectNineSlice(fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NineSliceCases,
    ::testing::Values(SliceCase{"wider_and_taller", wxSize(100, 30), wxSize(100, 30)},
                      SliceCase{"narrower_and_lower", wxSize(20, 12), wxSize(20, 12)},
                      SliceCase{"width_of_the_margins_gets_one_more_pixel", wxSize(10, 30), wxSize(11, 30)},
                      SliceCase{"too_narrow_comes_out_11_wide", wxSize(6, 30), wxSize(11, 30)},
                      SliceCase{"too_low_comes_out_9_high", wxSize(60, 3), wxSize(60, 9)},
                      SliceCase{"nothing_asked_gives_the_margins_round_one_pixel", wxSize(0, 0), wxSize(11, 9)},
                      SliceCase{"below_zero_counts_as_nothing", wxSize(-4, -1), wxSize(11, 9)},
                      SliceCase{"one_pixel_middle", wxSize(11, 9), wxSize(11, 9)}),
    [](const ::testing::TestParamInfo<SliceCase>& info) { return std::string(info.param.name); });

TEST(NineSlice, PartsLandWhereTheLayoutPutsThem) {
    // 100 x 30: corners at (0,0), (95,0), (0,26), (95,26); top edge 90 x 4 at
    // (5,0); centre 90 x 22 at (5,4).
    wxImage fitted = UIKit::ImageCtrl::Fit(NinePieces(), wxSize(100, 30), true, 4, 5, 5, 4);
    struct Probe {
        int x, y, piece;
    } probes[] = {{0, 0, 0}, {4, 3, 0},   {5, 0, 1},   {94, 3, 1},  {95, 0, 2},  {99, 3, 2},  {0, 4, 3},
                  {4, 25, 3}, {5, 4, 4},  {94, 25, 4}, {95, 4, 5},  {0, 26, 6},  {5, 26, 7},  {95, 26, 8},
                  {99, 29, 8}};
    for (const auto& p : probes) EXPECT_EQ(PieceAt(fitted, p.x, p.y), p.piece) << p.x << "," << p.y;
}

TEST(NineSlice, OwnSizeGivesTheImageUnchangedWithOrWithoutMargins) {
    const wxImage source = NinePieces();
    for (bool margins : {true, false}) {
        wxImage same = UIKit::ImageCtrl::Fit(source, source.GetSize(), margins, 4, 5, 5, 4);
        ASSERT_EQ(same.GetSize(), source.GetSize());
        EXPECT_EQ(0, memcmp(same.GetData(), source.GetData(), 40 * 20 * 3)) << "margins " << margins;
    }
}

TEST(NineSlice, WithoutMarginsScalesByNearestPixelAndKeepsNothingForAnEmptySize) {
    wxImage scaled = UIKit::ImageCtrl::Fit(NinePieces(), wxSize(80, 40), false, 4, 5, 5, 4);
    ASSERT_EQ(scaled.GetSize(), wxSize(80, 40));
    // Nearest pixel: no blend between two pieces anywhere.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_NE(PieceAt(scaled, x, y), -1) << x << "," << y;
    EXPECT_FALSE(UIKit::ImageCtrl::Fit(NinePieces(), wxSize(0, 30), false, 0, 0, 0, 0).IsOk());
    EXPECT_FALSE(UIKit::ImageCtrl::Fit(wxImage(), wxSize(10, 10), true, 1, 1, 1, 1).IsOk());
}

TEST(NineSlice, MagentaKeepsItsExactColour) {
    wxImage source = NinePieces();
    source.SetRGB(wxRect(0, 0, 2, 2), 255, 0, 255);    // a corner's outer pixels
    source.SetRGB(wxRect(20, 0, 1, 1), 255, 0, 255);   // one pixel of the top edge
    wxImage fitted = UIKit::ImageCtrl::Fit(source, wxSize(97, 33), true, 4, 5, 5, 4);
    EXPECT_EQ(fitted.GetRed(1, 1), 255);
    EXPECT_EQ(fitted.GetGreen(1, 1), 0);
    EXPECT_EQ(fitted.GetBlue(1, 1), 255);
    int magentaInEdge = 0;
    for (int x = 5; x < 92; ++x)
        magentaInEdge += fitted.GetRed(x, 0) == 255 && fitted.GetGreen(x, 0) == 0 && fitted.GetBlue(x, 0) == 255;
    EXPECT_GE(magentaInEdge, 2);  // stretched, never blended away
    EXPECT_TRUE(fitted.HasMask());
}

// Image controls are made for every skinned control: at its own size a
// control keeps the skin image's pixels rather than a copy of them, and a
// later change to either side never reaches the other.
TEST(NineSlice, OwnSizeSharesTheSkinImageAndAChangeOnEitherSideStaysThere) {
    wxImage skin = NinePieces();
    UIKit::ImageCtrl control(skin, skin.GetSize(), true, 4, 5, 5, 4);
    EXPECT_TRUE(control.GetImage().IsSameAs(skin));

    skin.SetRGB(0, 0, 200, 200, 200);
    EXPECT_EQ(PieceAt(control.GetImage(), 0, 0), 0);
    wxImage copy = control.Image();
    copy.SetRGB(1, 1, 200, 200, 200);
    EXPECT_EQ(PieceAt(control.GetImage(), 1, 1), 0);
    EXPECT_EQ(PieceAt(control.Image(), 1, 1), 0);
    // Stretched later, the control still starts from the image it was given.
    control.Resize(wxSize(64, 40));
    ExpectNineSlice(control.Image());
}

TEST(NineSlice, ImageReportsTheStretchedSizeOnlyAfterAStretchByMargins) {
    UIKit::ImageCtrl framed(NinePieces(), wxSize(100, 30), true, 4, 5, 5, 4);
    EXPECT_EQ(framed.Image().GetSize(), wxSize(100, 30));
    UIKit::ImageCtrl scaled(NinePieces(), wxSize(100, 30), false, 0, 0, 0, 0);
    EXPECT_EQ(scaled.Image().GetSize(), wxSize(40, 20));
    EXPECT_EQ(scaled.GetImage().GetSize(), wxSize(100, 30));

    // Shrunk to the margins and grown again, the frame is still exact.
    framed.Resize(wxSize(0, 0));
    EXPECT_EQ(framed.GetSize(), wxSize(11, 9));
    framed.Resize(wxSize(64, 40));
    ExpectNineSlice(framed.Image());

    // An empty size without margins keeps the last image.
    scaled.Resize(wxSize(0, 10));
    EXPECT_EQ(scaled.GetImage().GetSize(), wxSize(100, 30));
}

// --- progress bar

struct FillCase {
    long long value, maximum, innerWidth, filled;
};

TEST(ProgressFill, IsTheValueShareOfTheInnerWidth) {
    const long long big = std::numeric_limits<long long>::max();
    const FillCase cases[] = {
        {50, 100, 190, 95},        // 200 wide, padding 4 + 6
        {100, 100, 190, 190},      // full
        {0, 100, 190, 0},          // nothing filled
        {-5, 100, 190, 0},         // below zero
        {1, 3, 100, 33},           // truncated
        {150, 100, 190, 0},        // above the maximum: never wider than the bar
        {5, 0, 190, 0},            // empty range
        {big / 2, big, 400, 199},  // byte counters near the 64-bit end do not overflow
        {big, big, 400, 400},
        {50, 100, -10, 0},         // padding wider than the bar
    };
    for (const auto& c : cases)
        EXPECT_EQ(UIKit::ProgressBarCtrl::FilledWidth(c.value, c.maximum, c.innerWidth), c.filled)
            << c.value << "/" << c.maximum << " of " << c.innerWidth;
}

TEST(ProgressClamp, KeepsTheValueInTheRange) {
    struct {
        long long value, minimum, maximum, kept;
    } cases[] = {{150, 0, 100, 100}, {-1, 0, 100, 0}, {50, 0, 100, 50}, {0, 10, 20, 10}, {20, 10, 20, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(UIKit::ProgressBarCtrl::ClampValue(c.value, c.minimum, c.maximum), c.kept) << c.value;
}

TEST(ProgressFrame, ChoosesTheFrameOfTheStrip) {
    const long long big = std::numeric_limits<long long>::max();
    struct {
        long long value, minimum, maximum;
        int count, frame;
    } cases[] = {
        {0, 0, 3, 4, 0},    {1, 0, 3, 4, 1},     {2, 0, 3, 4, 2},  {3, 0, 3, 4, 3},  // one frame per value
        {50, 0, 100, 6, 2},                                                         // 50 * 5 / 100, truncated
        {5, 5, 5, 4, 0},                                                            // empty range
        {20, 10, 20, 4, 3},                                  // a minimum above 0 stays within the strip
        {big, -big, big, 4, 1},                              // no overflow of the span
        {7, 0, 10, 0, 0},                                    // no strip
    };
    for (const auto& c : cases)
        EXPECT_EQ(UIKit::ProgressBarCtrl::AnimationFrame(c.value, c.minimum, c.maximum, c.count), c.frame)
            << c.value << " in " << c.minimum << ".." << c.maximum << " of " << c.count;
}

// --- month picker

using Toolkit::DateTime;
using DatePtr = Toolkit::smart_ptr<DateTime>;

DatePtr Month(unsigned year, unsigned month) { return DatePtr(new DateTime(year, month, 1, 0, 0, 0)); }

struct MonthCase {
    const char* name;
    DateTime date;
    DatePtr earliest, latest;
    DateTime expected;
    bool moved, previous, next;
};

TEST(MonthPickerRange, ClampsToTheRangeAndDisablesItsEnds) {
    const MonthCase cases[] = {
        {"last_month_of_the_range", DateTime(2009, 3, 15, 14, 0, 0), Month(2009, 1), Month(2009, 3),
         DateTime(2009, 3, 15, 14, 0, 0), false, true, false},
        {"first_month_of_the_range", DateTime(2009, 1, 15, 14, 0, 0), Month(2009, 1), Month(2009, 3),
         DateTime(2009, 1, 15, 14, 0, 0), false, false, true},
        {"after_the_range_comes_back_to_its_last_month", DateTime(2009, 5, 10, 9, 0, 0), Month(2009, 1),
         Month(2009, 3), DateTime(2009, 3, 1, 0, 0, 0), true, true, false},
        {"first_instant_after_the_range", DateTime(2009, 4, 1, 0, 0, 0), Month(2009, 1), Month(2009, 3),
         DateTime(2009, 3, 1, 0, 0, 0), true, true, false},
        {"last_month_at_its_first_instant_cannot_step_out", DateTime(2009, 3, 1, 0, 0, 0), Month(2009, 1),
         Month(2009, 3), DateTime(2009, 3, 1, 0, 0, 0), false, true, false},
        {"before_the_range_goes_to_its_first_day", DateTime(2008, 11, 20, 8, 30, 0), Month(2009, 1),
         Month(2009, 3), DateTime(2009, 1, 1, 0, 0, 0), true, false, true},
        {"single_month_range", DateTime(2010, 6, 30, 23, 59, 59), Month(2010, 6), Month(2010, 6),
         DateTime(2010, 6, 30, 23, 59, 59), false, false, false},
        {"open_ends", DateTime(2010, 6, 30, 23, 59, 59), DatePtr(), DatePtr(), DateTime(2010, 6, 30, 23, 59, 59),
         false, true, true},
        {"range_over_a_new_year", DateTime(2009, 12, 31, 0, 0, 0), Month(2009, 11), Month(2010, 2),
         DateTime(2009, 12, 31, 0, 0, 0), false, true, true},
        {"after_an_open_start", DateTime(2011, 1, 5, 0, 0, 0), DatePtr(), Month(2010, 12),
         DateTime(2010, 12, 1, 0, 0, 0), true, true, false},
    };
    for (const auto& c : cases) {
        DateTime date = c.date;
        auto state = UIKit::MonthPickerCtrl::Evaluate(date, c.earliest, c.latest);
        EXPECT_TRUE(date == c.expected) << c.name;
        EXPECT_EQ(state.moved, c.moved) << c.name;
        EXPECT_EQ(state.previous, c.previous) << c.name;
        EXPECT_EQ(state.next, c.next) << c.name;
    }
}

// --- numeric up-down

TEST(NumericStep, EndsAtThe64BitRangeInsteadOfWrapping) {
    const int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    struct {
        int64_t value;
        uint64_t step;
        bool up;
        int64_t result;
    } cases[] = {{9, 3, true, 12}, {9, 3, false, 6},   {max - 1, 5, true, max}, {min + 1, 5, false, min},
                 {0, huge, true, max}, {0, huge, false, min}, {-3, 3, true, 0}, {max, 1, true, max}};
    for (const auto& c : cases)
        EXPECT_EQ(UIKit::NumericUpDownCtrl::Step(c.value, c.step, c.up), c.result)
            << c.value << (c.up ? " + " : " - ") << c.step;
}

TEST(NumericClamp, MovesTheValueToTheNearerLimit) {
    struct {
        int64_t value, minimum, maximum, kept;
        bool moved;
    } cases[] = {{12, 0, 10, 10, true}, {-1, 0, 10, 0, true}, {5, 0, 10, 5, false}, {10, 0, 10, 10, false}};
    for (const auto& c : cases) {
        int64_t value = c.value;
        EXPECT_EQ(UIKit::NumericUpDownCtrl::Clamp(value, c.minimum, c.maximum), c.moved) << c.value;
        EXPECT_EQ(value, c.kept) << c.value;
    }
}

TEST(NumericTyped, TakesTheLeadingNumberOrKeepsTheValue) {
    struct {
        const wchar_t* text;
        bool matched;
        int64_t value;  // starting from 5
    } cases[] = {
        {L"12", true, 12},       {L"-40", true, -40},  {L"  7", true, 7},  {L"8kb", true, 8},
        {L"abc", false, 5},      {L"", false, 5},      {L"-", false, 5},
        {L"x12", true, 5},  // holds a number but does not start with one: shown again unchanged
        {L"99999999999999999999999", true, 5},  // beyond 64 bits: nothing read
    };
    for (const auto& c : cases) {
        int64_t value = 5;
        EXPECT_EQ(UIKit::NumericUpDownCtrl::ReadTyped(c.text, value), c.matched) << wxString(c.text);
        EXPECT_EQ(value, c.value) << wxString(c.text);
    }
}

}  // namespace
