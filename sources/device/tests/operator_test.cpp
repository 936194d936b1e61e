// Operators and the name lookup of numeric codes in the sample profils.db.
#include <gtest/gtest.h>

#include "handset/Operator.h"
#include "HandsetFixture.h"

using namespace Devices;
using HandsetTest::W;

namespace {

// Checks how an Operator turns a received numeric code into a name, using the database in the
// current configuration directory. The fixture supplies that directory, and two tests redirect it
// with UseConfigDir before building more operators. The constructor arguments decide whether a
// lookup happens, so the tests vary the kind of name as well as the code.
class OperatorTest : public HandsetTest::PathsFixture {};

// Marks the name as numeric, which is what makes the database lookup apply to it.
Operator Registered(const char* name) { return Operator(name, OperatorNameNumeric, OperatorModeAutomatic, PlmnUtran); }

}  // namespace

TEST_F(OperatorTest, NumericCodeGetsTheDatabaseName) {
    Operator op = Registered("20801");
    EXPECT_EQ("Simnet", op.GetName());
    EXPECT_EQ(W(L"Simnet"), op.GetUName());
    EXPECT_EQ("20801", op.GetReceivedName());
    // This constructor fills only the received name and the name found for it; the separate code
    // and short name stay empty even though the text is itself a code.
    EXPECT_EQ("", op.GetCode());
    EXPECT_EQ("", op.GetShortName());
    EXPECT_EQ(OperatorCurrent, op.GetStatus());
    EXPECT_EQ(OperatorModeAutomatic, op.GetOperatorMode());
    EXPECT_EQ(PlmnUtran, op.GetPlmnMode());
}

TEST_F(OperatorTest, NetworkCodesAreComparedWhole) {
    // "010" and "101" both contain "01"; "01" of another country must not be
    // confused with either.
    const char* cases[][2] = {
        {"310010", "Tenor Wireless"},
        {"310101", "Hundred One Cellular"},
        {"26201", "Nordfunk"},
        {"20802", "Othernet"},
        {"23410", "Riverside Mobile"},
        {"23415", "Harbour Telecom"},
        {"3100", "3100"},      // no such network code: the code stays the name
        {"20810", "20810"},
        {"310", "310"},        // no network code at all
        {"26207", "26207"},    // the operator's name is NULL
        {"20", "20"},          // too short for a country code: not looked up
        {"", ""},
    };
    // The first three digits are the country and the rest is the network: "310010" is 310 plus
    // 010, while "3100" leaves just 0, which matches nothing and so comes back unchanged.
    for (const auto& c : cases) EXPECT_EQ(c[1], Registered(c[0]).GetName()) << c[0];
}

TEST_F(OperatorTest, AlphanumericNamesAreNeverLookedUp) {
    // The kind of name decides, not its look: the same digits that yield "Simnet" as a numeric
    // name stay as they are here.
    EXPECT_EQ("20801", Operator("20801", OperatorNameLong, OperatorModeManual, PlmnGsm).GetName());
    EXPECT_EQ("20801", Operator("20801", OperatorNameShort, OperatorModeManual, PlmnGsm).GetName());
    // The five-argument form carries its own code and no operator mode, and its name is kept as
    // given even when it equals the code.
    Operator entry("20801", "SIM", "20801", OperatorAvailable, PlmnGsm);
    EXPECT_EQ("20801", entry.GetName());
    EXPECT_EQ("20801", entry.GetCode());
    EXPECT_EQ(OperatorModeNone, entry.GetOperatorMode());
}

TEST_F(OperatorTest, WithoutTheDatabaseTheCodeStays) {
    TestSupport::TempDir empty;
    UseConfigDir(empty.Path());
    EXPECT_EQ("20801", Registered("20801").GetName());
}

TEST_F(OperatorTest, EqualityIgnoresOnlyTheDatabasePath) {
    Operator a("Simnet", "SIMNET", "20801", OperatorAvailable, PlmnUtran);
    EXPECT_TRUE(a == Operator("Simnet", "SIMNET", "20801", OperatorAvailable, PlmnUtran));
    // Each inequality differs from a in one argument: short name, then status, then access
    // technology.
    EXPECT_TRUE(a != Operator("Simnet", "SIM", "20801", OperatorAvailable, PlmnUtran));
    EXPECT_TRUE(a != Operator("Simnet", "SIMNET", "20801", OperatorCurrent, PlmnUtran));
    EXPECT_TRUE(a != Operator("Simnet", "SIMNET", "20801", OperatorAvailable, PlmnGsm));

    TestSupport::TempDir other;
    UseConfigDir(other.Path());
    EXPECT_TRUE(a == Operator("Simnet", "SIMNET", "20801", OperatorAvailable, PlmnUtran));
    // The name found and the name received both count.
    EXPECT_TRUE(Registered("20801") != Operator("Simnet", OperatorNameLong, OperatorModeAutomatic, PlmnUtran));
}

TEST(Operator, NetworkTypeFamilyFromTheAccessTechnology) {
    EXPECT_EQ(NetworkTypeUnknown, Operator().GetNetworkType());
    EXPECT_EQ(OperatorModeNone, Operator().GetOperatorMode());
    EXPECT_EQ(NetworkTypeGsmFamily, Operator("a", "b", "c", OperatorAvailable, PlmnGsm).GetNetworkType());
    // Compact GSM counts as packet family, not as GSM family.
    EXPECT_EQ(NetworkTypePacketFamily, Operator("a", "b", "c", OperatorAvailable, PlmnGsmCompact).GetNetworkType());
    EXPECT_EQ(NetworkType3G, Operator("a", "b", "c", OperatorAvailable, PlmnUtran).GetNetworkType());
    EXPECT_EQ(NetworkTypeUnknown, Operator("a", "b", "c", OperatorAvailable, static_cast<PLMN>(7)).GetNetworkType());
}
