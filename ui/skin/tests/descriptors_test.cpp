// Descriptors, the factory and the image control cache, on a display.
#include <wx/frame.h>

#include "PackFixture.h"
#include "SkinGuiFixture.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/ImageCtrl.h"

namespace {

using SkinTest::Doc;
using W = TString<wchar_t>;
using DescPtr = Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>;
using UIKit::CtrlFactory;

// Fixture shared by the descriptor, factory and cache tests. XML text goes through Make to the
// factory singleton, which picks a generator by the class attribute and hands back a descriptor of
// the base type; As then reaches the fields of the concrete type.
class Descriptors : public SkinTest::SkinGuiTest {
protected:
    // The Doc ends with this call, so a test sees what the descriptor still holds after that. The
    // result is an invalid pointer when the class attribute is missing or no generator serves it,
    // so a test that expects a descriptor checks IsValid first.
    DescPtr Make(const std::string& xml) {
        Doc doc(xml);
        return CtrlFactory::GetInstance()->CreateDescriptor(doc.Node());
    }
    // Gives nullptr when the descriptor is of another type. The pointer is borrowed: the DescPtr
    // passed in has to stay alive as long as the result is used, which is why the tests below keep
    // a named holder beside each cast pointer.
    template <class T>
    T* As(const DescPtr& d) {
        return dynamic_cast<T*>(d.Get());
    }
};

// Pins what a reader gets for everything the XML leaves out. Zero bounds and a zero minimum size
// still count as set, so HasBounds and HasMinSize are true here; a minimum size counts as unset at
// -1,-1, as the next test shows.
TEST_F(Descriptors, BareElementGivesTheDefaults) {
    DescPtr d = Make("<Control class=\"UIKit::PanelCtrl\"/>");
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d->Class(), L"UIKit::PanelCtrl");
    EXPECT_EQ(d->Name(), L"");
    // -1 stands for no id. CreateControl uses the same number for "take the id of the descriptor",
    // so the two meanings must stay in step.
    EXPECT_EQ(d->Id(), -1);
    EXPECT_EQ(d->Bounds(), wxRect(0, 0, 0, 0));
    EXPECT_TRUE(d->HasBounds());
    EXPECT_EQ(d->MinSize(), wxSize(0, 0));
    EXPECT_TRUE(d->HasMinSize());
    EXPECT_TRUE(d->Visible());
    EXPECT_TRUE(d->Enable());
    EXPECT_TRUE(d->Tab());
    EXPECT_FALSE(d->BackgroundColor().IsOk());
    EXPECT_FALSE(d->BackgroundAltColor().IsOk());
    EXPECT_FALSE(d->HasPadding());
    // The same default appears as 7 in the position column of the next test, where a missing or
    // unknown parent_position falls back to it.
    EXPECT_EQ(d->PositionToParent(), UIKit::MiddleRight);
    EXPECT_TRUE(d->Controls().empty());
    auto* panel = As<UIKit::PanelCtrlDescriptor>(d);
    ASSERT_NE(panel, nullptr);
    // The image descriptor object exists even when no image was named. Validity of the pointer
    // says nothing about the picture; IsOk does.
    ASSERT_TRUE(panel->BackgroundImage().IsValid());
    EXPECT_FALSE(panel->BackgroundImage()->IsOk());
}

// Attribute texts and what the base makes of them.
struct BaseCase {
    // Pasted into the opening tag of a PanelCtrl, while children goes between its tags, so one row
    // can test attributes and a nested Style together.
    const char* attributes;
    const char* children;
    bool visible;
    bool hasPadding;
    int padBottom;
    // Numeric value of the position enum: 0 for TopLeft, 7 for the default MiddleRight, 8 for
    // BottomRight. Reordering the enum would break these rows.
    int position;
    bool hasMinSize;
};

// Values are matched exactly. Only "yes" makes a control visible, so "Yes" and "true" both hide
// it, although leaving the attribute out shows it. One nonzero padding number is enough: "0,0,0,5"
// gives padding with a bottom of 5, while "0,0,0,0" and the too short "3,4" give none. A position
// in the wrong case, such as "topleft", falls back to 7.
TEST_F(Descriptors, BaseFieldsFollowTheirRules) {
    const BaseCase cases[] = {
        {"visible=\"Yes\"", "", false, false, 0, 7, true},
        {"visible=\"true\" padding=\"0,0,0,0\"", "", false, false, 0, 7, true},
        {"padding=\"0,0,0,5\"", "<Style parent_position=\"TopLeft\"/>", true, true, 5, 0, true},
        {"padding=\"3,4\"", "<Style parent_position=\"BottomRight\"/>", true, false, 0, 8, true},
        {"min_size=\"-1,-1\"", "<Style parent_position=\"topleft\"/>", true, false, 0, 7, false},
        {"visible=\"yes\"", "<Style parent_position=\"Nowhere\"/>", true, false, 0, 7, true}};
    for (const auto& c : cases) {
        DescPtr d = Make(std::string("<Control class=\"UIKit::PanelCtrl\" ") + c.attributes + ">" + c.children +
                         "</Control>");
        ASSERT_TRUE(d.IsValid()) << c.attributes;
        EXPECT_EQ(d->Visible(), c.visible) << c.attributes;
        EXPECT_EQ(d->HasPadding(), c.hasPadding) << c.attributes;
        EXPECT_EQ(d->PaddingBottom(), c.padBottom) << c.attributes;
        // The message adds the children because the position is read from the nested Style, not
        // from the attributes.
        EXPECT_EQ(d->PositionToParent(), c.position) << c.attributes << c.children;
        EXPECT_EQ(d->HasMinSize(), c.hasMinSize) << c.attributes;
    }
}

