/*
 * Turns the bytes of an update description into a key/value table and judges the values that come
 * from the server. ParseDescription cuts the bytes at line feeds and hands each line to ParseLine,
 * which skips lines without both a key and a value. The remaining functions are plain checks
 * without state, which Updater applies to the name, version and size before it acts on them.
 */
#include "autoupd/UpdateDescription.h"

#include <cstring>
#include <string>

#include "toolkit/UTF8.h"

namespace LiveUpdateLib {

namespace {

// A line is a C string: a NUL ends it.
void ParseLine(std::string line, DescriptionTable& table) {
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line.resize(cr);

    // Runs of "#" count as one separator and leading ones are skipped: "#Size##1024#" gives key
    // "size" and value "1024", while "size##" has no value and is dropped.
    size_t keyStart = line.find_first_not_of('#');
    if (keyStart == std::string::npos) return;
    size_t keyEnd = line.find('#', keyStart);
    if (keyEnd == std::string::npos) return;
    size_t valueStart = line.find_first_not_of('#', keyEnd);
    if (valueStart == std::string::npos) return;
    size_t valueEnd = line.find('#', valueStart);

    std::string key = line.substr(keyStart, keyEnd - keyStart);
    std::string value = line.substr(valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
    // Lookups use lower-case keys; the value keeps its case, which a base64 signature depends on.
    for (auto& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    TString<wchar_t> wideKey = Toolkit::UTF8::ToUNICODE(TString<char>(key));
    TString<wchar_t> wideValue = Toolkit::UTF8::ToUNICODE(TString<char>(value));
    table.emplace(wideKey, wideValue);   // the first value of a key stays
}

}  // namespace

void ParseDescription(const char* content, size_t length, DescriptionTable& table) {
    size_t pos = 0;
    while (pos < length) {
        const char* start = content + pos;
        const void* lf = std::memchr(start, '\n', length - pos);
        // The last line may lack a line feed; it then takes all the remaining bytes.
        size_t lineLength = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : length - pos;
        ParseLine(std::string(start, lineLength), table);
        pos += lineLength + (lf ? 1 : 0);
    }
}

bool IsSafePackageName(const TString<wchar_t>& name) {
    if (name.empty() || name.find(L"..") != TString<wchar_t>::npos) return false;
    for (wchar_t c : name) {
        bool ok = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' ||
                  c == L'_' || c == L'-';
        if (!ok) return false;
    }
    return true;
}

bool IsDottedVersion(const TString<wchar_t>& text) {
    unsigned parts = 1;
    uint64_t part = 0;
    bool digits = false;
    for (wchar_t c : text) {
        if (c == L'.') {
            // A dot needs a digit before it, which refuses ".1" and "1..2"; the fourth dot would
            // open a fifth part.
            if (!digits || ++parts > 4) return false;
            part = 0;
            digits = false;
        } else if (c >= L'0' && c <= L'9') {
            part = part * 10 + static_cast<uint64_t>(c - L'0');
            // Checked at each digit, so the 64-bit sum cannot wrap however long the text is:
            // 4294967295 passes, 4294967296 does not.
            if (part > UINT32_MAX) return false;
            digits = true;
        } else {
            return false;
        }
    }
    // False for an empty text and for one ending in a dot, such as "1.2.".
    return digits;
}

uint64_t StatedByteCount(const TString<wchar_t>& text) {
    if (text.empty()) return 0;
    const uint64_t most = static_cast<uint64_t>(INT64_MAX);
    uint64_t count = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        const uint64_t digit = static_cast<uint64_t>(c - L'0');
        // Tested before multiplying, so nothing overflows: 9223372036854775807 is accepted, while
        // a final 8 instead of 7 lowers the quotient by one and gives 0.
        if (count > (most - digit) / 10) return 0;
        count = count * 10 + digit;
    }
    return count;
}

int64_t PackageLimit(const TString<wchar_t>& sizeText) {
    const uint64_t stated = StatedByteCount(sizeText);
    // The cast cannot turn negative, as the count is at most INT64_MAX; "0" and "12 MB" both get
    // the fixed bound.
    return stated > 0 ? static_cast<int64_t>(stated) : c_unstatedPackageLimit;
}

}  // namespace LiveUpdateLib
