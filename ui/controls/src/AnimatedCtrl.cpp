/*
 * Plays a strip of equally sized frames laid side by side, driven by a timer. Loading or showing
 * the control starts the timer if the descriptor asks for it; a tick while visible moves m_frame
 * on through FrameFor, which also decides when the run ends, and asks for a repaint. DrawCustom
 * cuts the strip into bitmaps on the first paint and after a size change, then paints the one at
 * m_frame.
 */
#include "skinui/AnimatedCtrl.h"

#include <wx/dc.h>

#include "skinui/CtrlDescriptors.h"

namespace UIKit {

namespace {
constexpr int kMinPeriodMs = 10;
}

AnimatedCtrl::AnimatedCtrl(wxWindow* parent, int id, const wxRect& bounds, long style)
    : SkinnedControl(parent, id, bounds, style), m_timer(this, wxID_ANY) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { OnTimer(e); });
}

AnimatedCtrl::~AnimatedCtrl() { Stop(); }

bool AnimatedCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!SkinnedControl::LoadDescriptor(descriptor)) return false;
    Enable(false);  // takes no mouse input
    // Windows are created shown and are never "shown" again, so an animation
    // that runs when shown starts here.
    auto* d = dynamic_cast<AnimatedCtrlDescriptor*>(descriptor.Get());
    if (d && d->RunAtStartup() && IsShown()) Start(0);
    return true;
}

// With four frames, index 4 gives 0 when repeating; otherwise it gives 3 and sets stop, so the
// last picture stays up.
unsigned int AnimatedCtrl::FrameFor(unsigned int index, unsigned int count, bool repeat, bool& stop) {
    stop = false;
    // Without this case, count - 1 below would wrap around to a huge index.
    if (count == 0) {
        stop = true;
        return 0;
    }
    if (index < count) return index;
    if (repeat) return 0;
    stop = true;
    return count - 1;
}

// An interval of 0 means the skin's own delay. (5, -1) gives 10, (0, 40) gives 40, and (0, -1)
// gives 0, which Start takes as no timer.
int AnimatedCtrl::TimerPeriod(unsigned int interval, int frameDelay) {
    int period = interval != 0 ? static_cast<int>(interval) : frameDelay;
    if (period <= 0) return 0;
    return period < kMinPeriodMs ? kMinPeriodMs : period;
}

void AnimatedCtrl::Start(unsigned int interval) {
    if (m_running) return;
    auto* d = dynamic_cast<AnimatedCtrlDescriptor*>(m_descriptor.Get());
    m_period = TimerPeriod(interval, d ? d->FrameDelay() : -1);
    // A skin without a frame delay gives nothing to step on; a zero-period
    // timer would fire continuously on the GUI thread.
    if (m_period == 0) return;
    m_timer.Start(m_period, wxTIMER_CONTINUOUS);
    m_running = true;
}

// Leaves m_frame alone, so a later Start steps on from there.
void AnimatedCtrl::Stop() {
    m_timer.Stop();
    m_running = false;
}

void AnimatedCtrl::Update(unsigned int index) {
    auto* d = dynamic_cast<AnimatedCtrlDescriptor*>(m_descriptor.Get());
    bool stop = false;
    m_frame = FrameFor(index, d && d->Count() > 0 ? static_cast<unsigned int>(d->Count()) : 0, d && d->Repeat(), stop);
    if (stop && m_running) Stop();
    RefreshUpdate(false);
}

void AnimatedCtrl::OnTimer(wxTimerEvent&) {
    if (!IsShownOnScreen()) {
        // An ancestor is hidden: wait slowly, without stepping or painting.
        if (m_timer.GetInterval() != HiddenPollMs) m_timer.Start(HiddenPollMs, wxTIMER_CONTINUOUS);
        return;
    }
    // Back on screen: the slow poll gives way to the normal period, and the animation goes on from
    // the frame where it stood.
    if (m_timer.GetInterval() != m_period) m_timer.Start(m_period, wxTIMER_CONTINUOUS);
    Update(m_frame + 1);
}

bool AnimatedCtrl::Show(bool show) {
    bool changed = SkinnedControl::Show(show);
    auto* d = dynamic_cast<AnimatedCtrlDescriptor*>(m_descriptor.Get());
    if (show) {
        if (d && d->RunAtStartup()) Start(static_cast<unsigned int>(d->FrameDelay() > 0 ? d->FrameDelay() : 0));
    } else {
        Stop();
    }
    return changed;
}

void AnimatedCtrl::BuildFrames() {
    m_frames.clear();
    m_framesSize = GetSize();
    auto* d = dynamic_cast<AnimatedCtrlDescriptor*>(m_descriptor.Get());
    if (!d) return;
    wxImage strip = d->Images();
    const int w = m_framesSize.x, h = m_framesSize.y;
    if (!strip.IsOk() || w <= 0 || h <= 0) return;
    // Without a count, a strip 100 wide and a control 30 wide give 3 frames.
    const int count = d->Count() > 0 ? d->Count() : strip.GetWidth() / w;
    for (int i = 0; i < count; ++i) {
        wxRect area(i * w, 0, w, h);
        area.Intersect(wxRect(strip.GetSize()));
        // An empty bitmap holds the place of a cell beyond the strip, so that positions still
        // match m_frame; DrawCustom skips it.
        if (area.IsEmpty()) {
            m_frames.emplace_back();
            continue;
        }
        m_frames.emplace_back(strip.GetSubImage(area));
    }
}

void AnimatedCtrl::DrawCustom(wxDC& dc) {
    if (m_framesSize != GetSize() || m_frames.empty()) BuildFrames();
    if (m_frame < m_frames.size() && m_frames[m_frame].IsOk()) dc.DrawBitmap(m_frames[m_frame], 0, 0, true);
}

}  // namespace UIKit
