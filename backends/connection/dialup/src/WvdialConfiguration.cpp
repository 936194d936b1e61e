/*
 * Checks dial settings, turns them into wvdial's configuration text and keeps that text on disk
 * for as long as the dialler needs it. CreateFileConnectionProfil runs CheckSettings before
 * FormatConfiguration, which escapes nothing and so relies on that check. The file belongs to the
 * object that created it: m_written records this, and Remove, called directly or by the
 * destructor, deletes it.
 */
#include "dialup/WvdialConfiguration.h"

#include "toolkit/Files.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace Connection {
namespace Dialup {

const TString<wchar_t> WvdialConfiguration::c_strWvdialConfigurationFile = L".wvdial_tq.conf";

namespace {

// Bytes are compared as unsigned so that UTF-8 text passes: 0xC3, the first byte of an a-umlaut,
// would be negative as a signed char and count as a control character.
bool HasControl(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

// Returns the first fault in the order tested. A line break in a value would begin a new line of
// the configuration. The APN has stricter rules because it also sits between quotes inside an AT
// command. Only the modem may not be empty.
SettingsFault CheckSettings(const DialSettings& s) {
    if (s.modem.empty() || HasControl(s.modem)) return SettingsFault::Modem;
    if (HasControl(s.apn) || s.apn.find_first_of("\";\\") != std::string::npos) return SettingsFault::Apn;
    if (HasControl(s.dialNumber)) return SettingsFault::DialNumber;
    if (HasControl(s.user)) return SettingsFault::User;
    if (HasControl(s.password)) return SettingsFault::Password;
    return SettingsFault::None;
}

const char* SettingName(SettingsFault fault) {
    switch (fault) {
        case SettingsFault::None: return "none";
        case SettingsFault::Modem: return "modem";
        case SettingsFault::Apn: return "APN";
        case SettingsFault::DialNumber: return "dial number";
        case SettingsFault::User: return "user";
        case SettingsFault::Password: return "password";
    }
    return "?";
}

std::string FormatConfiguration(const DialSettings& s) {
    std::string text;
    text += "[Dialer Defaults]\n";
    text += "Modem = " + s.modem + "\n";
    text += "ISDN = off \n";
    text += "Modem Type = Analog Modem \n";
    text += "Baud = 460800 \n";
    text += "Init = ATZ \n";
    text += "Init2 = ATQ0 V1 E1 S0=0 &C1 &D2 \n";
    // Context 1 and APN "internet" give AT+CGDCONT=1,"IP","internet".
    text += "Init3 = AT+CGDCONT=" + std::to_string(s.context) + ",\"IP\",\"" + s.apn + "\" \n";
    text += "Phone = " + s.dialNumber + " \n";
    text += "Dial Command = ATDT \n";
    text += s.user.empty() ? std::string("Username = no \n") : "Username = " + s.user + " \n";
    text += s.password.empty() ? std::string("Password = no \n") : "Password = " + s.password + " \n";
    // PPP starts at CONNECT: a packet data network sends no login prompt,
    // and wvdial would wait 30 s for one before starting pppd.
    text += "Stupid Mode = 1 \n";
    text += "Carrier Check = on \n";
    text += "Auto DNS = on \n";
    text += "Check Def Route = on \n";
    text += "Auto Reconnect = off \n";
    text += "Dial Attempts = 1 \n";
    text += "\n";
    return text;
}

WvdialConfiguration::WvdialConfiguration(const TString<wchar_t>& directory) : m_directory(directory) {
    Toolkit::PathManager::AppendPath(m_path, m_directory, c_strWvdialConfigurationFile);
}

WvdialConfiguration::~WvdialConfiguration() { Remove(); }

TString<wchar_t> WvdialConfiguration::DefaultDirectory() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    // An empty result is legal here; CreateFileConnectionProfil refuses to write when the
    // directory is empty.
    return paths.IsValid() ? paths->GetUserLocalDataDir() : TString<wchar_t>();
}

// StatusStarting means the file is complete and closed; any failure gives StatusModemInitError.
ConnectionStatus WvdialConfiguration::CreateFileConnectionProfil(const DialSettings& settings) {
    const SettingsFault fault = CheckSettings(settings);
    if (fault != SettingsFault::None) {
        // The value itself may be a password: only its name is logged.
        TK_LOG(0, L"Refused the " << SettingName(fault) << L" of the profile: control characters or characters the "
                                                            L"dialler configuration cannot hold");
        return StatusModemInitError;
    }
    if (m_directory.empty()) {
        TK_LOG(0, L"Unable to open configuration script file for writing");
        return StatusModemInitError;
    }
    // The result is not looked at: if the directory still does not exist, CreatePrivate fails
    // below.
    if (!Toolkit::PathManager::DirExists(m_directory)) Toolkit::Directory::Create(m_directory);
    Toolkit::FFile file;
    // 0600, never through a link or into someone else's file: it holds the password.
    if (!file.CreatePrivate(m_path)) {
        TK_LOG(0, L"Unable to open configuration script file for writing");
        return StatusModemInitError;
    }
    // Set only once the file is ours, so a failed CreatePrivate never leads to deleting somebody
    // else's file, and set before writing, so a half-written one is removed.
    m_written = true;
    file.Write(Toolkit::UTF8::ToUNICODE(FormatConfiguration(settings)));
    if (!file.Flush() || !file.Close()) {
        TK_LOG(0, L"Unable to write configuration script file");
        Remove();
        return StatusModemInitError;
    }
    return StatusStarting;
}

// May be called repeatedly: the session removes the file after the run, and the destructor then
// finds nothing to do.
void WvdialConfiguration::Remove() {
    if (m_written) {
        Toolkit::Directory::RemoveFile(m_path);
        m_written = false;
    }
}

}  // namespace Dialup
}  // namespace Connection
