// The UI plug-in manager with real plug-in files loaded from the plug-ins directory.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "PackFixture.h"
#include "skinui/Appearance.h"
#include "skinui/CtrlFactory.h"
#include "skinui/EventManager.h"
#include "skinui/PluginManager.h"
#include "skinui/ShortcutManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "testsupport/SqlFiles.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

using SkinTest::Doc;
using W = TString<wchar_t>;

// Checks the plug-in manager from loading to release by copying built plug-ins into a temporary
// directory and reading the log they write. The Plugins fixture writes a pack with descriptions,
// starts the managers and points the resource path at the temporary directory. Each test then sets
// up the plug-ins directory and calls Load, and compares the manager's keys with the order of the
// activate, deactivate and released lines. Where it matters, a node is described through the
// factory to prove whose generator code runs.
W WideOf(const std::string& text) { return Toolkit::UTF8::ToUNICODE(TString<char>(text)); }

// The event id depends on the file: alpha binds ID_SETTINGS and any other file PIdBrowser, so
// alpha and beta do not compete for one event. The transition name ends in the file name and so
// matches the key the plug-in registers, for example TestPlugins::TActivatealpha.
std::string Description(const char* name, const char* id, const char* file) {
    return std::string("<Plugin namespace=\"TestPlugins\" name=\"") + name + "\" id=\"" + id + "\">" +
           "<Templates><Control class=\"TestPlugins::" + file + "\" name=\"" + name + "Screen\"/></Templates>" +
           "<Events sequence=\"*\"><Event state=\"*\" id=\"" + (std::string(file) == "alpha" ? "ID_SETTINGS" : "PIdBrowser") +
           "\" sequence=\"" + name + "\" transition=\"TestPlugins::TActivate" + file + "\"/></Events>" +
           "<Shortcuts sequence=\"" + name + "\"><Shortcut state=\"*\" id=\"ID_OK\" hotkey=\"13\"/></Shortcuts>" +
           "</Plugin>";
}

class Plugins : public SkinTest::AppearanceTest {
protected:
    Plugins() : m_ressources("ressources") {
        // Only alpha and beta are described here. A plug-in with another file name finds no
        // description, which is how nodescription becomes invalid.
        SkinTest::WriteDirectoryPack(Packs() + "/test.ar",
                                     {{"alpha.xml", Description("Alpha", "PIdCommonCtrls", "alpha")},
                                      {"beta.xml", Description("Beta", "PIdBrowser", "beta")},
                                      {"strings.en/", ""},
                                      {"strings.en/main.txt", "LB_OK \"OK\"\n"}});
        EXPECT_TRUE(UIKit::Appearance::GetInstance()->Init());
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(WideOf(m_ressources.Path()));
        // Mode 0755 gives no write access to group or others; Load refuses a directory that does.
        mkdir(PluginsDir().c_str(), 0755);
        UIKit::CtrlFactory::CreateInstance();
        UIKit::TemplateManager::CreateInstance();
        UIKit::EventManager::CreateInstance();
        UIKit::TransitionManager::CreateInstance();
        UIKit::ShortcutManager::CreateInstance();
        UIKit::PluginManager::CreateInstance();
    }

    ~Plugins() override {
        // What holds plug-in code goes before the plug-ins.
        UIKit::CtrlFactory::ReleaseInstance();
        UIKit::TemplateManager::ReleaseInstance();
        UIKit::EventManager::ReleaseInstance();
        UIKit::TransitionManager::ReleaseInstance();
        UIKit::ShortcutManager::ReleaseInstance();
        // The first test has already released this manager itself, so the call is then a repeated
        // one.
        UIKit::PluginManager::ReleaseInstance();
    }

    std::string PluginsDir() const { return m_ressources.Path() + "/plugins"; }

    // A failed ASSERT_TRUE leaves only this helper, not the calling test. The test is still marked
    // as failed, and the streamed name tells which file could not be copied.
    void Install(const std::vector<std::string>& names) {
        for (const auto& name : names)
            ASSERT_TRUE(TestSupport::CopyFile(std::string(MD_TEST_UIPLUGINS_DIR) + "/" + name + ".plugin",
                                              PluginsDir() + "/" + name + ".plugin"))
                << name;
    }

    static Toolkit::smart_ptr<UIKit::PluginManager> Manager() { return UIKit::PluginManager::GetInstance(); }

