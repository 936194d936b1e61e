#pragma once

#include "skinui/ControlIds.h"
#include "skinui/PanelCtrl.h"

namespace UIKit {

class VScrollBar;

// The scrolled area's companion: the "VScrollBar" child with optional up
// and down buttons, laid out on resize; buttons and the wheel step the bar.
class VScrollCtrl : public PanelCtrl {
public:
    static constexpr int kUpId = ID_UP;
    static constexpr int kDownId = ID_DOWN;

    VScrollCtrl(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    void SetScroll(unsigned int range, unsigned int count, unsigned int page);
    void SetScrollPos(unsigned int position);
    VScrollBar* GetScrollBar() const { return m_bar; }

protected:
    virtual void OnUp(wxCommandEvent& e);
    virtual void OnDown(wxCommandEvent& e);
    void OnMouseWheel(wxMouseEvent& e) override;
    void OnSize(wxSizeEvent& e) override;

private:
    VScrollBar* m_bar = nullptr;
};

}  // namespace UIKit
