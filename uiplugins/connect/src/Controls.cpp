/*
 * Draws and updates the controls of the connection screens: the operator line, the profile form,
 * the rows of the profile list and the buttons that depend on the modem or the connection.
 * Controls register as listeners of the device, profile or connection controllers when they are
 * made, and take themselves off when destroyed. Events change a few flags, and a control is then
 * relabelled, enabled or redrawn from them. The profile form works the other way, copying what is
 * typed straight into the profile held by its EditProfileController.
 */
#include "connectui/Controls.h"

#include <wx/dc.h>

#include "Labels.h"
#include "connectui/CPControler.h"
#include "connectui/ICControler.h"
#include "connectui/ProfileFlows.h"
#include "handset/Device.h"
#include "skinui/ControlIds.h"
#include "skinui/DCControler.h"
#include "skinui/UIUtil.h"

namespace UIIConnect {

namespace {

using Profile = Toolkit::smart_ptr<Connection::ConnectionProfile>;

const int c_idOK = UIKit::ID_OK;
const int c_idCancel = UIKit::ID_CANCEL;
const int c_idDelete = UIKit::ID_DELETE;
const int c_idEdit = UIKit::ID_EDIT;

// Tests bit 0 alone, the bit ICControler::Connect also requires: features 0x5 give true, 0x4 give
// false. No selected modem counts as no data.
bool HasDataFeature() {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    return device.IsValid() && (device->GetFeatures() & 0x1) != 0;
}

// Invalid when no modem is selected, when the controller is gone or when the modem has no default,
// so callers need a single test.
Profile DefaultOfSelected() {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    Toolkit::smart_ptr<CPControler> profiles = CPControler::GetInstance();
    if (!device.IsValid() || !profiles.IsValid()) return Profile();
    return profiles->GetDefaultProfile(device->GetImei());
}

// The last argument draws the bitmap with its mask, so transparent parts let the background
// through.
void DrawImage(wxDC& dc, const wxImage& image, const wxPoint& at) {
    if (image.IsOk()) dc.DrawBitmap(wxBitmap(image), at, true);
}

}  // namespace

// ---- ProfileCtrl

ProfileCtrl::ProfileCtrl(wxWindow* parent, int id, const wxRect& bounds) : StaticTextCtrl(parent, id, bounds) {
    // The handlers are bound before the control registers with the controllers, so the first event
    // it receives already finds its handler.
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnDeviceFound(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnDeviceInformationUpdated(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_LOST, [this](UIKit::DeviceEvent& e) { OnDeviceLost(e); });
    Bind(wxEventTypeTag<wxCommandEvent>(CPControler::EVT_PROFILE_HAS_HANGED), [this](wxCommandEvent& e) { OnProfileChange(e); });
    if (auto devices = UIKit::DCControler::GetInstance(); devices.IsValid()) devices->AddListener(this);
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->AddListener(this);
}

// The controllers were given this bare pointer, so it has to be taken back before the window goes,
// or the next event would reach a destroyed control.
ProfileCtrl::~ProfileCtrl() {
    if (auto devices = UIKit::DCControler::GetInstance(); devices.IsValid()) devices->RemoveListener(this);
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->RemoveListener(this);
}

// The cases are tried in order: no modem, no service, then the operator. An operator called Net on
// 3G gives Net, a space and the 3G label; without a name the 3G label is left out too, as it would
// stand alone.
void ProfileCtrl::ComposeLabel() {
    TString<wchar_t> label;
    // Without a modem the line stays empty: the connect line below already
    // says there is no mobile network.
    if (!SelectedDevice().IsValid())
        label.clear();
    else if (m_noService)
        label = Label("LB_NO_SERVICE");
    else {
        label = m_operatorName;
        if (!label.empty() && m_networkType == c_uNetworkType3G) label += L" " + Label("LB_NETWORK_TYPE_3G");
    }
    SetControlLabel(label);
}

// When the modem or its operator is missing, the last name and network type stay as they were;
// OnDeviceLost clears them first for that reason.
void ProfileCtrl::ReadOperator() {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    if (!device.IsValid()) return;
    Toolkit::smart_ptr<Devices::Operator> op = device->GetOperator();
    if (!op.IsValid()) return;
    m_operatorName = op->GetUName();
    m_networkType = op->GetNetworkType();
}

void ProfileCtrl::OnDeviceFound(wxCommandEvent&) {
    if (!SelectedDevice().IsValid()) return;
    ReadOperator();
    ComposeLabel();
}

void ProfileCtrl::OnDeviceInformationUpdated(wxCommandEvent&) {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    if (!device.IsValid()) return;
    // The service state is taken first because it decides the rest: without service the operator
    // is not read again, and the old name stays hidden behind the no service label.
    m_noService = device->GetNetworkType() == Devices::NetworkTypeNoService;
    if (!m_noService) ReadOperator();
    ComposeLabel();
}

// The operator and the service state were the modem's that went.
void ProfileCtrl::OnDeviceLost(wxCommandEvent&) {
    m_operatorName.clear();
    m_noService = false;
    m_networkType = 0;
    // Another modem may be selected by now, and the line then shows its operator at once.
    if (SelectedDevice().IsValid()) ReadOperator();
    ComposeLabel();
}

void ProfileCtrl::OnProfileChange(wxCommandEvent&) { ComposeLabel(); }

// ---- ProfileEditCtrl

ProfileEditCtrl::ProfileEditCtrl(wxWindow* parent, int id, const wxRect& bounds)
    : PanelCtrl(parent, id, bounds, wxBORDER_NONE) {
    // Text events are command events and climb from the edits to their parent, so one handler on
    // the panel serves all the fields.
    Bind(wxEVT_COMMAND_TEXT_UPDATED, &ProfileEditCtrl::OnChange, this);
}

// The base class runs first, as the fields are looked up by name among the children. Each pointer
// is tested before use, so a form may do without some of them.
bool ProfileEditCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    PanelCtrl::LoadDescriptor(descriptor);
    m_title = UIKit::Util::RecursiveFindControl(this, L"Title");
    m_apn = UIKit::Util::RecursiveFindControl(this, L"APN");
    m_user = UIKit::Util::RecursiveFindControl(this, L"USR");
    m_password = UIKit::Util::RecursiveFindControl(this, L"PWD");
    m_dns = UIKit::Util::RecursiveFindControl(this, L"DNS");
    m_secondaryDns = UIKit::Util::RecursiveFindControl(this, L"SecondaryDNS");
    return true;
}

TString<wchar_t> ProfileEditCtrl::LabelOf(UIKit::Control* control) const {
    return control ? control->GetControlLabel() : TString<wchar_t>();
}

// Fills the form from the profile being edited. m_profile is cleared first and set last: OnChange
// ignores events while it is invalid. Otherwise a text event raised by filling the APN would copy
// the user and password still on the form from before into the profile.
void ProfileEditCtrl::SetDelegate(UIKit::IDelegate* delegate) {
    m_profile = Profile();
    m_delegate = delegate;
    auto* editor = dynamic_cast<EditProfileController*>(delegate);
    if (editor == nullptr) return;
    wxWindow* screen = GetParent();
    UIKit::Util::EnableWindow(screen, c_idCancel, editor->AllowCancel());
    // OK starts disabled and is decided by OnChange, so a form nobody has touched cannot be
    // confirmed.
    UIKit::Util::EnableWindow(screen, c_idOK, false);
    Profile profile = editor->GetProfile();
    if (!profile.IsValid()) return;
    switch (editor->GetEditMode()) {
        case EditProfileController::ModeFirstProfile:
        case EditProfileController::ModeNewProfile:
            UIKit::Util::ShowWindow(this, L"Title", false, true);
            // A new profile has no name yet: the form says what it makes.
            UIKit::Util::ShowWindow(this, L"NewTitle", true, true);
            UIKit::Util::ShowWindow(this, L"Name_Label", true, true);
            // Showing an edit empties it: shown first, filled after.
            UIKit::Util::ShowWindow(this, L"Name", true, true);
            UIKit::Util::SetWindowLabel(this, L"Name", profile->GetName());
            break;
        case EditProfileController::ModeExisting:
            // An existing profile shows its name as a fixed title, from which OnChange reads it
            // back.
            if (m_title) m_title->SetControlLabel(profile->GetName());
            UIKit::Util::ShowWindow(this, L"Title", true, true);
            UIKit::Util::ShowWindow(this, L"NewTitle", false, true);
            UIKit::Util::ShowWindow(this, L"Name_Label", false, true);
            UIKit::Util::ShowWindow(this, L"Name", false, true);
            break;
    }
    if (m_apn) m_apn->SetControlLabel(profile->GetAPN());
    if (m_user) m_user->SetControlLabel(profile->GetUser());
    if (m_password) m_password->SetControlLabel(profile->GetPassword());
    if (m_dns) m_dns->SetControlLabel(profile->GetDns());
    if (m_secondaryDns) m_secondaryDns->SetControlLabel(profile->GetSecondaryDns());
    // Profiles are matched by name, since the default is a copy and never the same object. Without
    // a default the sticker is left as it is.
    if (Profile current = DefaultOfSelected(); current.IsValid())
        UIKit::Util::ShowWindow(this, L"FavoriteSticker", current->GetName() == profile->GetName(), true);
    // From here on, edits go straight into the object the editor gave, with no separate step to
    // collect the fields.
    m_profile = profile;
}

void ProfileEditCtrl::OnChange(wxCommandEvent& event) {
    // Lets the event go on to other handlers, even when the form is not ready for it.
    event.Skip();
    if (!IsLoaded() || !m_profile.IsValid()) return;
    const TString<wchar_t> apn = LabelOf(m_apn);
    TString<wchar_t> name;
    if (auto* editor = dynamic_cast<EditProfileController*>(m_delegate)) {
        if (editor->IsNewProfile()) {
            UIKit::Util::GetWindowLabel(this, L"Name", name);
            // An empty name never reaches the profile. When Work is deleted letter by letter, the
            // profile is named Wor, Wo, then W and keeps W, while the empty field disables OK.
            if (!name.empty()) m_profile->SetName(name);
        } else {
            name = LabelOf(m_title);
        }
    }
    // Both an APN and a name are needed. With a delegate of another kind the name stays empty, so
    // OK stays disabled.
    UIKit::Util::EnableWindow(GetParent(), c_idOK, !apn.empty() && !name.empty());
    m_profile->SetAPN(apn);
    m_profile->SetUser(LabelOf(m_user));
    m_profile->SetPassword(LabelOf(m_password));
    m_profile->SetDns(LabelOf(m_dns));
    m_profile->SetSecondaryDns(LabelOf(m_secondaryDns));
}

// ---- FavoriteListItemCtrl

FavoriteListItemCtrl::FavoriteListItemCtrl(wxWindow* parent, int id, const wxRect& bounds)
    : ListItemCtrl(parent, id, bounds) {
    Bind(wxEventTypeTag<wxCommandEvent>(CPControler::EVT_PROFILE_HAS_HANGED), &FavoriteListItemCtrl::OnProfileChange, this);
    // The two buttons are children of the row; their clicks are caught here to add the row number
    // before going further up.
    Bind(wxEVT_BUTTON, &FavoriteListItemCtrl::OnDelete, this, c_idDelete);
    Bind(wxEVT_BUTTON, &FavoriteListItemCtrl::OnEdit, this, c_idEdit);
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->AddListener(this);
}

FavoriteListItemCtrl::~FavoriteListItemCtrl() {
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->RemoveListener(this);
}

bool FavoriteListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!ListItemCtrl::LoadDescriptor(descriptor)) return false;
    m_nameTemplate = descriptor->GetTemplate(L"FavoriteName").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
    m_infoTemplate = descriptor->GetTemplate(L"FavoriteInfo").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
    m_stickerTemplate = descriptor->GetTemplate(L"FavoriteSticker").DynamicCast<UIKit::PanelCtrlDescriptor>();
    if (m_nameTemplate.IsValid()) m_nameFont = m_nameTemplate->Font();
    if (m_infoTemplate.IsValid()) m_infoFont = m_infoTemplate->Font();
    // Every template and both fonts are required, and a row whose description lacks one of them
    // fails to load.
    return m_nameTemplate.IsValid() && m_infoTemplate.IsValid() && m_stickerTemplate.IsValid() &&
           m_nameFont.IsValid() && m_infoFont.IsValid();
}

