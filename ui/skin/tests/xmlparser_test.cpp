/*
 * Checks the XML reader and writer, its tree functions and the pointer stack that comes with them.
 * Most tests parse a short text through Read, which returns a node that frees itself, and then
 * look at the tree or turn it back into text with Write. The parser has two forms, chosen by the
 * lazy argument: 0 builds the whole tree, 1 builds a level when a lookup first needs it. Tests
 * that concern both loop over the two values, and a lazy tree has to be built by lookups before
 * its children can be counted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "skinui/xmlparser.h"

namespace {

struct NodeDeleter {
    // node_destroy takes the address of the pointer so that it can clear it; here it clears just
    // the deleter's own copy.
    void operator()(XML_NODE* n) const { node_destroy(&n); }
};
using Node = std::unique_ptr<XML_NODE, NodeDeleter>;

// The node is returned even when parsing fails, so that a test can inspect what a refused text
// leaves behind. The outcome goes to result, which may be null if the caller does not need it.
Node Read(const std::string& text, int lazy, sc_result* result = nullptr) {
    XML_NODE* n = nullptr;
    EXPECT_EQ(node_create(&n, "root", nullptr), SC_OK);
    sc_result r = node_set_doc(n, text.c_str(), nullptr, lazy);
    if (result) *result = r;
    return Node(n);
}

// Besides returning the text, this checks on each call that the reported length and
// node_get_doc_size both equal the string's length without its terminator. The buffer belongs to
// the caller and is released with free.
std::string Write(XML_NODE* n) {
    char* text = nullptr;
    uint32_t length = 0;
    if (node_get_doc(n, &text, &length) != SC_OK) return "<error>";
    std::string s(text);
    EXPECT_EQ(s.size(), length);
    EXPECT_EQ(node_get_doc_size(n), length);
    free(text);
    return s;
}

// Builds every level of a lazily read tree.
void BuildAll(XML_NODE* n) {
    // A null name matches any child and a null predecessor starts at the first one. Each lookup
    // builds the children of n, and the recursion does the same one level down.
    for (XML_NODE* c = node_find_next(n, nullptr, nullptr); c; c = node_find_next(n, nullptr, c)) BuildAll(c);
}

// Reading then writing back, in both forms.
struct RoundTrip {
    const char* input;
    const char* written;
};

// GoogleTest finds this overload by argument type and shows the input in its messages instead of
// the bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.input; }

class XmlRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(XmlRoundTrip, ReadsAndWritesBackInBothForms) {
    for (int lazy = 0; lazy < 2; ++lazy) {
        sc_result r = 0;
        Node n = Read(GetParam().input, lazy, &r);
        ASSERT_EQ(r, SC_OK) << GetParam().input << " lazy=" << lazy;
        // Without this the lazy form would write its unbuilt content as it was read, so inner
        // elements would keep their original spelling and differ from the expected text.
        if (lazy) BuildAll(n.get());
        EXPECT_EQ(Write(n.get()), GetParam().written) << "lazy=" << lazy;
    }
}

// The expected texts record the normal form. White space before a text is dropped but kept after
// it, so "  word  " becomes "word  ". Comments, the prolog and anything after the root element
// vanish. Only the named entities are decoded: "&#65;" stays as text, so its ampersand is escaped
// when written and gives "&amp;#65;".
INSTANTIATE_TEST_SUITE_P(
    WellFormed, XmlRoundTrip,
    ::testing::Values(
        RoundTrip{"<a></a>", "<a />"}, RoundTrip{"<a/>", "<a />"}, RoundTrip{"  <a />  trailing junk", "<a />"},
        RoundTrip{"<a>  word  </a>", "<a>word  </a>"},
        RoundTrip{"<a x=\"1 &lt; 2\" y=\"\"/>", "<a x=\"1 &lt; 2\" y=\"\" />"},
        RoundTrip{"<a v=\"&amp;&quot;&apos;&gt;&#65;&unknown;\"/>", "<a v=\"&amp;&quot;&apos;&gt;&amp;#65;&amp;unknown;\" />"},
        RoundTrip{"<a><![CDATA[x<y]]></a>", "<a><![CDATA[x<y]]></a>"},
        RoundTrip{"<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"a\" \"b\"><r><c/></r>", "<r><c /></r>"},
        RoundTrip{"<!-- lead --><r><!-- c --><c/><!-- before end --></r>", "<r><c /></r>"},
        RoundTrip{"<r><r><r/></r><r>t</r></r>", "<r><r><r /></r><r>t</r></r>"},
        RoundTrip{"<a b=\"1\"  c=\"2\" ><d e=\"3\">v</d></a>", "<a b=\"1\" c=\"2\"><d e=\"3\">v</d></a>"}));

// Outside the accepted subset: a parse error, an empty node, never a read past the end.
class XmlMalformed : public ::testing::TestWithParam<const char*> {};

// A refused text must leave the node as it was created: still called "root", without children or
// attributes. The lazy form has to report the error at once, not at a later lookup.
TEST_P(XmlMalformed, IsRefusedInBothForms) {
    for (int lazy = 0; lazy < 2; ++lazy) {
        sc_result r = 0;
        Node n = Read(GetParam(), lazy, &r);
        EXPECT_EQ(r, SC_ERR_NOT_FOUND) << GetParam() << " lazy=" << lazy;
        EXPECT_STREQ(node_name(n.get()), "root");
        EXPECT_EQ(node_get_child_count(n.get()), 0u);
        EXPECT_EQ(node_attribute_count(n.get()), 0u);
    }
}

// Some of these are refused although XML itself allows them, such as the space after the equals
// sign in <a x= "1"/>.
INSTANTIATE_TEST_SUITE_P(Malformed, XmlMalformed,
                         ::testing::Values("", "no element at all", "<", "<a", "<a>", "<a>text", "<a><b></a>",
                                           "<a x=1/>", "<a x= \"1\"/>", "<a x=\"1/>", "<a x/>", "<a =\"1\"/>",
                                           "<a><![CDATA[never closed</a>", "<!-- never closed <a/>", "<a><!-- open</a>",
                                           "</a>", "<>", "<a/", "<?xml?>", "<!DOCTYPE x \"only"));

TEST(XmlParser, NestingDeeperThanTheLimitIsRefusedAndTheLimitItselfIsRead) {
    // Depth 2 gives "<e><e></e></e>".
    auto nested = [](unsigned depth) {
        std::string s;
        for (unsigned i = 0; i < depth; ++i) s += "<e>";
        for (unsigned i = 0; i < depth; ++i) s += "</e>";
        return s;
    };
    for (int lazy = 0; lazy < 2; ++lazy) {
        sc_result r = 0;
        Read(nested(XML_MAX_DEPTH), lazy, &r);
        EXPECT_EQ(r, SC_OK);
        // One level too many is refused in the lazy form as well, so the depth is checked while
        // reading and not when the levels are built.
        Read(nested(XML_MAX_DEPTH + 1), lazy, &r);
        EXPECT_EQ(r, SC_ERR_NOT_FOUND);
        Read(nested(100000), lazy, &r);  // would overflow the stack of a recursive reader
        EXPECT_EQ(r, SC_ERR_NOT_FOUND);
    }
}

TEST(XmlParser, LazyFormWritesUnbuiltContentVerbatim) {
    Node n = Read("<r><a><b   x=\"1\"/></a></r>", 1);
    // Builds only the children of r. The content of a is still raw text, which is why the three
    // spaces in front of x survive; once built, the element would be written as <b x="1" />.
    node_find_first(n.get(), "a");
    EXPECT_EQ(Write(n.get()), "<r><a><b   x=\"1\"/></a></r>");
}

TEST(XmlParser, LazyFormBuildsOneLevelAtTheFirstLookup) {
    Node n = Read("<r><c>1</c><C>2</C><cc/></r>", 1);
    // Counting does not build anything, so the count is 0 until the lookup on the next line.
    EXPECT_EQ(node_get_child_count(n.get()), 0u);
    XML_NODE* first = node_find_first(n.get(), "c");
    EXPECT_EQ(node_get_child_count(n.get()), 3u);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(node_value(first), "1");
    EXPECT_EQ(node_parent(first), n.get());
    XML_NODE* second = node_find_next(n.get(), "c", first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(node_value(second), "2");  // names ignore case
    EXPECT_EQ(node_find_next(n.get(), "c", second), nullptr);  // "cc" is not "c"
    EXPECT_EQ(node_find_first(n.get(), "ccc"), nullptr);
}

TEST(XmlParser, PathsDescendAndFindNextContinuesIntoLaterParents) {
    for (int lazy = 0; lazy < 2; ++lazy) {
        Node n = Read("<r><a/><a><b>1</b></a><a><b>2</b><b>3</b></a></r>", lazy);
        // The first a has no b, so the search has to move on to the second one.
        XML_NODE* b = node_find_first(n.get(), "a/b");
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(node_value(b), "1");
        // The previous hit was the last b of its parent, so the search goes on in the next a. The
        // path is in capitals to show that case is ignored here too.
        b = node_find_next(n.get(), "A/B", b);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(node_value(b), "2");
        b = node_find_next(n.get(), "a/b", b);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(node_value(b), "3");
        EXPECT_EQ(node_find_next(n.get(), "a/b", b), nullptr);
        EXPECT_EQ(node_parent(node_parent(b)), n.get());
    }
}

TEST(XmlParser, AttributesFirstOfANameWinsAndEmptyValueIsNoValue) {
    Node n = Read("<a x=\"1\" X=\"2\" e=\"\" z=\"3\"/>", 0);
    EXPECT_STREQ(node_attribute(n.get(), "x"), "1");
    EXPECT_EQ(node_attribute(n.get(), "e"), nullptr);
    EXPECT_EQ(node_attribute(n.get(), "missing"), nullptr);
    // The name matches the first attribute, x, regardless of case, so its value is replaced and
    // the count stays at 4. The value is taken as escaped text: "&amp;" is stored as "&".
    EXPECT_EQ(node_set_attribute(n.get(), "X", "9 &amp; 9"), SC_OK);
    EXPECT_STREQ(node_attribute(n.get(), "x"), "9 & 9");
    EXPECT_EQ(node_attribute_count(n.get()), 4u);
    EXPECT_EQ(node_remove_attribute(n.get(), "x"), SC_OK);
    // Only the first match was removed, so the second attribute, X="2", is now the one found. The
    // empty e is still written, although reading it gives null.
    EXPECT_EQ(Write(n.get()), "<a X=\"2\" e=\"\" z=\"3\" />");
    EXPECT_EQ(node_remove_attribute(n.get(), "nope"), SC_ERR_NOT_FOUND);
    EXPECT_EQ(node_iattribute(n.get(), "z", 7), 3);
    EXPECT_EQ(node_iattribute(n.get(), "e", 7), 7);
}

TEST(XmlParser, CdataIsABlockWithItsLength) {
    // The single bracket inside the block must not be taken for the start of its end mark.
    Node n = Read("<a><![CDATA[a]b]]></a>", 1);
    EXPECT_EQ(node_has_cdata_value(n.get()), 1);
    char* block = nullptr;
    uint32_t size = 0;
    // The block is a copy owned by the caller, and its size says how much of it to use.
    ASSERT_EQ(node_get_cdata_value(n.get(), &block, &size), SC_OK);
    EXPECT_EQ(std::string(block, size), "a]b");
    free(block);
}

TEST(XmlParser, DoctypeRecordHoldsRootAndLiterals) {
    XML_NODE* n = nullptr;
    node_create(&n, "root", nullptr);
    XML_DOCTYPE* d = nullptr;
    // The record is allocated by the call and belongs to the caller, who releases it with
    // doctype_destroy separately from the node.
    EXPECT_EQ(node_set_doc(n, "<?xml version=\"1.0\"?>\n<!DOCTYPE skin PUBLIC \"-//x\" \"s.dtd\">\n<skin/>", &d, 1), SC_OK);
    EXPECT_STREQ(node_name(n), "skin");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->root, "skin");
    EXPECT_STREQ(d->literal1, "-//x");
    EXPECT_STREQ(d->literal2, "s.dtd");
    doctype_destroy(&d);
    node_destroy(&n);
}

TEST(XmlParser, EditingBuildsAndRemovesChildren) {
    XML_NODE* n = nullptr;
    ASSERT_EQ(node_create(&n, "cfg", "urn:x"), SC_OK);
    node_append_child_set_ivalue(n, "v", 12, nullptr);
    // No w exists yet, so the lookup creates it with this value.
    node_lookup_by_value(n, "w", "a<b", 0, 0);
    node_prepend_child(n, "first");
    EXPECT_EQ(node_lookup(n, "v"), node_find_first(n, "v"));  // existing, not a new one
    EXPECT_EQ(node_get_child_ivalue(n, "v", 0), 12);
    EXPECT_EQ(Write(n), "<cfg xmlns=\"urn:x\"><first /><v>12</v><w>a&lt;b</w></cfg>");
    // The value is 12, not 13, so nothing is removed. The null value in the next removal matches
    // whatever the child holds.
    node_remove_child_by_named_value(n, "v", "13");
    EXPECT_EQ(node_get_child_count(n), 3u);
    node_remove_child_by_named_value(n, "V", nullptr);
    EXPECT_EQ(node_get_child_count(n), 2u);
    // Setting the value of a child that does not exist fails; it is not created on the way.
    EXPECT_EQ(node_set_child_value(n, "missing", "x", 0, 0), SC_ERR_INVALID_ARG);
    XML_NODE* copy = node_add_copy(n, node_find_first(n, "w"), "w2");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(node_parent(copy), n);
    EXPECT_STREQ(node_value(copy), "a<b");
    node_destroy(&n);
    EXPECT_EQ(n, nullptr);
}

TEST(XmlParser, NullArgumentsAreRefused) {
    EXPECT_EQ(node_set_doc(nullptr, "<a/>", nullptr, 0), SC_ERR_INVALID_ARG);
    XML_NODE* n = nullptr;
    node_create(&n, "root", nullptr);
    EXPECT_EQ(node_set_doc(n, nullptr, nullptr, 0), SC_ERR_INVALID_ARG);
    EXPECT_EQ(node_find_first(nullptr, "a"), nullptr);
    EXPECT_EQ(node_attribute(nullptr, "a"), nullptr);
    EXPECT_EQ(node_ivalue(nullptr, 5), 5);
    EXPECT_EQ(sc_stack_count(nullptr), 0u);
    EXPECT_EQ(sc_string_is_equal_low_with_len(nullptr, "a", 1), -1);
    node_destroy(&n);
}

TEST(XmlStack, GrowsByDoublingAndKeepsOrder) {
    SC_STACK* s = nullptr;
    ASSERT_EQ(sc_stack_create(&s), SC_OK);
    // The values are never read; only the five different addresses matter.
    int v[5];
    for (int i = 0; i < 5; ++i) sc_stack_append(s, &v[i]);
    EXPECT_EQ(sc_stack_size(s), 8u);
    sc_stack_remove_element(s, &v[0]);
    // The stack now holds the addresses of v[4], v[1], v[2], v[3], v[4], so v[4] is in it twice
    // and its index is that of the first occurrence, 0.
    sc_stack_prepend(s, &v[4]);
    // Starts non-null so that the check below can tell that a failed read clears it.
    void* out = &v[0];
    EXPECT_EQ(sc_stack_get_at(s, 9, &out), SC_ERR_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(sc_stack_set_at(s, 0, nullptr), SC_ERR_INVALID_ARG);
    EXPECT_EQ(sc_stack_pointer_to_index(s, &v[4]), 0);
    EXPECT_EQ(sc_stack_pointer_to_index(s, &v[0]), -1);
    sc_stack_get_at(s, 1, &out);
    EXPECT_EQ(out, &v[1]);
    sc_stack_destroy(&s);
    EXPECT_EQ(s, nullptr);
}

}  // namespace
