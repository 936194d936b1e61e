// The plug-in file as the shell loads it: its module, its object and what
// activating and deactivating it registers.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PackFixture.h"
#include "skinui/Appearance.h"
#include "skinui/CtrlFactory.h"
#include "skinui/EventManager.h"
#include "skinui/IDelegate.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/ShortcutManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "testsupport/SqlFiles.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

using W = TString<wchar_t>;

// The tables and paths here are narrow UTF-8 text, while the managers take wide strings, so keys
// and paths pass through this conversion.
W Wide(const std::string& text) { return Toolkit::UTF8::ToUNICODE(TString<char>(text)); }

// Start(true) packs this as iconnect.xml. The title is a label, not text: the pack's
// strings.en/main.txt maps it to "Internet", which the settings entry must show. The one template
// uses a class the plug-in itself registers.
const char* const kDescription =
    "<Plugin namespace=\"UIIConnect\" name=\"iconnect\" id=\"PIdIConnect\">"
    "<Title>LB_ICONNECT_TITLE</Title>"
    "<Templates><Control class=\"UIIConnect::NoProfileScreen\" name=\"NoProfileScreen\" bounds=\"0,0,400,408\"/>"
    "</Templates>"
    "<Events sequence=\"*\"><Event state=\"*\" id=\"ID_NO_PROFILE_STATE\" sequence=\"NoProfile\" "
    "transition=\"UIIConnect::TActivateNoProfileState\"/></Events>"
    "</Plugin>";

// Every control key the plug-in registers, screens and controls alike.
const char* const kScreens[] = {
    "UIIConnect::ConnectionStatusCtrl", "UIIConnect::FavoriteListItemCtrl", "UIIConnect::ProfileCtrl",
    "UIIConnect::ProfileEditCtrl", "UIIConnect::Thumb", "UIIConnect::ToolBarButton",
    "UIIConnect::ConnectedScreen", "UIIConnect::ConnectingScreen", "UIIConnect::CountryListScreen",
    "UIIConnect::DisconnectingScreen", "UIIConnect::FavoriteListScreen", "UIIConnect::MainSettingScreen",
    "UIIConnect::MainScreen", "UIIConnect::NoProfileScreen", "UIIConnect::OperatorListScreen",
    "UIIConnect::ProfileEditScreen", "UIIConnect::ProfileListScreen", "UIIConnect::Statistics",
    "UIIConnect::StatisticsSettings"};
// Wide already, since they go to the transition manager unconverted. With the 19 control keys
// above, a full registration counts 21.
const wchar_t* const kTransitions[] = {L"UIIConnect::TActivateMainState", L"UIIConnect::TActivateNoProfileState"};

// Each test calls Start itself rather than relying on SetUp, because the pack's contents differ
// per test; the destructor takes down what Start created.
class PluginFile : public SkinTest::AppearanceTest {
protected:
    PluginFile() : m_ressources("ressources") {}

    // The order matters: the pack is written before the appearance reads it, the directory tree
    // and paths are ready before modules are initialised, and the registries exist before Load,
    // since activating the plug-in registers into them.
    void Start(bool withDescription) {
        SkinTest::Entries pack = {{"strings.en/", ""}, {"strings.en/main.txt", "LB_ICONNECT_TITLE \"Internet\"\n"}};
        if (withDescription) pack.push_back({"iconnect.xml", kDescription});
        SkinTest::WriteDirectoryPack(Packs() + "/test.ar", pack);
        ASSERT_TRUE(UIKit::Appearance::GetInstance()->Init());
        // A copy of the file in an installation of its own, whose libraries
        // are the build's (the file finds them relative to itself).
        const std::string file = CONNECTUI_PLUGIN_FILE;
        // Cuts the file name off: "/b/share/mobiledash/ressources/plugins/x.plugin" gives
        // "/b/share/mobiledash/ressources/plugins".
        const std::string plugins = file.substr(0, file.rfind('/'));
        const std::string root = m_ressources.Path();
        // mkdir makes one level at a time, so parents come before their children.
        for (const char* dir : {"/share", "/share/mobiledash", "/share/mobiledash/ressources",
                                "/share/mobiledash/ressources/plugins"})
            mkdir((root + dir).c_str(), 0755);
        // Four levels up from the plugins directory is the installation root: for
        // "/b/share/mobiledash/ressources/plugins" the link leads to "/b/lib". The copy sits
        // equally deep under its own root, so the same relative lookup reaches the link. The build
        // path must be absolute, as a relative link target would be resolved from the link's own
        // directory.
        ASSERT_EQ(0, symlink((plugins + "/../../../../lib").c_str(), (root + "/lib").c_str()));
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(Wide(root + "/share/mobiledash/ressources"));
        Toolkit::PathManager::GetInstance()->SetApplicationDataPath(Wide(root));
        ASSERT_TRUE(TestSupport::CopyFile(file, root + "/share/mobiledash/ressources/plugins/connect-ui.plugin"));
        UIKit::CtrlFactory::CreateInstance();
        UIKit::TemplateManager::CreateInstance();
        UIKit::EventManager::CreateInstance();
        UIKit::TransitionManager::CreateInstance();
        UIKit::ShortcutManager::CreateInstance();
        UIKit::PluginManager::CreateInstance();
        Toolkit::LibModuleManager::GetInstance()->Initialize(false);
        UIKit::PluginManager::GetInstance()->Load();
    }