// The profile event handler is called by hand so that the default mark is right at once, not at
// the next event. The refresh after it is needed for the new name and APN even when the mark has
// not changed.
void FavoriteListItemCtrl::SetConnection(Profile profile) {
    m_profile = profile;
    wxCommandEvent empty;
    OnProfileChange(empty);
    RefreshUpdate(true);
}

void FavoriteListItemCtrl::OnProfileChange(wxCommandEvent&) {
    // With no modem there is nothing to compare with, so the row keeps its last mark.
    if (!SelectedDevice().IsValid()) return;
    Profile current = DefaultOfSelected();
    if (current.IsValid() && m_profile.IsValid()) {
        const bool isDefault = current->GetName() == m_profile->GetName();
        // The default is announced again on device updates, so the row is redrawn only when its
        // mark changes.
        if (isDefault != m_default) RefreshUpdate(true);
        m_default = isDefault;
        Select(m_default);
    }
    // The default profile cannot be deleted from the list.
    UIKit::Util::EnableWindow(this, c_idDelete, !m_default);
}

void FavoriteListItemCtrl::OnEdit(wxCommandEvent& event) {
    // The row number travels in the event: were c_firstRowId 100, the row with id 103 would send
    // 3. Skip then passes the event on, as nothing is edited here.
    event.SetInt(GetId() - c_firstRowId);
    event.Skip();
}

