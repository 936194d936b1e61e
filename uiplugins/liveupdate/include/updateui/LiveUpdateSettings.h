#pragma once

#include "toolkit/DateTime.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UILiveUpdate {

// The plug-in's settings and the state that must survive a restart, in the
// "LiveUpdate" dictionary of the application configuration file. Every call
// opens the dictionary afresh (no value is kept between calls); a file that
// cannot be opened gives the defaults and ignores writes.
class ILiveUpdateSettings {
public:
    static constexpr int c_nDefaultCheckFrequency = 5;   // minutes between checks that found nothing
    static constexpr int c_nDefaultFrequency = 24;       // hours per day of the frequency screen
    static constexpr int c_nFrequencyMini = 1;
    static constexpr int c_nFrequencyMaxi = 7;

    static void CreateInstance();
    static Toolkit::smart_ptr<ILiveUpdateSettings> GetInstance();
    static void ReleaseInstance();

    ILiveUpdateSettings();

    void GetUpdateCheckValue(bool& out) const;
    void GetTestUrlState(bool& out) const;
    void GetDownloadPending(bool& out) const;
    void GetUpdateFrequencyValue(int& out) const;
    void GetLastVersion(TString<wchar_t>& out) const;
    void GetUpdateValues(bool& checking, int& frequency, bool& resume) const;
    void GetNextDateTime(Toolkit::smart_ptr<Toolkit::DateTime>& out) const;

    // What the controller reads when it starts, in one opening of the
    // dictionary: each value as its own getter gives it.
    struct StartValues {
        bool checking = true;
        int frequency = c_nDefaultFrequency;
        bool resume = true;
        bool urlTest = false;
        TString<wchar_t> lastVersion;
        Toolkit::smart_ptr<Toolkit::DateTime> next;
    };
    void GetStartValues(StartValues& out) const;

    void SetUpdateCheckValue(bool value);
    void SetTestUrlState(bool value);
    void SetDownloadPending(bool value);
    void SetUpdateFrequencyValue(int value);
    void SetLastVersion(const TString<wchar_t>& value);
    void SetUpdateValues(bool checking, int frequency, bool resume);
    void SetNextDateTime(Toolkit::smart_ptr<Toolkit::DateTime> value);

    static int GetDefaultCheckFrequency() { return c_nDefaultCheckFrequency; }

    const TString<wchar_t>& ConfigurationFile() const { return m_path; }

private:
    template <class T>
    void GetOne(const char* key, T& out, const T& fallback) const;
    template <class T>
    void SetOne(const char* key, const T& value);

    TString<wchar_t> m_path;
    const TString<char> m_dictionary{"LiveUpdate"};
    const TString<char> m_keyChecking{"UpdateChecking"};
    const TString<char> m_keyFrequency{"Frequency"};
    const TString<char> m_keyResume{"Resume"};
    const TString<char> m_keyDateTime{"DateTimeCheck"};
    const TString<char> m_keyUrlTest{"UrlTest"};
    const TString<char> m_keyLastVersion{"LastVersion"};
    const TString<char> m_keyPending{"PendingDownload"};

    static Toolkit::smart_ptr<ILiveUpdateSettings>* s_pInstance;
};

}  // namespace UILiveUpdate
