/*
 * Creates screens on first request from their templates and hands out the same window afterwards.
 * The windows are children of the dashboard's placeholder, which destroys them; the map only
 * points to them, and the destroy event removes an entry before its pointer goes stale.
 */
#include "skinui/ScreenManager.h"

#include "skinui/App.h"
#include "skinui/BuiltinControls.h"
#include "skinui/CtrlFactory.h"
#include "skinui/IDashboard.h"
#include "skinui/TemplateManager.h"

namespace UIKit {

UIKIT_SINGLETON_DEFINE(ScreenManager)

ScreenManager::~ScreenManager() { Close(); }

ScreenCtrl* ScreenManager::Get(const TString<wchar_t>& key) {
    auto known = m_screens.find(key);
    if (known != m_screens.end()) return known->second;
    // After Close no screen is created any more, and the map is empty, so Get returns null for
    // every key.
    if (m_closed) return nullptr;
    IDashboard* dashboard = App::GetDashboardInstance();
    if (dashboard == nullptr || dashboard->IsClosing()) return nullptr;
    wxWindow* placeholder = dashboard->GetControlPlaceholder();
    if (placeholder == nullptr) return nullptr;
    Toolkit::smart_ptr<TemplateManager> templates = TemplateManager::GetInstance();
    Toolkit::smart_ptr<CtrlFactory> factory = CtrlFactory::GetInstance();
    if (!templates.IsValid() || !factory.IsValid()) return nullptr;
    Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor = templates->Get(key);
    if (!descriptor.IsValid()) return nullptr;
    Control* control = factory->CreateControl(descriptor, placeholder, -1);
    ScreenCtrl* screen = dynamic_cast<ScreenCtrl*>(control);
    if (screen == nullptr) {
        // Not a screen: it must not stay in the placeholder unowned.
        if (control != nullptr) control->Destroy();
        return nullptr;
    }
    screen->Bind(wxEVT_DESTROY, &ScreenManager::OnScreenDestroyed, this);
    m_screens[key] = screen;
    return screen;
}

// Handlers are unbound first, so that a screen destroyed later does not call into a manager that
// is gone. The destructor calls this again, which does nothing more once the map is empty.
void ScreenManager::Close() {
    m_closed = true;
    for (auto& entry : m_screens) entry.second->Unbind(wxEVT_DESTROY, &ScreenManager::OnScreenDestroyed, this);
    m_screens.clear();
}

void ScreenManager::OnScreenDestroyed(wxWindowDestroyEvent& event) {
    event.Skip();
    for (auto it = m_screens.begin(); it != m_screens.end(); ++it) {
        // Destroy events also travel up from the controls inside a screen; those match no entry
        // and must leave the map alone.
        if (it->second != event.GetEventObject()) continue;
        m_screens.erase(it);
        return;
    }
}

}  // namespace UIKit
