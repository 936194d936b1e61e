#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "skinui/XMLLoader.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"

class wxInitializer;

namespace SkinTest {

// A pack's content in entry order: a name ending with "/" is a folder.
using Entries = std::vector<std::pair<std::string, std::string>>;

void WriteDirectoryPack(const std::string& path, const Entries& entries);
// Writes a zip with the entries exactly as given, folders as directory entries.
void WriteArchivePack(const std::string& path, const Entries& entries);
// A small valid PNG of the given size.
std::string PngBytes(int width, int height);

// A document read from text, freed with the object.
class Doc {
public:
    explicit Doc(const std::string& text) {
        node_create(&m_root, "root", nullptr);
        EXPECT_EQ(node_set_doc(m_root, text.c_str(), nullptr, 1), SC_OK) << text;
    }
    ~Doc() { node_destroy(&m_root); }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    Toolkit::smart_ptr<UIKit::XMLNode> Node() const {
        return Toolkit::smart_ptr<UIKit::XMLNode>(new UIKit::XMLNode(m_root));
    }

private:
    _XML_NODE* m_root = nullptr;
};

// wxWidgets (base and images), a temporary HOME, the path singleton pointing
// the appearances at an empty temporary folder, a capturing logger, and a
// fresh appearance singleton.
class AppearanceTest : public ::testing::Test {
protected:
    AppearanceTest();
    ~AppearanceTest() override;

    std::string Packs() const { return m_packs.Path(); }
    void UseAppearancesPath(const std::string& path);
    void SetLang(const char* lang);

    TestSupport::ScopedHome m_home;
    TestSupport::TempDir m_packs;
    std::unique_ptr<wxInitializer> m_wx;
    std::unique_ptr<TestSupport::ScopedPaths> m_paths;
    std::unique_ptr<TestSupport::ScopedCaptureLogger> m_log;

private:
    std::string m_oldLang;
    bool m_hadLang;
};

}  // namespace SkinTest