// A bad value never makes the descriptor fail: the field keeps its default and the log tells where
// the text was found. The numeric id "8014" is refused even though ID_OK stands for that number,
// because ids are looked up by name.
TEST_F(Descriptors, MalformedAttributesGiveTheDefaultsAndALogLine) {
    DescPtr d = Make("<Control class=\"UIKit::ButtonCtrl\" name=\"m\" bounds=\"1,2\" id=\"8014\" min_size=\"x\">"
                     "<Color back=\"1,2,3\"/><Enabled margin=\"a,b\">row_n.png</Enabled></Control>");
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d->Bounds(), wxRect(0, 0, 0, 0));
    EXPECT_EQ(d->Id(), -1);
    EXPECT_EQ(d->MinSize(), wxSize(0, 0));
    EXPECT_FALSE(d->BackgroundColor().IsOk());
    // The image is still named and read; only its unreadable margin is dropped.
    EXPECT_FALSE(As<UIKit::ButtonCtrlDescriptor>(d)->Enabled()->HasMargin());
    // The log path names the element, then the attribute after an @. A value on a child element
    // carries the child's name too, as in Control/Color@back below.
    EXPECT_TRUE(Logged(L"Expected 4 numbers in <1,2> at Control@bounds"));
    EXPECT_TRUE(Logged(L"Unknown id <8014> at Control@id"));
    EXPECT_TRUE(Logged(L"Expected 4 numbers in <1,2,3> at Control/Color@back"));
}

// Four child controls go in and two come out: "Nobody::Ctrl" has no generator, and
// "uikit::buttonctrl" fails because class names are compared with case. The survivors keep their
// document order, so an index into Controls() is not an index into the XML once a child has been
// dropped.
TEST_F(Descriptors, ChildrenWithoutGeneratorAreLeftOutAndTemplatesFoundByExactName) {
    DescPtr d = Make(
        "<Control class=\"UIKit::PanelCtrl\"><Control class=\"UIKit::ButtonCtrl\" name=\"a\"/>"
        "<Control class=\"Nobody::Ctrl\" name=\"b\"/><Control class=\"uikit::buttonctrl\" name=\"c\"/>"
        "<Control class=\"UIKit::StaticTextCtrl\" name=\"d\"/>"
        "<Template class=\"UIKit::PanelCtrl\" name=\"T\" id=\"ID_OK\"/><Template class=\"UIKit::PanelCtrl\" name=\"T\"/>"
        "</Control>");
    ASSERT_EQ(d->Controls().size(), 2u);
    EXPECT_EQ(d->Controls()[0]->Name(), L"a");
    EXPECT_EQ(d->Controls()[1]->Name(), L"d");
    ASSERT_TRUE(d->GetTemplate(L"T").IsValid());
    // Two templates share the name T. The first has ID_OK, which is 8014, and the second has no id
    // and would give -1, so this shows that the first one wins.
    EXPECT_EQ(d->GetTemplate(L"T")->Id(), 8014);
    EXPECT_FALSE(d->GetTemplate(L"t").IsValid());
}

