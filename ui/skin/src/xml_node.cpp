// Nodes: the tree, lookups by path, the reader and the writer.
//
// The reader never trusts the text: every search stops at the terminating
// NUL, nesting is limited to XML_MAX_DEPTH, and anything outside the accepted
// subset ends the read with SC_ERR_NOT_FOUND instead of reading on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skinui/xmlparser.h"

namespace {

// Turns XML text into a tree of nodes, finds elements by slash-separated paths, edits them and
// writes the tree back as text. A document is first checked in full without building anything and
// then read into nodes. In a lazy read an element keeps its children as raw text in saved, and
// node_restore_doc builds them one level at a time when a path lookup reaches the element. The
// writer puts saved text out unchanged, so unopened parts need no building. Each node owns its
// tag, attributes, children, header and saved text, while parent is only a back pointer.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* skip_ws(const char* p) {
    while (*p && is_space(*p)) ++p;
    return p;
}

// strncmp stops at the first difference, the terminating NUL included, so a prefix longer than the
// remaining text is simply no match.
bool starts(const char* p, const char* prefix) { return strncmp(p, prefix, strlen(prefix)) == 0; }

XML_NODE* child_at(const XML_NODE* node, uint32_t i) {
    void* v = nullptr;
    // The result can be ignored because v stays null for an index out of range.
    sc_stack_get_at(node->children, i, &v);
    return static_cast<XML_NODE*>(v);
}

XML_TAG* attribute_at(const XML_NODE* node, uint32_t i) {
    void* v = nullptr;
    sc_stack_get_at(node->attributes, i, &v);
    return static_cast<XML_TAG*>(v);
}

XML_TAG* find_attribute(const XML_NODE* node, const char* name) {
    if (!node || !name) return nullptr;
    for (uint32_t i = 0; i < sc_stack_count(node->attributes); ++i) {
        XML_TAG* t = attribute_at(node, i);
        // Names match without regard to case, and among duplicates the first one wins.
        if (t && sc_string_is_equal_low(t->name, name)) return t;
    }
    return nullptr;
}

uint32_t depth_of(const XML_NODE* node) {
    uint32_t depth = 1;
    // A root counts as 1. The walk gives up at XML_MAX_DEPTH + 1, which is enough to show that the
    // limit is passed.
    for (const XML_NODE* p = node->parent; p && depth <= XML_MAX_DEPTH; p = p->parent) ++depth;
    return depth;
}

// Passes over a comment at p ("<!--"); null when it is not terminated.
const char* skip_comment(const char* p) {
    // Searching from p + 4 keeps the opening dashes from serving as the end as well, as they would
    // in "<!-->".
    const char* e = strstr(p + 4, "-->");
    return e ? e + 3 : nullptr;
}

// Lazy form: from the first child's "<", the position of the end tag that
// closes an element named `name` (counting nested elements of that name).
const char* find_closing_tag(const char* name, size_t nameLen, const char* p) {
    // The element itself counts as 1, so its own end tag brings the count to 0. For the name a and
    // the text "<a><b/></a></a>" the count goes 2, 1, 0 and the second "</a>" is returned.
    unsigned long depth = 1;
    for (p = strchr(p, '<'); p; p = strchr(p, '<')) {
        // Tags inside CDATA are plain characters and must not change the count.
        if (starts(p, "<![CDATA[")) {
            const char* e = strstr(p + 9, "]]>");
            if (!e) return nullptr;
            p = e + 3;
            continue;
        }
        if (starts(p, "<!--")) {
            p = skip_comment(p);
            if (!p) return nullptr;
            continue;
        }
        if (p[1] == '/') {
            // The character after the name has to end it, otherwise "</ab>" would close a. The
            // decrement stands last in the condition, so it runs only for a full match.
            if (strncmp(p + 2, name, nameLen) == 0 && (p[2 + nameLen] == '>' || is_space(p[2 + nameLen])) &&
                --depth == 0)
                return p;
        } else if (strncmp(p + 1, name, nameLen) == 0) {
            // strncmp has matched nameLen characters, so this reads the terminating NUL at worst.
            // It tells "<a>" from "<ab>".
            char after = p[1 + nameLen];
            if (after == ' ' || after == '/' || after == '>') {
                const char* g = strchr(p, '>');
                if (!g) return nullptr;
                // A self-closing element has no end tag to wait for.
                if (g[-1] != '/') ++depth;
            }
        }
        ++p;
    }
    return nullptr;
}

void set_text_value(XML_NODE* node, const char* text, uint32_t length) {
    tag_code_to_tag(node->tag, text, length);
}

