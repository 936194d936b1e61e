#pragma once

#include "skinui/Control.h"
#include "skinui/ImageCtrl.h"

namespace UIKit {

class ProgressBarCtrlDescriptor;

// A 64-bit value within a 64-bit range shown as a skinned gauge: a background
// with a filled part stretched to the value ("continue"), one frame of an
// image strip chosen by the value ("animation"), or nothing of its own
// ("block").
class ProgressBarCtrl : public SkinnedControl {
public:
    ProgressBarCtrl(wxWindow* parent, int id, const wxRect& rect, long style = wxBORDER_NONE);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;

    // A reversed range is swapped; a call that changes nothing repaints nothing.
    void SetValues(long long minimum, long long value, long long maximum);
    void SetRange(long long minimum, long long maximum);
    void SetValue(long long value);
    void UpdateProgressBar();

    long long GetMinimum() const { return m_minimum; }
    long long GetMaximum() const { return m_maximum; }
    long long GetValue() const { return m_value; }
    // The filled part as it will be drawn; empty while nothing is filled.
    Toolkit::smart_ptr<ImageCtrl> ProgressImage() const { return m_progressImage; }
    const wxPoint& ProgressOffset() const { return m_progressOffset; }
    // The frame of the strip the animation style shows now.
    int CurrentFrame() const;
    // How often the control asked to be repainted after a change.
    unsigned int UpdateCount() const { return m_updates; }

    // The gauge's arithmetic, apart from any window.
    static long long ClampValue(long long value, long long minimum, long long maximum);
    // Width of the filled part: value / maximum of the inner width, 0 when
    // nothing is filled.
    static long long FilledWidth(long long value, long long maximum, long long innerWidth);
    // Frame of a strip of `count` frames: value * (count - 1) / (maximum -
    // minimum), kept within the strip.
    static int AnimationFrame(long long value, long long minimum, long long maximum, int count);

protected:
    void DrawCustom(wxDC& dc) override;

private:
    ProgressBarCtrlDescriptor* Gauge() const;
    bool HasContinuousImages() const;

    long long m_minimum = 0;
    long long m_maximum = 100;
    long long m_value = 0;
    Toolkit::smart_ptr<ImageCtrl> m_progressImage;
    Toolkit::smart_ptr<ImageCtrl> m_backgroundImage;
    wxPoint m_progressOffset{0, 0};
    wxBitmap m_strip;  // made once at load, not at each paint
    unsigned int m_updates = 0;
};

}  // namespace UIKit