    // Gives the keys in the order the manager holds them, so a comparison with a list checks the
    // order as well.
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        for (const auto& entry : Manager()->Plugins()) keys.push_back(std::string(Toolkit::UTF8::ToUTF8(entry.first)));
        return keys;
    }

    // Describes a node of `cls` through the factory: runs the generator's code.
    bool Describe(const std::string& cls) {
        Doc node("<Control class=\"" + cls + "\" name=\"probe\"/>");
        return UIKit::CtrlFactory::GetInstance()->CreateDescriptor(node.Node()).IsValid();
    }

    // A line that is not in the log gives npos, the largest size_t, and so counts as later than
    // every line that was found. In a comparison with EXPECT_LT the first line must therefore
    // exist for the check to pass.
    size_t Position(const std::wstring& line) { return std::wstring((*m_log)->Text()).find(line); }

    TestSupport::TempDir m_ressources;
};

TEST_F(Plugins, ValidPluginsAreActivatedAndKeptInIdOrder) {
    // Two plug-ins are good. The third makes no object, and the fourth is activated but has no
    // description to load.
    Install({"alpha", "beta", "failing", "nodescription"});
    Manager()->Load();

    // A key is the plug-in's id followed by its name. Beta has id 0 and Alpha has 9, so Beta comes
    // first although its name sorts later.
    EXPECT_EQ(Keys(), (std::vector<std::string>{"0Beta", "9Alpha"}));
    EXPECT_TRUE((*m_log)->Has(L"Not Found symbol SYMBOL[GetPlugin] PLUGIN[failing.plugin]"));
    // Only nodescription counts as invalid; failing never got as far as an object and is logged as
    // a missing symbol instead.
    EXPECT_EQ((*m_log)->Count(L"Invalid plugin detected"), 1u);
    for (const wchar_t* tag : {L"alpha alpha", L"beta beta", L"missing nodescription"})
        EXPECT_EQ((*m_log)->Count(W(L"TestPlugin activate ") + tag), 1u) << tag;
    // The invalid plug-in gave back what it might have registered and its file went.
    EXPECT_LT(Position(L"TestPlugin deactivate missing nodescription"), Position(L"TestPlugin released missing nodescription"));
    EXPECT_FALSE((*m_log)->Has(L"TestPlugin released alpha"));

    // Registrations and the sections of the descriptions.
    EXPECT_TRUE(Describe("TestPlugins::alpha"));
    EXPECT_TRUE(Describe("TestPlugins::beta"));
    EXPECT_TRUE(UIKit::TransitionManager::GetInstance()->Has(L"TestPlugins::TActivatebeta"));
    EXPECT_TRUE(UIKit::TemplateManager::GetInstance()->Get(L"TestPlugins::alpha").IsValid());
    // Only alpha's description binds ID_SETTINGS, so the sequence Alpha found below shows that its
    // Events section was loaded.
    auto settings = UIKit::EventManager::GetInstance()->Get(L"*", L"*", 8004);
    ASSERT_TRUE(settings.IsValid());
    EXPECT_EQ(settings->Sequence(), W(L"Alpha"));
    EXPECT_TRUE(UIKit::ShortcutManager::GetInstance()->Get(L"Beta", L"*", 8014).IsValid());
    auto beta = Manager()->Plugins().begin()->second;
    EXPECT_EQ(beta->Id(), 0);
    EXPECT_EQ(beta->Name(), W(L"Beta"));
    EXPECT_TRUE(beta->GetThumbDescriptor().empty());
    EXPECT_TRUE(beta->GetToolbarButtonDescriptor().empty());
    // Drops the test's own reference. Held any longer, it would keep the Beta object alive past
    // the manager's release, and the released line checked at the end would be missing.
    beta = Toolkit::smart_ptr<UIKit::Plugin>();

    // Unload deactivates in key order and keeps the plug-ins; twice is harmless.
    Manager()->Unload();
    EXPECT_LT(Position(L"TestPlugin deactivate beta"), Position(L"TestPlugin deactivate alpha"));
    EXPECT_FALSE(Describe("TestPlugins::alpha"));
    EXPECT_FALSE(UIKit::TransitionManager::GetInstance()->Has(L"TestPlugins::TActivatebeta"));
    // The plug-ins are still held, so the second call runs Deactivate on them again. That explains
    // the count of two below, and removing keys that are already gone must do no harm.
    Manager()->Unload();
    EXPECT_EQ((*m_log)->Count(L"TestPlugin deactivate alpha alpha"), 2u);
    EXPECT_EQ(Keys().size(), 2u);
    EXPECT_FALSE((*m_log)->Has(L"TestPlugin released alpha"));

    UIKit::PluginManager::ReleaseInstance();
    EXPECT_TRUE((*m_log)->Has(L"TestPlugin released alpha alpha"));
    EXPECT_TRUE((*m_log)->Has(L"TestPlugin released beta beta"));
}

