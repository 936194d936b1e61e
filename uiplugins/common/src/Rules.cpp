/*
 * Turns modem codes and levels, typed PINs and cultures into what the screens need: icon frames,
 * text keys, names and yes-or-no answers. The functions work from their arguments alone and share
 * no state, so they can be called in any order. Text keys and names returned as plain pointers are
 * string literals, which the caller must not free. What an unknown code gives differs by function:
 * an empty string, null or a default key.
 */
#include "comctrls/Rules.h"

#include <cwctype>

namespace UICommonCtrls {
namespace Rules {

namespace {

// Levels come from the modem; anything outside 0-100 is taken at the nearest end.
uint32_t Percent(int32_t level) {
    if (level < 0) return 0;
    if (level > 100) return 100;
    return static_cast<uint32_t>(level);
}

// Empty text passes, so callers test the length as well. Only the characters 0 to 9 count, not the
// digits of other scripts.
bool AllDigits(const TString<wchar_t>& text) {
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

}  // namespace

// Frame 0 means no device, 0 to 4 the level and 5 a network mode other than 0 or 1. The division
// rounds down: level 24 gives 96 / 100 = 0, 25 gives 1, 99 gives 3, and 4 needs the full 100.
unsigned int SignalFrame(bool hasDevice, uint32_t networkMode, int32_t signalLevel) {
    if (!hasDevice) return 0;
    if (networkMode == 0 || networkMode == 1) return Percent(signalLevel) * 4 / 100;
    return 5;
}

// Charging wins over the level, which is then not looked at.
unsigned int BatteryFrame(bool charging, int32_t batteryLevel) {
    if (charging) return 5;
    return Percent(batteryLevel) * 4 / 100;
}

const wchar_t* NetworkTypeName(uint32_t networkType) {
    switch (networkType) {
        case 0x2000001: return L"GSM";
        case 0x4000001: return L"GPRS";
        case 0x4000002: return L"EDGE";
        case 0x8000000: return L"3G";
        case 0x8000001: return L"WCDMA";
        case 0x8000002:
        case 0x8000003: return L"3.5G";
        case 0x8000004: return L"UMTS";
        default: return L"";
    }
}

// Null for a code without a text of its own, so the caller must test the result before using it as
// a key.
const char* PinKindKey(uint32_t securityCode) {
    switch (securityCode) {
        case 0x20000001: return "LB_SIMPIN";
        case 0x20000002: return "LB_PH_SIMPIN";
        case 0x20000003: return "LB_PH_FSIMPIN";
        case 0x20000004: return "LB_SIMPIN2";
        case 0x20000005: return "LB_PH_NETPIN";
        case 0x20000006: return "LB_PH_NET_SUBPIN";
        case 0x20000007: return "LB_PH_SPPIN";
        case 0x20000008: return "LB_PH_CORPPIN";
        default: return nullptr;
    }
}

const char* PukKindKey(uint32_t securityCode) {
    switch (securityCode) {
        case 0x40000001: return "LB_SIMPUK";
        case 0x40000003: return "LB_PH_FSIMPPUK";
        case 0x40000004: return "LB_SIMPUK2";
        case 0x40000005: return "LB_PH_NETPUK";
        case 0x40000006: return "LB_PH_NET_SUBPUK";
        case 0x40000007: return "LB_PH_SPPUK";
        case 0x40000008: return "LB_PH_CORPPUK";
        default: return nullptr;
    }
}

// The codes PinKindKey knows, less 0x20000001 and 0x20000004, the two SIM PIN ones.
bool IsDeviceLock(uint32_t securityCode) {
    switch (securityCode) {
        case 0x20000002:
        case 0x20000003:
        case 0x20000005:
        case 0x20000006:
        case 0x20000007:
        case 0x20000008: return true;
        default: return false;
    }
}

bool IsPinLength(const TString<wchar_t>& pin) { return pin.size() >= 4 && pin.size() <= 8; }

bool IsValidPuk(const TString<wchar_t>& puk) { return puk.size() == 8 && AllDigits(puk); }

// Only the first entry is tested for length and digits; being equal to it, the repeat passes too.
bool IsValidNewPin(const TString<wchar_t>& pin, const TString<wchar_t>& repeat) {
    return IsPinLength(pin) && AllDigits(pin) && pin == repeat;
}

bool CanSendPuk(const TString<wchar_t>& puk, const TString<wchar_t>& pin, const TString<wchar_t>& repeat) {
    return IsValidPuk(puk) && IsValidNewPin(pin, repeat);
}

bool CanChangePin(const TString<wchar_t>& current, const TString<wchar_t>& pin, const TString<wchar_t>& repeat) {
    return IsPinLength(current) && IsPinLength(pin) && pin == repeat && pin != current;
}

const char* NetworkTypeRowKey(uint32_t selectionMode) {
    switch (selectionMode) {
        case 1: return "LB_NETWORK_TYPE_3G";
        case 2: return "LB_NETWORK_TYPE_2G";
        default: return "LB_NETWORK_TYPE_AUTO";
    }
}

bool IsFlightChecked(uint32_t networkMode) { return networkMode == 2; }

// Modes 0 and 1 switch to 2; 2 and any other value switch to 1.
uint32_t FlightTarget(uint32_t networkMode) { return networkMode == 0 || networkMode == 1 ? 2 : 1; }

TString<char> ScanName(const TString<char>& longName, const TString<char>& shortName, const TString<char>& code) {
    if (!longName.empty()) return longName;
    if (!shortName.empty()) return shortName;
    return code;
}

const char* ScanTechnologyKey(uint32_t networkType) {
    // The comparison is signed: 0x4000002 is below the limit and gives 2G, 0x8000000 is the first
    // to give 3G, and a code with the top bit set turns negative and gives 2G.
    return static_cast<int32_t>(networkType) > 0x7FFFFFF ? "LB_NETWORK_TYPE_3G" : "LB_NETWORK_TYPE_2G";
}

// Matches three exact values, not ranges as ScanTechnologyKey does: 0x8000001 gives null here.
const char* CurrentTechnologyKey(uint32_t networkType) {
    switch (networkType) {
        case 0x2000000:
        case 0x4000000: return "LB_NETWORK_TYPE_2G";
        case 0x8000000: return "LB_NETWORK_TYPE_3G";
        default: return nullptr;
    }
}

// An empty choice is no change. Letter case is ignored, so "en-us" and "en-US" are the same
// language. The length test comes first and keeps the index inside both strings.
bool IsLanguageChange(const TString<wchar_t>& current, const TString<wchar_t>& chosen) {
    if (chosen.empty()) return false;
    if (current.size() != chosen.size()) return true;
    for (size_t i = 0; i < current.size(); ++i)
        if (std::towlower(current[i]) != std::towlower(chosen[i])) return true;
    return false;
}

// Centres OK over the span the two buttons take up, whichever is on the left. With Cancel at 10,
// OK at 110 and both 80 wide, the span is 10 to 190, and (10 + 110 + 80 - 80) / 2 = 60 puts OK at
// 60 to 140.
int CentredOkX(unsigned int cancelX, unsigned int okX, unsigned int cancelWidth, unsigned int okWidth) {
    unsigned int rightWidth = cancelX <= okX ? okWidth : cancelWidth;
    return static_cast<int>((cancelX + okX + rightWidth - okWidth) / 2);
}

}  // namespace Rules
}  // namespace UICommonCtrls
