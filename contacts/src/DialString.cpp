/*
 * Reduces a phone number typed by a person to the characters that can be dialled. CheckDialString
 * walks the text once, dropping separators, and asks SkipTrunkPrefix at each position whether a
 * bracketed zero starts there. For example "+44 (0)20 7946-0018" becomes "+442079460018", which
 * counts as 12 because the plus is left out.
 */
#include "phonebook/DialString.h"

namespace Contacts {

bool SkipTrunkPrefix(const TString<wchar_t>& number, size_t& at, size_t keptDigits, bool plus) {
    // The zero is dropped only after a plus and one to three kept characters, the room for a
    // country code. In "(0)20 7946" it is kept as a digit.
    if (!plus || keptDigits < 1 || keptDigits > 3 || at >= number.size() || number[at] != L'(') return false;
    bool zero = false;
    for (size_t i = at + 1; i < number.size(); ++i) {
        const wchar_t c = number[i];
        if (c == L' ' || c == L'\t') continue;
        if (c == L'0' && !zero) {
            zero = true;
            continue;
        }
        if (c != L')' || !zero) return false;
        // Left on the closing bracket, so the caller's ++i goes on behind it. On failure the index
        // is untouched.
        at = i;
        return true;
    }
    return false;
}

DialStringCheck CheckDialString(const TString<wchar_t>& number, uint32_t maxLength, TString<char>& out) {
    out.clear();
    for (size_t i = 0; i < number.size(); ++i) {
        const wchar_t c = number[i];
        const bool plus = !out.empty() && out[0] == '+';
        if (SkipTrunkPrefix(number, i, out.size() - (plus ? 1 : 0), plus)) continue;
        if (c == L' ' || c == L'-' || c == L'.' || c == L'(' || c == L')') continue;
        if ((c >= L'0' && c <= L'9') || c == L'*' || c == L'#')
            out += static_cast<char>(c);
        else if (c == L'+' && out.empty())
            out += '+';
        else if (c == L'p' || c == L'P')
            out += 'p';
        else if (c == L'w' || c == L'W')
            out += 'w';
        else
            return DIAL_STRING_INVALID;
    }
    // Pauses, star and hash count here as well as digits. A lone "+" counts as 0 and is reported
    // as empty.
    const size_t digits = !out.empty() && out[0] == '+' ? out.size() - 1 : out.size();
    if (digits == 0) return DIAL_STRING_EMPTY;
    if (maxLength != 0 && digits > maxLength) return DIAL_STRING_TOO_LONG;
    return DIAL_STRING_OK;
}

}  // namespace Contacts
