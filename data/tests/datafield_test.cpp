/*
 * Pins down the byte format of DataField and DataFields and their behaviour when streaming fails.
 * Records go through the file serializers into a temporary directory, and the tests either compare
 * the raw bytes, read them back into objects that already hold something, or edit them before
 * reading. FaultyStream wraps a real stream and lets a set number of operations pass, which places
 * a failure at a chosen step. The last tests leave streaming aside and check handle identity and
 * copying in the list.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recbase/DataField.h"
#include "testsupport/FaultyStream.h"
#include "testsupport/TestEnv.h"
#include "toolkit/UTF8.h"

using Data::DataField;
using Data::DataFields;

namespace {

// A record field as the contacts library makes them: its own tag and factories.
class TelField : public DataField {
public:
    TelField() : DataField(L"%TEL%") {}
    TelField(DataFieldType type, const TString<wchar_t>& number) : DataField(L"%TEL%", type, number) {}
    // DataFields calls this for each element it reads, before filling it from the stream, so the
    // type and value given here are placeholders.
    static Toolkit::smart_ptr<TelField> Create() { return Toolkit::smart_ptr<TelField>(new TelField); }
    // DataFields calls this when a list is copied; it has to return a new object, or the two lists
    // would share their elements.
    static Toolkit::smart_ptr<TelField> Create(const TelField& other) {
        return Toolkit::smart_ptr<TelField>(new TelField(other));
    }
};

using TelFields = DataFields<TelField>;

// Taking unsigned values lets tests mix characters and numbers such as 0xe9 in one list without
// narrowing errors; each is cut to its low byte.
std::vector<unsigned char> Bytes(std::initializer_list<unsigned> values) {
    std::vector<unsigned char> out;
    for (unsigned v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

// Writes the low byte first whatever the machine's own order: 0x01020304 becomes 4, 3, 2, 1.
void AppendU32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The length is in bytes, four for each character, and no terminator follows: L"+1" gives a length
// of 8 and then two 32-bit characters. This matches the stream where wchar_t is 32 bits wide.
void AppendText(std::vector<unsigned char>& out, const std::wstring& text) {
    AppendU32(out, static_cast<uint32_t>(text.size() * 4));
    for (wchar_t c : text) AppendU32(out, static_cast<uint32_t>(c));
}

class DataFieldTest : public ::testing::Test {
protected:
    TString<wchar_t> Path(const char* name) { return Toolkit::UTF8::ToUNICODE(m_dir / name); }

    template <class R>
    uint32_t Write(const char* name, const R& record) {
        // The serializer lives only for this call, so it is gone before a test reads the file's
        // bytes back.
        Toolkit::FSOutputSerializer out(Path(name));
        return out.Serialize(record);
    }
    template <class R>
    uint32_t Read(const char* name, R& record) {
        Toolkit::FSInputSerializer in(Path(name));
        return in.Deserialize(record);
    }
    std::vector<unsigned char> FileBytes(const char* name) {
        // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty
        // vector, which then fails the comparison.
        std::ifstream f(m_dir / name, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
    }
    void WriteBytes(const char* name, const std::vector<unsigned char>& bytes) {
        std::ofstream f(m_dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The test framework builds a new fixture for each test; within one test, reusing a name
    // writes to the same path again.
    TestSupport::TempDir m_dir{"recbase"};
};

}  // namespace

TEST_F(DataFieldTest, FieldIsStreamedAsNameTypeValue) {
    // An empty text still takes its four length bytes, so this field is 12 + 4 + 4 = 20 bytes
    // long.
    DataField field(L"ab", 5, L"");
    EXPECT_EQ(Write("f", field), 0u);
    EXPECT_EQ(FileBytes("f"), Bytes({8, 0, 0, 0, 'a', 0, 0, 0, 'b', 0, 0, 0,  // name
                                     5, 0, 0, 0,                                // type
                                     0, 0, 0, 0}));                             // empty value

    // The second character lies above 0xFFFF but still counts as one unit, hence a length of 8 for
    // two characters; 0x1F600 is stored as 00 f6 01 00.
    DataField wide(L"", 0x01020304, L"\u00e9\U0001F600");
    EXPECT_EQ(Write("w", wide), 0u);
    EXPECT_EQ(FileBytes("w"), Bytes({0, 0, 0, 0,                            // empty name
                                     4, 3, 2, 1,                            // type, low byte first
                                     8, 0, 0, 0, 0xe9, 0, 0, 0, 0x00, 0xf6, 0x01, 0}));
}

TEST_F(DataFieldTest, ListIsStreamedAsCountThenElements) {
    TelFields list;
    EXPECT_EQ(Write("empty", list), 0u);
    EXPECT_EQ(FileBytes("empty"), Bytes({0, 0, 0, 0}));

    list.Add(TelField::Create(TelField(145, L"+1")));
    list.Add(TelField::Create(TelField(128, L"")));
    EXPECT_EQ(Write("two", list), 0u);
    // Built by the helpers rather than by a second write, so the expectation does not depend on
    // the code under test.
    std::vector<unsigned char> expected;
    AppendU32(expected, 2);
    AppendText(expected, L"%TEL%");
    AppendU32(expected, 145);
    AppendText(expected, L"+1");
    AppendText(expected, L"%TEL%");
    AppendU32(expected, 128);
    AppendU32(expected, 0);
    EXPECT_EQ(FileBytes("two"), expected);
}

TEST_F(DataFieldTest, FieldsReadBackAsWritten) {
    struct Case {
        const wchar_t* name;
        uint32_t type;
        std::wstring value;
    } cases[] = {
        {L"%TEL%", 145, L"+33612345678"},
        {L"%NAME%", 0, L""},
        {L"", 0xFFFFFFFFu, L"no name"},
        {L"%EMAIL", 7, L"a\u00df\u4e2d\U0001F600z"},
        {L"%ADDRESS%", 3, std::wstring(5000, L'x')},
        {L"tab\tand\nline", 1, L"  blanks kept  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        DataField written(c.name, c.type, c.value);
        ASSERT_EQ(Write("rt", written), 0u);
        // Starts with a different name, type and value, so that anything left over shows. The row
        // with an empty value matters most, because the stream does not touch its target for an
        // empty text.
        DataField read(L"%OTHER%", 99, L"old value");
        ASSERT_EQ(Read("rt", read), 0u);
        EXPECT_EQ(read.GetType(), c.type);
        EXPECT_EQ(read.GetValue(), c.value);
        // The name is not readable; writing the read field again gives the same bytes.
        std::vector<unsigned char> first = FileBytes("rt");
        ASSERT_EQ(Write("again", read), 0u);
        EXPECT_EQ(FileBytes("again"), first);
    }
}

// Two elements already present and three read give five, with the old ones first; a caller that
// wants a replacement has to start from an empty list.
TEST_F(DataFieldTest, ListsReadBackAppendedToWhatTheyHold) {
    TelFields written;
    written.Add(TelField::Create(TelField(129, L"0612")));
    written.Add(TelField::Create(TelField(128, L"")));
    written.Add(TelField::Create(TelField(145, L"+4930")));
    ASSERT_EQ(Write("list", written), 0u);

    TelFields read;
    read.Add(TelField::Create(TelField(1, L"first")));
    read.Add(TelField::Create(TelField(2, L"second")));
    ASSERT_EQ(Read("list", read), 0u);
    const auto& list = read.GetList();
    ASSERT_EQ(list.size(), 5u);
    const wchar_t* values[] = {L"first", L"second", L"0612", L"", L"+4930"};
    const uint32_t types[] = {1, 2, 129, 128, 145};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->GetValue(), values[i]) << i;
        EXPECT_EQ(list[i]->GetType(), types[i]) << i;
    }

    TelFields empty;
    ASSERT_EQ(Write("none", empty), 0u);
    TelFields stillEmpty;
    EXPECT_EQ(Read("none", stillEmpty), 0u);
    EXPECT_TRUE(stillEmpty.GetList().empty());
}

// Three elements of three operations plus the count make ten, the smallest allowance that
// succeeds. Operations() includes the one that failed, so an allowance of 0 gives 1, and a higher
// number would mean that writing went on after the failure.
TEST_F(DataFieldTest, FailedWritesStopAtOnce) {
    // Each field takes three stream operations; the list one more for its count.
    TelFields list;
    for (int i = 0; i < 3; ++i) list.Add(TelField::Create(TelField(i, L"n")));
    struct Case {
        unsigned allowed;
        uint32_t listResult;
        unsigned operations;
    } cases[] = {
        {0, 0x10000002u, 1},  // the count
        {1, 0x10000000u, 2},  // the first element's name
        {5, 0x10000000u, 6},  // the second element's value
        {10, 0u, 10},
    };
    for (const Case& c : cases) {
        Toolkit::FSOutputSerializer out(Path("w"));
        TestSupport::FaultyStream stream(out.GetStream(), c.allowed);
        // A failed count gives the write code 0x10000002, but a failure inside an element is
        // reported as 0x10000000: the list replaces the element's own code.
        EXPECT_EQ(list.Serialize(stream), c.listResult) << c.allowed;
        EXPECT_EQ(stream.Operations(), c.operations) << c.allowed;
    }
    // Fails the name, the type and the value in turn; the code is the same for all three, so a
    // caller cannot tell which part is missing.
    for (unsigned allowed = 0; allowed < 3; ++allowed) {
        Toolkit::FSOutputSerializer out(Path("f"));
        TestSupport::FaultyStream stream(out.GetStream(), allowed);
        EXPECT_EQ(DataField(L"n", 1, L"v").Serialize(stream), 0x10000002u) << allowed;
        EXPECT_EQ(stream.Operations(), allowed + 1);
    }
    // A file that cannot be opened fails the first write.
    Toolkit::FSOutputSerializer nowhere(Toolkit::UTF8::ToUNICODE(m_dir / "missing/f"));
    EXPECT_EQ(nowhere.Serialize(DataField(L"n")), 0x10000002u);
}

// Deserialize stores each part as soon as it has been read, so a failure leaves a mixture. With
// two operations allowed, the name and the type 7 are new while the value is still "old"; callers
// should not treat a field as unchanged after a failed read.
TEST_F(DataFieldTest, FailedReadsKeepWhatWasReadBefore) {
    ASSERT_EQ(Write("f", DataField(L"name", 7, L"value")), 0u);
    struct Case {
        unsigned allowed;
        uint32_t type;
        const wchar_t* value;
    } cases[] = {
        {0, 1, L"old"},
        {1, 1, L"old"},
        {2, 7, L"old"},
    };
    for (const Case& c : cases) {
        Toolkit::FSInputSerializer in(Path("f"));
        TestSupport::FaultyStream stream(in.GetStream(), c.allowed);
        DataField field(L"x", 1, L"old");
        EXPECT_EQ(field.Deserialize(stream), 0x10000003u) << c.allowed;
        EXPECT_EQ(field.GetType(), c.type) << c.allowed;
        EXPECT_EQ(field.GetValue(), c.value) << c.allowed;
    }
    TelFields list;
    // Opening the missing file is not reported here; the failure appears when the list reads its
    // count, hence the read code and not the list code.
    Toolkit::FSInputSerializer in(Path("missing"));
    EXPECT_EQ(list.Deserialize(in.GetStream()), 0x10000003u);
}

TEST_F(DataFieldTest, ListReadStopsAtTheFirstElementThatFails) {
    TelFields three;
    for (int i = 1; i <= 3; ++i) three.Add(TelField::Create(TelField(i, L"v")));
    ASSERT_EQ(Write("three", three), 0u);
    // Cut the file inside the second element.
    std::vector<unsigned char> bytes = FileBytes("three");
    // The division works because the elements have equal length: 24 bytes of name, 4 of type and 8
    // of value make 36, and the file has 4 + 3 * 36 = 112. Changing one value's length would move
    // the cut.
    const size_t element = (bytes.size() - 4) / 3;
    // Keeps 4 + 36 + 18 = 58 bytes, which ends inside the second element's name.
    bytes.resize(4 + element + element / 2);
    WriteBytes("cut", bytes);

    TelFields read;
    EXPECT_EQ(Read("cut", read), 0x10000000u);
    // The element read before the failure stays in the list, so an error code does not mean that
    // the list is empty.
    ASSERT_EQ(read.GetList().size(), 1u);
    EXPECT_EQ(read.GetList()[0]->GetType(), 1u);
}

// Both halves give the reader a number far beyond the data behind it. Reserving memory for the
// claimed count or length would make this test very slow or exhaust memory.
TEST_F(DataFieldTest, CountsAndLengthsLargerThanTheStreamFailWithoutGrowing) {
    // A count of four thousand million followed by one element.
    std::vector<unsigned char> bytes;
    AppendU32(bytes, 0xFFFFFFFFu);
    AppendText(bytes, L"%TEL%");
    AppendU32(bytes, 9);
    AppendText(bytes, L"1");
    WriteBytes("count", bytes);
    TelFields list;
    // The first element is complete and is kept; the second finds no data and ends the loop after
    // two of the claimed 4294967295 rounds.
    EXPECT_EQ(Read("count", list), 0x10000000u);
    ASSERT_EQ(list.GetList().size(), 1u);
    EXPECT_EQ(list.GetList()[0]->GetValue(), L"1");

    // A name that claims two gigabytes.
    bytes.clear();
    // A multiple of four, so it is a whole number of characters and the missing data is what makes
    // the read fail.
    AppendU32(bytes, 0x7FFFFFFCu);
    AppendU32(bytes, 'a');
    WriteBytes("length", bytes);
    DataField field(L"x", 3, L"kept");
    EXPECT_EQ(Read("length", field), 0x10000003u);
    // The name is read first, so its failure leaves the value untouched.
    EXPECT_EQ(field.GetValue(), L"kept");
}

TEST_F(DataFieldTest, RemoveMatchesTheHandleNotTheContents) {
    TelFields list;
    auto a = TelField::Create(TelField(1, L"same"));
    auto b = TelField::Create(TelField(1, L"same"));
    EXPECT_TRUE(list.Add(a));
    // The same object may be in the list twice; each Remove takes out one entry, so two calls
    // succeed and the third answers false.
    EXPECT_TRUE(list.Add(a));
    // Same type and text as the stored element, but another object, so nothing is removed.
    EXPECT_FALSE(list.Remove(b));
    EXPECT_EQ(list.GetList().size(), 2u);
    EXPECT_TRUE(list.Remove(a));
    ASSERT_EQ(list.GetList().size(), 1u);
    EXPECT_TRUE(list.GetList()[0] == a);
    EXPECT_TRUE(list.Remove(a));
    EXPECT_FALSE(list.Remove(a));
    // An empty handle never enters the list, so every element can be written.
    EXPECT_FALSE(list.Add(Toolkit::smart_ptr<TelField>()));
    EXPECT_TRUE(list.GetList().empty());
}

TEST_F(DataFieldTest, CopiesOfAListAreDeep) {
    TelFields source;
    auto element = TelField::Create(TelField(1, L"one"));
    source.Add(element);
    TelFields copy(source);
    ASSERT_EQ(copy.GetList().size(), 1u);
    // Comparing handles shows that the copy holds its own object; the changes below then confirm
    // that the source does not follow.
    EXPECT_FALSE(copy.GetList()[0] == element);
    copy.GetList()[0]->SetValue(L"changed");
    copy.GetList()[0]->SetType(2);
    EXPECT_EQ(element->GetValue(), L"one");
    EXPECT_EQ(element->GetType(), 1u);

    TelFields assigned;
    // Present before the assignment, so the size of 1 afterwards shows that assigning replaces the
    // contents, unlike reading, which appends.
    assigned.Add(TelField::Create());
    assigned = source;
    ASSERT_EQ(assigned.GetList().size(), 1u);
    assigned.GetList()[0]->SetValue(L"other");
    EXPECT_EQ(element->GetValue(), L"one");
}
