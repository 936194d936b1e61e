// The descriptors of the particular controls.
#include "skinui/CtrlDescriptors.h"

#include "toolkit/Logger.h"

namespace UIKit {

namespace {

using ImagePtr = Toolkit::smart_ptr<ImageDescriptor>;

// The pointer returned is not null even when the element is missing; the record then holds no
// image. Callers therefore test IsOk on the record, as the progress bar does.
ImagePtr Image(const char* element, Toolkit::smart_ptr<XMLNode> node) {
    return ImagePtr(new ImageDescriptor(element, node));
}

// Frames in a horizontal strip. A control without width cannot split its
// strip: it shows the strip as one frame.
int FrameCount(const wxImage& strip, const wxRect& bounds, const TString<wchar_t>& name) {
    if (bounds.width <= 0) {
        TK_LOG(1, L"Control <" << name << L"> has no width to split its image strip; showing it as one frame");
        return 1;
    }
    // Whole frames are counted: a strip of 320 pixels over a control 32 wide gives 10 frames, and
    // so does one of 330, whose last 10 pixels belong to no frame.
    return strip.GetWidth() / bounds.width;
}

}  // namespace

// The base constructor has already read the bounds and the name, which the frame count needs.
// Without an image the count keeps the value the class gives it.
AnimatedCtrlDescriptor::AnimatedCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) : BaseCtrlDescriptor(node) {
    XMLLoader loader(node);
    m_images = loader.ReadImage("Images", "");
    // Here -1 records that the skin gave no delay.
    m_frameDelay = loader.ReadInt("FrameDelay", "", -1);
    m_repeat = loader.ReadBool("Repeat", "", false);
    m_runAtStartup = loader.ReadBool("RunAtStartup", "", false);
    if (m_images.IsOk()) m_count = FrameCount(m_images, Bounds(), Name());
}

// Accepts two names for each of two images: "AnimatedImages" before "Images", and "ProgressImage"
// before "ForegroundImage". The second name is read when the first yields no usable image.
ProgressBarCtrlDescriptor::ProgressBarCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) : BaseCtrlDescriptor(node) {
    XMLLoader loader(node);
    m_animated = loader.ReadImage("AnimatedImages", "");
    if (!m_animated.IsOk()) m_animated = loader.ReadImage("Images", "");
    m_frameDelay = loader.ReadInt("FrameDelay", "", -1);
    if (m_animated.IsOk()) m_count = FrameCount(m_animated, Bounds(), Name());
    m_maximum = loader.ReadInt("Maximum", "", 100);
    m_minimum = loader.ReadInt("Minimum", "", 0);
    m_background = Image("BackgroundImage", node);
    m_progress = Image("ProgressImage", node);
    // The test goes through the record, since Image gives a non-null pointer for a missing element
    // too.
    if (!m_progress->IsOk()) m_progress = Image("ForegroundImage", node);
    TString<wchar_t> style = loader.ReadString("Style", "progressStyle");
    // Lower-casing makes the style names free of case, so "Block" and "BLOCK" both match below.
    style.ToLower();
    // With no known style the images decide: a usable strip means Animation, otherwise Continue.
    // This must run after m_animated has been through its fallback.
    if (style == L"block")
        m_style = Block;
    else if (style == L"continue")
        m_style = Continue;
    else if (style == L"animation")
        m_style = Animation;
    else
        m_style = m_animated.IsOk() ? Animation : Continue;
}

// Adds a background to the common attributes. The other panel-like descriptors below derive from
// this one and so accept "BackgroundImage" too.
PanelCtrlDescriptor::PanelCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node)
    : BaseCtrlDescriptor(node), m_background(Image("BackgroundImage", node)) {}

FrameCtrlDescriptor::FrameCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) : PanelCtrlDescriptor(node) {
    XMLLoader loader(node);
    // A frame can be moved unless the skin says otherwise.
    m_movable = loader.ReadBool("", "movable", true);
}

// The bar itself is drawn from the panel's background, so the thumb is the one image added here.
VScrollBarDescriptor::VScrollBarDescriptor(Toolkit::smart_ptr<XMLNode> node)
    : PanelCtrlDescriptor(node), m_thumb(Image("Thumb", node)) {}