void FavoriteListItemCtrl::OnDelete(wxCommandEvent& event) {
    // Numbered in the same way as for an edit.
    event.SetInt(GetId() - c_firstRowId);
    event.Skip();
}

void FavoriteListItemCtrl::DrawCustom(wxDC& dc) {
    // The base class paints first; the sticker, name and APN are drawn over it.
    ListItemCtrl::DrawCustom(dc);
    if (!m_profile.IsValid()) return;
    if (m_default && m_stickerTemplate.IsValid() && m_stickerTemplate->BackgroundImage().IsValid())
        DrawImage(dc, m_stickerTemplate->BackgroundImage()->Image(), m_stickerTemplate->Bounds().GetTopLeft());
    if (m_nameFont.IsValid() && m_nameTemplate.IsValid()) {
        dc.SetTextForeground(IsEnabled() ? m_nameFont->Foreground() : m_nameFont->GetDisabledColor());
        if (m_nameFont->Font()) dc.SetFont(*m_nameFont->Font());
        dc.DrawText(wxString(m_profile->GetName().c_str()), m_nameTemplate->Bounds().GetTopLeft());
    }
    if (m_infoFont.IsValid() && m_infoTemplate.IsValid()) {
        dc.SetTextForeground(IsEnabled() ? m_infoFont->Foreground() : m_infoFont->GetDisabledColor());
        if (m_infoFont->Font()) dc.SetFont(*m_infoFont->Font());
        const TString<wchar_t> info = Label("LB_ICONNECT_PROFILE_EDIT_APN") + L" " + m_profile->GetAPN();
        dc.DrawText(wxString(info.c_str()), m_infoTemplate->Bounds().GetTopLeft());
    }
}