bool add_attribute(XML_NODE* node, const char* name, size_t nameLen, const char* value, size_t valueLen) {
    XML_TAG* t = nullptr;
    if (tag_create(&t) != SC_OK) return false;
    t->name = sc_string_duplicate_with_len(name, static_cast<uint32_t>(nameLen));
    // An empty value is accepted and not converted, so the test below takes a null value for a
    // failure only when there was text to store.
    if (t->name && valueLen > 0) tag_code_to_tag(t, value, static_cast<uint32_t>(valueLen));
    if (!t->name || (valueLen > 0 && !t->value) || sc_stack_append(node->attributes, t) != SC_OK) {
        // The tag is not in the list whenever this runs, so it is freed here; after a successful
        // append the node owns it.
        tag_destroy(&t);
        return false;
    }
    return true;
}

// Reads one element at or after p into `node` (only checks when node is null);
// returns the position after it, whitespace skipped, or null for text outside
// the accepted subset.
const char* parse_element(XML_NODE* node, const char* p, int lazy, uint32_t depth) {
    // Each nested element costs one recursive call, so the limit also bounds the use of the call
    // stack.
    if (depth > XML_MAX_DEPTH) return nullptr;
    p = strchr(p, '<');
    while (p && starts(p, "<!--")) {
        p = skip_comment(p);
        if (p) p = strchr(p, '<');
    }
    // After leading comments only a start tag will do: an end tag, a declaration or a processing
    // instruction is refused.
    if (!p || p[1] == '/' || p[1] == '!' || p[1] == '?') return nullptr;

    const char* name = p + 1;
    // For "<Button text=" the length is 6. A name cut off by the end of the text is refused.
    size_t nameLen = strcspn(name, " />");
    if (nameLen == 0 || name[nameLen] == '\0') return nullptr;
    if (node) {
        // The copy is made before the old name is freed, so a failed allocation leaves the node
        // with a valid name.
        char* copy = sc_string_duplicate_with_len(name, static_cast<uint32_t>(nameLen));
        if (!copy) return nullptr;
        free(node->tag->name);
        node->tag->name = copy;
    }

    const char* q = skip_ws(name + nameLen);
    while (*q != '/' && *q != '>') {
        if (!*q) return nullptr;
        size_t attrLen = strcspn(q, " =");
        if (attrLen == 0 || q[attrLen] == '\0') return nullptr;
        // Blanks may stand before the equals sign but not between it and the quote: a ="x" is
        // read, a= "x" is refused, and so are single quotes.
        const char* eq = skip_ws(q + attrLen);
        if (*eq != '=' || eq[1] != '"') return nullptr;
        const char* value = eq + 2;
        const char* close = strchr(value, '"');
        if (!close) return nullptr;
        if (node && !add_attribute(node, q, attrLen, value, static_cast<size_t>(close - value))) return nullptr;
        q = skip_ws(close + 1);
    }

    if (*q == '/') {
        const char* g = strchr(q, '>');
        return g ? skip_ws(g + 1) : nullptr;
    }

    // Blanks at the start of the content are skipped, so an element holding nothing but whitespace
    // stores no text.
    q = skip_ws(q + 1);
    for (;;) {
        if (!*q) return nullptr;
        if (starts(q, "</")) {
            const char* g = strchr(q, '>');
            return g ? skip_ws(g + 1) : nullptr;
        }
        if (starts(q, "<![CDATA[")) {
            // The opening marker is 9 characters long, so "<![CDATA[ab]]>" passes on 2 bytes. They
            // go as raw data with an explicit length, while ordinary text goes through
            // tag_code_to_tag.
            const char* e = strstr(q + 9, "]]>");
            if (!e) return nullptr;
            if (node && tag_set_cdata_value(node->tag, q + 9, static_cast<uint32_t>(e - (q + 9))) != SC_OK)
                return nullptr;
            q = skip_ws(e + 3);
            continue;
        }
        if (starts(q, "<!--")) {
            q = skip_comment(q);
            if (!q) return nullptr;
            q = skip_ws(q);
            continue;
        }
        if (*q == '<') {
            if (depth + 1 > XML_MAX_DEPTH) return nullptr;
            // Everything from the first child to this element's end tag is kept as text, later
            // text and comments included. q then stands on the end tag, which the next turn of the
            // loop consumes. The check in node_set_doc has already covered this text, since it
            // runs without the lazy form.
            if (lazy && node) {
                const char* e = find_closing_tag(name, nameLen, q);
                if (!e || node_save_doc(node, q, e) != SC_OK) return nullptr;
                q = e;
                continue;
            }
            XML_NODE* child = nullptr;
            // With a null node the child stays null too, so the recursion checks the text without
            // allocating.
            if (node && node_create(&child, "", nullptr) != SC_OK) return nullptr;
            const char* r = parse_element(child, q, 0, depth + 1);
            if (child) {
                // Until the append succeeds nothing else refers to the child, so a failure must
                // free it here.
                if (!r || sc_stack_append(node->children, child) != SC_OK) {
                    node_destroy(&child);
                    return nullptr;
                }
                child->parent = node;
            }
            if (!r) return nullptr;
            q = r;
            continue;
        }
        const char* e = strchr(q, '<');
        if (!e) return nullptr;
        if (node) set_text_value(node, q, static_cast<uint32_t>(e - q));
        q = e;
    }
}

