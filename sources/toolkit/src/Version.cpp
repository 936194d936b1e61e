/*
 * Holds a four-part version number, parses and compares it, and keeps one shared instance with the
 * toolkit's own version. All the ordering rests on operator<, and text is compared by parsing it
 * first. The shared instance lives behind a pointer to a smart_ptr, which the InstanceSlot helpers
 * fill, copy and empty.
 */
#include "toolkit/Version.h"

#include <vector>

#include "toolkit/InstanceSlot.h"

namespace Toolkit {

namespace {
const wchar_t* const c_foundationVersion = L"1.0.332.3";
}

smart_ptr<Version>* Version::s_pInstance = nullptr;

Version::Version() : m_major(0), m_minor(0), m_build(0), m_revision(0) {}

Version::Version(unsigned major, unsigned minor, unsigned build, unsigned revision)
    : m_major(major), m_minor(minor), m_build(build), m_revision(revision) {}

Version::Version(const TString<wchar_t>& text) : Version() {
    std::vector<TString<wchar_t>> parts;
    text.GetTokens(L".", parts, true);
    uint32_t* fields[] = {&m_major, &m_minor, &m_build, &m_revision};
    for (size_t i = 0; i < parts.size() && i < 4; ++i) *fields[i] = parts[i].ToUint32();
}

bool Version::operator==(const Version& o) const {
    return m_major == o.m_major && m_minor == o.m_minor && m_build == o.m_build && m_revision == o.m_revision;
}

bool Version::operator<(const Version& o) const {
    if (m_major != o.m_major) return m_major < o.m_major;
    if (m_minor != o.m_minor) return m_minor < o.m_minor;
    if (m_build != o.m_build) return m_build < o.m_build;
    return m_revision < o.m_revision;
}

bool Version::operator>(const Version& o) const { return o < *this; }

// Gives 1 when this version is the newer one, -1 when the other is.
int Version::CompareVersion(const Version& other) const {
    if (*this == other) return 0;
    return *this > other ? 1 : -1;
}

int Version::CompareVersion(const TString<wchar_t>& text) const { return CompareVersion(Version(text)); }

TString<wchar_t> Version::ToString() const {
    return StringConvert::UStringFromUint32(m_major) + L"." + StringConvert::UStringFromUint32(m_minor) + L"." +
           StringConvert::UStringFromUint32(m_build) + L"." + StringConvert::UStringFromUint32(m_revision);
}

Version* Version::Create() { return new Version(TString<wchar_t>(c_foundationVersion)); }

void Version::CreateInstance() {
    // A filled slot is left alone, so calling this again keeps the existing instance.
    if (!IsInstalled(s_pInstance)) InstallInstance(s_pInstance, new smart_ptr<Version>(Create()));
}

// Deletes the smart_ptr taken out of the slot; deleting a null pointer does nothing.
void Version::ReleaseInstance() { delete TakeInstance(s_pInstance); }

smart_ptr<Version> Version::GetInstance() { return CopyInstance(s_pInstance); }

}  // namespace Toolkit
