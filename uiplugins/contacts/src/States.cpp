/*
 * Turns entering a contacts state into a slide to one of the plug-in's screens. The main state
 * registers with the shared controller, queues a handed-over number there, then picks the screen
 * by whether the selected device's contacts are loaded. The list state slides without consulting
 * the controller.
 */
#include "States.h"

#include "ContactControler.h"
#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/IDashboard.h"

namespace UIIContact {

using Toolkit::smart_ptr;

namespace {
void Slide(const wchar_t* screen, UIKit::Animation animation) {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(screen, animation, nullptr, nullptr);
}
}  // namespace

MainState::MainState() : IState(L"IContact", L"UIIContact::MainState") {}

bool MainState::Activate(bool visible, smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    if (!controler.IsValid()) return true;
    // Done before the visibility test, so a hidden activation registers too; entering twice
    // registers twice, and each needs its own Deactivate.
    controler->Register(this);
    if (!visible) return true;
    smart_ptr<Devices::Device> device = controler->GetSelectedDevice();
    // The cast fails for other parameter types, which are ignored. Queued before the slide so the
    // next screen can find the number.
    if (smart_ptr<UIKit::AddContactParameter> add = parameter.DynamicCast<UIKit::AddContactParameter>(); add.IsValid())
        controler->AddPendingNumber(add->Number());
    // With no device selected, the loading screen is shown.
    if (device.IsValid() && controler->IsContactsOK(device->GetImei()))
        Slide(L"UIIContact::ContactListScreen", UIKit::AnimationSlideLeft);
    else
        Slide(L"UIIContact::MainScreen", UIKit::AnimationSlideLeft);
    return true;
}

bool MainState::Deactivate() {
    IState::Deactivate();
    if (smart_ptr<ContactControler> controler = ContactControler::GetInstance(); controler.IsValid())
        controler->Unregister(this);
    return true;
}

ContactListState::ContactListState() : IState(L"IContact", L"UIIContact::ContactListState") {}

bool ContactListState::Activate(bool visible, smart_ptr<UIKit::IStateParameter>) {
    if (visible) Slide(L"UIIContact::ContactListScreen", UIKit::AnimationNone);
    return true;
}

}  // namespace UIIContact
