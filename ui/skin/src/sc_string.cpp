// Byte-string helpers of the XML library.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skinui/xmlparser.h"

namespace {
// Copies, joins, compares and converts NUL-terminated strings. New strings come from malloc, so
// the caller releases them with free. The caseless comparisons fold only A to Z, independent of
// the locale, and take other bytes as they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

char* sc_string_pcopy(char* dest, const char* src) {
    if (!dest || !src) return nullptr;
    while ((*dest = *src++) != '\0') ++dest;
    return dest;
}

char* sc_string_duplicate(const char* text) {
    if (!text) return nullptr;
    return sc_string_duplicate_with_len(text, static_cast<uint32_t>(strlen(text)));
}

char* sc_string_duplicate_with_len(const char* text, uint32_t n) {
    if (!text) return nullptr;
    // Widening n before adding 1 keeps the largest uint32_t from wrapping to 0 where size_t is
    // wider.
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

char* sc_string_concat(const char* first, ...) {
    if (!first) return nullptr;
    size_t total = 0;
    va_list args;
    va_start(args, first);
    // The list must end with a null of pointer type. It is walked twice, first to add up the
    // lengths and then to copy: "ab" and "c" give 3 and a block of 4 bytes.
    for (const char* s = first; s; s = va_arg(args, const char*)) total += strlen(s);
    va_end(args);
    char* out = static_cast<char*>(malloc(total + 1));
    if (!out) return nullptr;
    char* pos = out;
    *pos = '\0';
    va_start(args, first);
    for (const char* s = first; s; s = va_arg(args, const char*)) pos = sc_string_pcopy(pos, s);
    va_end(args);
    return out;
}

int sc_string_is_equal(const char* a, const char* b) {
    if (!a || !b) return 0;
    return strcmp(a, b) == 0 ? 1 : 0;
}

int sc_string_is_equal_low(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return 0;
    // Equal only if both strings ended together, so "ab" and "abc" differ.
    return *a == *b ? 1 : 0;
}

int sc_string_is_equal_low_with_len(const char* a, const char* b, uint32_t n) {
    // Null gives -1, which counts as true in a plain test, so callers compare the result with 1.
    if (!a || !b) return -1;
    for (uint32_t i = 0; i < n; ++i) {
        if (lower(a[i]) != lower(b[i])) return 0;
        if (a[i] == '\0') return 1;
    }
    return 1;
}

char* sc_string_from_int(char* buffer, int value) {
    if (!buffer) return nullptr;
    // The buffer needs 12 bytes for the longest 32-bit result, "-2147483648" plus its NUL.
    sprintf(buffer, "%d", value);
    return buffer;
}

// atoi, with out-of-range numbers held at the int limits.
int sc_string_to_int(const char* text) {
    if (!text) return 0;
    long v = strtol(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

char* sc_string_replace_char(char* text, char from, char to) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p)
        if (*p == from) *p = to;
    return text;
}

const char* sc_string_strrstr(const char* text, const char* part) {
    if (!text || !part) return nullptr;
    if (!*part) return text;
    const char* last = nullptr;
    // Stepping on by one character also finds overlapping matches: "aa" in "aaa" yields position
    // 1.
    for (const char* p = strstr(text, part); p; p = strstr(p + 1, part)) last = p;
    return last;
}
