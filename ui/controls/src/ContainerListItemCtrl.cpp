#include "skinui/ContainerListItemCtrl.h"

#include <string>

#include "skinui/CtrlFactory.h"
#include "skinui/ListCtrl.h"
#include "skinui/TemplateManager.h"

namespace UIKit {

ContainerListItemCtrl::ContainerListItemCtrl(wxWindow* parent, int id, const wxRect& bounds)
    : ListItemCtrl(parent, id, bounds), m_sortString(std::to_wstring(id)) {
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnToggle(e); }, kToggleId);
    // A client that changes its height says so with a size event.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        if (e.GetEventObject() != this && e.GetEventObject() == m_client)
            OnChildSize(e);
        else
            OnSize(e);
    });
}

bool ContainerListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    const bool loaded = ListItemCtrl::LoadDescriptor(descriptor);
    if (loaded) m_header = dynamic_cast<ButtonCtrl*>(wxWindow::FindWindowByName("Header", this));
    SetCursor(wxCursor(wxCURSOR_ARROW));
    return loaded;
}

bool ContainerListItemCtrl::DropClient() {
    if (!m_client) return false;
    m_client->Destroy();
    m_client = nullptr;
    return true;
}

void ContainerListItemCtrl::AttachClient(Control* client, bool dropped) {
    m_client = client;
    if (!m_client) {
        // The row shrinks to its header rather than keep the room of a
        // client that is gone.
        if (dropped) DisplayClientArea();
        return;
    }
    m_sortString = std::to_wstring(m_client->GetId());
    m_client->Move(0, m_header ? m_header->GetSize().y : 0);
    UpdateLayout();
    DisplayClientArea();
}

void ContainerListItemCtrl::SetClientCtrl(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!descriptor.IsValid()) return;
    const bool dropped = DropClient();
    auto factory = CtrlFactory::GetInstance();
    AttachClient(factory.IsValid() ? factory->CreateControl(descriptor, this, descriptor->Id()) : nullptr, dropped);
}

void ContainerListItemCtrl::SetClientCtrl(const TString<wchar_t>& templateKey) {
    const bool dropped = DropClient();
    auto factory = CtrlFactory::GetInstance();
    auto templates = TemplateManager::GetInstance();
    auto descriptor = templates.IsValid() ? templates->Get(templateKey) : Toolkit::smart_ptr<BaseCtrlDescriptor>();
    Control* client = nullptr;
    if (factory.IsValid() && descriptor.IsValid()) client = factory->CreateControl(descriptor, this, GetId());
    AttachClient(client, dropped);
}

void ContainerListItemCtrl::SetControlLabel(const TString<wchar_t>& label) {
    ListItemCtrl::SetControlLabel(label);
    if (m_header) m_header->SetControlLabel(label);
}

bool ContainerListItemCtrl::Show(bool show) {
    if (m_client) m_client->Show(show);
    return ListItemCtrl::Show(show);
}

void ContainerListItemCtrl::SetUseAltColor(bool use) {
    if (auto* row = dynamic_cast<ListItemCtrl*>(m_client)) row->SetUseAltColor(use);
}

void ContainerListItemCtrl::UpdateLayout() {
    if (m_header) m_header->SetWidth(GetWidth());
    if (m_client) m_client->SetWidth(GetWidth());
}

void ContainerListItemCtrl::DisplayClientArea() {
    const unsigned int hh = m_header ? m_header->GetHeight() : 0;
    if (!m_client) {
        SetHeight(hh);
    } else if (m_open) {
        SetHeight(m_client->GetHeight() + hh);
        m_client->Show(true);
    } else {
        SetHeight(hh);
        m_client->Show(false);
    }
    UpdateParentList();
}

void ContainerListItemCtrl::UpdateParentList() {
    if (auto* list = dynamic_cast<ListCtrl*>(GetParent())) list->ArrangeItems();
}

void ContainerListItemCtrl::OnToggle(wxCommandEvent&) {
    m_open = !m_open;
    DisplayClientArea();
}

void ContainerListItemCtrl::OnChildSize(wxSizeEvent&) { DisplayClientArea(); }

bool ContainerListItemCtrl::ClientTakesKeys() const {
    return m_client && m_client->IsShown() && m_client->IsEnabled() && m_client->AcceptsFocusFromKeyboard();
}

// The client covers the row, and with it the row's own focus ring: the
// client takes the focus, shows the ring and acts on the keys.
void ContainerListItemCtrl::OnSetFocus(wxFocusEvent& e) {
    if (ClientTakesKeys()) {
        m_client->SetFocus();
        return;
    }
    ListItemCtrl::OnSetFocus(e);
}

void ContainerListItemCtrl::OnNextControl(wxCommandEvent& e) {
    // A client disabled under the focus (a row at work) hands it on; the row,
    // still usable, keeps it rather than let it leave for the screen's next
    // button, and gives it back once the client is usable again
    // (ListItemCtrl). A row disabled with its client passes it on.
    if (m_client && e.GetEventObject() == m_client && !m_client->IsEnabled() && m_client->IsShown() && IsEnabled() &&
        IsShownOnScreen()) {
        SetFocus();
        return;
    }
    ListItemCtrl::OnNextControl(e);
}

void ContainerListItemCtrl::FromRow(wxCommandEvent& e) {
    if (e.GetEventObject() != this) {
        e.SetId(GetId());
        e.SetEventObject(this);
    }
}

void ContainerListItemCtrl::OnNextItem(wxCommandEvent& e) {
    FromRow(e);
    ListItemCtrl::OnNextItem(e);
}

void ContainerListItemCtrl::OnPreviousItem(wxCommandEvent& e) {
    FromRow(e);
    ListItemCtrl::OnPreviousItem(e);
}

void ContainerListItemCtrl::OnSize(wxSizeEvent& e) {
    UpdateLayout();
    ListItemCtrl::OnSize(e);
}

}  // namespace UIKit
