/*
 * Checks the contact record: how a full name is put together, what the stream form carries, how
 * copies and equality behave, and what the hash depends on. Sample builds a contact with most
 * parts filled, which the tests write to a file in a temporary directory, read back, cut short or
 * copy. One test spells out the bytes of an empty contact, so a change to the file layout shows up
 * there even if writer and reader still agree with each other.
 */
#include <gtest/gtest.h>

#include "phonebook/Contact.h"
#include "testsupport/FaultyStream.h"
#include "testsupport/TestEnv.h"
#include "toolkit/UTF8.h"

using namespace Contacts;
using Toolkit::smart_ptr;

namespace {

TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }

// A name filled the way a reader fills it: through the stream form.
smart_ptr<Name> MakeName(const std::wstring& first, const std::wstring& nick, const std::wstring& full,
                         const TestSupport::TempDir& dir) {
    const TString<wchar_t> path = W(dir / "name.bin");
    {
        // The inner block destroys the serializer before the same path is opened for reading.
        Toolkit::FSOutputSerializer out(path);
        Toolkit::IStream& s = out.GetStream();
        s.Write(L"%NAME%");
        s.Write(0u);
        s.Write(L"");
        // The order is the one Name reads: after tag, type and value come first, alternate,
        // prefix, suffix, nick and full. The three fixed texts are filled in each case so that a
        // wrong use of them would show up in the result.
        for (const std::wstring& t : {first, std::wstring(L"alt"), std::wstring(L"pre"), std::wstring(L"suf"), nick, full})
            s.Write(TString<wchar_t>(t));
    }
    smart_ptr<Name> name = Name::Create();
    Toolkit::FSInputSerializer in(path);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(0u, in.Deserialize(*name));
    return name;
}

TString<wchar_t> Full(const Name& name) {
    TString<wchar_t> full;
    name.GetFullName(full);
    return full;
}

TEST(ContactName, FullNameFromItsParts) {
    TestSupport::TempDir dir("contact");
    struct Case {
        std::wstring first, nick, full, expected;
    } cases[] = {
        {L"Smith", L"Bob", L"", L"Bob Smith"},
        {L"Smith", L"", L"", L"Smith"},
        {L"Smith", L"Bob", L"Robert S.", L"Robert S."},
        {L"", L"", L"", L""},
    };
    // A stored full name wins over the parts. Without one, nick and first are joined by a space,
    // and an empty nick leaves no leading space. The last case stays empty although the alternate,
    // prefix and suffix texts are set.
    for (const Case& c : cases) {
        smart_ptr<Name> name = MakeName(c.first, c.nick, c.full, dir);
        EXPECT_EQ(TString<wchar_t>(c.expected), Full(*name)) << Toolkit::UTF8::ToUTF8(c.first + L"/" + c.nick);
    }
    smart_ptr<Name> name = Name::Create();
    // The narrow overload takes UTF-8: the bytes C3 B6 become the single character U+00F6.
    name->SetFullName(TString<char>("J\xC3\xB6rg"));
    EXPECT_EQ(TString<wchar_t>(L"J\u00f6rg"), Full(*name));
}

smart_ptr<Contact> Sample() {
    smart_ptr<Contact> c = Contact::Create();
    // The id, like the hidden property below, is not part of the stream form; the round trip
    // relies on both being set here.
    c->SetId(L"17");
    c->GetName()->SetFullName(TString<wchar_t>(L"Ann \u00c9lise"));
    smart_ptr<Address> a = Address::Create(3);
    a->SetValue(L"home");
    a->SetPOBox(L"PO 1");
    a->SetExtended(L"flat 2");
    a->SetStreet(L"1 Main St");
    a->SetLocality(L"Town");
    a->SetRegion(L"Shire");
    a->SetPostal(L"12345");
    a->SetCountry(L"Nowhere");
    c->GetAddresses()->Add(a);
    c->GetTelephones()->Add(Telephone::Create(TString<wchar_t>(L"+44 20 7946 0018")));
    c->GetTelephones()->Add(Telephone::Create(Telephone::c_secondNumber, TString<wchar_t>(L"0207946 0019")));
    c->GetEMails()->Add(EMail::Create(TString<wchar_t>(L"ann@example.org")));
    c->GetURLs()->Add(URL::Create(TString<wchar_t>(L"http://example.org/ann")));
    c->SetNotes(L"met at the fair");
    c->SetGroup(L"Friends");
    c->AddHiddenProp(L"k", L"v");
    // The zero inside the block shows that the size is carried explicitly: a terminated string
    // would end after three bytes.
    const unsigned char bytes[] = {1, 2, 3, 0, 255};
    smart_ptr<Toolkit::Bytes> block(new Toolkit::Bytes(bytes, sizeof bytes));
    *c->GetPhoto() = *Photo::Create(block, Photo::TYPE_UNKNOWN);
    return c;
}

