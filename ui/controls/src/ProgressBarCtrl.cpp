/*
 * Shows progress as a fill image sized to the value over a background, or as one frame cut from a
 * horizontal strip. LoadDescriptor prepares the background or the strip once. SetValues, SetRange
 * and SetValue store their numbers and end in UpdateProgressBar, which clamps the value, rebuilds
 * the fill image and asks for a repaint. DrawCustom then paints from what is ready and works out
 * no more than the strip frame.
 */
#include "skinui/ProgressBarCtrl.h"

#include <algorithm>
#include <utility>

#include <wx/dc.h>

#include "skinui/CtrlDescriptors.h"

namespace UIKit {

ProgressBarCtrl::ProgressBarCtrl(wxWindow* parent, int id, const wxRect& rect, long style)
    : SkinnedControl(parent, id, rect, style) {}

// Null when the descriptor is of another kind, so callers test the result unless
// HasContinuousImages has already answered true.
ProgressBarCtrlDescriptor* ProgressBarCtrl::Gauge() const {
    return dynamic_cast<ProgressBarCtrlDescriptor*>(m_descriptor.Get());
}

// True also guarantees that Gauge() is not null, which LoadDescriptor and UpdateProgressBar rely
// on when they use the pointer untested.
bool ProgressBarCtrl::HasContinuousImages() const {
    auto* gauge = Gauge();
    if (!gauge || gauge->ProgressStyle() != ProgressBarCtrlDescriptor::Continue) return false;
    auto back = gauge->ImageBackground(), fill = gauge->ImageProgress();
    return back.IsValid() && back->IsOk() && fill.IsValid() && fill->IsOk();
}

bool ProgressBarCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!SkinnedControl::LoadDescriptor(descriptor)) return false;
    auto* gauge = Gauge();
    if (HasContinuousImages()) {
        // The background takes the size the control has at this moment; later value changes leave
        // it as it is.
        m_backgroundImage = Toolkit::smart_ptr<ImageCtrl>(new ImageCtrl(gauge->ImageBackground(), GetSize()));
        // The fill starts inside the padding, while the background is drawn from the corner.
        m_progressOffset = descriptor->HasPadding() ? wxPoint(descriptor->PaddingLeft(), descriptor->PaddingTop())
                                                    : wxPoint(0, 0);
    }
    if (gauge && gauge->ProgressStyle() == ProgressBarCtrlDescriptor::Animation && gauge->ImagesAnimated().IsOk())
        m_strip = wxBitmap(gauge->ImagesAnimated());
    return true;
}

void ProgressBarCtrl::SetValues(long long minimum, long long value, long long maximum) {
    // Bounds given in reverse are swapped, because ClampValue needs minimum <= maximum.
    if (minimum > maximum) std::swap(minimum, maximum);
    if (minimum == m_minimum && value == m_value && maximum == m_maximum) return;
    m_minimum = minimum;
    m_value = value;
    m_maximum = maximum;
    UpdateProgressBar();
}

// A narrower range changes the stored value for good: 80 in 0..100 becomes 50 in 0..50, and stays
// 50 when the range widens again.
void ProgressBarCtrl::SetRange(long long minimum, long long maximum) {
    if (minimum > maximum) std::swap(minimum, maximum);
    if (minimum == m_minimum && maximum == m_maximum) return;
    m_minimum = minimum;
    m_maximum = maximum;
    UpdateProgressBar();
}

void ProgressBarCtrl::SetValue(long long value) {
    if (value == m_value) return;
    m_value = value;
    UpdateProgressBar();
}

