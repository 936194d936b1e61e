#pragma once

#include "skinui/CtrlDescriptors.h"
#include "skinui/DeviceEventsButtonCtrl.h"

namespace UIShortcut {

// A link thumbnail: an icon, a title and a description from the skin, and
// the web address carried by its "Link" template. Enabled only while the
// selected modem offers a data connection.
class Thumb : public UIKit::DeviceEventsButtonCtrl {
public:
    static const unsigned int c_dataConnectionFeature = 0x1;

    Thumb(wxWindow* parent, int id, const wxRect& bounds);

    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;

    // Empty when the skin gives the thumbnail no "Link".
    TString<wchar_t> Link() const;

    // Where a text template is drawn: its bounds less its padding.
    static wxRect TextRect(const UIKit::BaseCtrlDescriptor& text);

protected:
    void DrawCustom(wxDC& dc) override;
    void EnableWithDeviceFeatures() override;
    virtual void OnItemClick(wxCommandEvent& event);

private:
    void DrawText(wxDC& dc, const Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor>& text);

    Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor> m_icon;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_title;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_description;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_link;
};

}  // namespace UIShortcut
