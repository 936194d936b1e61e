/*
 * Draws a vertical scroll bar's thumb and turns mouse input, step calls and direct positions into
 * moves of m_model, which holds the position. A move that the model accepts is repainted first and
 * then announced as wxEVT_SCROLL_CHANGED with the position the model reported. LoadDescriptor
 * supplies the thumb image and the track width, and SetScroll fits that image to the thumb height
 * the model works out.
 */
#include "skinui/VScrollBar.h"

#include "skinui/CtrlDescriptors.h"

namespace UIKit {

VScrollBar::VScrollBar(wxWindow* parent, int id, const wxRect& bounds, long style)
    : PanelCtrl(parent, id, bounds, style) {
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnLeftClick(e); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnLeftRelease(e); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { OnMotion(e); });
    // Another window took the mouse: the drag simply ends.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

bool VScrollBar::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    PanelCtrl::LoadDescriptor(descriptor);
    if (auto* d = dynamic_cast<VScrollBarDescriptor*>(descriptor.Get())) {
        auto thumb = d->ThumbImage();
        if (thumb.IsValid() && thumb->IsOk())
            m_thumb = Toolkit::smart_ptr<ImageCtrl>(
                new ImageCtrl(thumb->Image(), d->Bounds().GetSize(), thumb->HasMargin(), thumb->Top(), thumb->Left(),
                              thumb->Right(), thumb->Bottom()));
        m_trackWidth = d->Bounds().width;
    }
    m_model.SetTrack(0, GetSize().y);
    return true;
}

wxRect VScrollBar::ThumbRect() const {
    return wxRect(0, static_cast<int>(m_model.Position()), m_trackWidth, m_model.ThumbHeight());
}

void VScrollBar::ResizeThumb() {
    // An empty size or the size the image already has is skipped, so repeated SetScroll calls do
    // not scale it again.
    const wxSize size(m_trackWidth, m_model.ThumbHeight());
    if (m_thumb.IsValid() && size.x > 0 && size.y > 0 && m_thumb->GetSize() != size) m_thumb->Resize(size);
}

void VScrollBar::SetScroll(unsigned int range, unsigned int count, unsigned int page) {
    m_model.SetScroll(range, count, page);
    ResizeThumb();
    RefreshUpdate(false);
}

void VScrollBar::SetPos(double position) {
    int reported = 0;
    // When the model returns false, neither a repaint nor an event follows.
    if (!m_model.SetPos(position, reported)) return;
    RefreshUpdate(false);
    SendScrollChange(reported);
}

void VScrollBar::OnUp() {
    int reported = 0;
    if (!m_model.Up(reported)) return;
    RefreshUpdate(false);
    SendScrollChange(reported);
}

void VScrollBar::OnDown() {
    int reported = 0;
    if (!m_model.Down(reported)) return;
    RefreshUpdate(false);
    SendScrollChange(reported);
}

void VScrollBar::SendScrollChange(int position) {
    wxScrollEvent event(wxEVT_SCROLL_CHANGED, GetId(), position, 0);
    event.SetEventObject(this);
    GetEventHandler()->ProcessEvent(event);
}

void VScrollBar::OnLeftClick(wxMouseEvent& e) {
    const int y = e.GetPosition().y;
    if (m_model.ThumbContains(y) && !HasCapture()) {
        // The point holds two different things: x is the thumb's position at the press, y is the
        // pointer's.
        m_dragStart = wxPoint(static_cast<int>(m_model.Position()), y);
        CaptureMouse();
        return;
    }
    const int reported = m_model.Jump(y);
    RefreshUpdate(false);
    SendScrollChange(reported);
}

void VScrollBar::OnMotion(wxMouseEvent& e) {
    if (!e.Dragging() || !e.LeftIsDown()) return;
    // Thumb at 30, pressed at y 50, pointer now at 65: the new position is 30 + 65 - 50 = 45.
    SetPos(m_dragStart.x + e.GetPosition().y - m_dragStart.y);
}

void VScrollBar::OnLeftRelease(wxMouseEvent&) {
    // A click beside the thumb captures nothing, and wx does not allow releasing a mouse that is
    // not held.
    if (HasCapture()) ReleaseMouse();
}

void VScrollBar::OnSize(wxSizeEvent& e) {
    PanelCtrl::OnSize(e);
    m_model.SetTrack(0, GetSize().y);
}

void VScrollBar::DrawCustom(wxDC& dc) {
    PanelCtrl::DrawCustom(dc);
    if (m_thumb.IsValid() && m_model.ThumbHeight() > 0) m_thumb->Draw(dc, 0, static_cast<int>(m_model.Position()));
}

}  // namespace UIKit
