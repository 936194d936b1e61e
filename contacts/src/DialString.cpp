#include "phonebook/DialString.h"

namespace Contacts {

DialStringCheck CheckDialString(const TString<wchar_t>& number, uint32_t maxLength, TString<char>& out) {
    out.clear();
    for (wchar_t c : number) {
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
    const size_t digits = !out.empty() && out[0] == '+' ? out.size() - 1 : out.size();
    if (digits == 0) return DIAL_STRING_EMPTY;
    if (maxLength != 0 && digits > maxLength) return DIAL_STRING_TOO_LONG;
    return DIAL_STRING_OK;
}

}  // namespace Contacts
