#include "phonebook/PhonebookText.h"

#include "encoding/UCS2Encoding.h"

namespace Contacts {

namespace {
const int8_t c_noGsmForm = -1;
}

PhonebookText::PhonebookText(const TString<wchar_t>& toReplace, const TString<wchar_t>& replaced)
    : m_toReplace(toReplace), m_replaced(replaced) {}

TString<wchar_t> PhonebookText::Substitute(const TString<wchar_t>& text, bool& outside, bool stopAtOutside) const {
    TString<wchar_t> result;
    outside = false;
    for (wchar_t c : text) {
        // A lone surrogate is no character: it would reach the SIM as half
        // of one.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        const size_t at = m_toReplace.find(c);
        if (at != TString<wchar_t>::npos) {
            if (at >= m_replaced.size()) continue;  // dropped, tests nothing
            c = m_replaced[at];
        }
        result += c;
        // Tested as a 16-bit code unit, as the phonebook stores it.
        if (m_charset.UnicodeToGsm(static_cast<uint16_t>(c)) == c_noGsmForm) {
            outside = true;
            if (stopAtOutside) break;
        }
    }
    return result;
}

TString<char> PhonebookText::Encode(const TString<wchar_t>& text, unsigned int maxLength, bool useUCS2) const {
    bool outside = false;
    const TString<wchar_t> substituted = Substitute(text, outside, false);
    const unsigned int limit = outside ? ReducedLength(maxLength) : maxLength;
    // Keep what fits. A text the alphabet can hold is stored in GSM form on
    // the SIM whatever the character set of the command, so an extension
    // character is two bytes of the field there, and an escape pair is never
    // cut. A text stored as UCS2 counts every character once.
    TString<wchar_t> kept;
    unsigned int used = 0;
    for (wchar_t c : substituted) {
        const int8_t code = m_charset.UnicodeToGsm(static_cast<uint16_t>(c));
        const unsigned int cost = (!outside && code < c_noGsmForm) ? 2u : 1u;
        if (used + cost > limit) break;
        used += cost;
        kept += c;
    }
    return useUCS2 ? Encoding::UCS2Encoding::ToUCS2S(kept) : m_charset.UnicodeToGsmString(kept);
}

TString<wchar_t> PhonebookText::Decode(const TString<char>& text, bool useUCS2) const {
    return useUCS2 ? Encoding::UCS2Encoding::ToUString(text) : m_charset.GsmToUnicode(text);
}

unsigned int PhonebookText::GetMaximumSupportedLength(const TString<wchar_t>& text, unsigned int maxLength) const {
    bool outside = false;
    Substitute(text, outside, true);
    return outside ? ReducedLength(maxLength) : maxLength;
}

}  // namespace Contacts
