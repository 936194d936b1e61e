#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "toolkit/SmartPtr.h"

class wxDC;

namespace UIKit {

class ImageDescriptor;

// A skin image fitted to a size: scaled as a whole, or, with margins, stretched
// like a picture frame (corners kept, edges stretched along one axis, centre
// along both). A plain object, drawn by the controls.
class ImageCtrl {
public:
    ImageCtrl(Toolkit::smart_ptr<ImageDescriptor> descriptor, const wxSize& size);
    ImageCtrl(const wxImage& image, const wxSize& size, bool hasMargin, unsigned int top, unsigned int left,
              unsigned int right, unsigned int bottom);
    virtual ~ImageCtrl() = default;

    // Fits the image to the size; a missing image or, without margins, an
    // empty size keeps what was there. The bitmap is made when first drawn.
    virtual void Resize(const wxSize& size);
    // Draws the bitmap at `at`, its magenta mask left out; nothing before a
    // successful Resize. GUI thread only.
    virtual void Draw(wxDC& dc, const wxPoint& at);
    void Draw(wxDC& dc, int x, int y) { Draw(dc, wxPoint(x, y)); }

    // The stored image: after a stretch by margins the stretched result, after
    // a plain scale the source at its own size.
    wxImage Image() const;
    // The image as drawn, at the size of the last successful Resize.
    const wxImage& GetImage() const { return m_fitted; }
    wxSize GetSize() const { return m_fitted.IsOk() ? m_fitted.GetSize() : wxSize(); }

    // The size an image with margins takes for a request: never less than the
    // margins plus one pixel in either direction.
    static wxSize TargetSize(const wxSize& size, unsigned int top, unsigned int left, unsigned int right,
                             unsigned int bottom);
    // The fitting itself, apart from any window: an invalid image when nothing
    // can be made (missing image, or an empty size without margins).
    static wxImage Fit(const wxImage& image, const wxSize& size, bool hasMargin, unsigned int top, unsigned int left,
                       unsigned int right, unsigned int bottom);

private:
    wxImage m_source;
    bool m_hasMargin;
    unsigned int m_top, m_left, m_right, m_bottom;
    bool m_stretched = false;
    wxImage m_fitted;
    wxBitmap m_bitmap;
};

}  // namespace UIKit
