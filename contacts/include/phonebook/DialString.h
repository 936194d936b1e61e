#pragma once

#include <cstdint>

#include "toolkit/TString.h"

namespace Contacts {

// Why a typed number cannot be stored as a phonebook number.
enum DialStringCheck {
    DIAL_STRING_OK = 0,
    DIAL_STRING_EMPTY,     // nothing left once the separators are gone
    DIAL_STRING_INVALID,   // a character other than 0-9 * # p w, or a '+' that does not lead
    DIAL_STRING_TOO_LONG,  // more digits than the phonebook keeps
};

// A trunk prefix written in brackets after the country code ("+33 (0)6 ...",
// "+44 (0)20 ...") is not dialled from abroad: true when `number` holds "(0)"
// (blanks allowed inside) at `at` and what was kept before it is a '+' and one
// to three digits; `at` is then left on the closing bracket.
bool SkipTrunkPrefix(const TString<wchar_t>& number, size_t& at, size_t keptDigits, bool plus);

// The number as the phonebook stores it: visual separators (blank, '-', '.',
// '(', ')') left out, a bracketed trunk prefix after the country code too
// (SkipTrunkPrefix), 'P' and 'W' lower-cased. maxLength counts what follows
// a leading '+' (the SIM keeps the '+' in the number's type); 0 means no
// limit. A number that does not fit is refused, never cut.
DialStringCheck CheckDialString(const TString<wchar_t>& number, uint32_t maxLength, TString<char>& out);

}  // namespace Contacts
