// The recipients field of a new message read as numbers, without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smsui/Screens.h"

namespace {

using UISMS::W;

struct Case {
    const wchar_t* typed;
    std::vector<std::wstring> numbers;
    std::vector<std::wstring> refused;
};

std::vector<std::wstring> Plain(const std::vector<W>& list) { return std::vector<std::wstring>(list.begin(), list.end()); }

TEST(Recipients, ApartAtSemicolonsAndCommasOnlyWithTheGroupingOfANumberDropped) {
    const Case cases[] = {
        // A number written in groups is one number.
        {L"06 12 34 56 78", {L"0612345678"}, {}},
        // A trunk prefix in brackets after the country code is not dialled.
        {L"+33 (0)6-12.34.56.78", {L"+33612345678"}, {}},
        {L"+44(0)20 7946 0000; +353 ( 0 ) 1 234 5678", {L"+442079460000", L"+35312345678"}, {}},
        // Elsewhere brackets only group, and what they hold is dialled.
        {L"(0)6 12 34 56 78", {L"0612345678"}, {}},
        {L"+3361 (0)2", {L"+336102"}, {}},
        {L"+1 (212) 555-0100", {L"+12125550100"}, {}},
        {L"+33 (06) 12", {L"+330612"}, {}},
        {L"06 12 34 56 78; 07 11 22 33 44", {L"0612345678", L"0711223344"}, {}},
        // Order kept, duplicates once, empty pieces and blanks around skipped.
        {L"111; 222,,333, 111 ,", {L"111", L"222", L"333"}, {}},
        {L" ; , ;", {}, {}},
        {L"*123#", {L"*123#"}, {}},
        // The same number in two forms are two recipients.
        {L"0611223344,+33611223344", {L"0611223344", L"+33611223344"}, {}},
        // What is not a number is refused as typed, the others kept.
        {L"Alice, 0611223344", {L"0611223344"}, {L"Alice"}},
        {L"06 12 x4", {}, {L"06 12 x4"}},
        {L"33+6", {}, {L"33+6"}},
        {L"+", {}, {L"+"}},
        {L"- ( ) .", {}, {L"- ( ) ."}},
        {L"123456789012345678901", {}, {L"123456789012345678901"}},
        {L"+12345678901234567890", {L"+12345678901234567890"}, {}},
        {L"0611223344p1", {}, {L"0611223344p1"}},
    };
    for (const Case& c : cases) {
        std::vector<W> numbers, refused;
        UISMS::ParseRecipients(c.typed, numbers, refused);
        EXPECT_EQ(c.numbers, Plain(numbers)) << std::wstring(c.typed).size() << " chars: case " << &c - cases;
        EXPECT_EQ(c.refused, Plain(refused)) << "case " << &c - cases;
    }
}

}  // namespace