TEST_F(Plugins, OfTwoPluginsWithOneKeyTheEarlierIsDeactivatedBeforeItGoes) {
    // Both files are built with the file name alpha and differ only in their tag. They share one
    // description and so end up with the same key, 9Alpha.
    Install({"alpha", "alphacopy"});
    Manager()->Load();
    ASSERT_EQ(Keys(), std::vector<std::string>{"9Alpha"});
    EXPECT_TRUE((*m_log)->Has(L"Plugin KEY[9Alpha] loaded twice, the later one is kept"));

    // The test takes the load order from the log instead of assuming one. The line end in the
    // search text is needed: without it, "alpha alpha" would also match the start of "alpha
    // alphacopy".
    const bool alphaFirst =
        Position(L"TestPlugin activate alpha alpha\n") < Position(L"TestPlugin activate alpha alphacopy\n");
    const std::wstring earlier = alphaFirst ? L"alpha" : L"alphacopy";
    const std::wstring later = alphaFirst ? L"alphacopy" : L"alpha";
    EXPECT_LT(Position(L"TestPlugin deactivate alpha " + earlier + L"\n"),
              Position(L"TestPlugin released alpha " + earlier + L"\n"));
    EXPECT_FALSE((*m_log)->Has(W(L"TestPlugin released alpha ") + later + L"\n"));

    // The generator of the key is the kept plug-in's: the earlier file is gone.
    const size_t earlierDescribed = (*m_log)->Count(W(L"TestPlugin describe alpha ") + earlier + L"\n");
    // Loading may already have described nodes, so the counts are taken first and only the change
    // made by the next Describe is judged.
    const size_t laterDescribed = (*m_log)->Count(W(L"TestPlugin describe alpha ") + later + L"\n");
    EXPECT_TRUE(Describe("TestPlugins::alpha"));
    EXPECT_EQ((*m_log)->Count(W(L"TestPlugin describe alpha ") + earlier + L"\n"), earlierDescribed);
    EXPECT_EQ((*m_log)->Count(W(L"TestPlugin describe alpha ") + later + L"\n"), laterDescribed + 1);
    EXPECT_TRUE(UIKit::TransitionManager::GetInstance()->Has(L"TestPlugins::TActivatealpha"));
}

TEST_F(Plugins, NothingIsLoadedFromADirectoryOthersCanWrite) {
    struct Case {
        const char* what;
        mode_t directory;
        mode_t file;
    } cases[] = {{"directory writable by all", 0777, 0644}, {"directory writable by the group", 0775, 0644},
                 {"a plug-in writable by all", 0755, 0666}};
    Install({"alpha"});
    for (const auto& c : cases) {
        // Uses chmod because the umask does not cut its mode, as it would with mkdir. Both modes
        // are set in every round, so the third case has a proper directory again and only the file
        // is at fault.
        chmod(PluginsDir().c_str(), c.directory);
        chmod((PluginsDir() + "/alpha.plugin").c_str(), c.file);
        Manager()->Load();
        EXPECT_TRUE(Keys().empty()) << c.what;
        EXPECT_FALSE((*m_log)->Has(L"TestPlugin activate")) << c.what;
    }
    EXPECT_TRUE((*m_log)->Has(L"Plugins directory is writable by other users, no plugin loaded"));

    chmod(PluginsDir().c_str(), 0755);
    chmod((PluginsDir() + "/alpha.plugin").c_str(), 0644);
    // The same manager loads the plug-in once the modes are right, so an earlier refusal leaves
    // nothing behind that blocks a later Load.
    Manager()->Load();
    EXPECT_EQ(Keys(), std::vector<std::string>{"9Alpha"});
}

TEST_F(Plugins, AnEmptyOrMissingDirectoryLoadsNothing) {
    Manager()->Load();
    EXPECT_TRUE(Keys().empty());
    // rmdir removes only an empty directory, which this one is because the test installs nothing.
    rmdir(PluginsDir().c_str());
    Manager()->Load();
    EXPECT_TRUE(Keys().empty());
}

}  // namespace
