#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

#include <wx/image.h>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {

class ImageCtrl;
class ImageDescriptor;

// Classic string hash over the key's bytes (h = 5*h + byte).
struct strptrhash {
    size_t operator()(const TString<char>& key) const {
        uint32_t h = 0;
        for (unsigned char c : key) h = 5u * h + c;
        return h;
    }
};

struct strptrequal {
    bool operator()(const TString<char>& a, const TString<char>& b) const { return a == b; }
};

// The appearance packs of the appearances directory, the selected one, its
// cultures, the label table of the current culture and the skin images.
class Appearance {
public:
    using LabelTable = std::unordered_map<TString<char>, TString<wchar_t>, strptrhash, strptrequal>;

    static Toolkit::smart_ptr<Appearance>* s_pInstance;
    static TString<wchar_t> CmdLine_OptionAppearance;
    static TString<wchar_t> CmdLine_OptionCulture;

    static void CreateInstance();
    static Toolkit::smart_ptr<Appearance> GetInstance() { return *s_pInstance; }
    static void ReleaseInstance();

    Appearance();
    virtual ~Appearance();
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;

    // Packs and cultures.
    bool Init();
    bool InitFromPack(unsigned int index);
    bool LoadCulturesList();
    void GetCultures(std::vector<TString<wchar_t>>& out) const { out = m_cultures; }
    void SetCulturesPreferedOrder(const std::vector<TString<wchar_t>>& order) { m_preferedOrder = order; }
    void GetCurrentCulture(TString<wchar_t>& out);
    void SetCurrentCulture(TString<wchar_t> culture);
    bool UseCulture(const TString<wchar_t>& culture);
    void GetInstallationCulture(TString<wchar_t>& out) const { out.clear(); }
    void GetUserPrefLanguage(TString<wchar_t>& out) const;
    TString<wchar_t> GetSystemLang() const;
    bool ReadDescriptor(const TString<wchar_t>& name, std::vector<unsigned char>& bytes);

    const TString<wchar_t>& GetPackPath() const { return m_packPath; }
    bool IsArchivePack() const { return m_archive; }
    int GetSelectedPackIndex() const { return m_selectedPack; }
    const std::vector<TString<wchar_t>>& GetPackNames() const { return m_packNames; }

    // Language strings.
    const TString<wchar_t>& GetStr(const TString<char>& key) const;
    const TString<wchar_t>& GetStr(const TString<wchar_t>& key) const;
    const TString<wchar_t>& GetAddStr(const TString<char>& key);
    const TString<wchar_t>& GetAddStr(const TString<wchar_t>& key);
    bool IsStrExist(const TString<char>& key) const;
    bool IsStrExist(const TString<wchar_t>& key) const;
    TString<wchar_t> GetStringFromCulture(TString<wchar_t> culture) const;
    bool LoadStringsDefinitions();
    bool LoadStringsDefinitions(const TString<wchar_t>& culture);
    void ParseStringsDefinitions(const TString<wchar_t>& line);

    // Skin graphics.
    wxImage GetGraphic(const TString<wchar_t>& name);
    wxImage LoadGraphic(const TString<wchar_t>& name);
    int LoadGraphics(const TString<wchar_t>& pattern);

    // Image controls shared per image and size.
    Toolkit::smart_ptr<ImageCtrl> ImageCtrlWithIdentifier(Toolkit::smart_ptr<ImageDescriptor> descriptor,
                                                          const wxSize& size);
    // Resizing windows would ask for every size they pass through: the cache
    // keeps the most recently used controls only.
    static constexpr size_t ImageCtrlCacheLimit = 256;
    size_t ImageCtrlCacheSize() const { return m_imageCtrls.size(); }

    // A culture is a lower-case code of letters, digits and "-"; anything
    // else could turn a folder name into a path and is never used.
    static bool IsValidCulture(const TString<wchar_t>& culture);

private:
    bool IsOffered(const TString<wchar_t>& culture) const;

    std::map<TString<wchar_t>, wxImage> m_graphics;
    TString<wchar_t> m_packPath;
    bool m_archive = false;
    std::vector<TString<wchar_t>> m_cultures;
    TString<wchar_t> m_currentCulture;
    std::vector<TString<wchar_t>> m_preferedOrder;
    LabelTable m_labels;
    std::vector<TString<wchar_t>> m_packNames;
    int m_selectedPack = -1;
    struct CachedImageCtrl {
        Toolkit::smart_ptr<ImageCtrl> control;
        std::list<TString<wchar_t>>::iterator use;
    };
    std::map<TString<wchar_t>, CachedImageCtrl> m_imageCtrls;
    std::list<TString<wchar_t>> m_imageCtrlUse;  // most recent first
    TString<wchar_t> m_configurationFile;
    TString<char> m_prefsDictionary;
    TString<char> m_prefsKey;
};

}  // namespace UIKit
