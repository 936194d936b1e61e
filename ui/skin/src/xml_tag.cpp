// Tag and doctype records, and the five named entities.
#include <cstdlib>
#include <cstring>

#include "skinui/xmlparser.h"

namespace {

// The four tables are read by one shared row number: row 1 pairs '&', one byte long, with "&amp;",
// five bytes long. The lengths leave out the terminating zero. A new entity needs a row in each
// table and a higher bound in both row loops.
const char CHARS[5] = {'<', '&', '>', '\'', '"'};
const uint32_t CHAR_LEN[5] = {1, 1, 1, 1, 1};
const char* const CODES[5] = {"&lt;", "&amp;", "&gt;", "&apos;", "&quot;"};
const uint32_t CODE_LEN[5] = {4, 5, 4, 6, 6};

// The table row of the code starting at text[i], or -1; a code must lie
// wholly inside the first `length` bytes.
int code_at(const char* text, uint32_t i, uint32_t length) {
    // Callers must keep i below length, because text[i] is read before any length check and length
    // - i is unsigned. With three bytes left, "&lt" matches no row, since "&lt;" needs four.
    if (text[i] != '&') return -1;
    for (int row = 0; row < 5; ++row)
        if (length - i >= CODE_LEN[row] && memcmp(text + i, CODES[row], CODE_LEN[row]) == 0) return row;
    return -1;
}

// Returns the table row of a character that has a code, or -1 for one that is written as it
// stands.
int char_row(char c) {
    for (int row = 0; row < 5; ++row)
        if (CHARS[row] == c) return row;
    return -1;
}

}  // namespace

// calloc zeroes the record, so both pointers start null and tag_empty or tag_destroy can run on a
// tag that was never filled. The caller owns the tag.
sc_result tag_create(XML_TAG** out) {
    if (!out) return SC_ERR_INVALID_ARG;
    *out = static_cast<XML_TAG*>(calloc(1, sizeof(XML_TAG)));
    return *out ? SC_OK : SC_ERR_NOT_FOUND;
}

// Clears the contents but keeps the record for reuse. The pointers are set to null so that a
// second call, or a later tag_destroy, does not free them twice.
sc_result tag_empty(XML_TAG* tag) {
    if (!tag) return SC_ERR_INVALID_ARG;
    free(tag->name);
    free(tag->value);
    tag->name = nullptr;
    tag->value = nullptr;
    tag->size = 0;
    tag->cdata = 0;
    return SC_OK;
}

// The caller's pointer is cleared too, so a repeated call returns SC_ERR_INVALID_ARG instead of
// freeing again.
sc_result tag_destroy(XML_TAG** tag) {
    if (!tag || !*tag) return SC_ERR_INVALID_ARG;
    tag_empty(*tag);
    free(*tag);
    *tag = nullptr;
    return SC_OK;
}

sc_result tag_set_name(XML_TAG* tag, const char* name) {
    if (!tag || !name) return SC_ERR_INVALID_ARG;
    char* copy = sc_string_duplicate(name);
    if (!copy) return SC_ERR_NO_MEMORY;
    // The old name is freed only once the copy exists: a failed copy leaves the tag unchanged, and
    // name may point at the tag's own name.
    free(tag->name);
    tag->name = copy;
    return SC_OK;
}

static void drop_value(XML_TAG* tag) {
    free(tag->value);
    tag->value = nullptr;
    tag->size = 0;
    tag->cdata = 0;
}

sc_result tag_set_value(XML_TAG* tag, const char* text) {
    if (!tag) return SC_ERR_INVALID_ARG;
    return tag_set_value_with_len(tag, text, text ? static_cast<uint32_t>(strlen(text)) : 0);
}

// Stores text, not a block, so size and cdata stay 0 after it; a null text just clears the value.
// The old value is freed before the copy is made, so text must not point into it, and a failed
// copy leaves the tag without a value.
sc_result tag_set_value_with_len(XML_TAG* tag, const char* text, uint32_t length) {
    if (!tag) return SC_ERR_INVALID_ARG;
    drop_value(tag);
    if (!text) return SC_OK;
    tag->value = sc_string_duplicate_with_len(text, length);
    return tag->value ? SC_OK : SC_ERR_NO_MEMORY;
}

sc_result tag_get_cdata_value(const XML_TAG* tag, char** block, uint32_t* size) {
    if (!tag || !block || !size) return SC_ERR_INVALID_ARG;
    // Text values have cdata 0 and are reported as not found, as is an empty block.
    if (tag->cdata != 1 || tag->size == 0 || !tag->value) return SC_ERR_NOT_FOUND;
    *block = static_cast<char*>(malloc(tag->size));
    if (!*block) return SC_ERR_NO_MEMORY;
    memcpy(*block, tag->value, tag->size);
    *size = tag->size;
    // The caller frees the block. It holds exactly size bytes with no terminator, so it must not
    // be read as a string.
    return SC_OK;
}

sc_result tag_set_cdata_value(XML_TAG* tag, const char* data, uint32_t size) {
    if (!tag) return SC_ERR_INVALID_ARG;
    drop_value(tag);
    if (size == 0 || !data) return SC_OK;
    // One byte more than the block: a terminator, so that a text reader that
    // takes the value for a string stops inside the allocation.
    tag->value = sc_string_duplicate_with_len(data, size);
    if (!tag->value) return SC_ERR_NO_MEMORY;
    tag->size = size;
    tag->cdata = 1;
    return SC_OK;
}

