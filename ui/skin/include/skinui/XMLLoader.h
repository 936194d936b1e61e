#pragma once

#include <vector>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "skinui/xmlparser.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {

// One element of a skin description with its "class" and "name" attributes.
// The element is borrowed from the document of the loader that read it.
class XMLNode {
public:
    explicit XMLNode(_XML_NODE* node);

    const TString<wchar_t>& Class() const { return m_class; }
    const TString<wchar_t>& Name() const { return m_name; }
    _XML_NODE* Node() const { return m_node; }

private:
    _XML_NODE* m_node;
    TString<wchar_t> m_class;
    TString<wchar_t> m_name;
};

// Typed reader of one skin element. An empty element argument means the
// loader's own element, any other is a path below it; an empty attribute
// means the element's text. Element and attribute names ignore case.
// A value that is present but unreadable gives the default and a log line.
class XMLLoader {
public:
    XMLLoader();
    explicit XMLLoader(Toolkit::smart_ptr<XMLNode> node);
    virtual ~XMLLoader();
    XMLLoader(const XMLLoader&) = delete;
    XMLLoader& operator=(const XMLLoader&) = delete;

    // Reads the description `name`.xml of the current appearance pack.
    bool LoadFromAppearance(const TString<wchar_t>& name);

    Toolkit::smart_ptr<XMLNode> Root() const;
    void GetNodes(std::vector<Toolkit::smart_ptr<XMLNode>>& out, const TString<char>& name);
    // Never an empty handle: a wrapper over a null node when nothing matches.
    Toolkit::smart_ptr<XMLNode> GetNode(const TString<char>& name, const TString<char>& attribute,
                                        const TString<char>& value);

    TString<wchar_t> ReadString(const TString<char>& element, const TString<char>& attribute);
    int ReadInt(const TString<char>& element, const TString<char>& attribute, int def);
    bool ReadBool(const TString<char>& element, const TString<char>& attribute, bool def);
    int ReadId(const TString<char>& element, const TString<char>& attribute);
    wxColour ReadColor(const TString<char>& element, const TString<char>& attribute);
    wxPoint ReadPoint(const TString<char>& element, const TString<char>& attribute);
    wxSize ReadSize(const TString<char>& element, const TString<char>& attribute);
    wxRect ReadRect(const TString<char>& element, const TString<char>& attribute);
    const TString<wchar_t>& ReadLabel(const TString<char>& element, const TString<char>& attribute);
    wxImage ReadImage(const TString<char>& element, const TString<char>& attribute);
    wxImage LoadSkinImage(const TString<wchar_t>& name);

    // The number of a symbolic id name, -1 for any other text.
    static int IdFromName(const TString<char>& name);

private:
    // The raw UTF-8 text, or null when absent.
    const char* Raw(const TString<char>& element, const TString<char>& attribute);
    // At least `count` numbers from a comma-separated text; false (and a log
    // line for a present text) when there are fewer.
    bool Numbers(const TString<char>& element, const TString<char>& attribute, size_t count, std::vector<int>& out);

    _XML_NODE* m_node;
    bool m_borrowed;
};

}  // namespace UIKit