// Covers the image states of a button, then the font rules on a button and on a text control. The
// second half repeats settings of the first in another case or out of range, to show which of them
// fall back.
TEST_F(Descriptors, ImageMarginsAndFonts) {
    DescPtr d = Make(
        "<Control class=\"UIKit::ButtonCtrl\"><Enabled margin=\"2,2,2,0\">row_n.png</Enabled>"
        "<Over margin=\"1,2,3,4\">row_o.png</Over><Pressed>nothing.png</Pressed><Tooltip>LB_UNKNOWN_TIP</Tooltip>"
        "<Font name=\"DejaVu Sans\" ptsize=\"12\" weight=\"BOLD\" style=\"ITALIC\" fore=\"1,2,3,255\"/></Control>");
    auto* b = As<UIKit::ButtonCtrlDescriptor>(d);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->Enabled()->IsOk());
    // A single zero drops the whole margin: "2,2,2,0" leaves even Top at 0. Padding works the
    // other way round, where one nonzero number is enough.
    EXPECT_FALSE(b->Enabled()->HasMargin());
    EXPECT_EQ(b->Enabled()->Top(), 0);
    EXPECT_TRUE(b->Over()->HasMargin());
    // The four numbers 1,2,3,4 land in Top, Left, Right and Bottom in that order. Left comes
    // before Right here, unlike the clockwise order known from CSS.
    EXPECT_EQ(b->Over()->Top(), 1);
    EXPECT_EQ(b->Over()->Left(), 2);
    EXPECT_EQ(b->Over()->Right(), 3);
    EXPECT_EQ(b->Over()->Bottom(), 4);
    EXPECT_FALSE(b->Pressed()->IsOk());
    // The name is kept although the file could not be loaded, so a missing picture can still be
    // told from one that was never named.
    EXPECT_EQ(b->Pressed()->Name(), L"nothing.png");
    EXPECT_FALSE(b->Disabled()->IsOk());
    // A text key with no translation is shown as it stands, whereas LB_OK further down becomes
    // "OK".
    EXPECT_EQ(b->Tooltip(), L"LB_UNKNOWN_TIP");
    EXPECT_EQ(b->Placement(), 0x900);
    wxFont* f = b->Font()->Font();
    // The point size is one less than the ptsize attribute: 12 gives 11 here, and 0 is first
    // raised to 2 and so gives 1 below.
    EXPECT_EQ(f->GetPointSize(), 11);
    EXPECT_EQ(f->GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(f->GetStyle(), wxFONTSTYLE_ITALIC);
    // No disabled colour is given in the XML, so the fore colour serves for it. When fore is
    // missing as well, as in the text control below, the colour stays not ok.
    EXPECT_EQ(b->Font()->GetDisabledColor(), wxColour(1, 2, 3, 255));

    DescPtr plain = Make("<Control class=\"UIKit::StaticTextCtrl\"><Font name=\"DejaVu Sans\" weight=\"bold\" ptsize=\"0\"/>"
                         "<Label placement=\"right\">LB_OK</Label></Control>");
    auto* t = As<UIKit::StaticTextCtrlDescriptor>(plain);
    // Lower case "bold" is not recognised and leaves the weight normal; only "BOLD" above took
    // effect. The placement "right" fails in the same way and gives the default 0x900.
    EXPECT_EQ(t->Font()->Font()->GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(t->Font()->Font()->GetPointSize(), 1);
    EXPECT_TRUE(Logged(L"Font size 0 of <DejaVu Sans> is out of range; using 2"));
    EXPECT_FALSE(t->Font()->GetDisabledColor().IsOk());
    EXPECT_EQ(t->Placement(), 0x900);
    EXPECT_EQ(t->Label(), L"OK");
}

// The numbers add up from a row part and a column part: 0x400 for bottom and 0x800 for the middle
// row, 0x100 for centre and 0x200 for right, with top and left adding nothing. BottomCenter is
// thus 0x400 + 0x100 = 0x500 and RIGHT is 0x800 + 0x200 = 0xA00. An empty text gives the middle
// centre, 0x900.
TEST_F(Descriptors, PlacementsTable) {
    const std::pair<const char*, int> cases[] = {{"LEFT", 0x800},        {"TopLeft", 0},          {"BottomLeft", 0x400},
                                                 {"TopCenter", 0x100},   {"BottomCenter", 0x500}, {"RIGHT", 0xA00},
                                                 {"TopRight", 0x200},    {"BottomRight", 0x600},  {"", 0x900}};
    for (const auto& c : cases) {
        DescPtr d = Make(std::string("<Control class=\"UIKit::StaticTextCtrl\"><Label placement=\"") + c.first +
                         "\">x</Label></Control>");
        EXPECT_EQ(As<UIKit::StaticTextCtrlDescriptor>(d)->Placement(), c.second) << c.first;
    }
}

// The frame count is the strip width divided by the control width, rounded down. The strip is 6 x
// 36 = 216 pixels wide, so a width of 50 gives 4 frames and leaves 16 pixels over. A zero or
// negative width cannot divide the strip and gives one frame.
TEST_F(Descriptors, AnimationFramesAndAZeroWidthControl) {
    // signal.png is a strip of six frames of 36 pixels.
    const std::pair<const char*, int> cases[] = {{"0,0,36,28", 6}, {"0,0,50,28", 4}, {"0,0,0,28", 1}, {"0,0,-5,28", 1}};
    for (const auto& c : cases) {
        DescPtr d = Make(std::string("<Control class=\"UIKit::AnimatedCtrl\" name=\"s\" bounds=\"") + c.first +
                         "\"><Images>signal.png</Images><Repeat>yes</Repeat></Control>");
        auto* a = As<UIKit::AnimatedCtrlDescriptor>(d);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Count(), c.second) << c.first;
        // The XML sets neither a delay nor a start flag: an unset delay reads as -1, and the
        // animation does not run by itself.
        EXPECT_EQ(a->FrameDelay(), -1);
        EXPECT_TRUE(a->Repeat());
        EXPECT_FALSE(a->RunAtStartup());
    }
    EXPECT_TRUE(Logged(L"Control <s> has no width to split its image strip; showing it as one frame"));
    // With no strip at all the count is 0, not the single frame that a strip gets at zero width.
    DescPtr none = Make("<Control class=\"UIKit::AnimatedCtrl\" bounds=\"0,0,0,0\"/>");
    EXPECT_EQ(As<UIKit::AnimatedCtrlDescriptor>(none)->Count(), 0);
}

