/*
 * Holds one set of connection settings, such as APN, login and DNS servers, with a flag that makes
 * the set read-only. The setters all go through Assign, which checks that flag, so one rule covers
 * every field. Copying does not go through it.
 */
#include "connmgr/ConnectionProfile.h"

namespace Connection {

// Starts writable, so the fields left default-constructed here can be filled through the setters.
ConnectionProfile::ConnectionProfile(const TString<wchar_t>& name) : m_name(name), m_readOnly(false) {}

ConnectionProfile::ConnectionProfile(const TString<wchar_t>& name, const TString<wchar_t>& operatorName,
                                     const TString<wchar_t>& apn, const TString<wchar_t>& user,
                                     const TString<wchar_t>& password, const TString<wchar_t>& dns,
                                     const TString<wchar_t>& secondaryDns, const TString<wchar_t>& proxy)
    : ConnectionProfile(name, operatorName, apn, user, password, dns, secondaryDns, proxy, false) {}

ConnectionProfile::ConnectionProfile(const TString<wchar_t>& name, const TString<wchar_t>& operatorName,
                                     const TString<wchar_t>& apn, const TString<wchar_t>& user,
                                     const TString<wchar_t>& password, const TString<wchar_t>& dns,
                                     const TString<wchar_t>& secondaryDns, const TString<wchar_t>& proxy,
                                     bool readOnly)
    : m_name(name),
      m_operator(operatorName),
      m_apn(apn),
      m_user(user),
      m_password(password),
      m_dns(dns),
      m_secondaryDns(secondaryDns),
      m_proxy(proxy),
      m_readOnly(readOnly) {}

ConnectionProfile::ConnectionProfile(const ConnectionProfile& other) = default;
// Replaces every field even when the target is read-only, and the target takes over the source's
// flag as well.
ConnectionProfile& ConnectionProfile::operator=(const ConnectionProfile& other) = default;

// The field passed in must belong to this object, because it is this object's flag that is
// checked. On a read-only profile the value is dropped and false comes back, so the result is the
// only sign that a change was refused.
bool ConnectionProfile::Assign(TString<wchar_t>& field, const TString<wchar_t>& value) {
    if (m_readOnly) return false;
    field = value;
    return true;
}

bool ConnectionProfile::SetName(const TString<wchar_t>& value) { return Assign(m_name, value); }
bool ConnectionProfile::SetOperator(const TString<wchar_t>& value) { return Assign(m_operator, value); }
bool ConnectionProfile::SetAPN(const TString<wchar_t>& value) { return Assign(m_apn, value); }
bool ConnectionProfile::SetUser(const TString<wchar_t>& value) { return Assign(m_user, value); }
bool ConnectionProfile::SetPassword(const TString<wchar_t>& value) { return Assign(m_password, value); }
bool ConnectionProfile::SetDns(const TString<wchar_t>& value) { return Assign(m_dns, value); }
bool ConnectionProfile::SetSecondaryDns(const TString<wchar_t>& value) { return Assign(m_secondaryDns, value); }
bool ConnectionProfile::SetProxy(const TString<wchar_t>& value) { return Assign(m_proxy, value); }

}  // namespace Connection
