// Typed reading of skin descriptions.
#include "skinui/XMLLoader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "skinui/Appearance.h"
#include "skinui/ControlIds.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace UIKit {

namespace {

// A null pointer becomes an empty string, so ReadString gives the same result for a missing
// attribute and an empty one.
TString<wchar_t> Wide(const char* text) { return text ? Toolkit::UTF8::ToUNICODE(TString<char>(text)) : TString<wchar_t>(); }

// Names are compared exactly and the first match counts, so the spelling in the table, "PIDSms"
// included, is what a skin must use. The value -1 is taken: IdFromName returns it for no match.
struct IdName {
    const char* name;
    int value;
};

// The control ids by the names the descriptions give them; the plug-in ids
// after them.
const IdName kIds[] = {
    {"ID_FRAME_CLOSE", ID_FRAME_CLOSE}, {"ID_FRAME_MAXIMIZE", ID_FRAME_MAXIMIZE},
    {"ID_FRAME_MINIMIZE", ID_FRAME_MINIMIZE}, {"ID_DEVICECTRL", ID_DEVICECTRL}, {"ID_TOOLBAR", ID_TOOLBAR},
    {"ID_CTRLPLACEHOLDER", ID_CTRLPLACEHOLDER}, {"ID_HOME", ID_HOME}, {"ID_SETTINGS", ID_SETTINGS},
    {"ID_PREV_STATE", ID_PREV_STATE}, {"ID_NEXT_STATE", ID_NEXT_STATE}, {"ID_PINCODE_STATE", ID_PINCODE_STATE},
    {"ID_PUKCODE_STATE", ID_PUKCODE_STATE}, {"ID_NO_PROFILE_STATE", ID_NO_PROFILE_STATE},
    {"ID_SIMINITERROR_STATE", ID_SIMINITERROR_STATE}, {"ID_YES", ID_YES}, {"ID_NO", ID_NO}, {"ID_OK", ID_OK},
    {"ID_CANCEL", ID_CANCEL}, {"ID_SKIP", ID_SKIP}, {"ID_SAVE", ID_SAVE}, {"ID_BROWSE", ID_BROWSE},
    {"ID_ADD", ID_ADD}, {"ID_DELETE", ID_DELETE}, {"ID_EDIT", ID_EDIT}, {"ID_SEND", ID_SEND}, {"ID_CLOSE", ID_CLOSE},
    {"ID_SEARCH", ID_SEARCH}, {"ID_TOGGLE", ID_TOGGLE}, {"ID_SPACER", ID_SPACER}, {"ID_FILTER", ID_FILTER},
    {"ID_HELP", ID_HELP}, {"ID_UP", ID_UP}, {"ID_DOWN", ID_DOWN}, {"ID_VERIFY", ID_VERIFY}, {"ID_PAUSE", ID_PAUSE},
    {"ID_RESUME", ID_RESUME}, {"ID_UNLOCKDEVICE", ID_UNLOCKDEVICE}, {"ID_LIVEUPDATE_PC", ID_LIVEUPDATE_PC},
    {"ID_LIVEUPDATE_MAC", ID_LIVEUPDATE_MAC}, {"PIdBrowser", 0}, {"PIdIConnect", 1}, {"PIDSms", 2}, {"PIdIContact", 3},
    {"PIdUIShortCut", 4}, {"PIdDeviceUnlock", 6}, {"PIdFirmwareUpgrade", 7}, {"PIdLiveUpdate", 8},
    {"PIdCommonCtrls", 9}};

// Where a value came from, for log lines.
TString<wchar_t> Where(_XML_NODE* node, const TString<char>& element, const TString<char>& attribute) {
    // For a node "Frame" with element "Font" and attribute "ptsize" this gives
    // "Frame/Font@ptsize"; empty parts are left out along with their separators.
    TString<wchar_t> where = Wide(node_name(node));
    if (!element.empty()) where += L"/" + Wide(element.c_str());
    if (!attribute.empty()) where += L"@" + Wide(attribute.c_str());
    return where;
}

// atoi of one piece, held within the int range.
int Piece(const TString<char>& text) { return sc_string_to_int(text.c_str()); }

}  // namespace

// Class and name are copied, but the node itself is not owned. It stays usable as long as the tree
// it belongs to, which the loader that read the tree destroys.
XMLNode::XMLNode(_XML_NODE* node)
    : m_node(node), m_class(Wide(node_attribute(node, "class"))), m_name(Wide(node_attribute(node, "name"))) {}

XMLLoader::XMLLoader() : m_node(nullptr), m_borrowed(false) {}