// Shows how the bar picks its style and which image stands in for another. Animated images that
// load give style 3 with no Style element. When they are missing, the frames come from Images
// instead, and when there is no ProgressImage, the ForegroundImage serves as the progress picture.
TEST_F(Descriptors, ProgressBarStylesAndImageFallbacks) {
    struct Case {
        const char* body;
        int style;
        // Frames of the strip found by the width rule of animations: busy.png gives 8 at the
        // control width of 24 used for each row.
        int count;
        // Whether a progress picture was loaded, from its own element or from the foreground
        // image.
        bool progressOk;
    } cases[] = {
        {"<Style progressStyle=\"Block\"/>", 1, 0, false},
        {"<AnimatedImages>busy.png</AnimatedImages>", 3, 8, false},
        {"<AnimatedImages>missing.png</AnimatedImages><Images>busy.png</Images><Style progressStyle=\"continue\"/>", 2,
         8, false},
        {"<ForegroundImage>row_s.png</ForegroundImage>", 2, 0, true},
        {"<ProgressImage>row_o.png</ProgressImage><ForegroundImage>row_s.png</ForegroundImage>", 2, 0, true}};
    for (const auto& c : cases) {
        DescPtr d = Make(std::string("<Control class=\"UIKit::ProgressBarCtrl\" bounds=\"0,0,24,24\">") + c.body +
                         "</Control>");
        auto* p = As<UIKit::ProgressBarCtrlDescriptor>(d);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ProgressStyle(), c.style) << c.body;
        EXPECT_EQ(p->ImagesCount(), c.count) << c.body;
        // The pointer has to be valid even in the rows without a picture, since the next line
        // follows it for every row.
        ASSERT_TRUE(p->ImageProgress().IsValid());
        EXPECT_EQ(p->ImageProgress()->IsOk(), c.progressOk) << c.body;
        EXPECT_EQ(p->Maximum(), 100);
        EXPECT_EQ(p->Minimum(), 0);
    }
}

// A Screen reads as hidden even with visible="yes", so showing it is left to whoever runs the
// screens. The other parts pin defaults that differ between types: an edit text has a border
// unless told otherwise, a list has none.
TEST_F(Descriptors, ScreensHideAndEditTextsAndToolbarsReadTheirStyle) {
    DescPtr sHolder = Make("<Control class=\"UIKit::Screen\" visible=\"yes\" group=\"g\"/>");
    auto* s = As<UIKit::ScreenDescriptor>(sHolder);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->Visible());
    EXPECT_EQ(s->Group(), L"g");
    DescPtr eHolder = Make("<Control class=\"UIKit::EditTextCtrl\"><Filter>Num</Filter></Control>");
    auto* e = As<UIKit::EditTextCtrlDescriptor>(eHolder);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->HasPassword());
    EXPECT_FALSE(e->HasMultiline());
    EXPECT_TRUE(e->HasBorder());
    // "Num" selects filter 4, while "num" in the next control is not recognised and gives 0.
    EXPECT_EQ(e->GetFilter(), 4);
    DescPtr pHolder = Make("<Control class=\"UIKit::EditTextCtrl\"><Style password=\"yes\" border=\"no\"/><Filter>num</Filter></Control>");
    auto* p = As<UIKit::EditTextCtrlDescriptor>(pHolder);
    EXPECT_TRUE(p->HasPassword());
    EXPECT_FALSE(p->HasBorder());
    EXPECT_EQ(p->GetFilter(), 0);
    DescPtr tHolder = Make("<Control class=\"UIKit::ToolBar\"><Style autohide=\"yes\"/></Control>");
    auto* t = As<UIKit::ToolbarCtrlDescriptor>(tHolder);
    EXPECT_TRUE(t->AutoHide());
    DescPtr lHolder = Make("<Control class=\"UIKit::ListCtrl\"/>");
    auto* l = As<UIKit::ListCtrlDescriptor>(lHolder);
    EXPECT_FALSE(l->Border());
    DescPtr vHolder = Make("<Control class=\"UIKit::VScrollBar\"><Thumb>thumb.png</Thumb></Control>");
    auto* v = As<UIKit::VScrollBarDescriptor>(vHolder);
    EXPECT_TRUE(v->ThumbImage()->IsOk());
    // The frame descriptor is built straight from a node instead of through the factory, as the
    // dashboard test does too. The Doc is a named variable so that it outlives the constructor
    // call.
    Doc frame("<Control class=\"UIKit::FrameCtrl\" movable=\"no\"/>");
    EXPECT_FALSE(UIKit::FrameCtrlDescriptor(frame.Node()).Movable());
}

