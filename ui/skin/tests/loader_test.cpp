// The typed readers and the plug-in and event records, without a display.
#include <string>

#include "PackFixture.h"
#include "skinui/Appearance.h"
#include "skinui/PluginDescriptor.h"
#include "skinui/XMLLoader.h"

namespace {

using W = TString<wchar_t>;
using NodePtr = Toolkit::smart_ptr<UIKit::XMLNode>;

using SkinTest::Doc;

// Fixture for the typed readers. Each test wraps XML or a pack file in an XMLLoader, reads values
// by element path and attribute name, and looks in the captured log for the line that a bad value
// leaves.
class Readers : public SkinTest::AppearanceTest {};

struct ColourCase {
    const char* text;
    // When false, the four numbers after it are not compared and are just filler.
    bool ok;
    int r, g, b, a;
};

// Numbers wrap instead of being clamped: 300 - 256 = 44 and -1 + 256 = 255. Empty parts are
// skipped, so "1,,2,3,4" still has four numbers, and a fifth number is ignored. Fewer than four
// give a colour that is not ok.
TEST_F(Readers, ColoursNeedFourNumbersTakenModulo256) {
    const ColourCase cases[] = {{"255,0,0,128", true, 255, 0, 0, 128}, {"300,0,0,255", true, 44, 0, 0, 255},
                                {"1,,2,3,4", true, 1, 2, 3, 4},         {" 7, -1,0,9, 99", true, 7, 255, 0, 9},
                                {"255,0,0", false, 0, 0, 0, 0},         {"red", false, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        Doc doc(std::string("<c v=\"") + c.text + "\"/>");
        UIKit::XMLLoader loader(doc.Node());
        // An empty path means the loader's own element, so the log names it as c@v.
        wxColour colour = loader.ReadColor("", "v");
        ASSERT_EQ(colour.IsOk(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(colour, wxColour(c.r, c.g, c.b, c.a)) << c.text;
        }
    }
    EXPECT_TRUE((*m_log)->Has(L"Expected 4 numbers in <255,0,0> at c@v"));
}

// A default is used for a bool only when the attribute is missing: "Yes" and "true" are present
// but are not "yes", so they read false even with a default of true. An integer takes leading
// blanks and stops at the first odd character, so " -12x" is -12; text, an empty value or a number
// too big for int gives the default.
TEST_F(Readers, GeometryAndScalarsFollowTheirFormats) {
    Doc doc("<c rect=\"1,2,3,4,5\" short=\"1,2,3\" size=\"10,,20\" one=\"10\" yes=\"yes\" cap=\"Yes\" t=\"true\" "
            "big=\"99999999999\" num=\" -12x\" word=\"abc\" id=\"ID_OK\" lid=\"id_ok\" nid=\"8014\" e=\"\">"
            "<Child Attr=\"v\">text</Child></c>");
    UIKit::XMLLoader l(doc.Node());
    EXPECT_EQ(l.ReadRect("", "rect"), wxRect(1, 2, 3, 4));
    // Three numbers are too few and give an empty rectangle, while the fifth number of "rect"
    // above is simply dropped.
    EXPECT_EQ(l.ReadRect("", "short"), wxRect(0, 0, 0, 0));
    EXPECT_EQ(l.ReadSize("", "size"), wxSize(10, 20));
    EXPECT_EQ(l.ReadSize("", "one"), wxSize(0, 0));
    EXPECT_EQ(l.ReadPoint("", "missing"), wxPoint(0, 0));
    EXPECT_TRUE(l.ReadBool("", "yes", false));
    EXPECT_TRUE(l.ReadBool("", "missing", true));
    EXPECT_FALSE(l.ReadBool("", "cap", true));
    EXPECT_FALSE(l.ReadBool("", "T", true));
    EXPECT_TRUE(l.ReadBool("", "YES", false));  // attribute names ignore case, values do not
    EXPECT_EQ(l.ReadInt("", "num", 5), -12);
    EXPECT_EQ(l.ReadInt("", "word", 5), 5);
    EXPECT_EQ(l.ReadInt("", "big", 5), 5);
    EXPECT_EQ(l.ReadInt("", "e", 5), 5);
    EXPECT_EQ(l.ReadId("", "id"), 8014);
    EXPECT_EQ(l.ReadId("", "lid"), -1);
    EXPECT_EQ(l.ReadId("", "nid"), -1);
    EXPECT_EQ(l.ReadString("child", "attr"), L"v");
    // With an empty attribute name the text of the element is returned. Element names ignore case,
    // as attribute names do.
    EXPECT_EQ(l.ReadString("CHILD", ""), L"text");
    EXPECT_EQ(l.ReadString("", "e"), L"");
    EXPECT_TRUE((*m_log)->Has(L"Not a number <abc> at c@word; using 5"));
    EXPECT_TRUE((*m_log)->Has(L"Unknown id <id_ok> at c@lid"));
}

// The PId names start at 0, so 0 is a real id and only -1 can mean unknown.
TEST_F(Readers, EveryIdNameHasItsNumber) {
    const std::pair<const char*, int> ids[] = {
        {"ID_FRAME_CLOSE", 5201}, {"ID_FRAME_MAXIMIZE", 5204}, {"ID_FRAME_MINIMIZE", 5205}, {"ID_DEVICECTRL", 8000},
        {"ID_SETTINGS", 8004},    {"ID_PREV_STATE", 8006},     {"ID_SIMINITERROR_STATE", 8011}, {"ID_YES", 8012},
        {"ID_CLOSE", 8023},       {"ID_SEARCH", 8024},         {"ID_LIVEUPDATE_MAC", 8036}, {"PIdBrowser", 0},
        {"PIDSms", 2},            {"PIdUIShortCut", 4},        {"PIdDeviceUnlock", 6},   {"PIdCommonCtrls", 9}};
    for (const auto& id : ids) EXPECT_EQ(UIKit::XMLLoader::IdFromName(id.first), id.second) << id.first;
}

// The pack path has to be set before Init. A failed load returns false and leaves the loader
// usable for the next one.
TEST_F(Readers, NodesAndLookupsOverTheSamplePack) {
    UseAppearancesPath(MD_SAMPLE_PACK_DIR);
    ASSERT_TRUE(UIKit::Appearance::GetInstance()->Init());
    UIKit::XMLLoader loader;
    EXPECT_FALSE(loader.LoadFromAppearance(L"nothing"));
    ASSERT_TRUE(loader.LoadFromAppearance(L"dashboard"));
    // One "Template" section whose "Control" children are the templates.
    std::vector<NodePtr> sections, templates;
    loader.GetNodes(sections, "Template");
    ASSERT_EQ(sections.size(), 1u);
    UIKit::XMLLoader(sections[0]).GetNodes(templates, "Control");
    ASSERT_GE(templates.size(), 3u);  // the first three; controls add their own after them
    EXPECT_EQ(templates[0]->Class(), L"UIKit::ListItemCtrl");
    EXPECT_EQ(templates[1]->Name(), L"PushButton");
    EXPECT_EQ(templates[2]->Class(), L"UIKit::ListCtrl");
    NodePtr frame = loader.GetNode("Control", "class", "UIKit::FrameCtrl");
    ASSERT_NE(frame->Node(), nullptr);
    EXPECT_EQ(frame->Name(), L"MainFrame");
    // A lookup that finds nothing still returns a pointer that can be followed; its Node() is null
    // and its texts are empty. A loader built on it gives defaults, so callers may read without
    // checking first.
    NodePtr none = loader.GetNode("Control", "class", "uikit::framectrl");
    EXPECT_EQ(none->Node(), nullptr);
    EXPECT_EQ(none->Class(), L"");
    UIKit::XMLLoader nothing(none);
    EXPECT_EQ(nothing.ReadRect("", "bounds"), wxRect(0, 0, 0, 0));
    EXPECT_EQ(nothing.ReadInt("x", "", 3), 3);
}

// LANG is set before Init because the title is expected in French. The plugin id 9 is the number
// of PIdCommonCtrls in the id table above.
TEST_F(Readers, PluginAndEventDescriptorsOfTheSamplePack) {
    UseAppearancesPath(MD_SAMPLE_PACK_DIR);
    setenv("LANG", "fr_FR.UTF-8", 1);
    ASSERT_TRUE(UIKit::Appearance::GetInstance()->Init());
    UIKit::XMLLoader loader;
    ASSERT_TRUE(loader.LoadFromAppearance(L"comctrls"));
    UIKit::PluginDescriptor plugin(loader.Root());
    EXPECT_EQ(plugin.Namespace(), L"UICommonCtrls");
    EXPECT_EQ(plugin.Name(), L"comctrls");
    EXPECT_EQ(plugin.Id(), 9);
    EXPECT_EQ(plugin.Icon().GetWidth(), 48);
    EXPECT_TRUE(plugin.IconDisabled().IsOk());
    EXPECT_EQ(plugin.Title(), L"Param\u00e8tres");

    UIKit::XMLLoader root(loader.Root());
    std::vector<NodePtr> events;
    // The path has two steps: every Event element below Events is collected, in document order.
    root.GetNodes(events, "Events/Event");
    ASSERT_EQ(events.size(), 4u);
    UIKit::EventDescriptor first(events[0]);
    EXPECT_EQ(first.State(), L"*");
    EXPECT_EQ(first.Id(), 8004);
    EXPECT_EQ(first.Sequence(), L"Settings");
    EXPECT_EQ(first.Transition(), L"UICommonCtrls::TActivateMainSettingState");
    EXPECT_EQ(first.Hotkey(), L"");
    std::vector<NodePtr> shortcuts;
    root.GetNodes(shortcuts, "Shortcuts/Shortcut");
    ASSERT_EQ(shortcuts.size(), 1u);
    UIKit::EventDescriptor shortcut(shortcuts[0]);
    EXPECT_EQ(shortcut.Id(), 8034);
    EXPECT_EQ(shortcut.Hotkey(), L"87");  // Ctrl+U: key code 85 plus the control modifier 2
    // Read from the Shortcuts element itself, not from a single Shortcut in it.
    EXPECT_EQ(root.ReadString("Shortcuts", "sequence"), L"PINCode");
}

// Checks the fallbacks of both records: a numeric id is refused and gives -1, and absent texts
// read as empty.
TEST_F(Readers, PluginWithNumericIdAndUnknownTitleKey) {
    Doc doc("<Plugin name=\"p\" id=\"1\"><Title>LB_NOT_IN_FILES</Title></Plugin>");
    UIKit::PluginDescriptor plugin(doc.Node());
    EXPECT_EQ(plugin.Id(), -1);
    EXPECT_EQ(plugin.Title(), L"LB_NOT_IN_FILES");
    // Asked only after the descriptor has read its title; by then the key counts as existing,
    // although its text is just the key itself.
    EXPECT_TRUE(UIKit::Appearance::GetInstance()->IsStrExist(TString<char>("LB_NOT_IN_FILES")));
    EXPECT_EQ(plugin.Description(), L"");
    Doc event("<Event state=\"Home\"/>");
    UIKit::EventDescriptor e(event.Node());
    EXPECT_EQ(e.Id(), -1);
    EXPECT_EQ(e.Transition(), L"");
    EXPECT_EQ(e.State(), L"Home");
}

}  // namespace