// ---- FeaturedButtonCtrl and Thumb

FeaturedButtonCtrl::FeaturedButtonCtrl(wxWindow* parent, int id, const wxRect& bounds)
    : DeviceEventsButtonCtrl(parent, id, bounds) {}

void FeaturedButtonCtrl::EnableWithDeviceFeatures() {
    // Stored before Enable is called, because Enable goes by this field and not by its argument.
    m_featured = HasDataFeature();
    Enable(m_featured);
}

// The argument is ignored on purpose: code that enables a whole screen cannot light the button
// while the modem has no data feature.
bool FeaturedButtonCtrl::Enable(bool) { return UIKit::Control::Enable(m_featured); }

Thumb::Thumb(wxWindow* parent, int id, const wxRect& bounds) : FeaturedButtonCtrl(parent, id, bounds) {}

bool Thumb::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    UIKit::ButtonCtrl::LoadDescriptor(descriptor);
    if (!descriptor.IsValid()) return true;
    // A template of the wrong kind or a missing one gives an invalid pointer, and DrawCustom then
    // leaves that part out.
    m_icon = descriptor->GetTemplate(L"Icon").DynamicCast<UIKit::ButtonCtrlDescriptor>();
    m_title = descriptor->GetTemplate(L"Title").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
    m_description = descriptor->GetTemplate(L"Description").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
    // Made when its screen is first shown, mostly after the modem was found:
    // it would stay greyed until the next device event.
    EnableWithDeviceFeatures();
    return true;
}

