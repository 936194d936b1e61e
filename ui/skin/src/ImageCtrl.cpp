#include "skinui/ImageCtrl.h"

#include <wx/dc.h>

#include "skinui/CtrlDescriptor.h"

namespace UIKit {

namespace {

const unsigned char kMaskRed = 255, kMaskGreen = 0, kMaskBlue = 255;

// Copies a part of the image, scaled by nearest pixel, so that every colour
// (the magenta of shaped windows included) stays exact. Parts without area are
// left out.
void PastePart(wxImage& out, const wxImage& in, const wxRect& from, const wxRect& to) {
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) return;
    wxImage part = in.GetSubImage(from);
    part.SetMask(false);  // a masked pixel would otherwise be skipped, not copied
    if (part.GetSize() != to.GetSize()) part.Rescale(to.width, to.height, wxIMAGE_QUALITY_NEAREST);
    out.Paste(part, to.x, to.y, wxIMAGE_ALPHA_BLEND_OVER);
}

}  // namespace

ImageCtrl::ImageCtrl(Toolkit::smart_ptr<ImageDescriptor> descriptor, const wxSize& size)
    : m_hasMargin(false), m_top(0), m_left(0), m_right(0), m_bottom(0) {
    if (descriptor.IsValid()) {
        m_source = descriptor->Image();
        m_hasMargin = descriptor->HasMargin();
        m_top = static_cast<unsigned int>(descriptor->Top());
        m_left = static_cast<unsigned int>(descriptor->Left());
        m_right = static_cast<unsigned int>(descriptor->Right());
        m_bottom = static_cast<unsigned int>(descriptor->Bottom());
    }
    Resize(size);
}

ImageCtrl::ImageCtrl(const wxImage& image, const wxSize& size, bool hasMargin, unsigned int top, unsigned int left,
                     unsigned int right, unsigned int bottom)
    : m_source(image.IsOk() ? image : wxImage()), m_hasMargin(hasMargin), m_top(top), m_left(left),
      m_right(right), m_bottom(bottom) {
    Resize(size);
}

void ImageCtrl::Resize(const wxSize& size) {
    wxImage fitted = Fit(m_source, size, m_hasMargin, m_top, m_left, m_right, m_bottom);
    if (!fitted.IsOk()) return;
    // Each size is stretched from the source, never from an earlier result, so
    // shrinking and growing again loses nothing.
    m_stretched = m_hasMargin && size != m_source.GetSize();
    m_fitted = fitted;
    // Made at the first Draw: most state images of a button (over, pressed,
    // selected, disabled) are never shown, and a bitmap holds its pixels twice
    // more (the toolkit's pixel buffer and its drawing surface).
    m_bitmap = wxNullBitmap;
}

void ImageCtrl::Draw(wxDC& dc, const wxPoint& at) {
    if (!m_bitmap.IsOk() && m_fitted.IsOk()) m_bitmap = wxBitmap(m_fitted);
    if (m_bitmap.IsOk()) dc.DrawBitmap(m_bitmap, at, true);
}

wxImage ImageCtrl::Image() const { return m_stretched ? m_fitted.Copy() : m_source.Copy(); }

wxSize ImageCtrl::TargetSize(const wxSize& size, unsigned int top, unsigned int left, unsigned int right,
                             unsigned int bottom) {
    // Compared unsigned: a size below zero counts as none.
    const unsigned int w = size.x < 0 ? 0u : static_cast<unsigned int>(size.x);
    const unsigned int h = size.y < 0 ? 0u : static_cast<unsigned int>(size.y);
    return wxSize(static_cast<int>(left + right >= w ? left + right + 1 : w),
                  static_cast<int>(top + bottom >= h ? top + bottom + 1 : h));
}

wxImage ImageCtrl::Fit(const wxImage& image, const wxSize& size, bool hasMargin, unsigned int top, unsigned int left,
                       unsigned int right, unsigned int bottom) {
    if (!image.IsOk()) return wxImage();
    // An image asked for at its own size is never stretched: it is shared,
    // as wxImage copies its pixels before any change.
    if (image.GetSize() == size) return image;
    if (!hasMargin) {
        if (size.x <= 0 || size.y <= 0) return wxImage();
        return image.Scale(size.x, size.y, wxIMAGE_QUALITY_NEAREST);
    }
    const wxSize target = TargetSize(size, top, left, right, bottom);
    const int w = image.GetWidth(), h = image.GetHeight();
    const int l = static_cast<int>(left), r = static_cast<int>(right), t = static_cast<int>(top),
              b = static_cast<int>(bottom);
    wxImage out(target.x, target.y, true);  // cleared: black
    if (image.HasAlpha()) out.InitAlpha();
    if (l + r >= w || t + b >= h) {
        // Margins that leave no middle in the image itself: scale it whole.
        out = image.Scale(target.x, target.y, wxIMAGE_QUALITY_NEAREST);
    } else {
        const int xs[4] = {0, l, w - r, w}, ys[4] = {0, t, h - b, h};
        const int xd[4] = {0, l, target.x - r, target.x}, yd[4] = {0, t, target.y - b, target.y};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                PastePart(out, image, wxRect(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]),
                          wxRect(xd[col], yd[row], xd[col + 1] - xd[col], yd[row + 1] - yd[row]));
    }
    out.SetMaskColour(kMaskRed, kMaskGreen, kMaskBlue);
    return out;
}

}  // namespace UIKit
