/*
 * Holds the text values of one connection profile and a flag that tells the operator database's
 * profiles from the user's own. A back-end's job receives the profile through a shared handle and
 * reads it with the getters, while changes go through setters that report whether they took
 * effect. The class has no lock, so code that shares a profile between threads must not change it
 * while another thread reads it.
 */
#pragma once

#include "toolkit/TString.h"

namespace Connection {

// The values a back-end needs to connect. Profiles of the operator database
// are read-only; the user's own profiles are keyed by name.
class ConnectionProfile {
public:
    explicit ConnectionProfile(const TString<wchar_t>& name);
    // All eight arguments have the same type, so the compiler cannot catch two that are swapped.
    ConnectionProfile(const TString<wchar_t>& name, const TString<wchar_t>& operatorName,
                      const TString<wchar_t>& apn, const TString<wchar_t>& user, const TString<wchar_t>& password,
                      const TString<wchar_t>& dns, const TString<wchar_t>& secondaryDns,
                      const TString<wchar_t>& proxy);
    ConnectionProfile(const TString<wchar_t>& name, const TString<wchar_t>& operatorName,
                      const TString<wchar_t>& apn, const TString<wchar_t>& user, const TString<wchar_t>& password,
                      const TString<wchar_t>& dns, const TString<wchar_t>& secondaryDns,
                      const TString<wchar_t>& proxy, bool readOnly);
    ConnectionProfile(const ConnectionProfile& other);
    ConnectionProfile& operator=(const ConnectionProfile& other);

    // The getters return references into the profile: copy the text if it must outlive the profile
    // or a later change.
    const TString<wchar_t>& GetName() const { return m_name; }
    const TString<wchar_t>& GetOperator() const { return m_operator; }
    const TString<wchar_t>& GetAPN() const { return m_apn; }
    const TString<wchar_t>& GetUser() const { return m_user; }
    const TString<wchar_t>& GetPassword() const { return m_password; }
    const TString<wchar_t>& GetDns() const { return m_dns; }
    const TString<wchar_t>& GetSecondaryDns() const { return m_secondaryDns; }
    const TString<wchar_t>& GetProxy() const { return m_proxy; }
    // ConnectionModule stores the inverse in its statistics: false here is recorded as a user
    // profile.
    bool ReadOnly() const { return m_readOnly; }

    // Each refuses (false, nothing changed) on a read-only profile.
    bool SetName(const TString<wchar_t>& value);
    bool SetOperator(const TString<wchar_t>& value);
    bool SetAPN(const TString<wchar_t>& value);
    bool SetUser(const TString<wchar_t>& value);
    bool SetPassword(const TString<wchar_t>& value);
    bool SetDns(const TString<wchar_t>& value);
    bool SetSecondaryDns(const TString<wchar_t>& value);
    bool SetProxy(const TString<wchar_t>& value);

private:
    bool Assign(TString<wchar_t>& field, const TString<wchar_t>& value);

    TString<wchar_t> m_name;
    TString<wchar_t> m_operator;
    TString<wchar_t> m_apn;
    TString<wchar_t> m_user;
    TString<wchar_t> m_password;
    TString<wchar_t> m_dns;
    TString<wchar_t> m_secondaryDns;
    TString<wchar_t> m_proxy;
    // No default here, so every constructor has to set it; no setter changes it afterwards.
    bool m_readOnly;
};

}  // namespace Connection