long long ProgressBarCtrl::ClampValue(long long value, long long minimum, long long maximum) {
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

long long ProgressBarCtrl::FilledWidth(long long value, long long maximum, long long innerWidth) {
    // The first test leaves 0 < value <= maximum, so the divisor is never zero. The division
    // rounds down: 25 of 200 over 90 pixels gives 2250 / 200 = 11.
    if (value <= 0 || value > maximum || innerWidth <= 0) return 0;
    // Byte counters reach the 64-bit range: the product must not overflow.
    return static_cast<long long>(static_cast<__int128>(value) * innerWidth / maximum);
}

int ProgressBarCtrl::AnimationFrame(long long value, long long minimum, long long maximum, int count) {
    if (count <= 0) return 0;
    // Widened before subtracting, since the distance between two 64-bit bounds may not fit in 64
    // bits.
    const __int128 span = static_cast<__int128>(maximum) - minimum;
    if (span <= 0) return 0;
    // Scaled by count - 1 so that the last frame is kept for the full value: with 11 frames over
    // 0..100, 50 gives frame 5, 99 gives 9 and 100 gives 10.
    const __int128 frame = static_cast<__int128>(value) * (count - 1) / span;
    // A minimum other than 0 would otherwise point past the strip.
    return static_cast<int>(std::clamp<__int128>(frame, 0, count - 1));
}

int ProgressBarCtrl::CurrentFrame() const {
    auto* gauge = Gauge();
    return AnimationFrame(m_value, m_minimum, m_maximum, gauge ? gauge->ImagesCount() : 0);
}

void ProgressBarCtrl::UpdateProgressBar() {
    // Clamping comes first because the fill width and the frame are both derived from m_value.
    m_value = ClampValue(m_value, m_minimum, m_maximum);
    if (HasContinuousImages()) {
        auto* gauge = Gauge();
        // The old fill is dropped before the test, so a value of 0 leaves none to draw.
        m_progressImage = Toolkit::smart_ptr<ImageCtrl>();
        if (m_value > 0 && m_value <= m_maximum) {
            const bool padded = gauge->HasPadding();
            const long long innerWidth = static_cast<long long>(GetWidth()) -
                                         (padded ? gauge->PaddingLeft() + gauge->PaddingRight() : 0);
            // Padding larger than the control makes this negative; it is raised to 0 below, while
            // FilledWidth handles a negative width itself.
            const long long innerHeight = static_cast<long long>(GetHeight()) -
                                          (padded ? gauge->PaddingTop() + gauge->PaddingBottom() : 0);
            const long long filled = FilledWidth(m_value, m_maximum, innerWidth);
            m_progressImage = Toolkit::smart_ptr<ImageCtrl>(new ImageCtrl(
                gauge->ImageProgress(),
                wxSize(static_cast<int>(filled), static_cast<int>(std::max<long long>(innerHeight, 0)))));
        }
    }
    ++m_updates;
    RefreshUpdate(false);
}

void ProgressBarCtrl::DrawCustom(wxDC& dc) {
    auto* gauge = Gauge();
    if (!gauge) return;
    switch (gauge->ProgressStyle()) {
        case ProgressBarCtrlDescriptor::Continue:
            if (m_backgroundImage.IsValid()) m_backgroundImage->Draw(dc, wxPoint(0, 0));
            if (m_progressImage.IsValid() && m_value > 0) m_progressImage->Draw(dc, m_progressOffset);
            break;
        case ProgressBarCtrlDescriptor::Animation: {
            if (!m_strip.IsOk()) break;
            const wxSize size = GetSize();
            // Frames lie side by side, each as wide as the control: at width 100, frame 3 starts
            // at x = 300.
            const wxRect frame(size.x * CurrentFrame(), 0, size.x, size.y);
            // GetSubBitmap needs a rectangle within the bitmap, so a frame that runs over the
            // strip's edge is trimmed and one wholly outside is not drawn.
            const wxRect inside = frame.Intersect(wxRect(0, 0, m_strip.GetWidth(), m_strip.GetHeight()));
            if (inside.IsEmpty()) break;
            dc.DrawBitmap(m_strip.GetSubBitmap(inside), 0, 0, true);
            break;
        }
        default:  // block: nothing of its own
            break;
    }
}

}  // namespace UIKit
