#pragma once

#include "toolkit/TString.h"

namespace Toolkit {

// The one road between the narrow (UTF-8) and the wide (UTF-32) forms.
class UTF8 {
public:
    // Stops at the first U+0000.
    static TString<char> ToUTF8(const TString<wchar_t>& text);
    // Stops at the first zero byte; invalid UTF-8 gives the empty string.
    static TString<wchar_t> ToUNICODE(const TString<char>& bytes);
    static bool HasToBeUTF8(const TString<wchar_t>& text);
};

}  // namespace Toolkit