ListCtrlDescriptor::ListCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) : PanelCtrlDescriptor(node) {
    XMLLoader loader(node);
    // Lists have no border by default, while edit fields do.
    m_border = loader.ReadBool("Style", "border", false);
}

ToolbarCtrlDescriptor::ToolbarCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) : PanelCtrlDescriptor(node) {
    XMLLoader loader(node);
    m_autoHide = loader.ReadBool("Style", "autohide", false);
}

// The base constructors run first, so the value set for m_visible in this body overrides a
// "visible" attribute in the skin.
ScreenDescriptor::ScreenDescriptor(Toolkit::smart_ptr<XMLNode> node) : PanelCtrlDescriptor(node) {
    XMLLoader loader(node);
    m_group = loader.ReadString("", "group");
    // The font record is made even when the node has no "Font" element; its defaults then apply, a
    // size of 9 among them.
    m_font = Toolkit::smart_ptr<FontDescriptor>(new FontDescriptor(node));
    m_title = loader.ReadImage("Title", "");
    m_label = loader.ReadLabel("Label", "");
    m_visible = false;  // screens are shown by the screen flow
}

StaticTextCtrlDescriptor::StaticTextCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) : PanelCtrlDescriptor(node) {
    XMLLoader loader(node);
    m_label = loader.ReadLabel("Label", "");
    // The values are sums of parts: 0x100 for center, 0x200 for right, 0x400 for bottom and 0x800
    // for middle, with top and left adding nothing. "MiddleRight" is thus 0x800 + 0x200 = 0xA00.
    // The names in capitals are short forms of the middle row, so "LEFT" equals "MiddleLeft".
    static const struct {
        const wchar_t* text;
        int flags;
    } placements[] = {{L"LEFT", 0x800},        {L"TopLeft", 0x000},      {L"MiddleLeft", 0x800},
                      {L"BottomLeft", 0x400},  {L"CENTER", 0x900},       {L"TopCenter", 0x100},
                      {L"MiddleCenter", 0x900}, {L"BottomCenter", 0x500}, {L"RIGHT", 0xA00},
                      {L"TopRight", 0x200},    {L"MiddleRight", 0xA00},  {L"BottomRight", 0x600}};
    const TString<wchar_t> placement = loader.ReadString("Label", "placement");
    // The comparison is exact, so "Left" matches nothing. m_placement then keeps the default of
    // the class.
    for (const auto& p : placements)
        if (placement == p.text) m_placement = p.flags;
    m_font = Toolkit::smart_ptr<FontDescriptor>(new FontDescriptor(node));
}

// Builds on the static text, so an edit field also takes a label, a placement, a font and a
// background.
EditTextCtrlDescriptor::EditTextCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) : StaticTextCtrlDescriptor(node) {
    XMLLoader loader(node);
    m_password = loader.ReadBool("Style", "password", false);
    m_multiline = loader.ReadBool("Style", "multiline", false);
    m_border = loader.ReadBool("Style", "border", true);
    // The position in this list is the value stored: "AlphaNum" gives 3. New names belong at the
    // end, with the loop bound raised to match, or the stored numbers change meaning.
    static const wchar_t* const filters[] = {L"None", L"Ascii", L"Alpha", L"AlphaNum", L"Num"};
    const TString<wchar_t> filter = loader.ReadString("Filter", "");
    for (int i = 0; i < 5; ++i)
        if (filter == filters[i]) m_filter = i;
}

// Holds one image record for each state. A state that the skin leaves out still has a record, but
// without an image, so whoever draws the button must check for that.
ButtonCtrlDescriptor::ButtonCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node)
    : StaticTextCtrlDescriptor(node),
      m_enabled(Image("Enabled", node)),
      m_disabled(Image("Disabled", node)),
      m_over(Image("Over", node)),
      m_pressed(Image("Pressed", node)),
      m_selected(Image("Selected", node)),
      m_focused(Image("Focused", node)) {
    XMLLoader loader(node);
    // ReadLabel goes through the label table, so the skin may give a key or the tooltip's text
    // itself.
    m_tooltip = loader.ReadLabel("Tooltip", "");
    m_expandOnClick = loader.ReadBool("ExpandOnClick", "", false);
}

}  // namespace UIKit