    // Unload comes first, while the registries that deactivation removes entries from still exist.
    // The temporary directory is a member, so it outlives this body and the plug-in's file stays
    // in place until unloading is done.
    ~PluginFile() override {
        UIKit::PluginManager::GetInstance()->Unload();
        UIKit::CtrlFactory::ReleaseInstance();
        UIKit::TemplateManager::ReleaseInstance();
        UIKit::EventManager::ReleaseInstance();
        UIKit::TransitionManager::ReleaseInstance();
        UIKit::ShortcutManager::ReleaseInstance();
        UIKit::PluginManager::ReleaseInstance();
        Toolkit::LibModuleManager::GetInstance()->Release(false);
    }

    // Returns the first plug-in loaded, or an invalid pointer when the map is empty; the
    // installation holds a single plug-in file.
    Toolkit::smart_ptr<UIKit::Plugin> Plugin() {
        for (const auto& entry : UIKit::PluginManager::GetInstance()->Plugins()) return entry.second;
        return Toolkit::smart_ptr<UIKit::Plugin>();
    }
    // Counts the expected keys that are present now, so a key left behind after deactivation shows
    // as a count above zero.
    size_t Registered() {
        size_t n = 0;
        for (const char* key : kScreens)
            if (UIKit::CtrlFactory::GetInstance()->GetGenerator(Wide(key)).IsValid()) ++n;
        for (const wchar_t* key : kTransitions)
            if (UIKit::TransitionManager::GetInstance()->Has(key)) ++n;
        return n;
    }

    TestSupport::TempDir m_ressources;
};

TEST_F(PluginFile, ActivationRegistersItsScreensAndStatesAndDeactivationRemovesThem) {
    Start(true);
    // The file registered its module when it was mapped.
    void* file = dlopen((m_ressources.Path() + "/share/mobiledash/ressources/plugins/connect-ui.plugin").c_str(),
                        RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD maps nothing: it yields a handle only if the file is already mapped, so a
    // non-null result proves that Load mapped this very copy.
    ASSERT_NE(nullptr, file);
    // dlsym gives the address of the exported variable, which is itself a pointer to the module;
    // hence the double pointer and the dereference below.
    auto* module = static_cast<Toolkit::LibModule**>(dlsym(file, "InternetConnectModule"));
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(1, Toolkit::LibModuleManager::GetInstance()->GetRegistrationCount(*module));
    // Drops only the reference taken by the dlopen above; the loader's own keeps the plug-in
    // mapped for the rest of the test.
    dlclose(file);
    Toolkit::smart_ptr<UIKit::Plugin> plugin = Plugin();
    ASSERT_TRUE(plugin.IsValid());
    EXPECT_EQ(W(L"iconnect"), plugin->Name());
    EXPECT_EQ(1, plugin->Id());
    EXPECT_EQ(std::size(kScreens) + std::size(kTransitions), Registered());
    // The description's template was read through the plug-in's generator.
    EXPECT_TRUE(UIKit::TemplateManager::GetInstance()->Get(L"UIIConnect::NoProfileScreen").IsValid());

    UIKit::Plugin::SettingEntries entries;
    plugin->GetSettingEntries(entries);
    // Asked twice on purpose: the second call must not append the entry again, so the size stays
    // 1.
    plugin->GetSettingEntries(entries);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(W(L"Internet"), entries.front()->Label());
    EXPECT_EQ(1u, entries.front()->Id());
    EXPECT_TRUE(entries.front()->Descriptor().empty());
    // The settings list opens the plug-in's own settings through it.
    EXPECT_TRUE(entries.front()->Delegate().IsValid());

    // No thumbnail in this description: nothing, and the lookup is logged.
    EXPECT_TRUE(plugin->GetThumbDescriptor().empty());
    EXPECT_TRUE((*m_log)->Has(L"Template KEY[UIIConnect::Thumb] does not exist in the templates map"));

    // Unloading here, ahead of the destructor, lets the registries be inspected while they still
    // exist.
    UIKit::PluginManager::GetInstance()->Unload();
    EXPECT_EQ(0u, Registered());
}

// The plug-in file is installed just as in the other test; only iconnect.xml is absent from the
// pack, so the missing description alone accounts for the empty result.
TEST_F(PluginFile, WithoutItsDescriptionNothingIsRegistered) {
    Start(false);
    EXPECT_FALSE(Plugin().IsValid());
    EXPECT_EQ(0u, Registered());
}

}  // namespace
