#pragma once

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Toolkit {

// major.minor.build.revision, ordered field by field as unsigned numbers.
class Version {
public:
    Version();
    Version(unsigned major, unsigned minor, unsigned build, unsigned revision);
    explicit Version(const TString<wchar_t>& text);

    unsigned GetMajor() const { return m_major; }
    unsigned GetMinor() const { return m_minor; }
    unsigned GetBuild() const { return m_build; }
    unsigned GetRevision() const { return m_revision; }

    bool operator==(const Version& other) const;
    bool operator<(const Version& other) const;
    bool operator>(const Version& other) const;

    // 0 equal, 1 this is greater, -1 this is smaller.
    int CompareVersion(const Version& other) const;
    int CompareVersion(const TString<wchar_t>& text) const;

    TString<wchar_t> ToString() const;

    // The foundation library's own version; the caller owns the object.
    static Version* Create();
    static void CreateInstance();
    static void ReleaseInstance();
    static smart_ptr<Version> GetInstance();

private:
    uint32_t m_major;
    uint32_t m_minor;
    uint32_t m_build;
    uint32_t m_revision;

    static smart_ptr<Version>* s_pInstance;
};

}  // namespace Toolkit
