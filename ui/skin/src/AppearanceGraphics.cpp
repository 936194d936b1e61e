// Skin images of the selected pack, decoded once. A decoded image is the
// cache's own already: every user shares its pixels, and wxImage copies them
// only for a user that changes its image.
#include <wx/log.h>
#include <wx/mstream.h>

#include "skinui/Appearance.h"
#include "toolkit/ArchiveZip.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"

namespace UIKit {

namespace {

wxImage DecodePng(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return wxNullImage;
    wxLogNull quiet;  // an undecodable graphic is an ordinary miss, not an error dialog
    // The stream reads the vector's memory in place without copying it, so the bytes must stay
    // alive and unchanged until LoadFile returns.
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    // Needs wxWidgets' PNG handler to be registered beforehand. Without it every decode fails, and
    // with logging silenced that looks just like a broken graphic.
    if (!image.LoadFile(in, wxBITMAP_TYPE_PNG, -1)) return wxNullImage;
    return image;
}

// Graphic names come from skin descriptions; a name that climbs out of the
// graphics folder is never looked up.
bool IsSafeGraphicName(const TString<wchar_t>& name) {
    if (name.empty() || name[0] == L'/' || name[0] == L'\\') return false;
    std::vector<TString<wchar_t>> parts;
    name.GetTokens(L"/\\", parts, false);
    // Only a whole part equal to ".." is refused, after splitting at both kinds of separator:
    // "icons/../../a.png" fails, "a..b.png" passes.
    for (const auto& part : parts)
        if (part == L"..") return false;
    return true;
}

}  // namespace

// A miss is not remembered: each request for a graphic that cannot be loaded goes back to the
// pack, so avoid asking for one repeatedly, for example while painting.
wxImage Appearance::GetGraphic(const TString<wchar_t>& name) {
    auto it = m_graphics.find(name);
    if (it != m_graphics.end()) return it->second;
    return LoadGraphic(name);
}

wxImage Appearance::LoadGraphic(const TString<wchar_t>& name) {
    wxImage result = wxNullImage;
    if (!IsSafeGraphicName(name)) {
        TK_LOG(1, L"Refusing the graphic name <" << name << L">: outside the graphics folder");
        return result;
    }
    if (m_archive) {
        Toolkit::ArchiveZip zip;
        zip.Open(m_packPath);
        Toolkit::ArchiveZip::EntryMap entries;
        TString<wchar_t> filter;
        Toolkit::PathManager::AppendPath(filter, L"graphics", name);
        // A name that matches several entries is treated like a missing one, and the result stays
        // invalid.
        if (zip.EntriesList(entries, filter, Toolkit::ArchiveEntriesFlags::FilesOnly) == 1) {
            auto stream = zip.GetZipInputStream(entries.begin()->second);
            std::vector<unsigned char> bytes;
            if (stream.IsValid()) *stream >> bytes;
            result = DecodePng(bytes);
        }
        zip.Close();
    } else if (!m_packPath.empty()) {
        TString<wchar_t> path;
        Toolkit::PathManager::AppendPath(path, m_packPath, L"graphics");
        Toolkit::PathManager::AppendPath(path, name);
        if (Toolkit::PathManager::FileExists(path)) {
            wxLogNull quiet;
            wxImage image;
            if (image.LoadFile(wxString(path), wxBITMAP_TYPE_PNG, -1)) result = image;
        }
    }
    // Only decoded images are stored, so this method never leaves an invalid image for
    // ImageCtrlWithIdentifier to find in m_graphics.
    if (result.IsOk()) m_graphics[name] = result;
    return result;
}

int Appearance::LoadGraphics(const TString<wchar_t>& pattern) {
    // Preloading works for archive packs only. In a folder pack -1 tells the caller that nothing
    // was loaded, and graphics are read one by one through GetGraphic.
    if (!m_archive) return -1;
    Toolkit::ArchiveZip zip;
    zip.Open(m_packPath);
    Toolkit::ArchiveZip::EntryMap entries;
    TString<wchar_t> filter;
    Toolkit::PathManager::AppendPath(filter, L"graphics", pattern);
    int count = zip.EntriesList(entries, filter, Toolkit::ArchiveEntriesFlags::FilesOnly);
    for (const auto& entry : entries) {
        auto stream = zip.GetZipInputStream(entry.second);
        std::vector<unsigned char> bytes;
        if (stream.IsValid()) *stream >> bytes;
        wxImage image = DecodePng(bytes);
        if (!image.IsOk()) continue;
        auto slash = entry.first.find_last_of(L"/\\");
        // Stored under the bare file name: "graphics/ok.png" becomes "ok.png", the name a later
        // GetGraphic("ok.png") looks up. An image already stored under that name is replaced.
        m_graphics[slash == TString<wchar_t>::npos ? entry.first : TString<wchar_t>(entry.first.substr(slash + 1))] =
            image;
    }
    zip.Close();
    // Counts the matching entries, not the decoded ones: 10 matches of which 2 are undecodable
    // still give 10. A negative result of the listing becomes 0, which keeps -1 for folder packs.
    return count < 0 ? 0 : count;
}

}  // namespace UIKit

