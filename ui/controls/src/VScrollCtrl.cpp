/*
 * Joins a scroll bar with its up and down buttons: button clicks and wheel turns become steps of
 * the child VScrollBar, and a resize gives the bar the height the buttons leave. LoadDescriptor
 * looks the bar up by name; while there is none, scroll calls are ignored.
 */
#include "skinui/VScrollCtrl.h"

#include <algorithm>

#include "skinui/ButtonCtrl.h"
#include "skinui/VScrollBar.h"

namespace UIKit {

namespace {
ButtonCtrl* DirectButton(wxWindow* parent, int id) {
    for (wxWindow* child : parent->GetChildren())
        if (child->GetId() == id) return dynamic_cast<ButtonCtrl*>(child);
    return nullptr;
}
}  // namespace

VScrollCtrl::VScrollCtrl(wxWindow* parent, int id, const wxRect& bounds, long style)
    : PanelCtrl(parent, id, bounds, style) {
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnUp(e); }, kUpId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnDown(e); }, kDownId);
}

bool VScrollCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    PanelCtrl::LoadDescriptor(descriptor);
    m_bar = dynamic_cast<VScrollBar*>(wxWindow::FindWindowByName("VScrollBar", this));
    return true;
}

void VScrollCtrl::SetScroll(unsigned int range, unsigned int count, unsigned int page) {
    if (m_bar) m_bar->SetScroll(range, count, page);
}

void VScrollCtrl::SetScrollPos(unsigned int position) {
    if (m_bar) m_bar->SetPos(position);
}

void VScrollCtrl::OnUp(wxCommandEvent&) {
    if (m_bar) m_bar->OnUp();
}

void VScrollCtrl::OnDown(wxCommandEvent&) {
    if (m_bar) m_bar->OnDown();
}

void VScrollCtrl::OnMouseWheel(wxMouseEvent& e) {
    if (!m_bar) return;
    if (e.GetWheelRotation() > 0)
        m_bar->OnUp();
    else
        m_bar->OnDown();
}

void VScrollCtrl::OnSize(wxSizeEvent& e) {
    PanelCtrl::OnSize(e);
    if (!m_bar) return;
    ButtonCtrl* up = DirectButton(this, kUpId);
    ButtonCtrl* down = DirectButton(this, kDownId);
    int height = GetSize().y;
    if (up) height -= up->GetSize().y;
    if (down) height -= down->GetSize().y;
    // A height of 300 with two buttons of 20 leaves 260. Without the clamp, a control shorter than
    // its buttons would turn a negative height into a huge unsigned one.
    m_bar->SetHeight(static_cast<unsigned int>(std::max(0, height)));
    // Only a down button already below the bar's top follows the bottom edge.
    if (down && down->GetPosition().y > m_bar->GetPosition().y) down->Move(0, GetSize().y - down->GetSize().y);
}

}  // namespace UIKit
