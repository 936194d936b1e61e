/*
 * Keeps the update settings in a dictionary of the application's configuration file, whose path is
 * looked up once in the constructor. No value is cached: getters and setters open the dictionary
 * on each call, and callers that need several values use the grouped methods to open it once. When
 * the dictionary does not open or a key is missing, a getter yields a default, while a setter that
 * cannot open it drops the value silently. CreateInstance() must run before GetInstance() gives a
 * valid pointer.
 */
#include "updateui/LiveUpdateSettings.h"

#include "settings/Dictionary.h"
#include "skinui/UIUtil.h"

namespace UILiveUpdate {

Toolkit::smart_ptr<ILiveUpdateSettings>* ILiveUpdateSettings::s_pInstance = nullptr;

void ILiveUpdateSettings::CreateInstance() {
    if (s_pInstance == nullptr)
        s_pInstance = new Toolkit::smart_ptr<ILiveUpdateSettings>(new ILiveUpdateSettings());
}

// Hands out a copy of the held pointer. Before CreateInstance() and after ReleaseInstance() the
// result is an invalid pointer, so callers test IsValid() first.
Toolkit::smart_ptr<ILiveUpdateSettings> ILiveUpdateSettings::GetInstance() {
    return s_pInstance != nullptr ? *s_pInstance : Toolkit::smart_ptr<ILiveUpdateSettings>();
}

void ILiveUpdateSettings::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

ILiveUpdateSettings::ILiveUpdateSettings() { UIKit::Util::GetApplicationConfigurationFile(m_path); }

namespace {
using Dict = Toolkit::smart_ptr<Preferences::Dictionary>;
}

template <class T>
void ILiveUpdateSettings::GetOne(const char* key, T& out, const T& fallback) const {
    // The fallback goes in first, so both the early return and a failed Get() leave out defined.
    // Reading into a separate value keeps a failed Get() from touching it.
    out = fallback;
    Dict dict = Preferences::Dictionary::Open(m_path, m_dictionary, true);
    if (!dict.IsValid()) return;
    T value{};
    if (dict->Get(TString<char>(key), value)) out = value;
}

template <class T>
void ILiveUpdateSettings::SetOne(const char* key, const T& value) {
    Dict dict = Preferences::Dictionary::Open(m_path, m_dictionary, true);
    if (dict.IsValid()) dict->Set(TString<char>(key), value);
}

void ILiveUpdateSettings::GetUpdateCheckValue(bool& out) const { GetOne(m_keyChecking.c_str(), out, true); }
void ILiveUpdateSettings::GetTestUrlState(bool& out) const { GetOne(m_keyUrlTest.c_str(), out, false); }
void ILiveUpdateSettings::GetDownloadPending(bool& out) const { GetOne(m_keyPending.c_str(), out, false); }
void ILiveUpdateSettings::GetUpdateFrequencyValue(int& out) const {
    GetOne(m_keyFrequency.c_str(), out, c_nDefaultFrequency);
}
void ILiveUpdateSettings::GetLastVersion(TString<wchar_t>& out) const {
    GetOne(m_keyLastVersion.c_str(), out, TString<wchar_t>());
}

void ILiveUpdateSettings::GetUpdateValues(bool& checking, int& frequency, bool& resume) const {
    checking = true;
    frequency = c_nDefaultFrequency;
    resume = true;
    Dict dict = Preferences::Dictionary::Open(m_path, m_dictionary, true);
    if (!dict.IsValid()) return;
    bool b = false;
    int i = 0;
    // b serves two keys and is copied only when Get() succeeds, so a missing m_keyResume leaves
    // resume at true even if m_keyChecking was just read as false.
    if (dict->Get(m_keyChecking, b)) checking = b;
    if (dict->Get(m_keyFrequency, i)) frequency = i;
    if (dict->Get(m_keyResume, b)) resume = b;
}

namespace {

// The stored next-check time, or the present when none is stored or its text
// does not parse: a check becomes due rather than never.
Toolkit::smart_ptr<Toolkit::DateTime> NextDateTime(const Dict& dict, const TString<char>& key) {
    Toolkit::smart_ptr<Toolkit::DateTime> out(new Toolkit::DateTime());
    out->Now();
    TString<char> text;
    if (!dict.IsValid() || !dict->Get(key, text)) return out;
    Toolkit::DateTime parsed;
    // Parsing goes into a separate object, so text that fails halfway cannot spoil the present
    // time already in out.
    if (parsed.ParseIsoString(text) && parsed.IsValid()) *out = parsed;
    return out;
}

}  // namespace

void ILiveUpdateSettings::GetNextDateTime(Toolkit::smart_ptr<Toolkit::DateTime>& out) const {
    out = NextDateTime(Preferences::Dictionary::Open(m_path, m_dictionary, true), m_keyDateTime);
}

void ILiveUpdateSettings::GetStartValues(StartValues& out) const {
    out = StartValues();
    Dict dict = Preferences::Dictionary::Open(m_path, m_dictionary, true);
    // Filled before the validity test because NextDateTime() accepts an invalid dict and then
    // yields the present, so a failed opening still gives the schedule a time to start from.
    out.next = NextDateTime(dict, m_keyDateTime);
    if (!dict.IsValid()) return;
    bool b = false;
    int i = 0;
    TString<wchar_t> text;
    if (dict->Get(m_keyChecking, b)) out.checking = b;
    if (dict->Get(m_keyFrequency, i)) out.frequency = i;
    if (dict->Get(m_keyResume, b)) out.resume = b;
    if (dict->Get(m_keyUrlTest, b)) out.urlTest = b;
    if (dict->Get(m_keyLastVersion, text)) out.lastVersion = text;
}

void ILiveUpdateSettings::SetUpdateCheckValue(bool value) { SetOne(m_keyChecking.c_str(), value); }
void ILiveUpdateSettings::SetTestUrlState(bool value) { SetOne(m_keyUrlTest.c_str(), value); }
void ILiveUpdateSettings::SetDownloadPending(bool value) { SetOne(m_keyPending.c_str(), value); }
void ILiveUpdateSettings::SetUpdateFrequencyValue(int value) { SetOne(m_keyFrequency.c_str(), value); }
void ILiveUpdateSettings::SetLastVersion(const TString<wchar_t>& value) { SetOne(m_keyLastVersion.c_str(), value); }

void ILiveUpdateSettings::SetUpdateValues(bool checking, int frequency, bool resume) {
    Dict dict = Preferences::Dictionary::Open(m_path, m_dictionary, true);
    if (!dict.IsValid()) return;
    dict->Set(m_keyChecking, checking);
    dict->Set(m_keyFrequency, frequency);
    dict->Set(m_keyResume, resume);
}

void ILiveUpdateSettings::SetNextDateTime(Toolkit::smart_ptr<Toolkit::DateTime> value) {
    if (!value.IsValid()) return;
    TString<char> text;
    // Written as ISO text because NextDateTime() reads it back with ParseIsoString().
    value->GetIsoString(text, false);
    SetOne(m_keyDateTime.c_str(), text);
}

}  // namespace UILiveUpdate
