// The decisions of the common screens that need no window.
#include <gtest/gtest.h>

#include "comctrls/Rules.h"

namespace {

using namespace UICommonCtrls::Rules;
using W = TString<wchar_t>;

// The rows sit on both sides of each 25-point step: level 24 gives frame 0 and 25 gives 1, 99
// gives 3 and 100 gives 4. No device gives 0 even at level 100. Mode 0 or 1 lets the level
// through, while modes 2, 3 and 7 give frame 5 whatever the level.
TEST(StatusFrames, SignalFollowsLevelAndNetworkMode) {
    struct Case {
        bool device;
        uint32_t mode;
        int32_t level;
        unsigned int frame;
    } cases[] = {
        {false, 1, 100, 0},  // no device
        {true, 1, 0, 0},    {true, 1, 24, 0},  {true, 1, 25, 1},  {true, 1, 49, 1}, {true, 1, 50, 2},
        {true, 1, 75, 3},   {true, 1, 99, 3},  {true, 1, 100, 4}, {true, 0, 60, 2},  // mode not yet known
        {true, 2, 100, 5},  {true, 3, 0, 5},   {true, 7, 50, 5},  // flight, detached, other
        {true, 1, -5, 0},   {true, 1, 250, 4},  // out-of-range reports stay within the six frames
    };
    // One assertion serves the whole table, so the streamed inputs are what tells the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(c.frame, SignalFrame(c.device, c.mode, c.level)) << c.device << " " << c.mode << " " << c.level;
}

// Charging is tested before the level: 0 and 100 both give frame 5. Without it the same 25-point
// steps as the signal apply, 24 to frame 0 and 25 to frame 1.
TEST(StatusFrames, BatteryShowsChargingAboveEveryLevel) {
    EXPECT_EQ(5u, BatteryFrame(true, 100));
    EXPECT_EQ(5u, BatteryFrame(true, 0));
    EXPECT_EQ(0u, BatteryFrame(false, 24));
    EXPECT_EQ(1u, BatteryFrame(false, 25));
    EXPECT_EQ(4u, BatteryFrame(false, 100));
}

// A type without a name of its own gives an empty text, 0x2000000 included, and two neighbouring
// codes share "3.5G".
TEST(StatusFrames, NetworkTypeNames) {
    struct Case {
        uint32_t type;
        const wchar_t* name;
    } cases[] = {{0x2000001, L"GSM"},  {0x4000001, L"GPRS"}, {0x4000002, L"EDGE"}, {0x8000000, L"3G"},
                 {0x8000001, L"WCDMA"}, {0x8000002, L"3.5G"}, {0x8000003, L"3.5G"}, {0x8000004, L"UMTS"},
                 {1, L""},             {0, L""},             {0x2000000, L""}};
    // Both sides become strings so that the characters are compared and not the addresses of two
    // literals.
    for (const Case& c : cases) EXPECT_EQ(W(c.name), W(NetworkTypeName(c.type))) << std::hex << c.type;
}

// A code without a text gives null, so callers have to test the key before they look it up.
// PinKindKey also gives null for a code of the PUK range, 0x40000001.
TEST(CodeKinds, KeysAndDeviceLocks) {
    EXPECT_STREQ("LB_SIMPIN", PinKindKey(0x20000001));
    EXPECT_STREQ("LB_SIMPIN2", PinKindKey(0x20000004));
    EXPECT_STREQ("LB_PH_NET_SUBPIN", PinKindKey(0x20000006));
    EXPECT_EQ(nullptr, PinKindKey(0x20000009));
    EXPECT_EQ(nullptr, PinKindKey(0x40000001));
    EXPECT_STREQ("LB_PH_FSIMPPUK", PukKindKey(0x40000003));
    EXPECT_EQ(nullptr, PukKindKey(0x40000002));  // never reported by the device layer
    // 0x20000001 and 0x20000004 are missing from this list because they are the SIM's own PINs,
    // which the user can type; the rest of the PIN range up to 8 locks the device.
    for (uint32_t code : {0x20000002u, 0x20000003u, 0x20000005u, 0x20000006u, 0x20000007u, 0x20000008u})
        EXPECT_TRUE(IsDeviceLock(code)) << std::hex << code;
    for (uint32_t code : {0x20000001u, 0x20000004u, 0x40000005u, 0u}) EXPECT_FALSE(IsDeviceLock(code)) << code;
}

// Both limits belong to the accepted range: four and eight pass, three and nine fail.
TEST(CodeRules, PinLengthCountsCharacters) {
    EXPECT_FALSE(IsPinLength(L"123"));
    EXPECT_TRUE(IsPinLength(L"1234"));
    EXPECT_TRUE(IsPinLength(L"12345678"));
    EXPECT_FALSE(IsPinLength(L"123456789"));
}

// Each refused row breaks a single rule and keeps the others, so a failing row points to the check
// that was lost.
TEST(CodeRules, PukNeedsEightDigitsAndANewPinTypedTwice) {
    struct Case {
        const wchar_t* puk;
        const wchar_t* pin;
        const wchar_t* repeat;
        bool ok;
    } cases[] = {
        {L"12345678", L"1234", L"1234", true},
        {L"12345678", L"12345678", L"12345678", true},
        {L"", L"1234", L"1234", false},              // an empty PUK would waste an attempt
        {L"1234567", L"1234", L"1234", false},       // too short
        {L"123456789", L"1234", L"1234", false},     // too long
        {L"1234567a", L"1234", L"1234", false},      // not digits
        {L"12345678", L"123", L"123", false},        // new PIN too short
        {L"12345678", L"123456789", L"123456789", false},
        {L"12345678", L"1234", L"1235", false},      // typed differently
        {L"12345678", L"12345678", L"12345679", false},
        {L"12345678", L"12a4", L"12a4", false},      // the SIM takes digits only
    };
    // The reference points into the array, so this difference is the row's index, counted from 0.
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, CanSendPuk(c.puk, c.pin, c.repeat)) << (&c - cases);
}