// The dashboard description of the sample pack, read into a descriptor tree.
struct ChildRow {
    // One expected child of the main frame. The rows are listed in document order, because the
    // test compares them with Controls() by index.
    const wchar_t* name;
    const wchar_t* cls;
    // Number behind the id name in the XML, or -1 where the child has no id; 5205 and 5201, for
    // example, belong to ID_FRAME_MINIMIZE and ID_FRAME_CLOSE.
    int id;
    wxRect bounds;
    int position;
};

// Reads a whole description and checks it from the frame down to a nested template. The generator
// for the device class has to be in place before the frame descriptor is built: a child without
// one is left out, the DeviceCtrl row would vanish, and the indexes 4 and 6 used further down
// would point at other controls or past the end.
TEST_F(Descriptors, DashboardOfTheSamplePackReadsIntoTheExpectedTree) {
    // The device panel belongs to a plug-in; a panel stands in for it here.
    CtrlFactory::GetInstance()->AddGenerator(L"UICommonCtrls::DeviceCtrl",
                                             Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator()));
    UIKit::XMLLoader loader;
    ASSERT_TRUE(loader.LoadFromAppearance(L"dashboard"));
    // The lookup takes an element name, an attribute and its value, so the frame is found by its
    // class and not by its place in the file.
    auto frameNode = loader.GetNode("Control", "class", "UIKit::FrameCtrl");
    UIKit::FrameCtrlDescriptor frame(frameNode);
    EXPECT_EQ(frame.Name(), L"MainFrame");
    EXPECT_EQ(frame.Bounds(), wxRect(0, 0, 400, 580));
    EXPECT_EQ(frame.MaxSize(), wxSize(400, 580));
    EXPECT_TRUE(frame.Movable());
    // The picture is exactly as large as the bounds, 400 by 580, so it covers the frame without
    // being stretched.
    EXPECT_EQ(frame.BackgroundImage()->Image().GetSize(), wxSize(400, 580));

    const ChildRow rows[] = {
        {L"TitleIcon", L"UIKit::PanelCtrl", -1, wxRect(12, 8, 24, 24), 0},
        {L"Title", L"UIKit::StaticTextCtrl", -1, wxRect(44, 8, 260, 24), 0},
        {L"Minimize", L"UIKit::ButtonCtrl", 5205, wxRect(334, 8, 24, 24), 6},
        {L"Close", L"UIKit::ButtonCtrl", 5201, wxRect(364, 8, 24, 24), 6},
        {L"DeviceCtrl", L"UICommonCtrls::DeviceCtrl", 8000, wxRect(0, 40, 400, 72), 3},
        {L"Placeholder", L"UIKit::PanelCtrl", 8002, wxRect(0, 112, 400, 408), 4},
        {L"ToolBar", L"UIKit::ToolBar", 8001, wxRect(0, 520, 400, 60), 5}};
    // Has to stop the test on a mismatch, because the loop and the fixed indexes after it read
    // Controls() without a check of their own.
    ASSERT_EQ(frame.Controls().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& d = frame.Controls()[i];
        EXPECT_EQ(d->Name(), rows[i].name);
        EXPECT_EQ(d->Class(), rows[i].cls) << W(rows[i].name);
        EXPECT_EQ(d->Id(), rows[i].id) << W(rows[i].name);
        EXPECT_EQ(d->Bounds(), rows[i].bounds) << W(rows[i].name);
        EXPECT_EQ(d->PositionToParent(), rows[i].position) << W(rows[i].name);
    }
    // The fixed indexes from here on follow the rows table: 1 is the title, 3 the close button, 4
    // the device panel and 6 the toolbar.
    auto* title = As<UIKit::StaticTextCtrlDescriptor>(frame.Controls()[1]);
    EXPECT_EQ(title->Label(), L"Dovrel Skyport");
    // 0x800 is what "LEFT" gives in the placements table: middle row, left edge.
    EXPECT_EQ(title->Placement(), 0x800);
    EXPECT_EQ(title->Font()->Font()->GetPointSize(), 10);
    EXPECT_EQ(title->Font()->Foreground(), wxColour(255, 255, 255, 255));
    auto* close = As<UIKit::ButtonCtrlDescriptor>(frame.Controls()[3]);
    EXPECT_EQ(close->Tooltip(), L"Close");
    EXPECT_TRUE(close->Over()->IsOk());
    EXPECT_FALSE(close->Disabled()->IsOk());

    const auto& device = frame.Controls()[4]->Controls();
    ASSERT_EQ(device.size(), 2u);  // busy and status; the name, network type, roaming, signal and battery are the plug-in's own classes
    auto* busy = As<UIKit::AnimatedCtrlDescriptor>(device[0]);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->Count(), 8);
    EXPECT_EQ(busy->FrameDelay(), 90);
    EXPECT_TRUE(busy->RunAtStartup());

    auto* toolbar = As<UIKit::ToolbarCtrlDescriptor>(frame.Controls()[6]);
    EXPECT_FALSE(toolbar->AutoHide());
    ASSERT_EQ(toolbar->Controls().size(), 3u);
    EXPECT_EQ(toolbar->Controls()[0]->Id(), 8003);
    EXPECT_EQ(toolbar->Controls()[1]->Id(), 8026);
    EXPECT_EQ(toolbar->Controls()[2]->Id(), 8028);

    // Templates of the file sit one level down: first the Template sections are collected, then a
    // second loader rooted at the first section lists the Control elements in it.
    std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> sections, templates;
    loader.GetNodes(sections, "Template");
    ASSERT_FALSE(sections.empty());
    UIKit::XMLLoader(sections[0]).GetNodes(templates, "Control");
    ASSERT_FALSE(templates.empty());
    // A template is an ordinary control element, so the factory turns it into a descriptor like
    // any other. The cast below succeeds only if that descriptor is, or derives from, a button
    // descriptor.
    DescPtr row = CtrlFactory::GetInstance()->CreateDescriptor(templates[0]);
    auto* item = As<UIKit::ButtonCtrlDescriptor>(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->BackgroundAltColor(), wxColour(243, 246, 249, 255));
    EXPECT_TRUE(item->Enabled()->HasMargin());
    EXPECT_EQ(item->PaddingLeft(), 16);
    // A row template carries templates of its own, found by exact name on the descriptor and not
    // through the loader.
    ASSERT_TRUE(item->GetTemplate(L"CheckMark").IsValid());
    EXPECT_TRUE(As<UIKit::ButtonCtrlDescriptor>(item->GetTemplate(L"CheckMark"))->Selected()->IsOk());
    EXPECT_TRUE(item->GetTemplate(L"NextIndicator").IsValid());
}

