#pragma once

#include "skinui/ButtonCtrl.h"
#include "skinui/ImageCtrl.h"

namespace UIKit {

class ButtonCtrlDescriptor;
class ToolBar;

// One row of a list: a skinned button with an indicator shown while the
// pointer is over it, a check mark in edit mode, an alternate background on
// every second visible row and an optional context bar of row actions.
class ListItemCtrl : public ButtonCtrl {
public:
    enum Indicator { IndicatorNone = 0, IndicatorNext = 1, IndicatorModal = 2 };

    ListItemCtrl(wxWindow* parent, int id, const wxRect& bounds);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    void OnEnterWindow(wxMouseEvent& e) override;
    void OnLeaveWindow(wxMouseEvent& e) override;

    virtual void ShowContextBar(bool show);
    virtual bool AutoHideContextBar();
    virtual bool ShouldShowContextBar() const { return IsEnabled(); }
    virtual void SetUseAltColor(bool use) { m_useAltColor = use; }
    virtual const TString<wchar_t>& GetSortString() const { return GetControlLabel(); }
    virtual bool FilterMatch(const TString<wchar_t>& filter);
    // The row's hover icons follow the mode at once: a row under a resting
    // pointer hears no enter or leave as the mode changes.
    virtual void ToggleEditMode();
    virtual void UpdateLayout();

    void SetIndicator(Indicator kind);
    void SetEditMode(bool edit) { m_editMode = edit; }
    bool IsEditMode() const { return m_editMode; }
    bool UsesAltColor() const { return m_useAltColor; }
    bool FilterMatchCached(long generation, const TString<wchar_t>& filter);
    bool HasIndicator() const { return m_indicator.IsValid(); }
    const wxRect& IndicatorRect() const { return m_indicatorRect; }
    const wxPoint& CheckMarkPosition() const { return m_checkMarkPosition; }
    ToolBar* GetContextBar() const { return m_contextBar; }

    // Where a child of that size goes in a parent for a skin parent_position
    // (0 TopLeft .. 8 BottomRight), kept `margin` pixels from the edges it
    // is placed against; a position outside 0..8 gives (0, 0).
    static wxPoint PlaceInParent(int position, const wxSize& parent, const wxSize& child, int margin);

protected:
    void OnSize(wxSizeEvent& e) override;
    void DrawCustom(wxDC& dc) override;
    void OnMouseWheel(wxMouseEvent& e) override;
    void EnabledChanged(bool enable, const wxPoint& pointer) override;
    // Space selects the row as a click does; Enter too, but on a screen
    // with an OK button, where Enter stays that OK.
    void OnKeyDown(wxKeyEvent& e) override;

    Toolkit::smart_ptr<ImageCtrl> m_indicator;
    wxRect m_indicatorRect;
    Toolkit::smart_ptr<ImageCtrl> m_checkSelected;
    Toolkit::smart_ptr<ImageCtrl> m_checkUnselected;
    Toolkit::smart_ptr<BaseCtrlDescriptor> m_checkTemplate;
    wxPoint m_checkMarkPosition;
    long m_filterGeneration = 0;
    bool m_filterVerdict = false;
    bool m_editMode = false;
    bool m_useAltColor = false;
    ToolBar* m_contextBar = nullptr;
};

}  // namespace UIKit