TEST(ContactRecord, StreamRoundTripKeepsWhatIsWrittenOnly) {
    TestSupport::TempDir dir("contact");
    const TString<wchar_t> path = W(dir / "c.bin");
    smart_ptr<Contact> source = Sample();
    {
        Toolkit::FSOutputSerializer out(path);
        ASSERT_EQ(0u, out.Serialize(*source));
    }
    smart_ptr<Contact> back = Contact::Create();
    Toolkit::FSInputSerializer in(path);
    ASSERT_EQ(0u, in.Deserialize(*back));

    // Id and hidden properties were set in the source, so empty values here prove that the stream
    // leaves them out.
    EXPECT_TRUE(back->GetId().empty());
    EXPECT_TRUE(back->GetHiddenProps().empty());
    EXPECT_EQ(TString<wchar_t>(L"Ann \u00c9lise"), Full(*back->GetName()));
    ASSERT_EQ(1u, back->GetAddresses()->GetList().size());
    const Address& a = *back->GetAddresses()->GetList()[0];
    EXPECT_EQ(3u, a.GetType());
    EXPECT_EQ(TString<wchar_t>(L"home"), a.GetValue());
    EXPECT_EQ(TString<wchar_t>(L"PO 1"), a.GetPOBox());
    EXPECT_EQ(TString<wchar_t>(L"flat 2"), a.GetExtended());
    EXPECT_EQ(TString<wchar_t>(L"Nowhere"), a.GetCountry());
    ASSERT_EQ(2u, back->GetTelephones()->GetList().size());
    EXPECT_EQ(TString<wchar_t>(L"0207946 0019"), back->GetTelephones()->GetList()[1]->GetValue());
    // The type has to survive as well as the number, as it is what tells the second number from an
    // ordinary one.
    EXPECT_EQ(Telephone::c_secondNumber, back->GetTelephones()->GetList()[1]->GetType());
    EXPECT_EQ(TString<wchar_t>(L"ann@example.org"), back->GetEMails()->GetList()[0]->GetValue());
    EXPECT_EQ(TString<wchar_t>(L"http://example.org/ann"), back->GetURLs()->GetList()[0]->GetValue());
    EXPECT_EQ(TString<wchar_t>(L"met at the fair"), back->GetNotes());
    EXPECT_EQ(TString<wchar_t>(L"Friends"), back->GetGroup());
    ASSERT_TRUE(back->GetPhoto()->HasPhoto());
    EXPECT_EQ(5u, back->GetPhoto()->GetBytes()->GetSize());
    // Holds although the id differs, so the id has no part in the hash.
    EXPECT_EQ(source->GetHashCode(), back->GetHashCode());
}

