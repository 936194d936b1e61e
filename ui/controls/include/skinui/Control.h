#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include "skinui/ControlNavigation.h"
#include "skinui/CtrlDescriptor.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {

class IDelegate;
class IDataSource;

// The skinned control base: a window that takes its look and its children
// from a descriptor, keeps its children's tab order and routes hover, size,
// focus and navigation to virtual handlers.
class Control : public wxWindow, public NavigationHandlers {
public:
    Control(wxWindow* parent, int id, const wxRect& bounds, long style = 0);
    ~Control() override;

    virtual bool IsLoaded() const { return m_loaded; }
    virtual bool IsInside() const { return m_inside; }
    virtual bool IsSelected() const { return m_selected; }
    virtual bool IsChildrenInside() const;
    virtual int PositionToParent() const;
    virtual const TString<wchar_t>& GetControlLabel() const { return m_label; }
    virtual void SetDelegate(IDelegate*) {}
    virtual void SetDataSource(IDataSource*) {}
    // Keeps the descriptor and creates the child controls it lists.
    virtual bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor);
    virtual bool AcceptsApplyDefaultFromKeyBoard() const { return true; }
    virtual void Select(bool select);
    virtual void SetControlLabel(const TString<wchar_t>& label);
    virtual unsigned int GetWidth() const { return static_cast<unsigned int>(GetSize().x); }
    virtual void SetWidth(unsigned int w) { SetControlSize(static_cast<int>(w), GetSize().y); }
    virtual unsigned int GetHeight() const { return static_cast<unsigned int>(GetSize().y); }
    virtual void SetHeight(unsigned int h) { SetControlSize(GetSize().x, static_cast<int>(h)); }
    virtual void SetControlSize(int x, int y, int w, int h) { SetSize(x, y, w, h, wxSIZE_AUTO); }
    virtual void SetControlSize(int w, int h) { SetControlSize(-1, -1, w, h); }
    virtual void SetControlSize(const wxSize& size) { SetControlSize(size.x, size.y); }
    virtual void RefreshUpdate(bool invalidate) = 0;

    bool Enable(bool enable = true) override;
    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
    // The window that takes the focus as the keyboard walk comes into this
    // control, forward (Tab) or backward (Shift+Tab): the control itself when
    // it takes keys, else its first (backward: last) child that has one; null
    // when it is hidden or disabled or none has one.
    virtual wxWindow* FocusEntry(bool forward);

    Toolkit::smart_ptr<BaseCtrlDescriptor> Descriptor() const { return m_descriptor; }
    Toolkit::smart_ptr<BaseCtrlDescriptor> GetDescriptor() const { return m_descriptor; }
    const TString<wchar_t>& Class() const;
    bool IsFocused() const { return m_focused; }

    virtual void OnEnterWindow(wxMouseEvent& e);
    virtual void OnLeaveWindow(wxMouseEvent& e);

protected:
    virtual void OnSize(wxSizeEvent& e);
    virtual void OnSetFocus(wxFocusEvent& e);
    virtual void OnKillFocus(wxFocusEvent& e);
    virtual void OnKeyDown(wxKeyEvent& e);
    virtual void OnKeyUp(wxKeyEvent&) {}
    // Enter takes the default only where the control accepts it.
    void OnDefaultControl(wxCommandEvent& e) override;
    virtual void OnChildSize(wxSizeEvent&) {}
    // A disabled window hears no leave event: the pointer may have gone
    // meanwhile. The toolkit tells only the window enabled, not its children.
    void DoEnable(bool enable) override;
    // This window's and its children's state follows an enabling of theirs;
    // `pointer` is where the pointer is now, in screen coordinates.
    virtual void EnabledChanged(bool enable, const wxPoint& pointer);

    Toolkit::smart_ptr<BaseCtrlDescriptor> m_descriptor;
    TString<wchar_t> m_label;
    bool m_loaded = false;
    bool m_inside = false;
    bool m_selected = false;
    bool m_focused = false;
};

// A control that paints through DrawCustom and keeps a bitmap of that
// painting, from which its children without a colour take their background.
class SkinnedControl : public Control {
public:
    SkinnedControl(wxWindow* parent, int id, const wxRect& bounds, long style = 0);

    void RefreshUpdate(bool invalidate) override;
    // Copies the r.width x r.height area at (r.x, r.y) of the cached painting
    // to (0, 0) of dc.
    void DrawBitmap(wxDC& dc, const wxRect& r);
    // Paints what the control shows (background and DrawCustom) into dc.
    void PaintAll(wxDC& dc);

protected:
    virtual void CreateCustomBitmap();
    virtual void DrawCustom(wxDC& dc) = 0;
    // Drawn on the window only, over DrawCustom, never into the painting its
    // children take their background from.
    virtual void DrawOverlay(wxDC&) {}
    virtual void OnPaint(wxPaintEvent& e);

    wxBitmap m_cache;
    bool m_cacheValid = false;
};

}  // namespace UIKit