#include "skinui/CtrlDescriptor.h"
#include "skinui/ImageCtrl.h"

namespace UIKit {

// Returns a shared control, so a Resize through one handle changes it for everyone who holds it.
// Callers must be ready for an empty handle, given for a missing descriptor, an empty name or a
// graphic not yet loaded.
Toolkit::smart_ptr<ImageCtrl> Appearance::ImageCtrlWithIdentifier(Toolkit::smart_ptr<ImageDescriptor> descriptor,
                                                                 const wxSize& size) {
    if (!descriptor.IsValid() || descriptor->Name().empty()) return Toolkit::smart_ptr<ImageCtrl>();
    const TString<wchar_t> key = descriptor->Name() + TString<wchar_t>(std::to_wstring(size.x)) +
                                 TString<wchar_t>(std::to_wstring(size.y));
    auto cached = m_imageCtrls.find(key);
    if (cached != m_imageCtrls.end()) {
        // Moves the key to the front as the most recently used. A splice within one list keeps its
        // iterators valid, so the position stored in the cache entry needs no update.
        m_imageCtrlUse.splice(m_imageCtrlUse.begin(), m_imageCtrlUse, cached->second.use);
        return cached->second.control;
    }
    // Looks only at graphics already decoded and does not read the pack, so GetGraphic or
    // LoadGraphics must have loaded the name before.
    auto graphic = m_graphics.find(descriptor->Name());
    if (graphic == m_graphics.end()) {
        TK_LOG(0, L"Missing image with identifier : " << descriptor->Name());
        return Toolkit::smart_ptr<ImageCtrl>();
    }
    Toolkit::smart_ptr<ImageCtrl> control(new ImageCtrl(
        graphic->second, size, descriptor->HasMargin(), static_cast<unsigned int>(descriptor->Top()),
        static_cast<unsigned int>(descriptor->Left()), static_cast<unsigned int>(descriptor->Right()),
        static_cast<unsigned int>(descriptor->Bottom())));
    // The key goes into the list first because the cache entry stores the position of that new
    // front element.
    m_imageCtrlUse.push_front(key);
    m_imageCtrls[key] = CachedImageCtrl{control, m_imageCtrlUse.begin()};
    // Callers keep the controls they hold; only the cache lets go of them.
    while (m_imageCtrls.size() > ImageCtrlCacheLimit) {
        // The back of the list is the least recently used key. The map entry goes first, since
        // back() refers to the string inside the list element that pop_back destroys. Both
        // containers must lose the key together, or a later hit would splice a dead position.
        m_imageCtrls.erase(m_imageCtrlUse.back());
        m_imageCtrlUse.pop_back();
    }
    return control;
}

}  // namespace UIKit