TEST(ContactRecord, StreamLayoutOfAnEmptyContact) {
    TestSupport::TempDir dir("contact");
    const TString<wchar_t> path = W(dir / "empty.bin");
    {
        Toolkit::FSOutputSerializer out(path);
        ASSERT_EQ(0u, out.Serialize(*Contact::Create()));
    }
    // Name tag (6 chars), type, empty value, six empty texts; four empty
    // lists; photo type and empty block; ten empty texts.
    const std::string bytes = TestSupport::ReadFile(Toolkit::UTF8::ToUTF8(path));
    std::string expected;
    auto u32 = [&](uint32_t v) {
        // Least significant byte first: 24 is written as 18 00 00 00.
        for (int i = 0; i < 4; ++i) expected += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Texts are preceded by their size in bytes, not characters: 6 characters of 4 bytes make 24.
    // This ties the expected layout to a platform with a 4-byte wchar_t.
    u32(24);
    for (wchar_t c : std::wstring(L"%NAME%")) u32(static_cast<uint32_t>(c));
    u32(0);
    // Seven zero sizes: the empty value and the six name texts. An empty text is its size field
    // and nothing more, so the whole contact comes to 124 bytes.
    for (int i = 0; i < 7; ++i) u32(0);
    for (int i = 0; i < 4; ++i) u32(0);
    u32(0);
    u32(0);
    for (int i = 0; i < 10; ++i) u32(0);
    EXPECT_EQ(expected, bytes);
}

TEST(ContactRecord, FailuresStopTheStreamWithTheirCode) {
    TestSupport::TempDir dir("contact");
    const TString<wchar_t> path = W(dir / "f.bin");
    smart_ptr<Contact> source = Sample();
    {
        Toolkit::FSOutputSerializer out(path);
        // Within the name: the part fails as a whole.
        TestSupport::FaultyStream early(out.GetStream(), 2);
        EXPECT_EQ(0x10000000u, source->Serialize(early));
    }
    {
        Toolkit::FSOutputSerializer out(path);
        ASSERT_EQ(0u, out.Serialize(*source));
    }
    // A contact cut short keeps what was read before the cut.
    const std::string whole = TestSupport::ReadFile(Toolkit::UTF8::ToUTF8(path));
    // Taking four bytes off the end spoils the last text only. Reading must then fail, with a code
    // other than the one for the name, while the group, read earlier, is kept.
    TestSupport::WriteFile(Toolkit::UTF8::ToUTF8(path), whole.substr(0, whole.size() - 4));
    smart_ptr<Contact> back = Contact::Create();
    Toolkit::FSInputSerializer in(path);
    EXPECT_EQ(0x10000003u, in.Deserialize(*back));
    EXPECT_EQ(TString<wchar_t>(L"Friends"), back->GetGroup());
}

TEST(ContactRecord, CopiesAreDeepAndEqualityIsIdentity) {
    smart_ptr<Contact> source = Sample();
    smart_ptr<Contact> copy = Contact::Create(*source);
    // Equality compares the objects themselves: a contact equals itself, but not its copy, and two
    // empty contacts differ.
    EXPECT_TRUE(*source == *source);
    EXPECT_FALSE(*copy == *source);
    EXPECT_FALSE(*Contact::Create() == *Contact::Create());
    EXPECT_EQ(source->GetId(), copy->GetId());
    EXPECT_EQ(TString<wchar_t>(L"v"), copy->GetHiddenProps().at(L"k"));

    // Changed in both directions: an edit of the copy must not reach the source. The later "111"
    // in the source is what the assignment further down has to bring over.
    copy->GetTelephones()->GetList()[0]->SetValue(L"999");
    EXPECT_EQ(TString<wchar_t>(L"+44 20 7946 0018"), source->GetTelephones()->GetList()[0]->GetValue());
    source->GetTelephones()->GetList()[0]->SetValue(L"111");
    EXPECT_EQ(TString<wchar_t>(L"111"), source->GetTelephones()->GetList()[0]->GetValue());

    // Covers the address fields that the round trip test does not look at.
    const Address& a = *copy->GetAddresses()->GetList()[0];
    EXPECT_EQ(TString<wchar_t>(L"1 Main St"), a.GetStreet());
    EXPECT_EQ(TString<wchar_t>(L"12345"), a.GetPostal());
    EXPECT_EQ(TString<wchar_t>(L"Shire"), a.GetRegion());
    EXPECT_EQ(TString<wchar_t>(L"Town"), a.GetLocality());

    // The photo's bytes are duplicated, not shared.
    EXPECT_NE(source->GetPhoto()->GetBytes().Get(), copy->GetPhoto()->GetBytes().Get());
    EXPECT_TRUE(copy->GetPhoto()->HasPhoto());
    // A new contact has a photo object, so GetPhoto can be dereferenced, but that object holds no
    // picture.
    EXPECT_FALSE(Contact::Create()->GetPhoto()->HasPhoto());

    *copy = *source;
    EXPECT_FALSE(*copy == *source);
    // Assignment replaces the copy's telephone list: its own "999" is gone. Equality is still
    // false, since the two remain separate objects.
    EXPECT_EQ(TString<wchar_t>(L"111"), copy->GetTelephones()->GetList()[0]->GetValue());
    // Adding a key that exists already succeeds and overwrites the value.
    EXPECT_TRUE(copy->AddHiddenProp(L"k", L"w"));
    EXPECT_EQ(TString<wchar_t>(L"w"), copy->GetHiddenProps().at(L"k"));
}

TEST(ContactRecord, HashIgnoresTelephoneOrderAndPairs) {
    smart_ptr<Contact> a = Contact::Create(), b = Contact::Create();
    a->GetName()->SetFullName(TString<wchar_t>(L"X"));
    b->GetName()->SetFullName(TString<wchar_t>(L"X"));
    a->GetTelephones()->Add(Telephone::Create(TString<wchar_t>(L"1")));
    a->GetTelephones()->Add(Telephone::Create(TString<wchar_t>(L"2")));
    b->GetTelephones()->Add(Telephone::Create(TString<wchar_t>(L"2")));
    b->GetTelephones()->Add(Telephone::Create(TString<wchar_t>(L"1")));
    // The same two numbers in opposite order give the same hash.
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    const uint32_t before = a->GetHashCode();
    a->GetTelephones()->Add(Telephone::Create(TString<wchar_t>(L"3")));
    a->GetTelephones()->Add(Telephone::Create(TString<wchar_t>(L"3")));
    // Two equal numbers cancel each other out, so an equal hash does not prove equal telephone
    // lists.
    EXPECT_EQ(before, a->GetHashCode());
    a->GetEMails()->Add(EMail::Create(TString<wchar_t>(L"x@y")));
    // E-mail addresses do not enter the hash at all.
    EXPECT_EQ(before, a->GetHashCode());
}

TEST(ContactRecord, NarrowNumbersAreUtf8) {
    smart_ptr<Telephone> t = Telephone::Create(TString<char>("\xE2\x80\x8E+33 1"));
    // E2 80 8E is the UTF-8 form of U+200E, an invisible direction mark. Create keeps it, so code
    // that dials or compares the value has to deal with it.
    EXPECT_EQ(TString<wchar_t>(L"\u200e+33 1"), t->GetValue());
    EXPECT_EQ(0u, t->GetType());
}

}  // namespace
