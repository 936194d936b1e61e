/*
 * Opens by closing the parent and closes by reopening it; both fail without a valid parent.
 */
#include "atcore/DialupProtocol.h"

namespace ComCore {

bool DialupProtocol::Open() { return m_parent.IsValid() && m_parent->Close(); }

bool DialupProtocol::Close() { return m_parent.IsValid() && m_parent->Open(); }

}  // namespace ComCore
