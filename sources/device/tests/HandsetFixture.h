#pragma once

#include <gtest/gtest.h>
#include <wx/init.h>

#include <memory>
#include <ostream>
#include <string>

#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/TString.h"
#include "toolkit/UTF8.h"

// Readable failure messages for wide texts.
inline void PrintTo(const TString<wchar_t>& s, std::ostream* os) { *os << Toolkit::UTF8::ToUTF8(s); }

namespace HandsetTest {

using W = TString<wchar_t>;

inline W Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }

// A private HOME and TMPDIR, wx set up, and the application paths with the
// configuration directory at the build's shipped databases.
class PathsFixture : public ::testing::Test {
protected:
    PathsFixture() : m_paths(new TestSupport::ScopedPaths()) { UseConfigDir(TestSupport::ConfigDir()); }

    void UseConfigDir(const std::string& dir) {
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(dir));
    }

    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
    std::unique_ptr<TestSupport::ScopedPaths> m_paths;
};

}  // namespace HandsetTest
