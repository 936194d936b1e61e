/*
 * Checks how strings, numbers, raw blocks and Bytes buffers are laid out in a file, how they come
 * back, and which result code each case gives. A string is stored as a 4-byte count of bytes, low
 * byte first, followed by 4 bytes per character; a Bytes record is such a count followed by its
 * bytes. Nothing in the file marks the kind of an item, so reads must follow the order of the
 * writes. The writing tests mostly keep the writer in an inner block, so that it is gone before
 * the file is read back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport/TestEnv.h"
#include "toolkit/Bytes.h"
#include "toolkit/Stream.h"
#include "toolkit/UTF8.h"

using namespace Toolkit;

namespace {

TString<wchar_t> W(const std::string& path) { return UTF8::ToUNICODE(TString<char>(path)); }

// Builds the string byte by byte because the expected contents hold zeros, at which a plain
// literal turned into a std::string would end.
std::string Bin(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// A record as the data-field records write it: name, type, value.
struct Field : ISerialize {
    TString<wchar_t> name, value;
    unsigned type = 0;
    // Stops at the first failure. The code 0x01000000 for an empty string does not count as one,
    // so a record with an empty name or value is still written whole.
    uint32_t Serialize(IStream& s) const override {
        uint32_t rc = s.Write(name);
        if (StreamFailed(rc)) return rc;
        rc = s.Write(type);
        if (StreamFailed(rc)) return rc;
        return s.Write(value);
    }
    uint32_t Deserialize(IStream& s) override {
        uint32_t rc = s.Read(name);
        if (StreamFailed(rc)) return rc;
        rc = s.Read(type);
        if (StreamFailed(rc)) return rc;
        return s.Read(value);
    }
};

class StreamTest : public ::testing::Test {
protected:
    TestSupport::TempDir dir{"stream"};
    // Initialised from dir, so it has to be declared after it.
    std::string path = dir / "records.bin";
};

}  // namespace

TEST_F(StreamTest, ByteExactItems) {
    {
        FSStream out(W(path), FSStream::ModeWrite);
        ASSERT_TRUE(out.IsOpened());
        EXPECT_EQ(0u, out.Write(TString<wchar_t>(L"ab")));
        // An empty string still takes the 4 bytes of its count; the code only tells that no
        // characters followed.
        EXPECT_EQ(0x01000000u, out.Write(TString<wchar_t>()));
        EXPECT_EQ(0u, out.Write(258u));
        EXPECT_EQ(0u, out.Write("xy", 2));
        // Each character takes one 4-byte unit, even U+1F600 beyond the 16-bit range, so the count
        // is 8.
        EXPECT_EQ(0u, out.Write(TString<wchar_t>(L"\u20ac\U0001F600")));
        EXPECT_EQ(0u, out.Write(0xA1B2C3D4u));
        // 12 for "ab", 4 for the empty string, 4 for 258, 2 raw bytes, 12 for the two characters
        // and 4 for the last number make 38.
        EXPECT_EQ(38u, out.Length());
    }
    EXPECT_EQ(Bin({8, 0, 0, 0, 0x61, 0, 0, 0, 0x62, 0, 0, 0,   // "ab"
                   0, 0, 0, 0,                                 // empty string
                   2, 1, 0, 0,                                 // 258
                   'x', 'y',                                   // raw block
                   8, 0, 0, 0, 0xAC, 0x20, 0, 0, 0x00, 0xF6, 0x01, 0,  // U+20AC U+1F600
                   0xD4, 0xC3, 0xB2, 0xA1}),
              TestSupport::ReadFile(path));

    FSStream in(W(path), FSStream::ModeRead);
    EXPECT_EQ(38u, in.Length());
    TString<wchar_t> s(L"unchanged");
    EXPECT_EQ(0u, in.Read(s));
    EXPECT_EQ(L"ab", s);
    s = L"keep";
    // A stored empty string leaves the target as it was, so a caller that reuses a variable keeps
    // its old text.
    EXPECT_EQ(0x01000000u, in.Read(s));
    EXPECT_EQ(L"keep", s);
    unsigned v = 0;
    EXPECT_EQ(0u, in.Read(v));
    EXPECT_EQ(258u, v);
    char raw[2];
    EXPECT_EQ(0u, in.Read(raw, 2));
    EXPECT_EQ('y', raw[1]);
    EXPECT_EQ(0u, in.Read(s));
    EXPECT_EQ(L"\u20ac\U0001F600", s);
    EXPECT_EQ(0u, in.Read(v));
    EXPECT_EQ(0xA1B2C3D4u, v);
    EXPECT_EQ(0x10000003u, in.Read(v));      // at the end
    EXPECT_EQ(0x10000006u, in.Read(s));
    EXPECT_EQ(0x10000003u, in.Read(raw, 1));
}

TEST_F(StreamTest, StoredNulEndsTheStringButAllBytesAreConsumed) {
    {
        FSStream out(W(path), FSStream::ModeWrite);
        // The explicit length 5 keeps the NUL and the characters behind it in the wstring.
        out.Write(TString<wchar_t>(std::wstring(L"ab\0cd", 5)));
        out.Write(7u);
    }
    FSStream in(W(path), FSStream::ModeRead);
    TString<wchar_t> s;
    EXPECT_EQ(0u, in.Read(s));
    EXPECT_EQ(L"ab", s);
    unsigned v = 0;
    // The 7 comes out right only if the read before it went past all bytes of the string, not just
    // up to the NUL.
    EXPECT_EQ(0u, in.Read(v));
    EXPECT_EQ(7u, v);
}

TEST_F(StreamTest, BytesRecords) {
    const unsigned char three[] = {1, 2, 3};
    {
        FSOutputSerializer out(W(path));
        Bytes empty;
        EXPECT_EQ(0x01000000u, out.Serialize(empty));
        Bytes b(three, 3);
        EXPECT_EQ(0u, out.Serialize(b));
    }
    EXPECT_EQ(Bin({0, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}), TestSupport::ReadFile(path));

    FSInputSerializer in(W(path));
    Bytes first(three, 3);
    // Unlike a string read, a count of 0 returns plain 0 here and clears the target.
    EXPECT_EQ(0u, in.Deserialize(first));  // the count 0 empties it
    EXPECT_EQ(0u, first.GetSize());
    Bytes second;
    EXPECT_EQ(0u, in.Deserialize(second));
    ASSERT_EQ(3u, second.GetSize());
    // Has to start as null or as a new[] block, since GetBytes releases what it finds there. The
    // copy it stores belongs to the caller.
    unsigned char* copy = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(second.GetBytes(&copy, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(3, copy[2]);
    delete[] copy;
    EXPECT_EQ(0x10000003u, in.Deserialize(second));  // nothing left
    EXPECT_EQ(3u, second.GetSize());                   // a failed count leaves the buffer
}

TEST(Bytes, SetAndGetRules) {
    const unsigned char data[] = {9, 8};
    Bytes b(data, 2);
    // A refused call leaves the contents alone, so the size is still 2 afterwards; SetBytes with
    // size 0 is no way to empty a buffer.
    EXPECT_FALSE(b.SetBytes(nullptr, 5));
    EXPECT_FALSE(b.SetBytes(data, 0));
    EXPECT_EQ(2u, b.GetSize());
    Bytes fromNull(nullptr, 4);
    EXPECT_EQ(0u, fromNull.GetSize());

    unsigned char* out = new unsigned char[1]{42};  // released and replaced by GetBytes
    unsigned n = 0;
    // An empty buffer makes GetBytes fail before it touches the caller's block, so the 42 is still
    // there to read.
    EXPECT_FALSE(fromNull.GetBytes(&out, &n));
    EXPECT_EQ(42, out[0]);
    EXPECT_FALSE(b.GetBytes(nullptr, &n));
    EXPECT_FALSE(b.GetBytes(&out, nullptr));
    ASSERT_TRUE(b.GetBytes(&out, &n));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(8, out[1]);
    delete[] out;
}

TEST_F(StreamTest, RecordsRoundTripInOrder) {
    std::vector<Field> fields(3);
    fields[0].name = L"Name";
    fields[0].type = 2;
    fields[0].value = L"J\u00fcrgen";
    fields[1].name = L"Number";
    fields[1].type = 1;
    fields[2].name = L"Empty";
    {
        FSOutputSerializer out(W(path));
        for (auto& f : fields) EXPECT_FALSE(StreamFailed(out.Serialize(f)));
    }
    FSInputSerializer in(W(path));
    for (auto& f : fields) {
        Field back;
        EXPECT_FALSE(StreamFailed(in.Deserialize(back)));
        EXPECT_EQ(f.name, back.name);
        EXPECT_EQ(f.type, back.type);
        EXPECT_EQ(f.value, back.value);
    }
}

TEST_F(StreamTest, UnopenedStreamAnswersNotOpen) {
    FSStream missing(W(dir / "no-such-file"), FSStream::ModeRead);
    FSStream uncreatable(W(dir / "no-dir/file"), FSStream::ModeWrite);
    for (FSStream* s : {&missing, &uncreatable}) {
        EXPECT_FALSE(s->IsOpened());
        TString<wchar_t> t(L"x");
        unsigned v = 5;
        char buf[1];
        EXPECT_EQ(0x10000002u, s->Write(t));
        EXPECT_EQ(0x10000002u, s->Write(1u));
        EXPECT_EQ(0x10000002u, s->Write("a", 1));
        EXPECT_EQ(0x10000002u, s->Read(t));
        EXPECT_EQ(0x10000002u, s->Read(v));
        EXPECT_EQ(0x10000002u, s->Read(buf, 1));
        EXPECT_EQ(0u, s->Length());
        EXPECT_EQ(L"x", t);
    }
    Bytes b;
    FSInputSerializer in(W(dir / "no-such-file"));
    // The input side reports a count it could not read, not the not-open code of the stream
    // itself; the output side passes that code on, even for an empty buffer.
    EXPECT_EQ(0x10000003u, in.Deserialize(b));
    FSOutputSerializer out(W(dir / "no-dir/file"));
    EXPECT_EQ(0x10000002u, out.Serialize(b));
}

TEST_F(StreamTest, WriteModeEmptiesAndCreatesWithUmask) {
    TestSupport::WriteFile(path, "old contents");
    { FSStream out(W(path), FSStream::ModeWrite); }
    EXPECT_EQ("", TestSupport::ReadFile(path));

    // The umask belongs to the whole process. With 027 a file asked for with 0666 ends up as 0640.
    mode_t old = umask(027);
    std::string fresh = dir / "fresh.bin";
    { FSStream out(W(fresh), FSStream::ModeWrite); }
    // Put back before the assertions, so that a failing one cannot leave the changed mask to later
    // tests.
    umask(old);
    struct stat st;
    ASSERT_EQ(0, stat(fresh.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777u);
}

// A corrupt or hostile file must give the failure code: no allocation of the
// stated size and no read past what the file holds.
TEST_F(StreamTest, CorruptLengthsFailCleanly) {
    // Each case breaks one rule. 0xFFFFFFFC is a multiple of 4 and can only be refused by the size
    // of the file; 16 is stated where 4 bytes follow; the 5 bytes are all there but make no whole
    // characters; the last file ends inside the count.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"huge string length", Bin({0xFC, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0})},
        {"string length past the end", Bin({16, 0, 0, 0, 'a', 0, 0, 0})},
        {"length not a multiple of 4", Bin({5, 0, 0, 0, 'a', 0, 0, 0, 'b'})},
        {"short length", Bin({8, 0})},
    };
    for (const auto& c : cases) {
        TestSupport::WriteFile(path, c.bytes);
        FSStream in(W(path), FSStream::ModeRead);
        TString<wchar_t> s(L"kept");
        uint32_t rc = in.Read(s);
        EXPECT_TRUE(StreamFailed(rc)) << c.what;
        EXPECT_EQ(L"kept", s) << c.what;
    }
    TestSupport::WriteFile(path, Bin({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
    FSInputSerializer in(W(path));
    Bytes b;
    // The count states 4294967295 bytes where 3 follow; the read fails and the buffer stays empty.
    EXPECT_EQ(0x10000003u, in.Deserialize(b));
    EXPECT_EQ(0u, b.GetSize());
    unsigned char* out = nullptr;
    unsigned n = 0;
    EXPECT_FALSE(b.GetBytes(&out, &n));
}

TEST_F(StreamTest, LongBlocksCrossTheReadPieces) {
    std::vector<unsigned char> big(200000);
    // The pattern runs through all 256 byte values before it repeats, so a piece lost or shifted
    // by a few bytes shows up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    TString<wchar_t> text(70000, L'\u00e9');
    {
        FSOutputSerializer out(W(path));
        Bytes b(big.data(), static_cast<unsigned>(big.size()));
        EXPECT_EQ(0u, out.Serialize(b));
        // Goes through the serializer's own stream and so lands right behind the record; 70000
        // characters make 280000 bytes. The reading side has to switch to GetStream at the same
        // point.
        EXPECT_EQ(0u, out.GetStream().Write(text));
    }
    FSInputSerializer in(W(path));
    Bytes b;
    ASSERT_EQ(0u, in.Deserialize(b));
    unsigned char* copy = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(b.GetBytes(&copy, &n));
    EXPECT_TRUE(std::equal(big.begin(), big.end(), copy));
    delete[] copy;
    TString<wchar_t> back;
    EXPECT_EQ(0u, in.GetStream().Read(back));
    EXPECT_EQ(text, back);
}
