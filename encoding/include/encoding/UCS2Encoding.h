#pragma once

#include "toolkit/TString.h"

namespace Encoding {

// Wide text <-> the modem's UCS2 hex form: four hex digits per UTF-16 unit.
// Characters above U+FFFF travel as a surrogate pair (eight digits).
class UCS2Encoding {
public:
    static TString<wchar_t> ToUCS2(const TString<wchar_t>& text);
    static TString<char> ToUCS2S(const TString<wchar_t>& text);
    static TString<wchar_t> ToUString(const TString<char>& hex);
    static TString<wchar_t> ToUString(const TString<wchar_t>& hex);

    static const char c_toHex[16];
    static const unsigned char c_fromHex[256];
};

}  // namespace Encoding
