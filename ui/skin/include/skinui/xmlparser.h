#pragma once

// A small XML reader and writer over plain records: the reader under every
// skin description. Text is bytes (UTF-8 in practice); nothing is converted.
//
// Results are 32-bit codes; a set bit 0x10000000 marks a failure.

#include <cstdint>

#define SC_OK 0x00000000u
#define SC_ERR_NOT_FOUND 0x10000001u
#define SC_ERR_INVALID_ARG 0x10000002u
#define SC_ERR_NO_MEMORY 0x10000003u
#define SC_FAILED(r) (((r)&0x10000000u) != 0)

// Deepest element nesting the reader accepts; deeper documents are refused.
#define XML_MAX_DEPTH 256u

typedef uint32_t sc_result;

// ---------------------------------------------------------------- stack
typedef struct _SC_STACK {
    void** items;  // owned, absent until the first growth
    uint32_t count;
    uint32_t capacity;
} SC_STACK;

sc_result sc_stack_create(SC_STACK** out);
sc_result sc_stack_destroy(SC_STACK** stack);
sc_result sc_stack_empty(SC_STACK* stack);
sc_result sc_stack_grow(SC_STACK* stack, uint32_t capacity);
sc_result sc_stack_append(SC_STACK* stack, void* value);
sc_result sc_stack_prepend(SC_STACK* stack, void* value);
sc_result sc_stack_get_at(const SC_STACK* stack, uint32_t index, void** out);
sc_result sc_stack_set_at(SC_STACK* stack, uint32_t index, void* value);
sc_result sc_stack_remove(SC_STACK* stack, uint32_t index);
sc_result sc_stack_remove_last(SC_STACK* stack);
sc_result sc_stack_remove_element(SC_STACK* stack, void* value);
uint32_t sc_stack_count(const SC_STACK* stack);
uint32_t sc_stack_size(const SC_STACK* stack);
int32_t sc_stack_pointer_to_index(const SC_STACK* stack, const void* value);

// ---------------------------------------------------------------- strings
char* sc_string_pcopy(char* dest, const char* src);
char* sc_string_duplicate(const char* text);
char* sc_string_duplicate_with_len(const char* text, uint32_t n);
char* sc_string_concat(const char* first, ...);  // list ends with a null pointer
int sc_string_is_equal(const char* a, const char* b);
int sc_string_is_equal_low(const char* a, const char* b);
int sc_string_is_equal_low_with_len(const char* a, const char* b, uint32_t n);
char* sc_string_from_int(char* buffer, int value);
int sc_string_to_int(const char* text);
char* sc_string_replace_char(char* text, char from, char to);
const char* sc_string_strrstr(const char* text, const char* part);

// ---------------------------------------------------------------- tags
typedef struct _XML_TAG {
    char* name;
    char* value;     // NUL-terminated text, or a CDATA block of `size` bytes
    uint32_t size;   // CDATA block length
    uint32_t cdata;  // 1 when value is a CDATA block
} XML_TAG;

sc_result tag_create(XML_TAG** out);
sc_result tag_destroy(XML_TAG** tag);
sc_result tag_empty(XML_TAG* tag);
sc_result tag_set_name(XML_TAG* tag, const char* name);
sc_result tag_set_value(XML_TAG* tag, const char* text);
sc_result tag_set_value_with_len(XML_TAG* tag, const char* text, uint32_t length);
sc_result tag_get_cdata_value(const XML_TAG* tag, char** block, uint32_t* size);
sc_result tag_set_cdata_value(XML_TAG* tag, const char* data, uint32_t size);
// Decodes the five named entities of `length` bytes of text into the value;
// returns the decoded length.
uint32_t tag_code_to_tag(XML_TAG* tag, const char* text, uint32_t length);
// Writes the value with entities at *pos (advancing it); with a null `pos`
// only the encoded length is returned.
uint32_t tag_tag_to_code(const XML_TAG* tag, char** pos);

// ---------------------------------------------------------------- doctype
typedef struct _XML_DOCTYPE {
    char* root;
    char* literal1;
    char* literal2;
} XML_DOCTYPE;

sc_result doctype_create(const char* root, const char* literal1, const char* literal2, XML_DOCTYPE** out);
sc_result doctype_destroy(XML_DOCTYPE** doctype);
sc_result doctype_parse(const char* markup, XML_DOCTYPE** out);

// ---------------------------------------------------------------- nodes
typedef struct _XML_NODE {
    XML_TAG* tag;
    SC_STACK* attributes;
    SC_STACK* children;
    struct _XML_NODE* parent;
    char* header;
    char* saved;  // lazy form: unparsed content from the first child to the end tag
} XML_NODE;