// --- lookups

// Length of the path's first name and the rest after "/" (null when none).
size_t first_name(const char* path, const char** rest) {
    // "Window/Text" gives 6 and a rest of "Text". A trailing slash leaves an empty rest, which the
    // lookups treat like none.
    const char* slash = strchr(path, '/');
    if (!slash) {
        *rest = nullptr;
        return strlen(path);
    }
    *rest = slash + 1;
    return static_cast<size_t>(slash - path);
}

bool name_matches(const XML_NODE* child, const char* name, size_t len) {
    const char* n = child->tag ? child->tag->name : nullptr;
    if (!n) return false;
    // The length test is needed because the comparison looks at len characters only, and "Items"
    // would otherwise match "Item".
    return strlen(n) == len && sc_string_is_equal_low_with_len(n, name, static_cast<uint32_t>(len)) == 1;
}

XML_NODE* node_find(XML_NODE* node, uint32_t start, const char* path) {
    // Children still held as text have to be built before they can be compared.
    node_restore_doc(node);
    if (!path) return child_at(node, start);
    const char* rest = nullptr;
    size_t len = first_name(path, &rest);
    for (uint32_t i = start; i < sc_stack_count(node->children); ++i) {
        XML_NODE* child = child_at(node, i);
        if (!child || !name_matches(child, path, len)) continue;
        if (!rest || !*rest) return child;
        // A match that lacks the rest of the path is no dead end: for "a/b" the search goes on to
        // the next a.
        if (XML_NODE* found = node_find(child, 0, rest)) return found;
    }
    return nullptr;
}

// Walks every match of `path` in document order; returns the one after `previous`.
XML_NODE* node_next(XML_NODE* node, const char* path, const XML_NODE* previous, const XML_NODE** last) {
    node_restore_doc(node);
    const char* rest = nullptr;
    size_t len = first_name(path, &rest);
    for (uint32_t i = 0; i < sc_stack_count(node->children); ++i) {
        XML_NODE* child = child_at(node, i);
        if (!child || !name_matches(child, path, len)) continue;
        if (!rest || !*rest) {
            // last holds the match seen just before this one and is shared by all levels of the
            // recursion. With matches A, B, C and previous B it goes null, A, B, and C is
            // returned. A null previous returns the first match at once.
            if (*last == previous) return child;
            *last = child;
        } else if (XML_NODE* found = node_next(child, rest, previous, last)) {
            return found;
        }
    }
    return nullptr;
}

// --- writer

struct Writer {
    char* out;  // null: count only
    // Serves as the total in the counting pass and as the write position in the writing pass. Both
    // passes must make the same puts, or the buffer sized by the first would not fit the second.
    size_t length;
    void put(const char* text, size_t n) {
        if (out) memcpy(out + length, text, n);
        length += n;
    }
    void put(const char* text) {
        // Optional parts such as header and saved may be null and then add nothing.
        if (text) put(text, strlen(text));
    }
};

