/*
 * Keeps the tables loaded from the Shortcut sections in its own m_tables and leaves loading and
 * lookup to EventManager, so shortcuts use the same descriptors and the same sequence and state
 * keys as events.
 */
#include "skinui/ShortcutManager.h"

namespace UIKit {

UIKIT_SINGLETON_DEFINE(ShortcutManager)

void ShortcutManager::Load(Toolkit::smart_ptr<XMLNode> node) { EventManager::LoadSection(m_tables, node, "Shortcut"); }

Toolkit::smart_ptr<ShortcutManager::ShortcutDescriptors> ShortcutManager::Get(const TString<wchar_t>& sequence,
                                                                              const TString<wchar_t>& state) const {
    return EventManager::Find(m_tables, sequence, state);
}

Toolkit::smart_ptr<EventDescriptor> ShortcutManager::Get(const TString<wchar_t>& sequence,
                                                         const TString<wchar_t>& state, int id) const {
    return EventManager::Find(m_tables, sequence, state, id);
}

}  // namespace UIKit
