#include <wx/dc.h>

#include "skinui/Appearance.h"
#include "skinui/DCControler.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/UIUtil.h"
#include "toolkit/BenchKnobs.h"
#include "toolkit/UTF8.h"
#include "Labels.h"
#include "smsui/Controls.h"

namespace UISMS {

// ---- badge -------------------------------------------------------------------------------

Sticker::Sticker(Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor> description) : m_description(description) {
    if (!description.IsValid() || !description->Enabled().IsValid()) return;
    Toolkit::smart_ptr<UIKit::Appearance> appearance =
        UIKit::Appearance::s_pInstance ? UIKit::Appearance::GetInstance() : Toolkit::smart_ptr<UIKit::Appearance>();
    if (appearance.IsValid())
        m_image = appearance->ImageCtrlWithIdentifier(description->Enabled(), description->Bounds().GetSize());
}

void Sticker::SetCount(unsigned int count) {
    m_count = count == 0 ? W() : W(std::to_wstring(count));
}

bool Sticker::CanDraw() const {
    return m_description.IsValid() && m_image.IsValid() && m_image->GetImage().IsOk();
}

wxRect Sticker::Place(const wxSize& area) const {
    const wxSize size = m_image.IsValid() ? m_image->GetSize() : wxSize();
    return wxRect(area.x - size.x - size.x / 5, area.y - size.y - size.y / 5, size.x, size.y);
}

void Sticker::Draw(wxDC& dc, const wxSize& size) {
    if (!CanDraw()) return;
    const wxRect box = Place(size);
    m_image->Draw(dc, box.GetTopLeft());
    if (m_description->Font().IsValid() && m_description->Font()->Font()) {
        dc.SetTextForeground(m_description->Font()->Foreground());
        dc.SetFont(*m_description->Font()->Font());
    }
    dc.DrawLabel(wxString(m_count.c_str()), box, m_description->Placement());
}

// ---- tool-bar button -----------------------------------------------------------------------

ThumbTiny::ThumbTiny(wxWindow* parent, int id, const wxRect& rect, ThumbType type)
    : DeviceEventsButtonCtrl(parent, id, rect), m_type(type), m_timer(this) {
    using E = UIKit::DataAdapterEvent;
    Bind(E::EVT_DATA_ADD, [this](UIKit::DataAdapterDataEvent& e) { OnItemAdded(e); });
    Bind(E::EVT_DATA_REMOVE, [this](UIKit::DataAdapterDataEvent& e) { OnItemRemoved(e); });
    Bind(E::EVT_DATA_UPDATE, [this](UIKit::DataAdapterDataEvent& e) { OnItemUpdated(e); });
    Bind(E::EVT_STATUS_CHANGED, [this](UIKit::DataAdapterStatusEvent& e) { OnDataStatusChanged(e); });
    Bind(E::EVT_CONTROLER_CHANGED, [this](UIKit::DataAdapterStatusEvent& e) { OnControlerChanged(e); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { OnTimer(e); });
    if (MainStateController::GetInstance().IsValid()) MainStateController::GetInstance()->AddListener(this);
    EnableWithDeviceFeatures();
}

ThumbTiny::~ThumbTiny() {
    if (MainStateController::GetInstance().IsValid()) MainStateController::GetInstance()->RemoveListener(this);
    if (m_timer.IsRunning()) m_timer.Stop();
    if (m_controller.IsValid()) m_controller->RemoveListener(this);
}

void ThumbTiny::EnableWithDeviceFeatures() {
    if (m_controller.IsValid()) m_controller->RemoveListener(this);
    m_controller = Toolkit::smart_ptr<SmsController>();
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    Toolkit::smart_ptr<MainStateController> main = MainStateController::GetInstance();
    if (dc.IsValid() && main.IsValid()) m_controller = main->GetController(dc->GetSelectedDevice());
    if (m_controller.IsValid()) m_controller->AddListener(this);
    m_deviceAllows = m_controller.IsValid();
    Enable(m_deviceAllows);
    // The count of the device now shown.
    UIKit::DataAdapterStatusEvent refresh(UIKit::DataAdapterEvent::EVT_STATUS_CHANGED);
    OnDataStatusChanged(refresh);
}

void ThumbTiny::OnControlerChanged(wxCommandEvent&) { EnableWithDeviceFeatures(); }

void ThumbTiny::OnDataStatusChanged(wxCommandEvent&) {
    if (m_controller.IsValid() && m_controller->GetAdapter().IsValid()) {
        m_unread = m_controller->GetAdapter()->GetCountOfStatus(Messages::PDU_RECEIVED_UNREAD);
        if (IsLoaded()) RefreshUpdate(false);
    } else if (!m_controller.IsValid()) {
        // Another device, or none: its messages are not counted here.
        m_unread = 0;
    }
    if (m_type != ToolBarButton) return;
    if (m_unread > 0 && !m_timer.IsRunning()) {
        m_timer.Start(static_cast<int>(Toolkit::BenchPollMs(c_blinkMs)), wxTIMER_CONTINUOUS);
    } else if (m_unread == 0 && m_timer.IsRunning()) {
        m_timer.Stop();
        Select(false);
    }
}

void ThumbTiny::OnTimer(wxTimerEvent&) { Select(!IsSelected()); }

// ---- tile --------------------------------------------------------------------------------

Thumb::Thumb(wxWindow* parent, int id, const wxRect& rect) : ThumbTiny(parent, id, rect, Tile) {}

bool Thumb::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    UIKit::ButtonCtrl::LoadDescriptor(descriptor);
    Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor> badge;
    if (descriptor.IsValid()) {
        m_icon = descriptor->GetTemplate(L"Icon").DynamicCast<UIKit::ButtonCtrlDescriptor>();
        m_titleTemplate = descriptor->GetTemplate(L"Title").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
        m_description = descriptor->GetTemplate(L"Description").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
        badge = descriptor->GetTemplate(L"NewSMSPanel").DynamicCast<UIKit::ButtonCtrlDescriptor>();
    }
    m_badge = new Sticker(badge);
    m_badge->SetCount(m_unread);
    return true;
}

wxRect Thumb::TextRect(const UIKit::BaseCtrlDescriptor& description) {
    wxRect box = description.Bounds();
    if (description.HasPadding()) {
        box.x += description.PaddingLeft();
        box.y += description.PaddingTop();
        box.width -= description.PaddingLeft() + description.PaddingRight();
        box.height -= description.PaddingTop() + description.PaddingBottom();
    }
    return box;
}

void Thumb::DrawCustom(wxDC& dc) {
    UIKit::ButtonCtrl::DrawCustom(dc);
    if (m_icon.IsValid()) {
        Toolkit::smart_ptr<UIKit::ImageDescriptor> image;
        if (!IsEnabled() && m_icon->Disabled().IsValid() && m_icon->Disabled()->IsOk())
            image = m_icon->Disabled();
        else if (m_icon->Enabled().IsValid() && m_icon->Enabled()->IsOk())
            image = m_icon->Enabled();
        if (image.IsValid()) dc.DrawBitmap(wxBitmap(image->Image()), m_icon->Bounds().GetTopLeft(), true);
    }
    for (const auto& text : {m_titleTemplate, m_description}) {
        if (!text.IsValid() || !text->Font().IsValid()) continue;
        const wxRect box = TextRect(*text);
        // The pack's loader has put the label's text in place of its key.
        W formatted;
        UIKit::Util::FormatLabelMultiline(dc, box.GetSize(), text->Font(), text->Label(), formatted);
        dc.SetTextForeground(IsEnabled() ? text->Font()->Foreground() : text->Font()->GetDisabledColor());
        dc.DrawLabel(wxString(formatted.c_str()), box, text->Placement());
    }
    if (m_unread > 0 && IsEnabled() && m_badge.IsValid()) m_badge->Draw(dc, GetSize());
}

void Thumb::OnDataStatusChanged(wxCommandEvent& e) {
    ThumbTiny::OnDataStatusChanged(e);
    if (m_badge.IsValid()) m_badge->SetCount(m_unread);
}

}  // namespace UISMS