// Decodes in a single pass and returns the decoded length, so "a&lt;b" with length 6 is stored as
// "a<b" and gives 3. Decoded output is not scanned again: "&amp;lt;" becomes "&lt;", not "<". A
// return of 0 can mean empty text as well as a failure.
uint32_t tag_code_to_tag(XML_TAG* tag, const char* text, uint32_t length) {
    if (!tag || !text) return 0;
    // A code shrinks to one character and other bytes are copied one for one, so length + 1 bytes
    // hold the result and its terminator. The cast keeps the + 1 from wrapping at the largest
    // uint32_t.
    char* out = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!out) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < length;) {
        int row = code_at(text, i, length);
        if (row >= 0) {
            out[n++] = CHARS[row];
            i += CODE_LEN[row];
        } else {
            out[n++] = text[i++];
        }
    }
    out[n] = '\0';
    // The old value is dropped only after decoding, so text may point into the tag's own value.
    drop_value(tag);
    tag->value = out;
    return n;
}

// Meant for two calls: with no buffer it only measures, then with *pos at a buffer of at least
// that many bytes it writes and moves *pos past the last one. The value "a<b" measures 1 + 4 + 1 =
// 6. No terminator is written or counted.
uint32_t tag_tag_to_code(const XML_TAG* tag, char** pos) {
    if (!tag || !tag->value) return 0;
    uint32_t length = 0;
    for (const char* p = tag->value; *p; ++p) {
        int row = char_row(*p);
        length += row >= 0 ? CODE_LEN[row] : CHAR_LEN[0];
    }
    if (!pos || !*pos) return length;
    char* w = *pos;
    for (const char* p = tag->value; *p; ++p) {
        int row = char_row(*p);
        if (row >= 0) {
            memcpy(w, CODES[row], CODE_LEN[row]);
            w += CODE_LEN[row];
        } else {
            *w++ = *p;
        }
    }
    *pos = w;
    return length;
}

sc_result doctype_create(const char* root, const char* literal1, const char* literal2, XML_DOCTYPE** out) {
    if (!out) return SC_ERR_INVALID_ARG;
    XML_DOCTYPE* d = static_cast<XML_DOCTYPE*>(calloc(1, sizeof(XML_DOCTYPE)));
    if (!d) return SC_ERR_NOT_FOUND;
    d->root = sc_string_duplicate(root);
    d->literal1 = sc_string_duplicate(literal1);
    d->literal2 = sc_string_duplicate(literal2);
    // A missing copy is a failure only where an argument was given; null arguments are allowed and
    // mean that the part is absent.
    if ((root && !d->root) || (literal1 && !d->literal1) || (literal2 && !d->literal2)) {
        // The record came zeroed from calloc, so destroying it half filled is fine: free accepts
        // the null fields.
        doctype_destroy(&d);
        return SC_ERR_NOT_FOUND;
    }
    *out = d;
    return SC_OK;
}

sc_result doctype_destroy(XML_DOCTYPE** doctype) {
    if (!doctype || !*doctype) return SC_ERR_INVALID_ARG;
    free((*doctype)->root);
    free((*doctype)->literal1);
    free((*doctype)->literal2);
    free(*doctype);
    *doctype = nullptr;
    return SC_OK;
}

// `markup` starts at the "!" after "<"; nothing past its ">" is looked at.
sc_result doctype_parse(const char* markup, XML_DOCTYPE** out) {
    if (!markup || !out) return SC_ERR_INVALID_ARG;
    const char* end = strchr(markup, '>');
    if (!end) end = markup + strlen(markup);
    const char* space = static_cast<const char*>(memchr(markup, ' ', static_cast<size_t>(end - markup)));
    const char* keywordEnd = space ? space : end;
    static const char keyword[] = "!DOCTYPE";
    // The length is compared first, so memcmp does not run on shorter markup. Other markup is not
    // an error: SC_OK comes back with *out untouched, so the caller sets it to null beforehand to
    // tell the cases apart.
    if (static_cast<size_t>(keywordEnd - markup) != sizeof keyword - 1 || memcmp(markup, keyword, sizeof keyword - 1) != 0)
        return SC_OK;

    char* parts[3] = {nullptr, nullptr, nullptr};
    if (space) {
        const char* rootStart = space + 1;
        const char* rootEnd = static_cast<const char*>(memchr(rootStart, ' ', static_cast<size_t>(end - rootStart)));
        if (!rootEnd) rootEnd = end;
        parts[0] = sc_string_duplicate_with_len(rootStart, static_cast<uint32_t>(rootEnd - rootStart));
        const char* p = rootEnd;
        // Jumps from quote to quote and so passes over any keyword between them: in !DOCTYPE note
        // SYSTEM "note.dtd"> the root is note, the first literal is note.dtd and the second stays
        // null. An unclosed quote ends the search.
        for (int i = 1; i < 3 && p < end; ++i) {
            const char* open = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
            if (!open) break;
            const char* close = static_cast<const char*>(memchr(open + 1, '"', static_cast<size_t>(end - open - 1)));
            if (!close) break;
            parts[i] = sc_string_duplicate_with_len(open + 1, static_cast<uint32_t>(close - open - 1));
            p = close + 1;
        }
    }
    sc_result r = doctype_create(parts[0], parts[1], parts[2], out);
    // doctype_create made its own copies, so these are freed whether it succeeded or not.
    for (char* part : parts) free(part);
    return r;
}
