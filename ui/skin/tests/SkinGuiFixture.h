/*
 * Prepares GUI tests that build controls from the sample pack. SetUp brings up the base GUI, then
 * paths, logger and option, then the appearance singleton and at last the control factory, since
 * Init has to find the paths and the chosen pack in place. A helper picks one named control
 * template out of a loaded dashboard document.
 */
#pragma once

#include <memory>
#include <vector>

#include "skinui/Appearance.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/XMLLoader.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScopedPaths.h"
#include "toolkit/PathManager.h"

namespace SkinTest {

// The GUI, the standard pack selected in English, and the control factory
// with the built-in generators.
class SkinGuiTest : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        // A skip inside the base SetUp only leaves that function, so it has to be tested for here.
        if (IsSkipped()) return;
        m_paths.reset(new TestSupport::ScopedPaths());
        auto paths = Toolkit::PathManager::GetInstance();
        paths->SetApplicationDataPath(L"" + TString<wchar_t>(wxString(std::string(getenv("HOME")) + "/data").ToStdWstring()));
        paths->SetApplicationAppearancesPath(TString<wchar_t>(wxString(MD_SAMPLE_PACK_DIR).ToStdWstring()));
        unsetenv("LANG");
        m_log.reset(new TestSupport::ScopedCaptureLogger());
        TestSupport::SetAppearanceOption(L"standard");
        UIKit::Appearance::CreateInstance();
        // A failed assertion returns from SetUp, so the factory is created only once the pack has
        // loaded.
        ASSERT_TRUE(UIKit::Appearance::GetInstance()->Init());
        UIKit::CtrlFactory::CreateInstance();
        UIKit::RegisterBuiltinGenerators(*UIKit::CtrlFactory::GetInstance());
    }

    void TearDown() override {
        TestSupport::GuiTest::TearDown();
        // The singletons go in the reverse order of their creation, while the logger and the paths
        // still exist.
        UIKit::CtrlFactory::ReleaseInstance();
        UIKit::Appearance::ReleaseInstance();
        TestSupport::SetAppearanceOption(TString<wchar_t>());
        m_log.reset();
        m_paths.reset();
    }

    bool Logged(const TString<wchar_t>& text) { return (*m_log)->Has(text); }

    std::unique_ptr<TestSupport::ScopedPaths> m_paths;
    std::unique_ptr<TestSupport::ScopedCaptureLogger> m_log;
};

// A template of the "Template" sections of a loaded "dashboard" document, by name.
inline Toolkit::smart_ptr<UIKit::XMLNode> DashboardTemplate(UIKit::XMLLoader& dashboard, const char* name) {
    std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> sections;
    dashboard.GetNodes(sections, "Template");
    for (auto& section : sections) {
        auto node = UIKit::XMLLoader(section).GetNode("Control", "name", name);
        // The first section holding the name wins.
        if (node->Node() != nullptr) return node;
    }
    // With no match the result wraps a null node, so callers test Node() and not the pointer.
    return Toolkit::smart_ptr<UIKit::XMLNode>(new UIKit::XMLNode(nullptr));
}

}  // namespace SkinTest
