#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

class wxDC;

namespace UIKit {

// A skin image fitted to a size: scaled, or with margins kept unscaled
// (nine-slice) when it has them. A plain object, drawn by the controls.
class ImageCtrl {
public:
    ImageCtrl(const wxImage& image, const wxSize& size, bool hasMargin, unsigned int top, unsigned int left,
              unsigned int right, unsigned int bottom);

    void Resize(const wxSize& size);
    const wxSize& GetSize() const { return m_size; }
    // The image at the current size.
    const wxImage& GetImage() const { return m_fitted; }
    // Draws the image at (x, y), magenta left out; the bitmap is made once
    // per size.
    void Draw(wxDC& dc, int x, int y);

    // The fitting itself, apart from any window.
    static wxImage Fit(const wxImage& image, const wxSize& size, bool hasMargin, unsigned int top, unsigned int left,
                       unsigned int right, unsigned int bottom);

private:
    wxImage m_image;
    wxSize m_size;
    bool m_hasMargin;
    unsigned int m_top, m_left, m_right, m_bottom;
    wxImage m_fitted;
    wxBitmap m_bitmap;
};

}  // namespace UIKit
