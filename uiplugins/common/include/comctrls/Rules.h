#pragma once

#include <cstdint>

#include "toolkit/TString.h"

// The decisions of the common screens that need no window: status frames,
// network type names, label keys of the code kinds and the rules that
// enable OK on the code screens. The screens call these; tests check them
// as tables.
namespace UICommonCtrls {
namespace Rules {

constexpr unsigned int c_unknownCount = 0xFFFFFFFFu;

// Signal frame (0-5): 0 without a device, 5 outside full operation.
unsigned int SignalFrame(bool hasDevice, uint32_t networkMode, int32_t signalLevel);
// Battery frame (0-5): 5 while charging.
unsigned int BatteryFrame(bool charging, int32_t batteryLevel);
// The shown name of a radio access technology; empty when not known.
const wchar_t* NetworkTypeName(uint32_t networkType);

// Label key of a PIN-type code kind; null when the kind is not one.
const char* PinKindKey(uint32_t securityCode);
// Label key of a PUK-type code kind; null when the kind is not one.
const char* PukKindKey(uint32_t securityCode);
// The device's own personalisation locks (not the SIM's PIN or PIN2).
bool IsDeviceLock(uint32_t securityCode);

// A PIN of 4 to 8 characters.
bool IsPinLength(const TString<wchar_t>& pin);
// A PUK of exactly 8 decimal digits (anything else would only waste one of
// the SIM's last attempts).
bool IsValidPuk(const TString<wchar_t>& puk);
// A new PIN of 4 to 8 decimal digits typed twice alike.
bool IsValidNewPin(const TString<wchar_t>& pin, const TString<wchar_t>& repeat);
// The PUK screen's OK: a valid PUK and a valid new PIN.
bool CanSendPuk(const TString<wchar_t>& puk, const TString<wchar_t>& pin, const TString<wchar_t>& repeat);
// The PIN change screen's OK: current and new PIN of 4 to 8 characters, the
// new one typed twice alike and different from the current one.
bool CanChangePin(const TString<wchar_t>& current, const TString<wchar_t>& pin, const TString<wchar_t>& repeat);

// Label key of the network settings row for a selection mode (automatic for
// any value but 1 and 2).
const char* NetworkTypeRowKey(uint32_t selectionMode);

// Flight mode row: checked exactly in flight mode (2).
bool IsFlightChecked(uint32_t networkMode);
// The mode a click asks for: flight mode from unknown (0) or full operation
// (1), full operation from flight mode or detached.
uint32_t FlightTarget(uint32_t networkMode);

// The name an operator of the scan is listed under: its long name, else its
// short name, else its numeric code (empty: the operator is left out).
TString<char> ScanName(const TString<char>& longName, const TString<char>& shortName, const TString<char>& code);
// Access technology key after a scanned operator: 3G from 0x8000000 up, 2G below.
const char* ScanTechnologyKey(uint32_t networkType);
// Access technology key after the current operator; null when not known.
const char* CurrentTechnologyKey(uint32_t networkType);

// Whether confirming the languages list changes anything: a language was
// chosen and it is not the current one (case ignored).
bool IsLanguageChange(const TString<wchar_t>& current, const TString<wchar_t>& chosen);

// X of OK when Cancel is hidden: the middle of the span both buttons take.
int CentredOkX(unsigned int cancelX, unsigned int okX, unsigned int cancelWidth, unsigned int okWidth);

}  // namespace Rules
}  // namespace UICommonCtrls
