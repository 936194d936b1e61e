/*
 * Creates the PathManager instance if none is valid, and on destruction releases only one it
 * created itself.
 */
#include "testsupport/ScopedPaths.h"

#include "toolkit/PathManager.h"

namespace TestSupport {

ScopedPaths::ScopedPaths() : m_own(!Toolkit::PathManager::GetInstance().IsValid()) {
    if (m_own) Toolkit::PathManager::CreateInstance();
}

ScopedPaths::~ScopedPaths() {
    if (m_own) Toolkit::PathManager::ReleaseInstance();
}

}  // namespace TestSupport
