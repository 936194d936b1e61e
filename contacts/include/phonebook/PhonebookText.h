#pragma once

#include "encoding/GSMCharSet.h"
#include "toolkit/TString.h"

namespace Contacts {

// Contact text as a modem phonebook stores it: the GSM 7-bit default
// alphabet (one byte a character, extension characters as the escape byte
// and their code) or UCS2 as hexadecimal text, after the model's character
// substitutions. A field's length limit counts characters of the stored form.
class PhonebookText {
public:
    // toReplace[i] becomes replaced[i]; one without a counterpart is dropped.
    PhonebookText(const TString<wchar_t>& toReplace, const TString<wchar_t>& replaced);
    PhonebookText(const PhonebookText&) = delete;
    PhonebookText& operator=(const PhonebookText&) = delete;

    // The text ready for a phonebook field of maxLength characters. A text
    // with a character outside the GSM alphabet gets seven sixteenths of the
    // limit; otherwise an extension character takes two of it.
    TString<char> Encode(const TString<wchar_t>& text, unsigned int maxLength, bool useUCS2) const;
    TString<wchar_t> Decode(const TString<char>& text, bool useUCS2) const;
    // The limit that applies to the text: maxLength, or seven sixteenths of
    // it when the text holds a character outside the GSM alphabet.
    unsigned int GetMaximumSupportedLength(const TString<wchar_t>& text, unsigned int maxLength) const;

    static unsigned int ReducedLength(unsigned int maxLength) { return (maxLength * 7u) >> 4; }

private:
    // The substituted text; outside is set when a character kept has no GSM form.
    TString<wchar_t> Substitute(const TString<wchar_t>& text, bool& outside, bool stopAtOutside) const;

    TString<wchar_t> m_toReplace;
    TString<wchar_t> m_replaced;
    Encoding::GSMCharSet m_charset;
};

}  // namespace Contacts
