/*
 * A top-level window whose background and outline come from one image. The base class moves and
 * resizes it with the mouse, using the corner flags that HitCorners sets. FrameCtrl builds the
 * child controls from a descriptor, then sizes, centres and shows the window and cuts it to its
 * shape. Each later size event refits the image and the outline before repainting. Steps of the
 * focus go through m_navigation and start over at the other end when they run out.
 */
#include "skinui/FrameCtrl.h"

#include <list>

#include <wx/dcclient.h>
#include <wx/region.h>

#include "skinui/Appearance.h"
#include "skinui/Control.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlFactory.h"

namespace UIKit {

namespace {
constexpr int kCorner = 15;
const wxColour kMagenta(255, 0, 255);
}  // namespace

const char* const wxSkinFrameBase::Title = "Dovrel Skyport";
// These flags are shared by all frames, not kept per window. HitCorners clears all four and sets
// at most one, for the point tested last.
bool wxSkinFrameBase::bNO = false;
bool wxSkinFrameBase::bNE = false;
bool wxSkinFrameBase::bSO = false;
bool wxSkinFrameBase::bSE = false;

wxSkinFrameBase::wxSkinFrameBase() = default;

wxSkinFrameBase::wxSkinFrameBase(wxWindow* parent, int id, const wxRect& rect, long style)
    : wxFrame(parent, id, Title, rect.GetPosition(), rect.GetSize(), style, wxEmptyString) {
    // Leaves the background to the paint handler, so that no erase in the system colour flickers
    // before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    BindEvents();
}

void wxSkinFrameBase::BindEvents() {
    Bind(wxEVT_LEFT_DOWN, &wxSkinFrameBase::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &wxSkinFrameBase::OnLeftUp, this);
    Bind(wxEVT_MOTION, &wxSkinFrameBase::OnMouseMove, this);
    // The button's release may never reach a window that lost the capture, so the resize has to
    // end here as well.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_resizing = false; });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(false); }, ID_FRAME_CLOSE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Iconize(true); }, ID_FRAME_MINIMIZE);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) { OnClose(e); });
}

void wxSkinFrameBase::SetWindowShape(const wxBitmap& bitmap) {
    if (!bitmap.IsOk()) return;
    SetShape(wxRegion(bitmap));
}

void wxSkinFrameBase::SetWindowShape(wxImage& image) {
    if (!image.IsOk()) return;
    // A region made from a bitmap follows its mask, so alpha has to become one first: pixels with
    // an alpha below 128 fall outside the window. The caller's image is changed by this.
    if (image.HasAlpha() && !image.HasMask()) image.ConvertAlphaToMask(128);
    SetWindowShape(wxBitmap(image));
}

// Each corner is a square of kCorner pixels in client coordinates. In a client area of 400 by 300
// the bottom right one covers x 385 to 399 and y 285 to 299.
void wxSkinFrameBase::HitCorners(const wxPoint& at) {
    bNO = bNE = bSO = bSE = false;
    const wxSize c = GetClientSize();
    if (wxRect(0, 0, kCorner, kCorner).Contains(at))
        bNO = true;
    else if (wxRect(c.x - kCorner, c.y - kCorner, kCorner, kCorner).Contains(at))
        bSE = true;
    else if (wxRect(c.x - kCorner, 0, kCorner, kCorner).Contains(at))
        bNE = true;
    else if (wxRect(0, c.y - kCorner, kCorner, kCorner).Contains(at))
        bSO = true;
}

// A frame that is both movable and resizable prepares for both here; m_resizing then decides in
// OnMouseMove which of them the drag does.
void wxSkinFrameBase::OnLeftDown(wxMouseEvent& e) {
    if (m_movable) {
        if (!HasCapture()) CaptureMouse();
        // The pointer's distance from the window's corner: a press at screen (510, 320) on a
        // window at (500, 300) keeps (10, 20). OnMouseMove subtracts it again, so the window stays
        // in place under the pointer.
        m_dragOffset = ClientToScreen(e.GetPosition()) - GetPosition();
    }
    if (m_resizable) {
        m_pressPosition = e.GetPosition();
        m_pressScreenPosition = GetScreenPosition();
        m_pressSize = GetSize();
        HitCorners(e.GetPosition());
        m_resizing = bNO || bNE || bSO || bSE;
        if (m_resizing && !HasCapture()) CaptureMouse();
    }
}

void wxSkinFrameBase::OnMouseMove(wxMouseEvent& e) {
    // The corners are tested only while the button is up, so the one found at the press stays
    // chosen when the drag leaves its square.
    if (m_resizable && !e.LeftIsDown()) HitCorners(e.GetPosition());
    if (m_resizable) {
        if (bSE)
            SetCursor(wxCursor(wxCURSOR_SIZENWSE));
        else if (!bNE && !bSO)
            SetCursor(wxNullCursor);
    }
    if (!HasCapture() || !e.Dragging() || !e.LeftIsDown()) return;
    if (!m_resizing) {
        Move(ClientToScreen(e.GetPosition()) - m_dragOffset);
    } else if (bSE) {
        // The size is worked out from the press, not from the last step, so steps cannot add up
        // errors. A window of 400 by 300 pressed at (395, 295) and dragged to (415, 305) becomes
        // 420 by 310.
        SetSize(m_pressSize + wxSize(e.GetPosition().x - m_pressPosition.x, e.GetPosition().y - m_pressPosition.y));
    }
}

void wxSkinFrameBase::OnLeftUp(wxMouseEvent&) {
    if (m_resizing) {
        m_resizing = false;
        Refresh();
    }
    // wxWidgets asserts when a window releases a capture it does not hold, as after a press on a
    // frame that can neither move nor resize.
    if (HasCapture()) ReleaseMouse();
}

// --- FrameCtrl

FrameCtrl::FrameCtrl(wxWindow* parent, int id, const wxRect& rect)
    : wxSkinFrameBase(parent, id, rect, Style), NavigationHandlers(this) {
    Bind(wxEVT_PAINT, [this](wxPaintEvent& e) { OnPaint(e); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) { OnSize(e); });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { OnSetFocus(e); });
}