sc_result node_create(XML_NODE** out, const char* name, const char* name_space);
sc_result node_destroy(XML_NODE** node);
sc_result node_empty(XML_NODE* node, const char* name);
sc_result _node_empty(XML_NODE* node);
const char* node_name(const XML_NODE* node);
const char* node_value(const XML_NODE* node);
sc_result node_set_name(XML_NODE* node, const char* name);
sc_result node_set_value(XML_NODE* node, const char* text);
sc_result node_get_cdata_value(const XML_NODE* node, char** block, uint32_t* size);
sc_result node_set_cdata_value(XML_NODE* node, const char* data, uint32_t size);
int node_has_cdata_value(const XML_NODE* node);
int node_has_name(const XML_NODE* node, const char* name);
int node_has_value(const XML_NODE* node, const char* text);
sc_result node_set_namespace(XML_NODE* node, const char* name_space);
sc_result node_add_header(XML_NODE* node, const char* text);
int node_is_well_formated(const char* text);

const char* node_attribute(const XML_NODE* node, const char* name);
sc_result node_set_attribute(XML_NODE* node, const char* name, const char* text);
sc_result node_remove_attribute(XML_NODE* node, const char* name);
uint32_t node_attribute_count(const XML_NODE* node);
sc_result node_get_attribute(const XML_NODE* node, uint32_t index, XML_TAG** out);
int node_has_attribute(const XML_NODE* node, const char* name, const char* text);

XML_NODE* node_parent(const XML_NODE* node);
XML_NODE* node_root(XML_NODE* node);
int node_has_parent_name(const XML_NODE* node, const char* name);
uint32_t node_get_child_count(const XML_NODE* node);
XML_NODE* node_get_child_at(const XML_NODE* node, uint32_t index);
XML_NODE* node_append_child(XML_NODE* node, const char* name);
XML_NODE* node_prepend_child(XML_NODE* node, const char* name);
XML_NODE* node_hook_node(XML_NODE* node, XML_NODE* child);
sc_result node_remove_child_by_node(XML_NODE* node, XML_NODE* child);
XML_NODE* node_find_first(XML_NODE* node, const char* path);
XML_NODE* node_find_next(XML_NODE* node, const char* path, const XML_NODE* previous);
XML_NODE* node_find_by_value(XML_NODE* node, const char* path, const char* text);
XML_NODE* node_find_by_attribute(XML_NODE* node, const char* path, const char* attribute, const char* text);
sc_result node_remove_child_by_named_value(XML_NODE* node, const char* path, const char* text);
XML_NODE* node_lookup(XML_NODE* node, const char* path);
XML_NODE* node_lookup_by_value(XML_NODE* node, const char* path, const char* data, uint32_t size, int kind);
XML_NODE* node_append_child_set_value(XML_NODE* node, const char* name, const char* data, uint32_t size, int kind,
                                      const char* name_space);
const char* node_get_child_value(XML_NODE* node, const char* path);
const char* node_get_child_attribute(XML_NODE* node, const char* path, const char* attribute);
sc_result node_set_child_value(XML_NODE* node, const char* path, const char* data, uint32_t size, int kind);
sc_result node_set_child_attribute(XML_NODE* node, const char* path, const char* attribute, const char* text);

int node_ivalue(const XML_NODE* node, int def);
int node_iattribute(const XML_NODE* node, const char* name, int def);
int node_get_child_ivalue(XML_NODE* node, const char* path, int def);
int node_get_child_iattribute(XML_NODE* node, const char* path, const char* attribute, int def);
sc_result node_set_ivalue(XML_NODE* node, int value);
sc_result node_set_iattribute(XML_NODE* node, const char* name, int value);
sc_result node_set_child_ivalue(XML_NODE* node, const char* path, int value);
sc_result node_set_child_iattribute(XML_NODE* node, const char* path, const char* attribute, int value);
XML_NODE* node_find_by_ivalue(XML_NODE* node, const char* path, int value);
XML_NODE* node_find_by_iattribute(XML_NODE* node, const char* path, const char* attribute, int value);
XML_NODE* node_lookup_by_ivalue(XML_NODE* node, const char* path, int value);
XML_NODE* node_append_child_set_ivalue(XML_NODE* node, const char* name, int value, const char* name_space);

// Replaces the node by the document read from `text`. Anything outside the
// accepted subset, or nested deeper than XML_MAX_DEPTH, is refused with
// SC_ERR_NOT_FOUND and leaves the node empty (named "root").
sc_result node_set_doc(XML_NODE* node, const char* text, XML_DOCTYPE** doctype, int lazy);
uint32_t node_get_doc_size(XML_NODE* node);
sc_result node_get_doc(XML_NODE* node, char** text, uint32_t* length);
sc_result node_copy_doc(XML_NODE* source, XML_NODE* destination);
XML_NODE* node_add_doc(XML_NODE* node, const char* text);
XML_NODE* node_add_copy(XML_NODE* node, XML_NODE* source, const char* name);
sc_result node_save_doc(XML_NODE* node, const char* from, const char* to);
sc_result node_restore_doc(XML_NODE* node);
