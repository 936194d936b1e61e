/*
 * Keeps an original image together with a version fitted to the current size, where margins can
 * keep the corners unscaled. Resize always starts from the original, so repeated resizing does not
 * add up losses, and it drops the bitmap, which the next Draw makes again.
 */
#include "skinui/ImageCtrl.h"

#include <wx/dc.h>

namespace UIKit {

ImageCtrl::ImageCtrl(const wxImage& image, const wxSize& size, bool hasMargin, unsigned int top, unsigned int left,
                     unsigned int right, unsigned int bottom)
    : m_image(image.Copy()), m_size(size), m_hasMargin(hasMargin), m_top(top), m_left(left), m_right(right),
      m_bottom(bottom) {
    Resize(size);
}

void ImageCtrl::Resize(const wxSize& size) {
    m_size = size;
    m_fitted = Fit(m_image, size, m_hasMargin, m_top, m_left, m_right, m_bottom);
    m_bitmap = wxBitmap();
}

void ImageCtrl::Draw(wxDC& dc, int x, int y) {
    if (!m_fitted.IsOk()) return;
    if (!m_bitmap.IsOk()) m_bitmap = wxBitmap(m_fitted);
    dc.DrawBitmap(m_bitmap, x, y, true);
}

namespace {

// Scales a part of the image; parts without area are left out.
void PastePart(wxImage& out, const wxImage& in, const wxRect& from, const wxRect& to) {
    // A left margin of 0, for example, makes the first column such a part.
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) return;
    wxImage part = in.GetSubImage(from);
    if (part.GetSize() != to.GetSize()) part.Rescale(to.width, to.height, wxIMAGE_QUALITY_NEAREST);
    out.Paste(part, to.x, to.y);
}

}  // namespace

wxImage ImageCtrl::Fit(const wxImage& image, const wxSize& size, bool hasMargin, unsigned int top, unsigned int left,
                       unsigned int right, unsigned int bottom) {
    if (!image.IsOk() || size.x <= 0 || size.y <= 0) return wxImage();
    const int w = image.GetWidth(), h = image.GetHeight();
    const int l = static_cast<int>(left), r = static_cast<int>(right), t = static_cast<int>(top),
              b = static_cast<int>(bottom);
    // Nine parts need a middle with some area in both the source and the target; otherwise the
    // whole image is stretched. Margins of 10 and 10 in a target 20 wide leave no middle.
    if (!hasMargin || l + r >= w || t + b >= h || l + r >= size.x || t + b >= size.y)
        return image.Scale(size.x, size.y, wxIMAGE_QUALITY_BILINEAR);
    wxImage out(size.x, size.y);
    if (image.HasAlpha()) out.InitAlpha();
    // The edges of the three columns and rows in source and target. With left and right margins of
    // 10, an image 50 wide fitted to 200 keeps its outer columns 10 wide, while the middle from 10
    // to 40 is stretched to 10 to 190.
    const int xs[4] = {0, l, w - r, w}, ys[4] = {0, t, h - b, h};
    const int xd[4] = {0, l, size.x - r, size.x}, yd[4] = {0, t, size.y - b, size.y};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            PastePart(out, image, wxRect(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]),
                      wxRect(xd[col], yd[row], xd[col + 1] - xd[col], yd[row + 1] - yd[row]));
    return out;
}

}  // namespace UIKit