bool FrameCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!descriptor.IsValid() || !descriptor->HasBounds()) return false;
    m_descriptor = descriptor;
    auto* frame = dynamic_cast<FrameCtrlDescriptor*>(descriptor.Get());
    const wxSize size = descriptor->Bounds().GetSize();
    if (frame && frame->BackgroundImage().IsValid() && frame->BackgroundImage()->IsOk()) {
        auto image = frame->BackgroundImage();
        m_background = Toolkit::smart_ptr<ImageCtrl>(
            new ImageCtrl(image->Image(), size, image->HasMargin(), static_cast<unsigned int>(image->Top()),
                          static_cast<unsigned int>(image->Left()), static_cast<unsigned int>(image->Right()),
                          static_cast<unsigned int>(image->Bottom())));
    }
    auto factory = CtrlFactory::GetInstance();
    if (factory.IsValid()) {
        std::list<Control*> children;
        factory->CreateControls(children, descriptor->Controls(), this, -1);
    }
    SetMovable(frame ? frame->Movable() : false);
    SetClientSize(size);
    Centre(wxBOTH);
    // The descriptor gives client sizes, while the window's limits include its decorations, hence
    // the conversion.
    if (descriptor->HasMinSize()) SetMinSize(ClientToWindowSize(descriptor->MinSize()));
    if (descriptor->HasMaxSize()) SetMaxSize(ClientToWindowSize(descriptor->MaxSize()));
    Show();
    // GTK 3 may take a size given before the window was mapped as a request
    // only (no window manager, size hints): give it again once shown.
    if (GetClientSize() != size) {
        SetClientSize(size);
        Centre(wxBOTH);
    }
    // The title bar's buttons are no stop of the Tab cycle, as a desktop
    // title bar is none: Return there would close the program at once. They
    // stay for the mouse, and the window manager's keys still close.
    for (int id : {ID_CTRLPLACEHOLDER, ID_TOOLBAR}) m_navigation.AppendControl(static_cast<unsigned int>(id));
    // Returns at once if a size event has already shaped the window at this size.
    CreateShape();
    return true;
}

bool FrameCtrl::CreateShape() {
    if (!m_background.IsValid()) return false;
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return false;
    if (size == m_shapeSize) return true;  // the outline only changes with the size
    // OnPaint draws this same refitted background, which keeps the picture and the outline in
    // step.
    m_background->Resize(size);
    // The mask is set on a copy, so the image to be painted stays as it is. Pure magenta pixels
    // mark what lies outside the window.
    wxImage image = m_background->GetImage().Copy();
    image.SetMaskColour(kMagenta.Red(), kMagenta.Green(), kMagenta.Blue());
    SetWindowShape(wxBitmap(image));
    m_shapeSize = size;
    return true;
}

void FrameCtrl::OnSize(wxSizeEvent&) {
    CreateShape();
    Refresh();
    Update();
}

wxVisualAttributes FrameCtrl::GetDefaultAttributes() const {
    if (!m_hasAttributes) {
        m_attributes = wxSkinFrameBase::GetDefaultAttributes();
        m_hasAttributes = true;
    }
    return m_attributes;
}

void FrameCtrl::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    // The background comes first, or it would cover what DrawCustom draws.
    if (m_background.IsValid()) m_background->Draw(dc, 0, 0);
    DrawCustom(dc);
}

// Offers the focus to the controls in tab order until one takes it, so entries that refuse it are
// passed over.
void FrameCtrl::OnSetFocus(wxFocusEvent&) {
    for (unsigned int id : m_navigation.GetTabOrder())
        if (m_navigation.SetFocusToControl(id)) return;
}

// The event's id names the control being left, which is where the navigation goes on from.
void FrameCtrl::OnNextControl(wxCommandEvent& e) {
    if (m_navigation.NextControl(static_cast<unsigned int>(e.GetId()))) return;
    // Past the last control: start over at the first one.
    wxFocusEvent again(wxEVT_SET_FOCUS, GetId());
    OnSetFocus(again);
}

void FrameCtrl::OnPreviousControl(wxCommandEvent& e) {
    if (m_navigation.PreviousControl(static_cast<unsigned int>(e.GetId()))) return;
    // Before the first control: start over at the last one that takes the
    // focus, at its own last control, as Tab would have come there.
    const auto& order = m_navigation.GetTabOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (m_navigation.SetFocusToControl(*it, false)) return;
}

}  // namespace UIKit
