// The number a typed phone number is stored as.
#include <gtest/gtest.h>

#include <string>

#include "phonebook/DialString.h"

namespace {

struct Case {
    const wchar_t* typed;
    uint32_t maxLength;
    Contacts::DialStringCheck check;
    const char* stored;
};

TEST(DialString, SeparatorsAndABracketedTrunkPrefixAfterTheCountryCodeAreLeftOut) {
    const Case cases[] = {
        {L"06 12 34 56 78", 0, Contacts::DIAL_STRING_OK, "0612345678"},
        // "(0)" after the country code is not dialled from abroad.
        {L"+33 (0)6-12.34.56.78", 0, Contacts::DIAL_STRING_OK, "+33612345678"},
        {L"+33(0)612345678", 0, Contacts::DIAL_STRING_OK, "+33612345678"},
        {L"+44 ( 0 ) 20 7946 0000", 0, Contacts::DIAL_STRING_OK, "+442079460000"},
        {L"+353 (0)1 234 5678", 0, Contacts::DIAL_STRING_OK, "+35312345678"},
        // Anywhere else brackets are grouping only and the zero is dialled.
        {L"(0)6 12 34 56 78", 0, Contacts::DIAL_STRING_OK, "0612345678"},
        {L"+(0)33 6", 0, Contacts::DIAL_STRING_OK, "+0336"},
        {L"+3361 (0)2", 0, Contacts::DIAL_STRING_OK, "+336102"},
        {L"+1 (212) 555-0100", 0, Contacts::DIAL_STRING_OK, "+12125550100"},
        {L"+33 (06) 12", 0, Contacts::DIAL_STRING_OK, "+330612"},
        {L"+33 (00)6", 0, Contacts::DIAL_STRING_OK, "+33006"},
        {L"+33 (0", 0, Contacts::DIAL_STRING_OK, "+330"},
        // The prefix left out does not count toward the length.
        {L"+33 (0)6 12 34 56 78", 11, Contacts::DIAL_STRING_OK, "+33612345678"},
        {L"+33 (0)6 12 34 56 78", 10, Contacts::DIAL_STRING_TOO_LONG, "+33612345678"},
        {L"0612p1W2", 0, Contacts::DIAL_STRING_OK, "0612p1w2"},
        {L" - ( ) ", 0, Contacts::DIAL_STRING_EMPTY, ""},
        {L"+", 0, Contacts::DIAL_STRING_EMPTY, "+"},
        {L"33+6", 0, Contacts::DIAL_STRING_INVALID, ""},
    };
    for (const Case& c : cases) {
        TString<char> stored;
        EXPECT_EQ(c.check, Contacts::CheckDialString(c.typed, c.maxLength, stored)) << "case " << &c - cases;
        if (c.check != Contacts::DIAL_STRING_INVALID) {
            EXPECT_EQ(std::string(c.stored), std::string(stored.c_str())) << "case " << &c - cases;
        }
    }
}

}  // namespace
