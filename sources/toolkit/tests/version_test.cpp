/*
 * Checks how Version reads dotted text, writes it back, compares field by field, and is shared as
 * one process-wide instance. Parsing is lenient: odd input yields zeros or skipped pieces instead
 * of an error.
 */
#include <gtest/gtest.h>

#include <memory>

#include "toolkit/Version.h"

using Toolkit::Version;

namespace {

TEST(VersionTest, ParsesLikeTheUpdateDescriptionsWrite) {
    struct Case {
        const wchar_t* text;
        unsigned major, minor, build, revision;
    } cases[] = {
        {L"2.1", 2, 1, 0, 0},        {L"1..2", 1, 2, 0, 0},   {L"1.2.3.4.5", 1, 2, 3, 4},
        {L"", 0, 0, 0, 0},           {L"abc", 0, 0, 0, 0},    {L"3.x.7", 3, 0, 7, 0},
        {L".5.", 5, 0, 0, 0},        {L"4294967295.1", 4294967295u, 1, 0, 0},
        {L"1.0.332.3", 1, 0, 332, 3}, {L"7b.2", 7, 2, 0, 0},
    };
    for (const auto& c : cases) {
        Version v{TString<wchar_t>(c.text)};
        EXPECT_EQ(Version(c.major, c.minor, c.build, c.revision), v);
    }
}

TEST(VersionTest, FormatsAllFourFields) {
    EXPECT_EQ(TString<wchar_t>(L"1.0.332.3"), Version(1, 0, 332, 3).ToString());
    EXPECT_EQ(TString<wchar_t>(L"0.0.0.0"), Version().ToString());
}

TEST(VersionTest, OrdersNumericallyNotAsText) {
    Version v(1, 0, 332, 3);
    EXPECT_EQ(0, v.CompareVersion(L"1.0.332.3"));
    EXPECT_EQ(-1, v.CompareVersion(L"1.0.400"));
    // 332 is greater than 99 as a number, though it would sort first as text.
    EXPECT_EQ(1, v.CompareVersion(L"1.0.99.9"));
    EXPECT_TRUE(Version(L"1.10") > Version(L"1.9"));
    EXPECT_TRUE(Version(L"1.9") < Version(L"1.10"));
    EXPECT_FALSE(Version(L"1.9") < Version(L"1.9"));
    EXPECT_EQ(-1, Version(L"1.2.3.4").CompareVersion(Version(L"1.2.3.5")));
}

TEST(VersionTest, ProcessInstanceIsTheFoundationVersion) {
    // The caller owns what Create returns.
    std::unique_ptr<Version> own(Version::Create());
    EXPECT_EQ(Version(1, 0, 332, 3), *own);
    // The foundation's module may already hold one; the instance survives a second create.
    bool had = Version::GetInstance().IsValid();
    Version::CreateInstance();
    Toolkit::smart_ptr<Version> held = Version::GetInstance();
    ASSERT_TRUE(held.IsValid());
    Version::CreateInstance();
    EXPECT_EQ(held.Get(), Version::GetInstance().Get());
    // Released only if this test made the instance; one that existed before is left in place.
    if (!had) {
        Version::ReleaseInstance();
        EXPECT_FALSE(Version::GetInstance().IsValid());
        EXPECT_EQ(TString<wchar_t>(L"1.0.332.3"), held->ToString());  // our handle keeps it alive
    }
}

}  // namespace
