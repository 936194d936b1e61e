#pragma once

#include "skinui/ImageCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/ScrollModel.h"

namespace UIKit {

// The skinned vertical scroll bar: a track with a thumb that the user drags,
// clicks beside or steps; every move is reported upwards as a
// wxEVT_SCROLL_CHANGED event carrying the content offset.
class VScrollBar : public PanelCtrl {
public:
    VScrollBar(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    void SetScroll(unsigned int range, unsigned int count, unsigned int page);
    void SetPos(double position);
    void OnUp();
    void OnDown();
    void AdjustThumbPosition() { m_model.Adjust(); }
    void SendScrollChange(int position);
    const ScrollModel& Model() const { return m_model; }
    wxRect ThumbRect() const;

protected:
    virtual void OnLeftClick(wxMouseEvent& e);
    virtual void OnLeftRelease(wxMouseEvent& e);
    virtual void OnMotion(wxMouseEvent& e);
    void OnSize(wxSizeEvent& e) override;
    void DrawCustom(wxDC& dc) override;

private:
    void ResizeThumb();

    Toolkit::smart_ptr<ImageCtrl> m_thumb;
    int m_trackWidth = 0;
    ScrollModel m_model;
    wxPoint m_dragStart;
};

}  // namespace UIKit