// Reads from a node inside another loader's tree. The borrowed flag keeps the destructor from
// destroying that tree, and a null node gives a loader whose reads return their defaults.
XMLLoader::XMLLoader(Toolkit::smart_ptr<XMLNode> node) : m_node(node.IsValid() ? node->Node() : nullptr), m_borrowed(true) {}

XMLLoader::~XMLLoader() {
    if (!m_borrowed && m_node) node_destroy(&m_node);
}

// Replaces the loader's tree with the named description. False means that there was no appearance,
// no content or no root node, and the earlier tree is then still in place.
bool XMLLoader::LoadFromAppearance(const TString<wchar_t>& name) {
    if (!Appearance::s_pInstance) return false;
    std::vector<unsigned char> bytes;
    if (!Appearance::GetInstance()->ReadDescriptor(name, bytes) || bytes.empty()) return false;
    // The parser is given a plain char pointer without a length, so the bytes need a closing zero.
    bytes.push_back(0);
    _XML_NODE* root = nullptr;
    if (node_create(&root, "root", nullptr) != SC_OK) return false;
    if (node_set_doc(root, reinterpret_cast<const char*>(bytes.data()), nullptr, 1) != SC_OK)
        TK_LOG(1, L"The description <" << name << L"> is not well-formed XML; it reads as empty");
    // The old tree goes only once the new one is ready. Nodes taken from it with Root, GetNodes or
    // GetNode must not be used after this point.
    if (!m_borrowed && m_node) node_destroy(&m_node);
    m_node = root;
    // From here on the loader owns its tree, even if it began on a borrowed node.
    m_borrowed = false;
    return true;
}

Toolkit::smart_ptr<XMLNode> XMLLoader::Root() const { return Toolkit::smart_ptr<XMLNode>(new XMLNode(m_node)); }

// The vector is emptied first, also when there is no tree, so results of an earlier call do not
// remain.
void XMLLoader::GetNodes(std::vector<Toolkit::smart_ptr<XMLNode>>& out, const TString<char>& name) {
    out.clear();
    if (!m_node) return;
    for (_XML_NODE* n = node_find_first(m_node, name.c_str()); n; n = node_find_next(m_node, name.c_str(), n))
        out.push_back(Toolkit::smart_ptr<XMLNode>(new XMLNode(n)));
}

// Returns the first node of that name whose attribute has the given value. The pointer is valid
// even without a match, so callers must test Node() for null, as TemplateManager::Load does.
Toolkit::smart_ptr<XMLNode> XMLLoader::GetNode(const TString<char>& name, const TString<char>& attribute,
                                               const TString<char>& value) {
    if (m_node) {
        for (_XML_NODE* n = node_find_first(m_node, name.c_str()); n; n = node_find_next(m_node, name.c_str(), n))
            if (sc_string_is_equal(node_attribute(n, attribute.c_str()), value.c_str()))
                return Toolkit::smart_ptr<XMLNode>(new XMLNode(n));
    }
    return Toolkit::smart_ptr<XMLNode>(new XMLNode(nullptr));
}

// Finds the text behind the typed reads. An empty element means the node itself, and an empty
// attribute means the element's own text: ("Font", "ptsize") reads an attribute of the child, ("",
// "class") one of the node, and ("Icon", "") the text of the child. The pointer belongs to the
// tree, so it must be used or copied before the tree goes.
const char* XMLLoader::Raw(const TString<char>& element, const TString<char>& attribute) {
    if (!m_node) return nullptr;
    _XML_NODE* n = element.empty() ? m_node : node_find_first(m_node, element.c_str());
    if (!n) return nullptr;
    return attribute.empty() ? node_value(n) : node_attribute(n, attribute.c_str());
}

TString<wchar_t> XMLLoader::ReadString(const TString<char>& element, const TString<char>& attribute) {
    return Wide(Raw(element, attribute));
}

// Takes the number at the start of the text, so "12px" gives 12. Text without a leading number, or
// with one outside the int range, is logged and gives the default; a missing or empty value gives
// it silently.
int XMLLoader::ReadInt(const TString<char>& element, const TString<char>& attribute, int def) {
    const char* text = Raw(element, attribute);
    if (!text || !*text) return def;
    char* end = nullptr;
    // strtol sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    long v = strtol(text, &end, 10);
    // The comparisons with the 32-bit limits matter where long is wider than int: 3000000000 fits
    // there without ERANGE and would be cut by the cast below.
    if (end == text || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) {
        TK_LOG(1, L"Not a number <" << Wide(text) << L"> at " << Where(m_node, element, attribute) << L"; using "
                                    << def);
        return def;
    }
    return static_cast<int>(v);
}

