/*
 * Checks the library functions that judge update data before the engine acts on it: the
 * description parser, the rules for names, versions and sizes, the CRC and the signature check.
 * Nothing here touches the network or the engine's singletons, so a failure points at a single
 * function. Text rules are tested through tables of input and expected result, with a trace naming
 * the failing row. File checks write small files into a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "autoupd/Crc32.h"
#include "autoupd/PackageSignature.h"
#include "autoupd/UpdateDescription.h"
#include "testsupport/TestEnv.h"
#include "toolkit/UTF8.h"

namespace {

using LiveUpdateLib::DescriptionTable;
using W = TString<wchar_t>;

// The length goes to the parser explicitly, so a NUL inside the bytes does not end the input
// early.
DescriptionTable Parse(const std::string& bytes) {
    DescriptionTable table;
    LiveUpdateLib::ParseDescription(bytes.data(), bytes.size(), table);
    return table;
}

// The rows fix the grammar: leading # signs are skipped, the key runs to the next #, and the value
// ends at a further # if there is one, so "version#2.0#more words" gives 2.0. ASCII keys are
// lowered, spaces are kept, and the first of two equal keys wins. A line lacking a key or a value
// adds nothing.
TEST(UpdateDescription, LinesGiveKeysAndValues) {
    struct Case {
        // A std::string, because one row holds a NUL. That row passes its length of 18 (6 + 1 + 3
        // + 1 + 6 + 1); without it the text would stop after "crc#12".
        std::string text;
        DescriptionTable expected;
    } cases[] = {
        {"name#pkg.bin\r\n", {{L"name", L"pkg.bin"}}},
        {"NAME#pkg.bin\n", {{L"name", L"pkg.bin"}}},
        {"version#2.0#more words\n", {{L"version", L"2.0"}}},
        {"##crc##123\n", {{L"crc", L"123"}}},
        {"version#1\nversion#2\n", {{L"version", L"1"}}},
        {"# a comment\n#\n\n", {}},
        {"name\nname#\n", {}},
        {" name # x\n", {{L" name ", L" x"}}},
        {"size#10", {{L"size", L"10"}}},                         // no final line feed
        {"crc#1\r2\r\n", {{L"crc", L"1\r2"}}},                   // cut at the last carriage return only
        {std::string("crc#12\0#34\nsize#5\n", 18), {{L"crc", L"12"}, {L"size", L"5"}}},   // a NUL ends its line
        {"name#f\xC3\xA9.bin\n", {{L"name", L"f\u00e9.bin"}}},  // UTF-8 values
        {"Version#2\nsize#1\nVERSION#3\n", {{L"version", L"2"}, {L"size", L"1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares whole tables, so a stray extra key fails as well as a missing one.
        EXPECT_EQ(c.expected, Parse(c.text));
    }
}

TEST(UpdateDescription, PackageNamesThatAreSafeAsPathsUrlsAndArguments) {
    for (const wchar_t* ok : {L"pkg.bin", L"Update-1.0_2.tar.gz", L"a", L".hidden"})
        EXPECT_TRUE(LiveUpdateLib::IsSafePackageName(ok)) << Toolkit::UTF8::ToUTF8(ok);
    // Two dots are refused even inside a name, while a single leading dot passes above. A leading
    // dash could be read as an option, and %2f would decode to a slash in a URL.
    for (const wchar_t* bad : {L"", L"..", L"../evil.bin", L"a..b", L"sub/pkg.bin", L"/etc/passwd", L"a b.bin",
                               L"-x y", L"pkg%2f.bin", L"f\u00e9.bin", L"a\\b", L"pkg.bin\n"})
        EXPECT_FALSE(LiveUpdateLib::IsSafePackageName(bad)) << Toolkit::UTF8::ToUTF8(bad);
}

// What the version rule can compare: dotted decimal parts, nothing around them.
TEST(UpdateDescription, AVersionIsOneToFourDottedNumbers) {
    for (const wchar_t* ok : {L"2", L"2.0", L"1.0.332.3", L"0", L"007.1", L"4294967295.0.0.4294967295"})
        EXPECT_TRUE(LiveUpdateLib::IsDottedVersion(ok)) << Toolkit::UTF8::ToUTF8(ok);
    // 4294967296 is 2^32, one more than the largest part accepted above, so a part must fit 32
    // unsigned bits.
    for (const wchar_t* bad : {L"", L".", L"2.", L".2", L"2..0", L"2.0.0.0.1", L"2.0 ", L" 2.0", L"v2.0", L"2.0-beta",
                               L"two", L"2,0", L"4294967296", L"1.99999999999999999999", L"\uff12"})
        EXPECT_FALSE(LiveUpdateLib::IsDottedVersion(bad)) << Toolkit::UTF8::ToUTF8(bad);
}

// A stated size is a positive whole byte count and nothing else; without one
// the package is bounded by the fixed limit, with one by that size, even past
// the limit.
TEST(UpdateDescription, StatedSizeAndTheBoundOfThePackage) {
    const int64_t unstated = LiveUpdateLib::c_unstatedPackageLimit;
    // Pins the fixed limit at 1 GiB (1073741824 bytes). The 2147483648 row is twice that and must
    // still be its own bound.
    EXPECT_EQ(int64_t(1) << 30, unstated);
    struct Case {
        const wchar_t* text;
        // 0 means that no usable size was stated, which is why "0" and malformed text share a
        // result.
        uint64_t stated;
        int64_t limit;
    } cases[] = {
        {L"200000", 200000, 200000},
        {L"007", 7, 7},
        {L"1", 1, 1},
        {L"2147483648", 2147483648ull, 2147483648ll},
        {L"9223372036854775807", 9223372036854775807ull, INT64_MAX},
        {L"", 0, unstated},
        {L"0", 0, unstated},
        {L"000", 0, unstated},
        {L"-5", 0, unstated},
        {L"+5", 0, unstated},
        {L" 5", 0, unstated},
        {L"5 ", 0, unstated},
        {L"5.0", 0, unstated},
        {L"5,000", 0, unstated},
        {L"abc", 0, unstated},
        {L"12kB", 0, unstated},
        {L"0x10", 0, unstated},
        {L"\uff15", 0, unstated},                                // a full-width digit
        {L"9223372036854775808", 0, unstated},                   // past 63 bits
        {L"18446744073709551621", 0, unstated},                  // 2^64 + 5: no wrap to 5
        {L"99999999999999999999999999", 0, unstated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Toolkit::UTF8::ToUTF8(c.text).c_str());
        EXPECT_EQ(c.stated, LiveUpdateLib::StatedByteCount(c.text));
        EXPECT_EQ(c.limit, LiveUpdateLib::PackageLimit(c.text));
    }
}

TEST(Crc32, KnownValuesAndFailures) {
    TestSupport::TempDir dir("crc");
    TestSupport::WriteFile(dir / "abc", "abc");
    TestSupport::WriteFile(dir / "empty", "");
    // Several buffers' worth, with a tail: the blocks must chain.
    std::string big(4096 * 3 + 17, 'x');
    TestSupport::WriteFile(dir / "big", big);
    // One object serves all rows, so state left from "abc" would show up as a nonzero sum for the
    // empty file.
    LiveUpdateLib::Crc32 crc32;
    struct Case {
        std::string path;
        // 0 is success, also for an empty file; 2 is the result for a missing file or an empty
        // path.
        int result;
        unsigned long long crc;
    } cases[] = {
        {dir / "abc", 0, 891568578ULL},
        {dir / "empty", 0, 0ULL},
        {dir / "big", 0, 0xA0417F49ULL},
        {dir / "missing", 2, 0ULL},
        {"", 2, 0ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        unsigned long long crc = 0;
        EXPECT_EQ(c.result, crc32.FileCrc32Streams(Toolkit::UTF8::ToUNICODE(TString<char>(c.path)), crc));
        // The sum is compared only after success; what a failed call leaves in it is not fixed
        // here.
        if (c.result == 0) {
            EXPECT_EQ(c.crc, crc);
        }
    }
}

TEST(PackageSignature, KeysAndSignaturesMustHaveTheirSizes) {
    LiveUpdateLib::PackageSignature sig;
    EXPECT_FALSE(sig.SetPublicKey(""));
    EXPECT_FALSE(sig.SetPublicKey("not base64!"));
    EXPECT_FALSE(sig.SetPublicKey("AAAA"));   // 3 bytes
    EXPECT_FALSE(sig.HasKey());
    // 43 characters and one pad decode to 32 bytes, the size a key must have. The refused keys
    // before it must leave no key set.
    EXPECT_TRUE(sig.SetPublicKey(std::string(43, 'A') + "="));
    EXPECT_TRUE(sig.HasKey());

    TestSupport::TempDir dir("sig");
    TestSupport::WriteFile(dir / "pkg", "abc");
    using R = LiveUpdateLib::PackageSignature;
    EXPECT_EQ(R::Missing, sig.Verify(dir / "pkg", "pkg", "1", ""));
    EXPECT_EQ(R::Malformed, sig.Verify(dir / "pkg", "pkg", "1", "AAAA"));
    // 86 characters and two pads decode to 64 bytes, the size of a signature. With a well-formed
    // signature, the result depends on the file: unreadable here, a mismatch in the next check.
    EXPECT_EQ(R::Unreadable, sig.Verify(dir / "none", "pkg", "1", std::string(86, 'A') + "=="));
    EXPECT_EQ(R::Mismatch, sig.Verify(dir / "pkg", "pkg", "1", std::string(86, 'A') + "=="));

    std::string hex;
    ASSERT_TRUE(R::FileSha256(dir / "pkg", hex));
    // The well-known SHA-256 of "abc"; the digest is expected in lowercase hex.
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex);
}

}  // namespace