// The arguments are the current PIN, the new one and its repeat. The length rule applies to the
// current PIN too.
TEST(CodeRules, PinChangeNeedsADifferentConfirmedPin) {
    EXPECT_TRUE(CanChangePin(L"1234", L"4321", L"4321"));
    EXPECT_FALSE(CanChangePin(L"1234", L"1234", L"1234"));  // the same as the current one
    EXPECT_FALSE(CanChangePin(L"1234", L"123456789", L"123456789"));
    EXPECT_FALSE(CanChangePin(L"123", L"4321", L"4321"));
    EXPECT_FALSE(CanChangePin(L"1234", L"4321", L"4322"));
}

// The arguments are Cancel's x, OK's x and the two widths. For 100, 200, 80, 80 the span runs from
// 100 to 280, its middle is 190, and half of OK's width off that gives 150.
TEST(CodeRules, OkCentresOnTheButtonsSpan) {
    EXPECT_EQ(150, CentredOkX(100, 200, 80, 80));  // OK on the right
    EXPECT_EQ(60, CentredOkX(100, 20, 80, 80));    // OK on the left: Cancel's width closes the span
    EXPECT_EQ(140, CentredOkX(60, 220, 120, 120));
}

// Unknown values fall back to a real key, so the row has a text for them too.
TEST(NetworkRows, NetworkTypeRowKeyReadsAutomaticForAnythingButThreeGAndTwoG) {
    EXPECT_STREQ("LB_NETWORK_TYPE_AUTO", NetworkTypeRowKey(0));
    EXPECT_STREQ("LB_NETWORK_TYPE_3G", NetworkTypeRowKey(1));
    EXPECT_STREQ("LB_NETWORK_TYPE_2G", NetworkTypeRowKey(2));
    EXPECT_STREQ("LB_NETWORK_TYPE_AUTO", NetworkTypeRowKey(3));
    EXPECT_STREQ("LB_NETWORK_TYPE_AUTO", NetworkTypeRowKey(0xFFFFFFFFu));
}

// The mark and the target are separate rules: modes 0, 1 and 3 are all unchecked, yet 3 asks for
// mode 1 where the others ask for 2.
TEST(NetworkRows, FlightModeMarkAndTarget) {
    struct Case {
        uint32_t mode;
        bool checked;
        uint32_t target;
    } cases[] = {
        {0, false, 2},  // never read: the first click asks for flight mode
        {1, false, 2},  // full operation
        {2, true, 1},   // flight mode
        {3, false, 1},  // detached: unchecked, a click asks for full operation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.checked, IsFlightChecked(c.mode)) << c.mode;
        EXPECT_EQ(c.target, FlightTarget(c.mode)) << c.mode;
    }
}

// The first text that isn't empty wins, in the order long name, short name, code.
TEST(NetworkRows, ScannedOperatorNameFallsBackToShortNameThenCode) {
    EXPECT_EQ("Simnet", ScanName("Simnet", "SIM", "20801"));
    EXPECT_EQ("SIM", ScanName("", "SIM", "20801"));
    EXPECT_EQ("20801", ScanName("", "", "20801"));
    EXPECT_EQ("", ScanName("", "", ""));
}

// The scan has a key for each type here, while the current operator's row may have none. 0x8000003
// shows the difference: the scan takes it as 3G, the row knows 0x8000000 but not this value.
TEST(NetworkRows, TechnologyKeysOfScannedAndCurrentOperators) {
    struct Case {
        uint32_t type;
        const char* scan;
        const char* current;
    } cases[] = {
        {0, "LB_NETWORK_TYPE_2G", nullptr},  // not known: 2G in the scan, nothing on the row
        {0x2000000, "LB_NETWORK_TYPE_2G", "LB_NETWORK_TYPE_2G"},
        {0x4000000, "LB_NETWORK_TYPE_2G", "LB_NETWORK_TYPE_2G"},
        {0x8000000, "LB_NETWORK_TYPE_3G", "LB_NETWORK_TYPE_3G"},
        {0x8000003, "LB_NETWORK_TYPE_3G", nullptr},
        {0x80000000u, "LB_NETWORK_TYPE_2G", nullptr},  // negative as a signed value
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.scan, ScanTechnologyKey(c.type)) << std::hex << c.type;
        // A null in the table means that no key is expected, so the pointer itself is checked
        // there.
        if (c.current)
            EXPECT_STREQ(c.current, CurrentTechnologyKey(c.type)) << std::hex << c.type;
        else
            EXPECT_EQ(nullptr, CurrentTechnologyKey(c.type)) << std::hex << c.type;
    }
}

// Letter case doesn't count, so "FR" and "fr" are the same language, but a region does: "en-gb"
// differs from "en".
TEST(Languages, OnlyAChosenOtherLanguageIsAChange) {
    EXPECT_FALSE(IsLanguageChange(W(L"FR"), W(L"fr")));
    EXPECT_FALSE(IsLanguageChange(W(L"en"), W(L"en")));
    EXPECT_TRUE(IsLanguageChange(W(L"en"), W(L"fr")));
    EXPECT_TRUE(IsLanguageChange(W(L"en"), W(L"en-gb")));
    // Nothing chosen: never a change, whatever is in use.
    EXPECT_FALSE(IsLanguageChange(W(L"en"), W()));
    EXPECT_FALSE(IsLanguageChange(W(), W()));
}

}  // namespace
