/*
 * Writes skin packs to disk as a folder or a zip from one list of entries, and builds the
 * surroundings in which appearance tests run. The fixture constructor clears LANG, starts
 * wxWidgets, redirects the paths, captures the log and empties both options before it creates the
 * singleton; the destructor releases the singleton first, while all of that still stands. Tests
 * then write packs and call Init themselves.
 */
#include "PackFixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "skinui/Appearance.h"
#include "testsupport/AppGlobals.h"
#include "toolkit/PathManager.h"

namespace SkinTest {

void WriteDirectoryPack(const std::string& path, const Entries& entries) {
    // mkdir makes one level and its result is ignored, so an existing folder is kept, and a nested
    // folder needs its parent listed earlier.
    mkdir(path.c_str(), 0755);
    for (const auto& e : entries) {
        if (!e.first.empty() && e.first.back() == '/')
            mkdir((path + "/" + e.first).c_str(), 0755);
        else
            TestSupport::WriteFile(path + "/" + e.first, e.second);
    }
}

void WriteArchivePack(const std::string& path, const Entries& entries) {
    wxFFileOutputStream file(path);
    wxZipOutputStream zip(file);
    for (const auto& e : entries) {
        if (!e.first.empty() && e.first.back() == '/') {
            zip.PutNextDirEntry(e.first);
        } else {
            zip.PutNextEntry(e.first);
            zip.Write(e.second.data(), e.second.size());
        }
    }
    zip.Close();
}

// Needs the PNG handler that the AppearanceTest constructor registers, because SaveFile encodes
// through it.
std::string PngBytes(int width, int height) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 10, 200, 150);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

AppearanceTest::AppearanceTest() : m_packs("packs") {
    const char* lang = getenv("LANG");
    m_hadLang = lang != nullptr;
    // Copied because the pointer from getenv may not outlive the unsetenv below.
    if (lang) m_oldLang = lang;
    unsetenv("LANG");
    m_wx.reset(new wxInitializer());
    // The check avoids a second handler when another fixture has added one; wxImage owns the
    // handler it is given.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    m_paths.reset(new TestSupport::ScopedPaths());
    auto paths = Toolkit::PathManager::GetInstance();
    paths->SetApplicationDataPath(TString<wchar_t>(wxString(m_home.Home() + "/data").ToStdWstring()));
    UseAppearancesPath(m_packs.Path());
    m_log.reset(new TestSupport::ScopedCaptureLogger());
    TestSupport::SetAppearanceOption(TString<wchar_t>());
    TestSupport::SetCultureOption(TString<wchar_t>());
    UIKit::Appearance::CreateInstance();
}

AppearanceTest::~AppearanceTest() {
    UIKit::Appearance::ReleaseInstance();
    TestSupport::SetAppearanceOption(TString<wchar_t>());
    TestSupport::SetCultureOption(TString<wchar_t>());
    m_log.reset();
    m_paths.reset();
    m_wx.reset();
    if (m_hadLang)
        setenv("LANG", m_oldLang.c_str(), 1);
    else
        unsetenv("LANG");
}

void AppearanceTest::UseAppearancesPath(const std::string& path) {
    Toolkit::PathManager::GetInstance()->SetApplicationAppearancesPath(
        TString<wchar_t>(wxString(path).ToStdWstring()));
}

void AppearanceTest::SetLang(const char* lang) {
    if (lang)
        setenv("LANG", lang, 1);
    else
        unsetenv("LANG");
}

}  // namespace SkinTest
