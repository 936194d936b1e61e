#pragma once

#include <string>

#include "connmgr/ConnectionEvent.h"
#include "toolkit/TString.h"

namespace Connection {
namespace Dialup {

// What the dialler needs for one connection, as UTF-8 texts.
struct DialSettings {
    std::string modem;        // device path of the modem port
    unsigned context = 0;     // packet data context number
    std::string apn;
    std::string dialNumber;   // the dial string for that context
    std::string user;         // empty: none
    std::string password;     // empty: none
};

// The first setting that cannot go into the configuration file.
enum class SettingsFault { None, Modem, Apn, DialNumber, User, Password };

// Every value lands on one line of the file, and the file may be read by a
// dialler running as root: a line break would add options of the caller's
// choosing. Control characters are refused everywhere; the APN also sits
// inside a quoted AT argument, so quotes, ';' and '\' are refused there.
SettingsFault CheckSettings(const DialSettings& settings);
const char* SettingName(SettingsFault fault);

// The configuration text, line by line as the dialler reads it.
std::string FormatConfiguration(const DialSettings& settings);

// The dialler's configuration file of one run: ".wvdial_tq.conf" in the given
// directory, created for this user only and removed when the object goes
// (it holds the password).
class WvdialConfiguration {
public:
    static const TString<wchar_t> c_strWvdialConfigurationFile;

    explicit WvdialConfiguration(const TString<wchar_t>& directory);
    ~WvdialConfiguration();
    WvdialConfiguration(const WvdialConfiguration&) = delete;
    WvdialConfiguration& operator=(const WvdialConfiguration&) = delete;

    // The user's local data directory.
    static TString<wchar_t> DefaultDirectory();

    // Writes the file. StatusStarting when written; StatusModemInitError when a
    // setting is refused (nothing written) or the file cannot be written.
    ConnectionStatus CreateFileConnectionProfil(const DialSettings& settings);
    const TString<wchar_t>& GetPath() const { return m_path; }
    void Remove();

private:
    TString<wchar_t> m_directory;
    TString<wchar_t> m_path;
    bool m_written = false;
};

}  // namespace Dialup
}  // namespace Connection
