#pragma once

#include "toolkit/Bytes.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"
#include "toolkit/UTF8.h"

namespace Toolkit {

// Base64 of RFC 4648, no line breaks.
class B64 {
public:
    // Decodes; never an empty handle. Bytes outside the alphabet count as 0.
    static smart_ptr<Bytes> ToB64(const TString<wchar_t>& text);
    // Encodes.
    static TString<wchar_t> ToUNICODE(const smart_ptr<Bytes>& bytes);
};

// Quoted-printable over the UTF-8 bytes of the text.
class QP {
public:
    static TString<wchar_t> ToQP(const TString<wchar_t>& text);
    static TString<wchar_t> ToQP(const TString<wchar_t>& text, unsigned int first, unsigned int lineLength);
    static TString<wchar_t> ToUNICODE(const TString<wchar_t>& text);
    static bool HasToBeQP(const TString<char>& text, unsigned int first, unsigned int lineLength, bool relaxed);
    // Always relaxed, whatever the last argument says.
    static bool HasToBeQP(const TString<wchar_t>& text, unsigned int first, unsigned int lineLength, bool relaxed);
};

// A seven-bit down-conversion: anything above U+007F becomes "_".
class UTF7 {
public:
    static TString<char> ToUTF7(const TString<wchar_t>& text);
    static TString<wchar_t> ToUNICODE(const TString<char>& bytes);
};

}  // namespace Toolkit
