#pragma once

#include <vector>

#include <wx/timer.h>

#include "skinui/Control.h"

namespace UIKit {

// One frame of an image strip, stepped on a timer (busy indicators) or set
// directly (level indicators).
class AnimatedCtrl : public SkinnedControl {
public:
    AnimatedCtrl(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);
    ~AnimatedCtrl() override;

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;

    virtual void Start(unsigned int interval);
    virtual void Stop();
    void Update(unsigned int index);
    using SkinnedControl::Update;

    unsigned int GetFrame() const { return m_frame; }
    bool IsRunning() const { return m_running; }
    // The timer's actual period, 0 when it does not run.
    int GetTimerInterval() const { return m_timer.IsRunning() ? m_timer.GetInterval() : 0; }

    // The frame shown after asking for `index`: past the last frame a
    // repeating strip wraps to 0, any other stops on its last frame.
    static unsigned int FrameFor(unsigned int index, unsigned int count, bool repeat, bool& stop);
    // The period of a timer started with `interval` (0 for the skin's delay);
    // 0 when no usable period is known, so that a timer never spins.
    static int TimerPeriod(unsigned int interval, int frameDelay);

    // A hidden animation (itself or an ancestor) only looks this often
    // whether it is shown again, and paints nothing meanwhile.
    static constexpr int HiddenPollMs = 500;

protected:
    virtual void OnTimer(wxTimerEvent& e);
    void DrawCustom(wxDC& dc) override;

private:
    void BuildFrames();

    unsigned int m_frame = 0;
    wxTimer m_timer;
    bool m_running = false;
    int m_period = 0;
    std::vector<wxBitmap> m_frames;  // cut from the strip once, at the control's size
    wxSize m_framesSize;
};

}  // namespace UIKit
