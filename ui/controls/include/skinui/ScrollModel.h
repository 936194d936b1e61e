#pragma once

namespace UIKit {

// The numbers of a vertical scroll bar, apart from any window: a track of
// pixels, a thumb whose height shows the visible part of the content, and
// a position reported in content units (position x ratio).
class ScrollModel {
public:
    // The area the thumb moves in.
    void SetTrack(int top, int height) {
        m_trackTop = top;
        m_trackHeight = height;
    }

    // range: the content's whole extent; count: the items it holds; page:
    // the visible extent. The step (one item) is fixed by the first call
    // that gives a non-zero quotient. The position is not clamped here.
    void SetScroll(unsigned int range, unsigned int count, unsigned int page);

    // Moves the thumb's top to p pixels, clamped into the track. Returns
    // true and sets `reported` (content units) when the position changed.
    bool SetPos(double p, int& reported);
    bool Down(int& reported) { return SetPos(m_position + StepPixels(), reported); }
    bool Up(int& reported) { return SetPos(m_position - StepPixels(), reported); }
    // A click beside the thumb centres it on the click; always reports.
    int Jump(int mouseY);
    // Keeps the thumb inside the track (one correction per call).
    void Adjust();
    bool ThumbContains(int y) const {
        const int top = static_cast<int>(m_position);
        return y >= top && y < top + m_thumbHeight;
    }
    int Reported() const { return static_cast<int>(m_position * m_ratio); }

    unsigned int Step() const { return m_step; }
    unsigned int Count() const { return m_count; }
    unsigned int Page() const { return m_page; }
    double Ratio() const { return m_ratio; }
    double Position() const { return m_position; }
    int ThumbHeight() const { return m_thumbHeight; }
    int TrackHeight() const { return m_trackHeight; }

private:
    // Pixels of track for one step of content; 0 while the ratio is 0.
    double StepPixels() const { return m_ratio > 0 ? m_step / m_ratio : 0; }

    int m_trackTop = 0;
    int m_trackHeight = 0;
    unsigned int m_step = 0;
    unsigned int m_count = 0;
    unsigned int m_page = 0;
    double m_ratio = 0;
    double m_position = 0;
    int m_thumbHeight = 0;
};

}  // namespace UIKit