// The default stands in for a missing or empty value alone. Other text counts as false unless it
// is exactly "yes", so "true" gives false even where the default is true.
bool XMLLoader::ReadBool(const TString<char>& element, const TString<char>& attribute, bool def) {
    const char* text = Raw(element, attribute);
    if (!text || !*text) return def;
    return strcmp(text, "yes") == 0;
}

int XMLLoader::IdFromName(const TString<char>& name) {
    for (const auto& id : kIds)
        if (name == id.name) return id.value;
    return -1;
}

// Gives -1 both for a missing id and for an unknown name, but logs the unknown one.
int XMLLoader::ReadId(const TString<char>& element, const TString<char>& attribute) {
    const char* text = Raw(element, attribute);
    if (!text || !*text) return -1;
    int id = IdFromName(TString<char>(text));
    if (id == -1) TK_LOG(1, L"Unknown id <" << Wide(text) << L"> at " << Where(m_node, element, attribute));
    return id;
}

// Shared by the colour, point, size and rectangle reads. Too few pieces fail as a whole and leave
// the output untouched: "1,2,3" is refused where four are wanted. Pieces beyond the count are
// ignored.
bool XMLLoader::Numbers(const TString<char>& element, const TString<char>& attribute, size_t count,
                        std::vector<int>& out) {
    const char* text = Raw(element, attribute);
    if (!text || !*text) return false;
    std::vector<TString<char>> pieces;
    TString<char>(text).GetTokens(",", pieces, true);
    if (pieces.size() < count) {
        TK_LOG(1, L"Expected " << static_cast<unsigned int>(count) << L" numbers in <" << Wide(text) << L"> at "
                               << Where(m_node, element, attribute));
        return false;
    }
    out.clear();
    for (size_t i = 0; i < count; ++i) out.push_back(Piece(pieces[i]));
    return true;
}

// Needs all four parts, alpha included: "255,0,0" gives no colour, which callers detect with IsOk.
// Parts belong in 0 to 255, since the cast keeps the low eight bits and 300 would become 44.
wxColour XMLLoader::ReadColor(const TString<char>& element, const TString<char>& attribute) {
    std::vector<int> v;
    if (!Numbers(element, attribute, 4, v)) return wxNullColour;
    return wxColour(static_cast<unsigned char>(v[0]), static_cast<unsigned char>(v[1]), static_cast<unsigned char>(v[2]),
                    static_cast<unsigned char>(v[3]));
}

wxPoint XMLLoader::ReadPoint(const TString<char>& element, const TString<char>& attribute) {
    std::vector<int> v;
    return Numbers(element, attribute, 2, v) ? wxPoint(v[0], v[1]) : wxPoint(0, 0);
}

// A missing or short value gives 0 by 0, which the caller cannot tell from a size written as
// "0,0".
wxSize XMLLoader::ReadSize(const TString<char>& element, const TString<char>& attribute) {
    std::vector<int> v;
    return Numbers(element, attribute, 2, v) ? wxSize(v[0], v[1]) : wxSize(0, 0);
}

// The four numbers are stored in order without being interpreted. Bounds use them as a rectangle,
// while margins and padding take them as top, left, right and bottom.
wxRect XMLLoader::ReadRect(const TString<char>& element, const TString<char>& attribute) {
    std::vector<int> v;
    return Numbers(element, attribute, 4, v) ? wxRect(v[0], v[1], v[2], v[3]) : wxRect(0, 0, 0, 0);
}

// The text is a key into the label table, and one that is not there is added as its own label. The
// reference points into that table, so it must be copied if it is to outlast a reload of the
// strings.
const TString<wchar_t>& XMLLoader::ReadLabel(const TString<char>& element, const TString<char>& attribute) {
    const char* text = Raw(element, attribute);
    if (!text || !*text || !Appearance::s_pInstance) return TString<wchar_t>::Empty();
    return Appearance::GetInstance()->GetAddStr(TString<char>(text));
}

// The element holds the name of a graphic, not its data. A missing name or a missing appearance
// gives an image that fails IsOk, which the descriptors use to choose a fallback.
wxImage XMLLoader::ReadImage(const TString<char>& element, const TString<char>& attribute) {
    const char* text = Raw(element, attribute);
    if (!text || !*text) return wxNullImage;
    return LoadSkinImage(Wide(text));
}

wxImage XMLLoader::LoadSkinImage(const TString<wchar_t>& name) {
    if (!Appearance::s_pInstance) return wxNullImage;
    return Appearance::GetInstance()->GetGraphic(name);
}

}  // namespace UIKit
