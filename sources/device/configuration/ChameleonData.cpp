/*
 * Holds one group's settings as typed values under text keys and converts them when they are read.
 * The TrySet methods report a missing key and leave the output alone, so a caller's default
 * survives, while SetString and GetUint32 throw through Missing. Reading does not check the stored
 * kind: a number read as text gives an empty string and still counts as present.
 */
#include "handset/ChameleonData.h"

#include "handset/DeviceConfigException.h"
#include "toolkit/UTF8.h"

namespace Devices {

ChameleonData::ChameleonData(bool value) : m_kind(Boolean), m_number(value ? 1 : 0) {}

// Negative values keep their bit pattern: -1 is stored as 4294967295, and a reader gets it back by
// casting to int.
ChameleonData::ChameleonData(int value) : m_kind(Signed), m_number(static_cast<uint32_t>(value)) {}

ChameleonData::ChameleonData(unsigned int value) : m_kind(Unsigned), m_number(value) {}

// A text row's number stays 0, so reading it as a number or a flag gives 0 or false.
ChameleonData::ChameleonData(const TString<char>& text) : m_kind(Text), m_text(text) {}

bool ChameleonData::GetValue(bool& out) const {
    out = m_number != 0;
    return true;
}

bool ChameleonData::GetValue(unsigned int& out) const {
    out = m_number;
    return true;
}

bool ChameleonData::GetValue(TString<char>& out) const {
    out = m_text;
    return true;
}

bool ChameleonData::GetValue(TString<wchar_t>& out) const {
    out = Toolkit::UTF8::ToUNICODE(m_text);
    return true;
}

// The first value under a key stays; a second insert changes nothing and returns false.
bool DeviceSettingsDataBag::Insert(const TString<char>& key, Toolkit::smart_ptr<ChameleonData> value) {
    return m_values.emplace(key, value).second;
}

// The bag keeps ownership, so the pointer must not outlive it. A null entry counts as missing.
const ChameleonData* DeviceSettingsDataBag::Find(const TString<char>& key) const {
    auto it = m_values.find(key);
    if (it == m_values.end() || !it->second.IsValid()) return nullptr;
    return it->second.Get();
}

bool DeviceSettingsDataBag::TrySetBool(const TString<char>& key, bool& out) const {
    const ChameleonData* value = Find(key);
    return value != nullptr && value->GetValue(out);
}

bool DeviceSettingsDataBag::TrySetUint32(const TString<char>& key, unsigned int& out) const {
    const ChameleonData* value = Find(key);
    return value != nullptr && value->GetValue(out);
}

bool DeviceSettingsDataBag::TrySetString(const TString<char>& key, TString<char>& out) const {
    const ChameleonData* value = Find(key);
    return value != nullptr && value->GetValue(out);
}

bool DeviceSettingsDataBag::TrySetUString(const TString<char>& key, TString<wchar_t>& out) const {
    const ChameleonData* value = Find(key);
    return value != nullptr && value->GetValue(out);
}

void DeviceSettingsDataBag::Missing(const TString<char>& key) {
    DeviceConfigException::Throw(TString<char>("'") + key + "' #decType data is not present!");
}

void DeviceSettingsDataBag::SetString(const TString<char>& key, TString<char>& out) const {
    if (!TrySetString(key, out)) Missing(key);
}

// The initial 0 is not returned for a missing key, because Missing throws; a returned 0 came from
// a row.
unsigned int DeviceSettingsDataBag::GetUint32(const TString<char>& key) const {
    unsigned int value = 0;
    if (!TrySetUint32(key, value)) Missing(key);
    return value;
}

}  // namespace Devices
