/*
 * Draws a link thumbnail and passes its clicks on. LoadDescriptor picks the icon, title,
 * description and link out of the button's templates; DrawCustom paints the first three over the
 * base button, and a click sends the link to the current LinkOpener. The enabled state, refreshed
 * from the selected device, chooses the picture and text colours.
 */
#include "Thumb.h"

#include <wx/dc.h>

#include "LinkOpener.h"
#include "handset/Device.h"
#include "skinui/DCControler.h"
#include "skinui/UIUtil.h"

namespace UIShortcut {

Thumb::Thumb(wxWindow* parent, int id, const wxRect& bounds) : DeviceEventsButtonCtrl(parent, id, bounds) {
    // Clicks of any id, the thumbnail's own included.
    Bind(wxEVT_BUTTON, &Thumb::OnItemClick, this);
}

bool Thumb::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    DeviceEventsButtonCtrl::LoadDescriptor(descriptor);
    if (!descriptor.IsValid()) return true;
    // Each part is optional: the code that uses these handles tests them first, so a thumbnail
    // without an icon, for example, still shows its texts.
    m_icon = descriptor->GetTemplate(L"Icon").DynamicCast<UIKit::ButtonCtrlDescriptor>();
    m_title = descriptor->GetTemplate(L"Title").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
    m_description = descriptor->GetTemplate(L"Description").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
    m_link = descriptor->GetTemplate(L"Link").DynamicCast<UIKit::StaticTextCtrlDescriptor>();
    // The browser makes its thumbnails when first shown, often long after the
    // modem was found: waiting for the next device event would leave them
    // disabled for good.
    EnableWithDeviceFeatures();
    return true;
}

TString<wchar_t> Thumb::Link() const { return m_link.IsValid() ? m_link->Label() : TString<wchar_t>(); }

// Bounds less the padding on each side: a width of 100 with 10 left and 5 right moves x by 10 and
// leaves 85.
wxRect Thumb::TextRect(const UIKit::BaseCtrlDescriptor& text) {
    wxRect rect = text.Bounds();
    if (text.HasPadding()) {
        rect.x += text.PaddingLeft();
        rect.y += text.PaddingTop();
        rect.width -= text.PaddingLeft() + text.PaddingRight();
        rect.height -= text.PaddingTop() + text.PaddingBottom();
    }
    return rect;
}

void Thumb::DrawCustom(wxDC& dc) {
    DeviceEventsButtonCtrl::DrawCustom(dc);
    if (m_icon.IsValid()) {
        Toolkit::smart_ptr<UIKit::ImageDescriptor> image = IsEnabled() ? m_icon->Enabled() : m_icon->Disabled();
        if (image.IsValid() && image->IsOk()) dc.DrawBitmap(wxBitmap(image->Image()), m_icon->Bounds().GetTopLeft(), true);
    }
    DrawText(dc, m_title);
    DrawText(dc, m_description);
}

void Thumb::DrawText(wxDC& dc, const Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor>& text) {
    if (!text.IsValid()) return;
    const wxRect rect = TextRect(*text);
    // Stays empty when the text has no font, and then no label text appears.
    TString<wchar_t> wrapped;
    Toolkit::smart_ptr<UIKit::FontDescriptor> font = text->Font();
    if (font.IsValid()) {
        UIKit::Util::FormatLabelMultiline(dc, rect.GetSize(), font, text->Label(), wrapped);
        dc.SetTextForeground(IsEnabled() ? font->Foreground() : font->GetDisabledColor());
    }
    dc.DrawLabel(wxString(wrapped.c_str()), rect, text->Placement(), -1);
}

void Thumb::EnableWithDeviceFeatures() {
    Toolkit::smart_ptr<UIKit::DCControler> devices = UIKit::DCControler::GetInstance();
    Toolkit::smart_ptr<Devices::Device> device =
        devices.IsValid() ? devices->GetSelectedDevice() : Toolkit::smart_ptr<Devices::Device>();
    // False as well when there is no device controller or no device is selected.
    m_deviceAllows = device.IsValid() && (device->GetFeatures() & c_dataConnectionFeature) != 0;
    Enable(true);
    // Repaints last, because DrawCustom reads the enabled state to choose picture and colours.
    RefreshUpdate(false);
}

void Thumb::OnItemClick(wxCommandEvent&) {
    if (!m_link.IsValid()) return;
    // Without a current opener, as outside the plug-in's activation, the click does nothing. The
    // event is not skipped, so it goes no further up to the parent windows.
    if (LinkOpener* opener = LinkOpener::Current()) opener->Open(m_link->Label());
}

}  // namespace UIShortcut
