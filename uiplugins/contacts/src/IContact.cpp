// The contacts plug-in's entry: the factory the plug-in manager calls, the
// module that owns the contact controller, and the keys it registers.
#include "ContactControler.h"
#include "Controls.h"
#include "Screens.h"
#include "States.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/Plugin.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/TemplateManager.h"
#include "toolkit/LibModule.h"

namespace UIIContact {

namespace {

using MainScreenGenerator = UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, MainScreen>;
using ContactListScreenGenerator = UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, ContactListScreen>;
using ContactEditScreenGenerator = UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, ContactEditScreen>;
using ThumbGenerator = UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, Thumb>;
using FeaturedButtonCtrlGenerator = UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, FeaturedButtonCtrl>;
using ContactListItemCtrlGenerator = UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, ContactListItemCtrl>;

using UIKit::MakeGenerator;
using UIKit::MakeTransition;

// The first string is the key a generator is registered under, and it need not match the class:
// UIIContact::ToolBarButton makes a FeaturedButtonCtrl. The Thumb and ToolBarButton keys are
// spelled again in the descriptor getters of IContact, so renaming one means changing both places.
const UIKit::GeneratorRow c_generators[] = {
    {L"UIIContact::MainScreen", MakeGenerator<MainScreenGenerator>},
    {L"UIIContact::ContactListScreen", MakeGenerator<ContactListScreenGenerator>},
    {L"UIIContact::ContactEditScreen", MakeGenerator<ContactEditScreenGenerator>},
    {L"UIIContact::Thumb", MakeGenerator<ThumbGenerator>},
    {L"UIIContact::ToolBarButton", MakeGenerator<FeaturedButtonCtrlGenerator>},
    {L"UIIContact::ContactListItemCtrl", MakeGenerator<ContactListItemCtrlGenerator>},
};

const UIKit::TransitionRow c_transitions[] = {
    {L"UIIContact::TActivateMainState", MakeTransition<TActivateMainState>},
    {L"UIIContact::TActivateContactListState", MakeTransition<TActivateContactListState>},
};

const UIKit::PluginTable c_table(c_generators, c_transitions);

}  // namespace

class IContact : public UIKit::Plugin {
public:
    IContact() : Plugin(L"icontact") {}

    // A descriptor that fails to load ends activation before anything is registered or started.
    // After that the order matters: the table is registered before LoadItems, and the controller
    // starts last, once the screens that listen to it can be made.
    bool Activate() override {
        Plugin::Activate();
        if (!LoadDescriptor()) return false;
        c_table.Register();
        LoadItems();
        if (Toolkit::smart_ptr<ContactControler> controler = ContactControler::GetInstance(); controler.IsValid())
            controler->Start();
        return true;
    }

    // Undoes Activate in reverse: the controller stops first, then the table rows go. A plug-in
    // that is not valid has nothing to undo and still reports success.
    bool Deactivate() override {
        Plugin::Deactivate();
        if (!IsValid()) return true;
        if (Toolkit::smart_ptr<ContactControler> controler = ContactControler::GetInstance(); controler.IsValid())
            controler->Stop();
        c_table.Unregister();
        return true;
    }

    // The list belongs to the caller, so it is emptied rather than left as passed in: this plug-in
    // offers no settings.
    void GetSettingEntries(SettingEntries& entries) const override { entries.clear(); }
    Descriptors GetThumbDescriptor() const override { return TemplateNamed(L"UIIContact::Thumb"); }
    Descriptors GetToolbarButtonDescriptor() const override { return TemplateNamed(L"UIIContact::ToolBarButton"); }
};

// The controller's lifetime belongs to the module, not to the plug-in, which only starts and stops
// it. That is why IContact tests the instance before using it.
class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override { ContactControler::CreateInstance(); }
    void Release() override { ContactControler::ReleaseInstance(); }
};

}  // namespace UIIContact

SKINUI_PLUGIN_ENTRY(InterfaceContact, UIIContact::LibModule, new UIIContact::IContact())