void write_node(const XML_NODE* node, Writer& w) {
    const char* name = node->tag ? node->tag->name : nullptr;
    // A node without a name is left out together with its subtree.
    if (!name) return;
    w.put(node->header);
    w.put("<");
    w.put(name);
    for (uint32_t i = 0; i < sc_stack_count(node->attributes); ++i) {
        const XML_TAG* t = attribute_at(node, i);
        if (!t || !t->name) continue;
        w.put(" ");
        w.put(t->name);
        w.put("=\"");
        // Given a position, the conversion writes there; given null, it only measures. Either way
        // the returned length moves the writer forward, which keeps the two passes in step.
        if (w.out) {
            char* pos = w.out + w.length;
            w.length += tag_tag_to_code(t, &pos);
        } else {
            w.length += tag_tag_to_code(t, nullptr);
        }
        w.put("\"");
    }
    const bool cdata = node->tag->cdata == 1 && node->tag->size != 0;
    // Saved text counts as content, so an element whose children are not built yet is not written
    // as an empty one.
    if (sc_stack_count(node->children) == 0 && !node->saved && !node->tag->value) {
        w.put(" />");
        return;
    }
    w.put(">");
    if (cdata) {
        w.put("<![CDATA[");
        // CDATA is copied by its stored size and without the conversion that ordinary values get.
        w.put(node->tag->value, node->tag->size);
        w.put("]]>");
    } else if (w.out) {
        char* pos = w.out + w.length;
        w.length += tag_tag_to_code(node->tag, &pos);
    } else {
        w.length += tag_tag_to_code(node->tag, nullptr);
    }
    for (uint32_t i = 0; i < sc_stack_count(node->children); ++i)
        if (const XML_NODE* child = child_at(node, i)) write_node(child, w);
    // Children not built yet follow as the very text they were read from.
    w.put(node->saved);
    w.put("</");
    w.put(name);
    w.put(">");
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

sc_result node_create(XML_NODE** out, const char* name, const char* name_space) {
    if (!out) return SC_ERR_INVALID_ARG;
    *out = nullptr;
    XML_NODE* node = static_cast<XML_NODE*>(calloc(1, sizeof(XML_NODE)));
    if (!node) return SC_ERR_NOT_FOUND;
    if (tag_create(&node->tag) != SC_OK || tag_set_name(node->tag, name) != SC_OK ||
        sc_stack_create(&node->attributes) != SC_OK || sc_stack_create(&node->children) != SC_OK ||
        (name_space && node_set_namespace(node, name_space) != SC_OK)) {
        // calloc left the parts not made yet at null, and node_destroy copes with those, so one
        // cleanup serves each failing step.
        node_destroy(&node);
        return SC_ERR_NOT_FOUND;
    }
    *out = node;
    return SC_OK;
}

// The two lists still hold the freed pointers afterwards, so a caller must destroy or empty both
// right away, as node_destroy and node_empty do.
sc_result _node_empty(XML_NODE* node) {
    if (!node) return SC_ERR_INVALID_ARG;
    free(node->header);
    free(node->saved);
    node->header = nullptr;
    node->saved = nullptr;
    for (uint32_t i = 0; i < sc_stack_count(node->attributes); ++i) {
        XML_TAG* t = attribute_at(node, i);
        if (t) tag_destroy(&t);
    }
    for (uint32_t i = 0; i < sc_stack_count(node->children); ++i) {
        XML_NODE* c = child_at(node, i);
        if (c) node_destroy(&c);
    }
    return SC_OK;
}

// Frees the whole subtree but does not touch the parent's child list. Take an attached node out of
// that list first, or use node_remove_child_by_node, which does both.
sc_result node_destroy(XML_NODE** node) {
    if (!node || !*node) return SC_ERR_INVALID_ARG;
    XML_NODE* n = *node;
    _node_empty(n);
    if (n->attributes) sc_stack_destroy(&n->attributes);
    if (n->children) sc_stack_destroy(&n->children);
    if (n->tag) tag_destroy(&n->tag);
    free(n);
    *node = nullptr;
    return SC_OK;
}

sc_result node_empty(XML_NODE* node, const char* name) {
    if (!node) return SC_ERR_INVALID_ARG;
    // The node itself and its parent link survive, so a node inside a tree can be refilled in
    // place.
    _node_empty(node);
    sc_stack_empty(node->attributes);
    sc_stack_empty(node->children);
    tag_empty(node->tag);
    return tag_set_name(node->tag, name);
}

const char* node_name(const XML_NODE* node) { return node && node->tag ? node->tag->name : nullptr; }

const char* node_value(const XML_NODE* node) { return node && node->tag ? node->tag->value : nullptr; }

sc_result node_set_name(XML_NODE* node, const char* name) {
    if (!node) return SC_ERR_INVALID_ARG;
    return tag_set_name(node->tag, name);
}

sc_result node_set_value(XML_NODE* node, const char* text) {
    if (!node) return SC_ERR_INVALID_ARG;
    return tag_set_value(node->tag, text);
}

sc_result node_get_cdata_value(const XML_NODE* node, char** block, uint32_t* size) {
    if (!node) return SC_ERR_INVALID_ARG;
    return tag_get_cdata_value(node->tag, block, size);
}

sc_result node_set_cdata_value(XML_NODE* node, const char* data, uint32_t size) {
    if (!node) return SC_ERR_INVALID_ARG;
    return tag_set_cdata_value(node->tag, data, size);
}

int node_has_cdata_value(const XML_NODE* node) { return node && node->tag && node->tag->cdata == 1 ? 1 : 0; }

int node_has_name(const XML_NODE* node, const char* name) { return sc_string_is_equal(node_name(node), name); }

int node_has_value(const XML_NODE* node, const char* text) { return sc_string_is_equal(node_value(node), text); }

sc_result node_set_namespace(XML_NODE* node, const char* name_space) {
    if (!node || !name_space) return SC_ERR_INVALID_ARG;
    // The namespace is kept as an ordinary attribute, so a second call changes the existing one.
    return node_set_attribute(node, "xmlns", name_space);
}

sc_result node_add_header(XML_NODE* node, const char* text) {
    if (!node) return SC_ERR_INVALID_ARG;
    char* copy = nullptr;
    // A null text removes the header. Otherwise the copy comes first, so the old header survives a
    // failed allocation.
    if (text && !(copy = sc_string_duplicate(text))) return SC_ERR_NO_MEMORY;
    free(node->header);
    node->header = copy;
    return SC_OK;
}

// The whole element at `text` lies within the accepted subset and nests no
// deeper than XML_MAX_DEPTH.
int node_is_well_formated(const char* text) { return text && parse_element(nullptr, text, 0, 1) ? 1 : 0; }

// ---------------------------------------------------------------- attributes

const char* node_attribute(const XML_NODE* node, const char* name) {
    XML_TAG* t = find_attribute(node, name);
    // An empty value counts as missing, so the integer forms return their default for it.
    return t && t->value && *t->value ? t->value : nullptr;
}

sc_result node_set_attribute(XML_NODE* node, const char* name, const char* text) {
    if (!node || !name) return SC_ERR_INVALID_ARG;
    XML_TAG* t = find_attribute(node, name);
    // The lookup ignores case, so setting "Width" changes an existing "width" instead of adding a
    // second attribute.
    if (t) {
        if (text) tag_code_to_tag(t, text, static_cast<uint32_t>(strlen(text)));
        else tag_set_value(t, nullptr);
        return SC_OK;
    }
    if (tag_create(&t) != SC_OK) return SC_ERR_NOT_FOUND;
    if (text) tag_code_to_tag(t, text, static_cast<uint32_t>(strlen(text)));
    // The append is tested last, so the new tag is not in the list when a failure frees it.
    if (tag_set_name(t, name) != SC_OK || (text && !t->value) || sc_stack_append(node->attributes, t) != SC_OK) {
        tag_destroy(&t);
        return SC_ERR_NO_MEMORY;
    }
    return SC_OK;
}

sc_result node_remove_attribute(XML_NODE* node, const char* name) {
    if (!node || !name) return SC_ERR_INVALID_ARG;
    XML_TAG* t = find_attribute(node, name);
    if (!t) return SC_ERR_NOT_FOUND;
    // The pointer leaves the list before the tag is freed, so the list keeps no dead entry.
    sc_stack_remove_element(node->attributes, t);
    tag_destroy(&t);
    return SC_OK;
}

uint32_t node_attribute_count(const XML_NODE* node) { return node ? sc_stack_count(node->attributes) : 0; }

sc_result node_get_attribute(const XML_NODE* node, uint32_t index, XML_TAG** out) {
    if (!node || !out) return SC_ERR_INVALID_ARG;
    void* v = nullptr;
    // v stays null on failure, and the caller's pointer is cleared with it. A tag handed out still
    // belongs to the node and must not be destroyed by the caller.
    sc_result r = sc_stack_get_at(node->attributes, index, &v);
    *out = static_cast<XML_TAG*>(v);
    return r;
}

int node_has_attribute(const XML_NODE* node, const char* name, const char* text) {
    return sc_string_is_equal(node_attribute(node, name), text);
}

// ---------------------------------------------------------------- tree

XML_NODE* node_parent(const XML_NODE* node) { return node ? node->parent : nullptr; }

XML_NODE* node_root(XML_NODE* node) {
    if (!node) return nullptr;
    while (node->parent) node = node->parent;
    return node;
}

int node_has_parent_name(const XML_NODE* node, const char* name) {
    if (!node || !name) return 0;
    for (const XML_NODE* p = node->parent; p; p = p->parent)
        if (node_has_name(p, name)) return 1;
    return 0;
}

// Counts built children only. After a lazy read, a path lookup on the node or node_restore_doc has
// to come first.
uint32_t node_get_child_count(const XML_NODE* node) { return node ? sc_stack_count(node->children) : 0; }

XML_NODE* node_get_child_at(const XML_NODE* node, uint32_t index) { return node ? child_at(node, index) : nullptr; }

static XML_NODE* add_child(XML_NODE* node, const char* name, bool front) {
    if (!node || !name) return nullptr;
    XML_NODE* child = nullptr;
    if (node_create(&child, name, nullptr) != SC_OK) return nullptr;
    sc_result r = front ? sc_stack_prepend(node->children, child) : sc_stack_append(node->children, child);
    if (r != SC_OK) {
        node_destroy(&child);
        return nullptr;
    }
    // node_root, node_has_parent_name and depth_of climb through this link.
    child->parent = node;
    return child;
}

XML_NODE* node_append_child(XML_NODE* node, const char* name) { return add_child(node, name, false); }

XML_NODE* node_prepend_child(XML_NODE* node, const char* name) { return add_child(node, name, true); }

XML_NODE* node_hook_node(XML_NODE* node, XML_NODE* child) {
    if (!node || !child) return nullptr;
    return sc_stack_append(node->children, child) == SC_OK ? child : nullptr;
}

sc_result node_remove_child_by_node(XML_NODE* node, XML_NODE* child) {
    if (!node) return SC_ERR_INVALID_ARG;
    // A null child stands for all children, including those still held as text; attributes and
    // value stay.
    if (!child) {
        for (uint32_t i = 0; i < sc_stack_count(node->children); ++i) {
            XML_NODE* c = child_at(node, i);
            if (c) node_destroy(&c);
        }
        sc_stack_empty(node->children);
        free(node->saved);
        node->saved = nullptr;
        return SC_OK;
    }
    // The child is freed only if it was in this node's own list, so a node that hangs elsewhere is
    // left alone. The result is SC_OK in both cases.
    if (sc_stack_remove_element(node->children, child) == SC_OK) node_destroy(&child);
    return SC_OK;
}

XML_NODE* node_find_first(XML_NODE* node, const char* path) { return node ? node_find(node, 0, path) : nullptr; }

XML_NODE* node_find_next(XML_NODE* node, const char* path, const XML_NODE* previous) {
    if (!node) return nullptr;
    // Without a path this steps through the direct children. The index past the last one makes
    // child_at return null, which ends the iteration, and so does a previous that is not in the
    // list.
    if (!path) {
        node_restore_doc(node);
        if (!previous) return child_at(node, 0);
        int32_t i = sc_stack_pointer_to_index(node->children, previous);
        return i < 0 ? nullptr : child_at(node, static_cast<uint32_t>(i) + 1);
    }
    const XML_NODE* last = nullptr;
    // Each step walks the matches again from the start and recognises previous by its address. It
    // must therefore still be in the tree; fetch the next match before removing the current one.
    return node_next(node, path, previous, &last);
}

XML_NODE* node_find_by_value(XML_NODE* node, const char* path, const char* text) {
    // A null text accepts the first match of the path. Otherwise values are compared without
    // regard to case, and an element without a value does not match.
    for (XML_NODE* m = node_find_next(node, path, nullptr); m; m = node_find_next(node, path, m))
        if (!text || sc_string_is_equal_low(node_value(m), text)) return m;
    return nullptr;
}

XML_NODE* node_find_by_attribute(XML_NODE* node, const char* path, const char* attribute, const char* text) {
    for (XML_NODE* m = node_find_next(node, path, nullptr); m; m = node_find_next(node, path, m))
        if (!text || sc_string_is_equal_low(node_attribute(m, attribute), text)) return m;
    return nullptr;
}

sc_result node_remove_child_by_named_value(XML_NODE* node, const char* path, const char* text) {
    if (!node) return SC_ERR_INVALID_ARG;
    XML_NODE* m = node_find_by_value(node, path, text);
    // The match may lie several levels down, so the removal goes through its own parent. Finding
    // nothing also ends in SC_OK.
    if (m && m->parent) node_remove_child_by_node(m->parent, m);
    return SC_OK;
}

XML_NODE* node_lookup(XML_NODE* node, const char* path) {
    if (!node || !path) return nullptr;
    XML_NODE* m = node_find_first(node, path);
    // On a miss the whole path string becomes the name of one new direct child; it is not split
    // into levels.
    return m ? m : node_append_child(node, path);
}

static sc_result set_by_kind(XML_NODE* node, const char* data, uint32_t size, int kind) {
    // Kind 0 takes NUL-terminated text and ignores size, while kind 1 takes size bytes as CDATA.
    if (kind == 0) return node_set_value(node, data);
    if (kind == 1) return node_set_cdata_value(node, data, size);
    return SC_ERR_INVALID_ARG;
}

XML_NODE* node_lookup_by_value(XML_NODE* node, const char* path, const char* data, uint32_t size, int kind) {
    XML_NODE* m = node_lookup(node, path);
    if (m) set_by_kind(m, data, size, kind);
    return m;
}

XML_NODE* node_append_child_set_value(XML_NODE* node, const char* name, const char* data, uint32_t size, int kind,
                                      const char* name_space) {
    XML_NODE* m = node_append_child(node, name);
    if (!m) return nullptr;
    set_by_kind(m, data, size, kind);
    if (name_space) node_set_namespace(m, name_space);
    return m;
}

const char* node_get_child_value(XML_NODE* node, const char* path) { return node_value(node_find_first(node, path)); }

const char* node_get_child_attribute(XML_NODE* node, const char* path, const char* attribute) {
    return node_attribute(node_find_first(node, path), attribute);
}

sc_result node_set_child_value(XML_NODE* node, const char* path, const char* data, uint32_t size, int kind) {
    XML_NODE* m = node_find_first(node, path);
    // A path without a match is reported as an invalid argument, not as not found.
    return m ? set_by_kind(m, data, size, kind) : SC_ERR_INVALID_ARG;
}

sc_result node_set_child_attribute(XML_NODE* node, const char* path, const char* attribute, const char* text) {
    XML_NODE* m = node_find_first(node, path);
    return m ? node_set_attribute(m, attribute, text) : SC_ERR_INVALID_ARG;
}

// Integer forms. Each formats into a buffer of its own call, so that two
// threads on two documents never share one.
int node_ivalue(const XML_NODE* node, int def) {
    const char* v = node_value(node);
    // The default stands in for a missing value only; text that is not a number, such as "abc",
    // gives 0.
    return v ? sc_string_to_int(v) : def;
}

int node_iattribute(const XML_NODE* node, const char* name, int def) {
    const char* v = node_attribute(node, name);
    return v ? sc_string_to_int(v) : def;
}

int node_get_child_ivalue(XML_NODE* node, const char* path, int def) {
    const char* v = node_get_child_value(node, path);
    return v ? sc_string_to_int(v) : def;
}

int node_get_child_iattribute(XML_NODE* node, const char* path, const char* attribute, int def) {
    const char* v = node_get_child_attribute(node, path, attribute);
    return v ? sc_string_to_int(v) : def;
}

sc_result node_set_ivalue(XML_NODE* node, int value) {
    char buffer[25];
    return node_set_value(node, sc_string_from_int(buffer, value));
}

sc_result node_set_iattribute(XML_NODE* node, const char* name, int value) {
    char buffer[25];
    return node_set_attribute(node, name, sc_string_from_int(buffer, value));
}

sc_result node_set_child_ivalue(XML_NODE* node, const char* path, int value) {
    char buffer[25];
    // The size can be 0 because kind 0 does not use it.
    return node_set_child_value(node, path, sc_string_from_int(buffer, value), 0, 0);
}

sc_result node_set_child_iattribute(XML_NODE* node, const char* path, const char* attribute, int value) {
    char buffer[25];
    return node_set_child_attribute(node, path, attribute, sc_string_from_int(buffer, value));
}

XML_NODE* node_find_by_ivalue(XML_NODE* node, const char* path, int value) {
    char buffer[25];
    // The search compares text and not numbers, so 7 finds "7" but not "07".
    return node_find_by_value(node, path, sc_string_from_int(buffer, value));
}

XML_NODE* node_find_by_iattribute(XML_NODE* node, const char* path, const char* attribute, int value) {
    char buffer[25];
    return node_find_by_attribute(node, path, attribute, sc_string_from_int(buffer, value));
}

XML_NODE* node_lookup_by_ivalue(XML_NODE* node, const char* path, int value) {
    char buffer[25];
    return node_lookup_by_value(node, path, sc_string_from_int(buffer, value), 0, 0);
}

XML_NODE* node_append_child_set_ivalue(XML_NODE* node, const char* name, int value, const char* name_space) {
    char buffer[25];
    return node_append_child_set_value(node, name, sc_string_from_int(buffer, value), 0, 0, name_space);
}

// ---------------------------------------------------------------- documents

sc_result node_set_doc(XML_NODE* node, const char* text, XML_DOCTYPE** doctype, int lazy) {
    if (!node || !text) return SC_ERR_INVALID_ARG;
    node_empty(node, "root");
    const char* p = strchr(text, '<');
    // Steps over one leading "<?xml ...?>" by moving on to the next '<'.
    if (p && starts(p, "<?")) p = strchr(p + 1, '<');
    while (p && starts(p, "<!")) {
        if (starts(p, "<!--")) {
            p = skip_comment(p);
            if (p) p = strchr(p, '<');
            continue;
        }
        // Once *doctype is set, later declarations are passed over.
        if (doctype && !*doctype) doctype_parse(p + 1, doctype);
        p = strchr(p + 1, '<');
    }
    // The whole element is checked before the first node is built, which also covers the parts a
    // lazy read leaves as text. On failure the node stays emptied, its former content gone. Text
    // after the element is not looked at.
    if (!p || !node_is_well_formated(p)) return SC_ERR_NOT_FOUND;
    if (!parse_element(node, p, lazy, 1)) {
        node_empty(node, "root");
        return SC_ERR_NOT_FOUND;
    }
    return SC_OK;
}

uint32_t node_get_doc_size(XML_NODE* node) {
    if (!node_name(node)) return 0;
    Writer w{nullptr, 0};
    write_node(node, w);
    // 0 also stands for a document too long for the 32-bit length. The terminating NUL is not
    // counted.
    return w.length >= UINT32_MAX ? 0 : static_cast<uint32_t>(w.length);
}

sc_result node_get_doc(XML_NODE* node, char** text, uint32_t* length) {
    if (!node || !text) return SC_ERR_INVALID_ARG;
    uint32_t size = node_get_doc_size(node);
    if (size == 0) return SC_ERR_NOT_FOUND;
    // The block passes to the caller, who releases it with free.
    char* out = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (!out) return SC_ERR_NO_MEMORY;
    Writer w{out, 0};
    write_node(node, w);
    out[w.length] = '\0';
    *text = out;
    if (length) *length = size;
    return SC_OK;
}

sc_result node_copy_doc(XML_NODE* source, XML_NODE* destination) {
    char* text = nullptr;
    if (node_get_doc(source, &text, nullptr) != SC_OK) return SC_ERR_NOT_FOUND;
    // The copy is read lazily, so the destination builds its children only when they are looked
    // up.
    sc_result r = node_set_doc(destination, text, nullptr, 1);
    free(text);
    return r == SC_OK ? SC_OK : SC_ERR_NOT_FOUND;
}

XML_NODE* node_add_doc(XML_NODE* node, const char* text) {
    if (!node || !text) return nullptr;
    // The name is a placeholder that the parser replaces with the element's own.
    XML_NODE* child = node_append_child(node, "dummy");
    if (!child) return nullptr;
    if (node_set_doc(child, text, nullptr, 0) != SC_OK) {
        node_remove_child_by_node(node, child);
        return nullptr;
    }
    return child;
}

XML_NODE* node_add_copy(XML_NODE* node, XML_NODE* source, const char* name) {
    char* text = nullptr;
    // The text is complete before the copy is attached, so source may be node itself or one of its
    // ancestors.
    if (!node || node_get_doc(source, &text, nullptr) != SC_OK) return nullptr;
    XML_NODE* copy = node_add_doc(node, text);
    free(text);
    if (copy && name) node_set_name(copy, name);
    return copy;
}

sc_result node_save_doc(XML_NODE* node, const char* from, const char* to) {
    if (!node || !from || !to || to < from) return SC_ERR_INVALID_ARG;
    // Builds the children of an earlier saved text first, because replacing that text would lose
    // them.
    node_restore_doc(node);
    char* copy = sc_string_duplicate_with_len(from, static_cast<uint32_t>(to - from));
    if (!copy) return SC_ERR_NO_MEMORY;
    free(node->saved);
    node->saved = copy;
    return SC_OK;
}

sc_result node_restore_doc(XML_NODE* node) {
    if (!node) return SC_ERR_INVALID_ARG;
    if (!node->saved) return SC_OK;
    char* saved = node->saved;
    node->saved = nullptr;  // a lookup made while building must not restore again
    // Children of a node at the limit would lie too deep, so its saved text is dropped unbuilt.
    if (depth_of(node) < XML_MAX_DEPTH) {
        const char* p = saved;
        for (;;) {
            p = strchr(p, '<');
            while (p && starts(p, "<!--")) {
                p = skip_comment(p);
                if (p) p = strchr(p, '<');
            }
            if (!p || p[1] == '/') break;
            XML_NODE* child = nullptr;
            if (node_create(&child, "", nullptr) != SC_OK) break;
            // The parent is set before parsing because depth_of counts through it. When
            // "<a><b><c/></b></a>" is read lazily, a holds "<b><c/></b>"; this loop builds b,
            // which in turn keeps "<c/>" as text.
            child->parent = node;
            const char* r = parse_element(child, p, 1, depth_of(child));
            if (!r || sc_stack_append(node->children, child) != SC_OK) {
                node_destroy(&child);
                break;
            }
            p = r;
            if (!*p) break;
        }
    }
    // p points into this text throughout the loop, so it can be freed only now.
    free(saved);
    return SC_OK;
}
