#pragma once

#include <wx/event.h>

#include "connmgr/ConnectionProfile.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/DeviceEventsButtonCtrl.h"
#include "skinui/ListItemCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {
class IDelegate;
}

namespace UIIConnect {

// The network through which the selected modem would connect: the
// operator's name (with the 3G mark), or why there is none.
class ProfileCtrl : public UIKit::StaticTextCtrl {
public:
    static const unsigned int c_uNetworkType3G = 0x8000000;

    ProfileCtrl(wxWindow* parent, int id, const wxRect& bounds);
    ~ProfileCtrl() override;
    void ComposeLabel();

    virtual void OnDeviceFound(wxCommandEvent& event);
    virtual void OnDeviceInformationUpdated(wxCommandEvent& event);
    virtual void OnDeviceLost(wxCommandEvent& event);
    virtual void OnProfileChange(wxCommandEvent& event);

private:
    void ReadOperator();

    TString<wchar_t> m_operatorName;
    bool m_noService = false;
    unsigned int m_networkType = 0;
};

// The profile edit screen's panel: binds its fields to the working copy of
// the screen's controller and allows OK only with a name and an APN.
class ProfileEditCtrl : public UIKit::PanelCtrl {
public:
    ProfileEditCtrl(wxWindow* parent, int id, const wxRect& bounds);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    void OnChange(wxCommandEvent& event);

    Toolkit::smart_ptr<Connection::ConnectionProfile> GetProfile() const { return m_profile; }

private:
    TString<wchar_t> LabelOf(UIKit::Control* control) const;

    Toolkit::smart_ptr<Connection::ConnectionProfile> m_profile;
    UIKit::IDelegate* m_delegate = nullptr;
    UIKit::Control* m_title = nullptr;
    UIKit::Control* m_apn = nullptr;
    UIKit::Control* m_user = nullptr;
    UIKit::Control* m_password = nullptr;
    UIKit::Control* m_dns = nullptr;
    UIKit::Control* m_secondaryDns = nullptr;
};

// One row of the favourites list.
class FavoriteListItemCtrl : public UIKit::ListItemCtrl {
public:
    static const int c_firstRowId = UIKit::ID_FIRST_ROW;

    FavoriteListItemCtrl(wxWindow* parent, int id, const wxRect& bounds);
    ~FavoriteListItemCtrl() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetConnection(Toolkit::smart_ptr<Connection::ConnectionProfile> profile);
    Toolkit::smart_ptr<Connection::ConnectionProfile> GetConnection() const { return m_profile; }
    bool IsDefault() const { return m_default; }

    void OnProfileChange(wxCommandEvent& event);
    void OnEdit(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);

protected:
    void DrawCustom(wxDC& dc) override;

private:
    Toolkit::smart_ptr<Connection::ConnectionProfile> m_profile;
    bool m_default = false;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_nameTemplate;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_infoTemplate;
    Toolkit::smart_ptr<UIKit::PanelCtrlDescriptor> m_stickerTemplate;
    Toolkit::smart_ptr<UIKit::FontDescriptor> m_infoFont;
    Toolkit::smart_ptr<UIKit::FontDescriptor> m_nameFont;
};

// A button enabled exactly when the selected modem can make data calls.
class FeaturedButtonCtrl : public UIKit::DeviceEventsButtonCtrl {
public:
    FeaturedButtonCtrl(wxWindow* parent, int id, const wxRect& bounds);
    bool Enable(bool enable = true) override;

protected:
    void EnableWithDeviceFeatures() override;
    bool m_featured = false;
};

// The plug-in's thumbnail: icon, title and description from its templates.
class Thumb : public FeaturedButtonCtrl {
public:
    Thumb(wxWindow* parent, int id, const wxRect& bounds);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    // The rectangle a text template draws in: its bounds less its padding.
    static wxRect TextRect(const UIKit::BaseCtrlDescriptor& text);

protected:
    void DrawCustom(wxDC& dc) override;

private:
    Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor> m_icon;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_title;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_description;
};

// The tool-bar button: selected while a connection is up.
class ThumbTiny : public UIKit::DeviceEventsButtonCtrl {
public:
    ThumbTiny(wxWindow* parent, int id, const wxRect& bounds);
    ~ThumbTiny() override;
    virtual void OnConnectionStatus(wxCommandEvent& event);

protected:
    void EnableWithDeviceFeatures() override;
};

// A mark shown only while a connection is up.
class ConnectionStatusCtrl : public UIKit::DeviceEventsButtonCtrl {
public:
    ConnectionStatusCtrl(wxWindow* parent, int id, const wxRect& bounds);
    ~ConnectionStatusCtrl() override;
    virtual void OnConnectionStatus(wxCommandEvent& event);
};

}  // namespace UIIConnect
