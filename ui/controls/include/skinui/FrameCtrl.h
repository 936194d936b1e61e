#pragma once

#include <wx/frame.h>

#include "skinui/ControlNavigation.h"
#include "skinui/CtrlDescriptor.h"
#include "skinui/ImageCtrl.h"
#include "toolkit/SmartPtr.h"

namespace UIKit {

// A frame without decorations, dragged with the mouse and cut to the opaque
// part of an image; the skin's close and minimise buttons act on it.
class wxSkinFrameBase : public wxFrame {
public:
    static const char* const Title;
    // Corner zones hit by the last press or move, shared by every frame.
    static bool bNO, bNE, bSO, bSE;

    wxSkinFrameBase();
    wxSkinFrameBase(wxWindow* parent, int id, const wxRect& rect, long style);

    void SetMovable(bool movable) { m_movable = movable; }
    bool IsMovable() const { return m_movable; }
    void SetWindowShape(const wxBitmap& bitmap);
    void SetWindowShape(wxImage& image);

    virtual void OnClose(wxCloseEvent& e) { e.Skip(); }
    void OnMaximizeFrame(wxCommandEvent&) { Maximize(!IsMaximized()); }

protected:
    bool m_resizable = false;
    bool m_resizing = false;
    bool m_movable = false;
    wxPoint m_dragOffset;
    wxPoint m_pressPosition;
    wxPoint m_pressScreenPosition;
    wxSize m_pressSize;

private:
    void BindEvents();
    void OnLeftDown(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnMouseMove(wxMouseEvent& e);
    void HitCorners(const wxPoint& at);
};

// The skinned frame built from a frame descriptor.
class FrameCtrl : public wxSkinFrameBase, public NavigationHandlers {
public:
    static constexpr long Style =
        wxCAPTION | wxBORDER_SIMPLE | wxCLIP_CHILDREN | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxFRAME_SHAPED;

    FrameCtrl(wxWindow* parent, int id, const wxRect& rect);

    virtual bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor);
    bool CreateShape();
    // Every paint of the frame asks for these (a paint DC takes its font and
    // colours from them); the theme is asked once instead of at each paint.
    wxVisualAttributes GetDefaultAttributes() const override;

protected:
    virtual void DrawCustom(wxDC&) {}
    // The frame is the top of the walk: past its last control the focus
    // starts over at the first, before its first it goes to the last.
    void OnNextControl(wxCommandEvent& e) override;
    void OnPreviousControl(wxCommandEvent& e) override;
    virtual void OnPaint(wxPaintEvent& e);
    virtual void OnSize(wxSizeEvent& e);
    virtual void OnSetFocus(wxFocusEvent& e);

    Toolkit::smart_ptr<ImageCtrl> m_background;
    Toolkit::smart_ptr<BaseCtrlDescriptor> m_descriptor;
    wxSize m_shapeSize;

private:
    mutable bool m_hasAttributes = false;
    mutable wxVisualAttributes m_attributes;
};

}  // namespace UIKit
