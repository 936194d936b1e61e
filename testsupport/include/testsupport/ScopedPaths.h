#pragma once

namespace TestSupport {

// The path singleton (Toolkit::PathManager) for the object's life, made from
// the current HOME and TMPDIR; one that exists already is used and kept.
// Make it after wxWidgets is initialised.
class ScopedPaths {
public:
    ScopedPaths();
    ~ScopedPaths();
    ScopedPaths(const ScopedPaths&) = delete;
    ScopedPaths& operator=(const ScopedPaths&) = delete;

private:
    bool m_own;
};

}  // namespace TestSupport