// Adds nothing to the fixture; it only gives the control tests a suite name of their own while
// they keep using Make and As.
class Factory : public Descriptors {};

// Follows each key the whole way from XML to a live control under one frame. wxWidgets parents
// delete their children, so the controls are held as plain pointers.
TEST_F(Factory, EveryBuiltinKeyMakesItsControlAndUnknownKeysNothing) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "factory");
    struct Key {
        const char* key;
        // A predicate and not just a type, because some keys promise more than a class: the list
        // and the panel must be borderless, and a CheckBoxListItemCtrl key is only required to
        // give some ListItemCtrl.
        std::function<bool(UIKit::Control*)> isRightType;
    };
    const Key keys[] = {
        {"UIKit::AnimatedCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::AnimatedCtrl*>(c) != nullptr; }},
        {"UIKit::ButtonCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::ButtonCtrl*>(c) != nullptr; }},
        {"UIKit::CheckBoxListItemCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::ListItemCtrl*>(c) != nullptr; }},
        {"UIKit::EditTextCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::EditTextCtrl*>(c) != nullptr; }},
        {"UIKit::ListCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::ListCtrl*>(c) && c->HasFlag(wxBORDER_NONE); }},
        {"UIKit::ListItemCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::ListItemCtrl*>(c) != nullptr; }},
        {"UIKit::PanelCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::PanelCtrl*>(c) && c->HasFlag(wxBORDER_NONE); }},
        {"UIKit::ProgressBarCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::ProgressBarCtrl*>(c) != nullptr; }},
        {"UIKit::MonthPickerCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::MonthPickerCtrl*>(c) != nullptr; }},
        {"UIKit::NumericUpDownCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::NumericUpDownCtrl*>(c) != nullptr; }},
        {"UIKit::StaticTextCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::StaticTextCtrl*>(c) != nullptr; }},
        {"UIKit::ToolBar", [](UIKit::Control* c) { return dynamic_cast<UIKit::ToolBar*>(c) != nullptr; }},
        {"UIKit::VScrollBar", [](UIKit::Control* c) { return dynamic_cast<UIKit::VScrollBar*>(c) != nullptr; }},
        {"UIKit::VScrollCtrl", [](UIKit::Control* c) { return dynamic_cast<UIKit::VScrollCtrl*>(c) != nullptr; }},
        {"UIKit::Screen", [](UIKit::Control* c) {
             // A screen must come out of the factory hidden and with no worker attached, so both
             // are checked along with its type.
             auto* s = dynamic_cast<UIKit::ScreenCtrl*>(c);
             return s && !s->HasWorker() && !s->IsShown();
         }}};
    for (const auto& k : keys) {
        // The spin box loads only with its three named children.
        const std::string inner = std::string(k.key) == "UIKit::NumericUpDownCtrl"
                                      ? "<Control class=\"UIKit::ButtonCtrl\" name=\"Up\"/><Control "
                                        "class=\"UIKit::ButtonCtrl\" name=\"Down\"/><Control "
                                        "class=\"UIKit::EditTextCtrl\" name=\"Value\"/>"
                                      : "";
        DescPtr d = Make(std::string("<Control class=\"") + k.key + "\" id=\"ID_OK\" bounds=\"1,2,30,40\">" + inner +
                         "</Control>");
        ASSERT_TRUE(d.IsValid()) << k.key;
        // Passing -1 lets the descriptor decide the id, so ID_OK turns up as 8014 on the control.
        // The next test passes 7 and gets 7.
        UIKit::Control* c = CtrlFactory::GetInstance()->CreateControl(d, frame, -1);
        ASSERT_NE(c, nullptr) << k.key;
        EXPECT_TRUE(k.isRightType(c)) << k.key;
        EXPECT_EQ(c->GetId(), 8014) << k.key;
        EXPECT_EQ(c->GetRect(), wxRect(1, 2, 30, 40)) << k.key;
        EXPECT_EQ(c->GetParent(), frame);
    }
    // An unknown class, a known class in the wrong case and a missing class attribute end alike,
    // in an invalid descriptor. CreateControl answers such a descriptor with nullptr, as the null
    // case below shows.
    EXPECT_FALSE(Make("<Control class=\"UIKit::Unknown\"/>").IsValid());
    EXPECT_FALSE(Make("<Control class=\"uikit::panelctrl\"/>").IsValid());
    EXPECT_FALSE(Make("<Control/>").IsValid());
    EXPECT_EQ(CtrlFactory::GetInstance()->CreateControl(DescPtr(), frame, -1), nullptr);
    EXPECT_FALSE(CtrlFactory::GetInstance()->GetGenerator(L"UICommonCtrls::ContainerListItemCtrl").IsValid());
}

// Covers three things: what a control takes from its descriptor and what from the caller, how
// generators are added and removed, and how a list with a gap in it is turned into controls.
TEST_F(Factory, IdsFlagsAndLists) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "factory");
    auto factory = CtrlFactory::GetInstance();
    DescPtr hidden = Make("<Control class=\"UIKit::ButtonCtrl\" id=\"ID_OK\" visible=\"no\" enable=\"no\"/>");
    UIKit::Control* c = factory->CreateControl(hidden, frame, 7);
    ASSERT_NE(c, nullptr);
    // The id given by the caller beats the ID_OK of the descriptor, while the visible and enable
    // flags still come from the XML.
    EXPECT_EQ(c->GetId(), 7);
    EXPECT_FALSE(c->IsShown());
    EXPECT_FALSE(c->IsEnabled());

    DescPtr panel = Make(
        "<Control class=\"UIKit::PanelCtrl\"><Control class=\"UIKit::ButtonCtrl\" name=\"a\"/>"
        "<Control class=\"UIKit::ButtonCtrl\" name=\"b\"/><Control class=\"UIKit::ButtonCtrl\" name=\"c\"/></Control>");
    // The middle child names a class that no generator serves once its key is removed.
    std::vector<DescPtr> list = panel->Controls();
    ASSERT_EQ(list.size(), 3u);
    std::list<UIKit::Control*> made;
    // Kept before the removal so the same generator can be put back. The factory is a singleton,
    // and the button children created below need this key again.
    auto own = factory->GetGenerator(L"UIKit::ButtonCtrl");
    EXPECT_TRUE(factory->RemoveGenerator(L"UIKit::ButtonCtrl"));
    EXPECT_FALSE(factory->RemoveGenerator(L"UIKit::ButtonCtrl"));
    EXPECT_TRUE(factory->AddGenerator(L"UIKit::ButtonCtrl", own));
    // A key that is taken is not overwritten: the call returns false, and the pointer comparison
    // below proves that the first generator is still the one in use.
    EXPECT_FALSE(factory->AddGenerator(L"UIKit::ButtonCtrl",
                                       Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator())));
    EXPECT_EQ(factory->GetGenerator(L"UIKit::ButtonCtrl").Get(), own.Get());
    // Make returns an invalid pointer here, which leaves a hole in the middle of the list.
    list[1] = Make("<Control class=\"Plugin::Gone\" name=\"x\"/>");
    EXPECT_FALSE(list[1].IsValid());
    // The hole is skipped without ending the run or leaving a null in the result: entries a, hole,
    // c give two controls, still in order.
    factory->CreateControls(made, list, frame, -1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made.front()->GetName(), "a");
    EXPECT_EQ(made.back()->GetName(), "c");
    EXPECT_EQ(factory->CreateControl(Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(), list[0], frame, -1), nullptr);
}

// Adds nothing to the fixture beyond a suite name for the tests of the image control cache.
class ImageCache : public Descriptors {};

// Runs against two appearances. The first shows that controls are shared; the second, started
// afresh, shows the failures for graphics it has not fetched and the upper limit of the cache.
TEST_F(ImageCache, SharedPerImageAndSizeAndBounded) {
    auto appearance = UIKit::Appearance::GetInstance();
    Doc doc("<Control><Enabled margin=\"8,8,8,8\">button_n.png</Enabled><Other>never_fetched.png</Other></Control>");
    auto image = Toolkit::smart_ptr<UIKit::ImageDescriptor>(new UIKit::ImageDescriptor("Enabled", doc.Node()));
    auto a = appearance->ImageCtrlWithIdentifier(image, wxSize(120, 36));
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a->GetImage().GetSize(), wxSize(120, 36));
    // Compares addresses, not pictures: asking again with the same image and size must return the
    // very same object.
    EXPECT_EQ(appearance->ImageCtrlWithIdentifier(image, wxSize(120, 36)).Get(), a.Get());
    auto b = appearance->ImageCtrlWithIdentifier(image, wxSize(12, 036));
    EXPECT_NE(b.Get(), a.Get());

    UIKit::Appearance::ReleaseInstance();  // a fresh appearance has fetched no graphic yet
    UIKit::Appearance::CreateInstance();
    // The variable has to be set again, since it was taken from the instance that was just
    // released, and the new instance needs its own Init before use.
    appearance = UIKit::Appearance::GetInstance();
    ASSERT_TRUE(appearance->Init());
    Doc other("<Control><Other>never_fetched.png</Other></Control>");
    UIKit::ImageDescriptor* raw = nullptr;
    {
        // Built while the image is missing from the pack: the cache only looks among fetched graphics.
        raw = new UIKit::ImageDescriptor("Other", other.Node());
    }
    EXPECT_FALSE(appearance->ImageCtrlWithIdentifier(Toolkit::smart_ptr<UIKit::ImageDescriptor>(raw), wxSize(4, 4)).IsValid());
    EXPECT_TRUE(Logged(L"Missing image with identifier : never_fetched.png"));
    // A null descriptor gives an invalid result as well, so a caller has one check for both
    // failures.
    EXPECT_FALSE(appearance->ImageCtrlWithIdentifier(Toolkit::smart_ptr<UIKit::ImageDescriptor>(), wxSize(4, 4)).IsValid());

    // Made anew from the same XML after the restart, because the cache looks only among graphics
    // that the current appearance has fetched.
    image = Toolkit::smart_ptr<UIKit::ImageDescriptor>(new UIKit::ImageDescriptor("Enabled", doc.Node()));
    auto first = appearance->ImageCtrlWithIdentifier(image, wxSize(1, 1));
    // Together with the 1 x 1 entry this asks for 399 different sizes, widths 1 to 399, which is
    // meant to fill the cache up to its limit. The size check below then requires the count to be
    // exactly the limit.
    for (int width = 2; width < 400; ++width) appearance->ImageCtrlWithIdentifier(image, wxSize(width, 1));
    EXPECT_EQ(appearance->ImageCtrlCacheSize(), UIKit::Appearance::ImageCtrlCacheLimit);
    // The caller's control outlives its cache entry (at 1 x 1 the margins keep a 17 x 17 frame).
    EXPECT_EQ(first->GetImage().GetSize(), wxSize(17, 17));
    // With the cache full, a size asked for twice in a row must still come back as one object, so
    // reaching the limit does not switch the sharing off.
    auto recent = appearance->ImageCtrlWithIdentifier(image, wxSize(399, 1));
    EXPECT_EQ(appearance->ImageCtrlWithIdentifier(image, wxSize(399, 1)).Get(), recent.Get());
}

// Works on a painted image with no pack or fixture. The 10 x 10 source has a blue 6 x 6 centre
// inside red margins of 2. At 40 x 20 the margins stay 2 wide, so the centre grows to 36 x 16 and
// covers columns 2 to 37 and rows 2 to 17. The pixels tested lie on either side of those borders.
TEST(ImageFit, NineSliceKeepsTheMarginsUnscaled) {
    wxImage source(10, 10);
    // The whole image is painted red first and the centre laid over it; the other order would
    // leave no blue.
    source.SetRGB(wxRect(0, 0, 10, 10), 255, 0, 0);        // margins red
    source.SetRGB(wxRect(2, 2, 6, 6), 0, 0, 255);          // centre blue
    wxImage fitted = UIKit::ImageCtrl::Fit(source, wxSize(40, 20), true, 2, 2, 2, 2);
    ASSERT_EQ(fitted.GetSize(), wxSize(40, 20));
    EXPECT_EQ(fitted.GetRed(1, 10), 255);   // left margin
    EXPECT_EQ(fitted.GetRed(38, 10), 255);  // right margin, still 2 wide
    EXPECT_EQ(fitted.GetBlue(37, 10), 255); // centre stretched up to it
    EXPECT_EQ(fitted.GetBlue(20, 2), 255);
    EXPECT_EQ(fitted.GetRed(20, 1), 255);   // top margin
    // Margins wider than the size keep a one-pixel middle between them.
    EXPECT_EQ(UIKit::ImageCtrl::Fit(source, wxSize(3, 3), true, 2, 2, 2, 2).GetSize(), wxSize(5, 5));
    // A zero width gives an image that is not ok, so the result needs a check before it is drawn.
    EXPECT_FALSE(UIKit::ImageCtrl::Fit(source, wxSize(0, 3), false, 0, 0, 0, 0).IsOk());
}

}  // namespace
