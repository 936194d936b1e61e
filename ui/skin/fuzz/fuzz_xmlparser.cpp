// Feeds any bytes to the skin XML reader in both forms, then walks, looks up
// and writes back what it built.
#include <cstdlib>
#include <cstring>
#include <string>

#include "skinui/xmlparser.h"

namespace {

// A null name matches any child, and passing the last child back continues after it. The depth
// bound caps the recursion a little above XML_MAX_DEPTH.
void Walk(XML_NODE* node, unsigned depth) {
    if (!node || depth > XML_MAX_DEPTH + 2) return;
    node_attribute(node, "class");
    node_iattribute(node, "id", 0);
    const char* v = node_value(node);
    // Reading up to the terminator makes a value that lacks one show up under a memory checker.
    if (v && !node_has_cdata_value(node)) (void)strlen(v);
    for (XML_NODE* c = node_find_next(node, nullptr, nullptr); c; c = node_find_next(node, nullptr, c))
        Walk(c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    for (int lazy = 0; lazy < 2; ++lazy) {
        XML_NODE* root = nullptr;
        if (node_create(&root, "root", nullptr) != SC_OK) return 0;
        XML_DOCTYPE* doctype = nullptr;
        if (node_set_doc(root, text.c_str(), &doctype, lazy) == SC_OK) {
            node_find_first(root, "Control/Color");
            for (XML_NODE* m = node_find_next(root, "Control", nullptr); m; m = node_find_next(root, "Control", m))
                node_get_child_value(m, "Images");
            Walk(root, 0);
            char* out = nullptr;
            uint32_t length = 0;
            if (node_get_doc(root, &out, &length) == SC_OK) {
                // The reported length must match the terminated text, so a NUL inside the output
                // or a wrong count stops the run.
                if (strlen(out) != length) abort();
                XML_NODE* again = nullptr;
                node_create(&again, "root", nullptr);
                node_copy_doc(root, again);
                node_destroy(&again);
                free(out);
            }
        }
        // Stands outside the success branch so that a doctype handed out before a failed parse is
        // freed too.
        if (doctype) doctype_destroy(&doctype);
        node_destroy(&root);
    }
    return 0;
}
