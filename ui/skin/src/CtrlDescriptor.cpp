// The descriptor base and its image and font records.
#include "skinui/CtrlDescriptor.h"

#include "skinui/CtrlFactory.h"
#include "toolkit/Logger.h"

namespace UIKit {

namespace {

// The index found is cast straight to ParentPosition, so the names must stay in the order of that
// enum: "BottomLeft" gives 2. The match is exact in case, and an absent or unknown name gives
// MiddleRight.
ParentPosition PositionFromText(const TString<wchar_t>& text) {
    static const wchar_t* const names[] = {L"TopLeft",      L"MiddleLeft",   L"BottomLeft",
                                           L"TopCenter",    L"MiddleCenter", L"BottomCenter",
                                           L"TopRight",     L"MiddleRight",  L"BottomRight"};
    for (int i = 0; i < 9; ++i)
        if (text == names[i]) return static_cast<ParentPosition>(i);
    return MiddleRight;
}

// Font sizes a skin may ask for; a size outside trips the toolkit's checks.
const int kMinPointSize = 1;
// Both limits apply after FontDescriptor has taken one off, so the ptsize values that pass
// unchanged run from 2 to 401.
const int kMaxPointSize = 400;

}  // namespace

// The text of the element serves twice, as the name of the image to load and as the name of the
// record.
ImageDescriptor::ImageDescriptor(const TString<char>& element, Toolkit::smart_ptr<XMLNode> node) {
    XMLLoader loader(node);
    m_image = loader.ReadImage(element, "");
    m_name = loader.ReadString(element, "");
    wxRect margin = loader.ReadRect(element, "margin");
    // The four numbers stand for top, left, right and bottom, carried in a wxRect: "3,4,5,6" gives
    // top 3, left 4, right 5, bottom 6. Without a positive right and bottom the margin is ignored
    // as a whole.
    if (margin.width > 0 && margin.height > 0) {
        m_hasMargin = true;
        m_top = margin.x;
        m_left = margin.y;
        m_right = margin.width;
        m_bottom = margin.height;
    }
}

FontDescriptor::FontDescriptor(Toolkit::smart_ptr<XMLNode> node) {
    XMLLoader loader(node);
    m_foreground = loader.ReadColor("Font", "fore");
    m_disabled = loader.ReadColor("Font", "disabled");
    // A skin that gives no disabled colour gets the normal one, so both are set whenever "fore"
    // is.
    if (!m_disabled.IsOk()) m_disabled = m_foreground;
    const TString<wchar_t> face = loader.ReadString("Font", "name");
    // The font is made one point smaller than the skin asks: the default of 10 becomes 9.
    int size = loader.ReadInt("Font", "ptsize", 10) - 1;
    if (size < kMinPointSize || size > kMaxPointSize) {
        const int held = size < kMinPointSize ? kMinPointSize : kMaxPointSize;
        // One is added back so that the log speaks in the skin's own numbers: ptsize 1 becomes 0,
        // is held at 1 and is logged as 1 replaced by 2.
        TK_LOG(1, L"Font size " << size + 1 << L" of <" << face << L"> is out of range; using " << held + 1);
        size = held;
    }
    const TString<wchar_t> weight = loader.ReadString("Font", "weight");
    const TString<wchar_t> style = loader.ReadString("Font", "style");
    // Weight and style are matched in capitals; another spelling, "bold" for one, falls back to
    // normal.
    wxFontWeight w = weight == L"LIGHT" ? wxFONTWEIGHT_LIGHT : weight == L"BOLD" ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL;
    wxFontStyle s = style == L"ITALIC" ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL;
    m_font.reset(new wxFont(size, wxFONTFAMILY_DEFAULT, s, w, false, wxString(face), wxFONTENCODING_DEFAULT));
}

// Reads the node's own attributes first, then has CtrlFactory build descriptors for its "Control"
// and "Template" children. A child descriptor built from its node runs this constructor too, so
// the tree of controls is built by recursion.
BaseCtrlDescriptor::BaseCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) {
    XMLLoader loader(node);
    m_class = loader.ReadString("", "class");
    m_name = loader.ReadString("", "name");
    m_bounds = loader.ReadRect("", "bounds");
    m_id = loader.ReadId("", "id");
    m_minSize = loader.ReadSize("", "min_size");
    m_maxSize = loader.ReadSize("", "max_size");
    m_visible = loader.ReadBool("", "visible", true);
    m_enable = loader.ReadBool("", "enable", true);
    m_tab = loader.ReadBool("", "tab", true);
    m_back = loader.ReadColor("Color", "back");
    m_backAlt = loader.ReadColor("Color", "back_alt");
    m_fore = loader.ReadColor("Color", "fore");
    wxRect padding = loader.ReadRect("", "padding");
    // One side other than zero is enough here, unlike the image margin. The order is again top,
    // left, right, bottom, so "0,8,0,0" pads the left side by 8.
    if (padding.x || padding.y || padding.width || padding.height) {
        m_hasPadding = true;
        m_padTop = padding.x;
        m_padLeft = padding.y;
        m_padRight = padding.width;
        m_padBottom = padding.height;
    }
    m_position = PositionFromText(loader.ReadString("Style", "parent_position"));

    auto factory = CtrlFactory::GetInstance();
    // Without a factory the descriptor keeps the attributes read above and has no children.
    if (!factory.IsValid()) return;
    std::vector<Toolkit::smart_ptr<XMLNode>> nodes;
    loader.GetNodes(nodes, "Control");
    for (const auto& child : nodes) {
        auto d = factory->CreateDescriptor(child);
        // A child whose class has no generator gives a null descriptor and is left out, so the
        // lists hold valid pointers in document order.
        if (d.IsValid()) m_controls.push_back(d);
    }
    // GetNodes empties the vector before filling it, so the controls found above do not come back
    // as templates.
    loader.GetNodes(nodes, "Template");
    for (const auto& child : nodes) {
        auto d = factory->CreateDescriptor(child);
        if (d.IsValid()) m_templates.push_back(d);
    }
}

BaseCtrlDescriptor::~BaseCtrlDescriptor() = default;

// Returns the first match in list order and does not look into the children of the entries. No
// match gives a null pointer.
Toolkit::smart_ptr<BaseCtrlDescriptor> BaseCtrlDescriptor::GetFromList(const List& list, const TString<wchar_t>& name) {
    for (const auto& d : list)
        if (d.IsValid() && d->Name() == name) return d;
    return Toolkit::smart_ptr<BaseCtrlDescriptor>();
}

}  // namespace UIKit