// The area left inside the padding: bounds of 100 by 40 at 10,20 with padding 5 left and right, 2
// above and 3 below give 90 by 35 at 15,22.
wxRect Thumb::TextRect(const UIKit::BaseCtrlDescriptor& text) {
    wxRect r = text.Bounds();
    if (text.HasPadding()) {
        r.x += text.PaddingLeft();
        r.y += text.PaddingTop();
        r.width -= text.PaddingLeft() + text.PaddingRight();
        r.height -= text.PaddingTop() + text.PaddingBottom();
    }
    return r;
}

void Thumb::DrawCustom(wxDC& dc) {
    UIKit::ButtonCtrl::DrawCustom(dc);
    if (m_icon.IsValid()) {
        Toolkit::smart_ptr<UIKit::ImageDescriptor> image = IsEnabled() ? m_icon->Enabled() : m_icon->Disabled();
        if (image.IsValid()) DrawImage(dc, image->Image(), m_icon->Bounds().GetTopLeft());
    }
    for (const auto& text : {m_title, m_description}) {
        if (!text.IsValid()) continue;
        const wxRect r = TextRect(*text);
        // Filled only when there is a font, so a text without one draws nothing.
        TString<wchar_t> wrapped;
        Toolkit::smart_ptr<UIKit::FontDescriptor> font = text->Font();
        if (font.IsValid()) {
            UIKit::Util::FormatLabelMultiline(dc, r.GetSize(), font, text->Label(), wrapped);
            dc.SetTextForeground(IsEnabled() ? font->Foreground() : font->GetDisabledColor());
        }
        dc.DrawLabel(wxString(wrapped.c_str()), r, text->Placement());
    }
}

// ---- ThumbTiny and ConnectionStatusCtrl

ThumbTiny::ThumbTiny(wxWindow* parent, int id, const wxRect& bounds) : DeviceEventsButtonCtrl(parent, id, bounds) {
    Bind(wxEventTypeTag<wxCommandEvent>(ICControler::EVT_CONNECTION_STATUS), &ThumbTiny::OnConnectionStatus, this);
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->AddListener(this);
}

ThumbTiny::~ThumbTiny() {
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->RemoveListener(this);
}

// Keeps the answer in m_deviceAllows as well as applying it.
void ThumbTiny::EnableWithDeviceFeatures() {
    m_deviceAllows = HasDataFeature();
    Enable(m_deviceAllows);
}

void ThumbTiny::OnConnectionStatus(wxCommandEvent& event) {
    // A live connection reports its status again several times a second:
    // the button is drawn again only when its look changes.
    const bool connected = static_cast<ConnectionEvent&>(event).GetStatus() == Connection::StatusConnected;
    if (connected != IsSelected()) Select(connected);
}

ConnectionStatusCtrl::ConnectionStatusCtrl(wxWindow* parent, int id, const wxRect& bounds)
    : DeviceEventsButtonCtrl(parent, id, bounds) {
    Bind(wxEventTypeTag<wxCommandEvent>(ICControler::EVT_CONNECTION_STATUS), &ConnectionStatusCtrl::OnConnectionStatus, this);
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->AddListener(this);
}

ConnectionStatusCtrl::~ConnectionStatusCtrl() {
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->RemoveListener(this);
}

// Visible only while connected: any other status, a start included, hides it.
void ConnectionStatusCtrl::OnConnectionStatus(wxCommandEvent& event) {
    Show(static_cast<ConnectionEvent&>(event).GetStatus() == Connection::StatusConnected);
}

}  // namespace UIIConnect
