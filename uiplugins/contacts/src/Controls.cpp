/*
 * Draws the thumbnail and the rows of the contact list, and turns clicks on a row into requests to
 * other parts of the program. Descriptors loaded first give the positions, fonts and images.
 * SetContact then copies the name, number and picture out of the contact, so painting and
 * filtering work on the row's own copies and never go back to it. Edit and delete pass through
 * ContactControler, a message through a SequenceManager transition. LoadDescriptor has to come
 * before SetContact, because the picture is scaled to the bounds of a loaded template.
 */
#include "Controls.h"

#include <cwctype>

#include <wx/dc.h>

#include "handset/Device.h"
#include "phonebook/PersistentContactAdapters.h"
#include "skinui/Appearance.h"
#include "skinui/ControlIds.h"
#include "skinui/DCControler.h"
#include "skinui/ImageCtrl.h"
#include "skinui/SequenceManager.h"
#include "skinui/StateParameters.h"
#include "skinui/UIUtil.h"

namespace UIIContact {

using Toolkit::smart_ptr;

namespace {
// The row's constructor binds these ids. Select also posts an event with c_idEdit, so a click on
// the row and its edit button both end in OnEdit.
const int c_idDelete = UIKit::ID_DELETE;
const int c_idEdit = UIKit::ID_EDIT;
const int c_idSend = UIKit::ID_SEND;

template <class D>
smart_ptr<D> TemplateAs(const smart_ptr<UIKit::BaseCtrlDescriptor>& descriptor, const wchar_t* name) {
    // A missing descriptor gives an empty handle, which is why the drawing code tests each
    // template with IsValid before using it.
    if (!descriptor.IsValid()) return smart_ptr<D>();
    return descriptor->GetTemplate(name).template DynamicCast<D>();
}

// The empty handle stands for a missing controller as well as for no selected device; callers
// treat the two alike.
smart_ptr<Devices::Device> SelectedDevice() {
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    return controler.IsValid() ? controler->GetSelectedDevice() : smart_ptr<Devices::Device>();
}

// `text` must be valid. Where the descriptor has no font or no usable colour, the dc keeps what
// the previous drawing step set.
void UseFont(wxDC& dc, const smart_ptr<UIKit::StaticTextCtrlDescriptor>& text, bool enabled) {
    smart_ptr<UIKit::FontDescriptor> font = text->Font();
    if (!font.IsValid()) return;
    const wxColour& colour = enabled ? font->Foreground() : font->GetDisabledColor();
    if (colour.IsOk()) dc.SetTextForeground(colour);
    if (font->Font()) dc.SetFont(*font->Font());
}
}  // namespace

bool SelectedDeviceHasPhonebook() {
    smart_ptr<Devices::Device> device = SelectedDevice();
    if (!device.IsValid()) return false;
    const auto features = device->GetFeatures();
    // One bit is enough: a device with only the SIM book passes, since the masked value is zero
    // only when both features are absent.
    if ((features & (Contacts::ContactAdapter::c_simBookFeature | Contacts::ContactAdapter::c_deviceBookFeature)) == 0)
        return false;
    // The feature bits tell what the device offers; the registry must also have an adapter for it,
    // or the contacts could not be read.
    smart_ptr<Contacts::PersistentContactAdapters> registry = Contacts::PersistentContactAdapters::GetInstance();
    return registry.IsValid() && registry->GetAdapter(device).IsValid();
}

// ---------------------------------------------------------------------------

FeaturedButtonCtrl::FeaturedButtonCtrl(wxWindow* parent, int id, const wxRect& rect)
    : DeviceEventsButtonCtrl(parent, id, rect) {}

void FeaturedButtonCtrl::EnableWithDeviceFeatures() {
    // Worked out afresh on each call from the device selected at that moment, with the flag and
    // the enabled state renewed together.
    m_deviceAllows = SelectedDeviceHasPhonebook();
    Enable(m_deviceAllows);
}

// ---------------------------------------------------------------------------

Thumb::Thumb(wxWindow* parent, int id, const wxRect& rect) : FeaturedButtonCtrl(parent, id, rect) {}

bool Thumb::LoadDescriptor(smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    UIKit::ButtonCtrl::LoadDescriptor(descriptor);
    // The templates are looked up in Descriptor(), so the base class has to load the descriptor
    // first.
    m_icon = TemplateAs<UIKit::ButtonCtrlDescriptor>(Descriptor(), L"Icon");
    m_title = TemplateAs<UIKit::StaticTextCtrlDescriptor>(Descriptor(), L"Title");
    m_description = TemplateAs<UIKit::StaticTextCtrlDescriptor>(Descriptor(), L"Description");
    // The browser makes its rows when first shown, often after the modem was
    // found: no device event may follow to enable the thumbnail.
    EnableWithDeviceFeatures();
    return true;
}

wxRect Thumb::TextArea(const UIKit::BaseCtrlDescriptor& text) {
    wxRect area = text.Bounds();
    // Bounds at (10, 5) of 100 by 40, with padding 4 left, 2 top, 6 right and 3 bottom, give (14,
    // 7) of 90 by 35.
    if (text.HasPadding()) {
        area.x += text.PaddingLeft();
        area.y += text.PaddingTop();
        area.width -= text.PaddingLeft() + text.PaddingRight();
        area.height -= text.PaddingTop() + text.PaddingBottom();
    }
    return area;
}

void Thumb::DrawText(wxDC& dc, const smart_ptr<UIKit::StaticTextCtrlDescriptor>& text) {
    if (!text.IsValid()) return;
    const wxRect area = TextArea(*text);
    // Only FormatLabelMultiline fills this, fitting the label to the area's size, so a template
    // without a font draws an empty label.
    TString<wchar_t> out;
    smart_ptr<UIKit::FontDescriptor> font = text->Font();
    if (font.IsValid()) {
        UIKit::Util::FormatLabelMultiline(dc, area.GetSize(), font, text->Label(), out);
        const wxColour& colour = IsEnabled() ? font->Foreground() : font->GetDisabledColor();
        if (colour.IsOk()) dc.SetTextForeground(colour);
    }
    dc.DrawLabel(wxString(out), area, text->Placement());
}

void Thumb::DrawCustom(wxDC& dc) {
    // The button paints itself first; the icon and the two texts then lie on top of it.
    UIKit::ButtonCtrl::DrawCustom(dc);
    if (m_icon.IsValid()) {
        smart_ptr<UIKit::ImageDescriptor> image = IsEnabled() ? m_icon->Enabled() : m_icon->Disabled();
        if (image.IsValid() && image->IsOk())
            dc.DrawBitmap(wxBitmap(image->Image()), m_icon->Bounds().GetTopLeft(), true);
    }
    DrawText(dc, m_title);
    DrawText(dc, m_description);
}

// ---------------------------------------------------------------------------

TString<wchar_t> ContactSortKey(const TString<wchar_t>& name) {
    TString<wchar_t> key = name;
    // Each capital is moved by the same offset: 'B' is 66 - 65 + 97 = 98, which is 'b'. Other
    // characters stay as they are, so an accented capital and its small letter give different
    // keys.
    for (auto& c : key)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return key;
}

const wchar_t* const ContactListItemCtrl::c_smsSequence = L"SMS";
const wchar_t* const ContactListItemCtrl::c_smsTransition = L"UISMS::TActivateMainState";

ContactListItemCtrl::ContactListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : ListItemCtrl(parent, id, rect) {
    Bind(wxEVT_BUTTON, &ContactListItemCtrl::OnDelete, this, c_idDelete);
    Bind(wxEVT_BUTTON, &ContactListItemCtrl::OnEdit, this, c_idEdit);
    Bind(wxEVT_BUTTON, &ContactListItemCtrl::OnSendSMS, this, c_idSend);
}

bool ContactListItemCtrl::LoadDescriptor(smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    ListItemCtrl::LoadDescriptor(descriptor);
    m_iconTemplate = TemplateAs<UIKit::PanelCtrlDescriptor>(descriptor, L"ContactIcon");
    m_nameTemplate = TemplateAs<UIKit::StaticTextCtrlDescriptor>(descriptor, L"ContactName");
    m_numberTemplate = TemplateAs<UIKit::StaticTextCtrlDescriptor>(descriptor, L"ContactNumber");
    // Hidden to agree with m_busy, which starts as false; ShowWorker changes both later.
    if (auto* busy = UIKit::Util::FindControl<wxWindow>(this, L"WorkerAnim", true)) busy->Hide();
    return true;
}

// The row keeps what Init reads here. A contact changed afterwards shows its new name or number
// only once SetContact is called again.
void ContactListItemCtrl::SetContact(ContactHandle contact) {
    m_contact = contact;
    Init();
    Refresh();
}

void ContactListItemCtrl::Init() {
    // Cleared first, because a row can be given another contact, or an empty handle, and must not
    // keep the former texts.
    m_name.clear();
    m_number.clear();
    if (m_contact.IsValid() && m_contact->GetName().IsValid()) m_contact->GetName()->GetFullName(m_name);
    m_sortKey = ContactSortKey(m_name);
    // Only the first telephone counts. If that entry is empty the number stays empty, even when
    // others follow it.
    if (m_contact.IsValid() && m_contact->GetTelephones().IsValid() && !m_contact->GetTelephones()->GetList().empty()) {
        const auto& first = m_contact->GetTelephones()->GetList().front();
        if (first.IsValid()) m_number = first->GetValue();
    }

    // The picture: the contact's own, else that of an address-book contact with its number.
    smart_ptr<Contacts::Photo> photo = m_contact.IsValid() ? m_contact->GetPhoto() : smart_ptr<Contacts::Photo>();
    // The contact's own picture wins. The address book is asked only when there is none and a
    // number exists to search by, and here rather than at each repaint.
    if ((!photo.IsValid() || !photo->HasPhoto()) && !m_number.empty()) {
        smart_ptr<ContactControler> controler = ContactControler::GetInstance();
        ContactHandle pim = controler.IsValid() ? controler->GetOutLookContactWithPhoneNumber(m_number) : ContactHandle();
        if (pim.IsValid() && pim->GetPhoto().IsValid() && pim->GetPhoto()->HasPhoto()) photo = pim->GetPhoto();
    }
    // Drops the former contact's picture, so that the early return below leaves the row with none.
    m_icon = wxBitmap();
    if (!m_iconTemplate.IsValid()) return;
    const wxRect bounds = m_iconTemplate->Bounds();
    m_iconPosition = bounds.GetTopLeft();
    if (photo.IsValid() && photo->HasPhoto()) {
        wxImage image = UIKit::Util::ConvertBytesToImage(photo->GetBytes());
        if (image.IsOk()) {
            wxPoint offset;
            UIKit::Util::ScaleWithRatio(bounds.GetSize(), image, offset);
            // The scaled picture is shifted inside its frame: bounds starting at (5, 5) with an
            // offset of (0, 8) put it at (5, 13).
            m_iconPosition = bounds.GetTopLeft() + offset;
            m_icon = wxBitmap(image);
            return;
        }
    }
    // Reached with no photo, and also when the photo's bytes do not make a valid image: the
    // template's background takes its place.
    smart_ptr<UIKit::ImageDescriptor> background = m_iconTemplate->BackgroundImage();
    if (background.IsValid() && background->IsOk()) m_icon = wxBitmap(background->Image());
}

void ContactListItemCtrl::DrawCustom(wxDC& dc) {
    ListItemCtrl::DrawCustom(dc);
    if (m_iconTemplate.IsValid() && m_icon.IsOk()) dc.DrawBitmap(m_icon, m_iconPosition, true);
    if (m_nameTemplate.IsValid()) {
        // Set again before each text, as the dc would otherwise go on with the font and colour of
        // the one before.
        UseFont(dc, m_nameTemplate, IsEnabled());
        dc.DrawText(wxString(m_name), m_nameTemplate->Bounds().GetTopLeft());
    }
    if (m_numberTemplate.IsValid()) {
        UseFont(dc, m_numberTemplate, IsEnabled());
        dc.DrawLabel(wxString(m_number), m_numberTemplate->Bounds(), wxALIGN_TOP | wxALIGN_LEFT);
    }
}

bool ContactListItemCtrl::FilterMatch(const TString<wchar_t>& filter) {
    // The filter must already be in lower case, like the key: "ann" finds "Anna" but "Ann" does
    // not. It may match anywhere in the name, and an empty filter keeps the row.
    return filter.empty() || m_sortKey.find(filter) != TString<wchar_t>::npos;
}

void ContactListItemCtrl::Select(bool select) {
    UIKit::Control::Select(select);
    if (select && !IsEditMode()) {
        // The editor opens once the click that chose the row has been handled.
        wxCommandEvent edit(wxEVT_BUTTON, c_idEdit);
        // AddPendingEvent queues a copy, so this local event may go out of scope before OnEdit
        // receives it.
        edit.SetEventObject(this);
        GetEventHandler()->AddPendingEvent(edit);
    }
}

bool ContactListItemCtrl::ShouldShowContextBar() const {
    // Tested first, so a row whose operation is still running offers no buttons to start another.
    if (m_busy) return false;
    if (!ListItemCtrl::ShouldShowContextBar()) return false;
    return !IsEditMode();
}

void ContactListItemCtrl::ShowWorker(bool busy) {
    auto* anim = UIKit::Util::FindControl<wxWindow>(this, L"WorkerAnim", true);
    // Has to be set before ShouldShowContextBar is asked below, since that answer depends on it:
    // with `busy` true the bar is always refused.
    m_busy = busy;
    Enable(!busy);
    if (anim != nullptr) anim->Show(busy);
    // A bar that hides itself is changed only while IsInside holds, so the end of an operation
    // does not open it on other rows. A permanent bar is changed at once.
    if (AutoHideContextBar()) {
        if (IsInside()) ShowContextBar(ShouldShowContextBar());
    } else {
        ShowContextBar(ShouldShowContextBar());
    }
    Refresh();
}

void ContactListItemCtrl::OnDelete(wxCommandEvent&) {
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    // Nothing is deleted yet. The row passes itself along so that it can be shown as busy once the
    // deletion is confirmed.
    if (controler.IsValid()) controler->DeleteContactDelegate(m_contact, this);
}

void ContactListItemCtrl::OnEdit(wxCommandEvent&) {
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    smart_ptr<Devices::Device> device = SelectedDevice();
    // The form needs the capabilities of a device, so without a selected one the click does
    // nothing.
    if (!controler.IsValid() || !device.IsValid()) return;
    controler->EditContactDelegate(controler->GetCaps(device->GetImei()), m_contact, TString<wchar_t>(), this);
}

void ContactListItemCtrl::OnSendSMS(wxCommandEvent&) {
    // The number the row shows is the one the message goes to.
    smart_ptr<UIKit::SequenceManager> sequences = UIKit::SequenceManager::GetInstance();
    if (!sequences.IsValid()) return;
    sequences->DoTransition(c_smsSequence, c_smsTransition,
                            smart_ptr<UIKit::IStateParameter>(new UIKit::ContactSendSMSParameter(m_number)));
}

}  // namespace UIIContact
