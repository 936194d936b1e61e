/*
 * Keeps shortcut tables in the event manager's own table types, filled from an XML node and looked
 * up by sequence and state, or with an id as well for a single descriptor.
 */
#pragma once

#include <map>
#include <vector>

#include "skinui/EventManager.h"

namespace UIKit {

// The skin's shortcut tables ("Shortcuts" sections), laid out like the event tables.
class ShortcutManager {
    UIKIT_SINGLETON_DECLARE(ShortcutManager)

public:
    using ShortcutDescriptors = EventManager::EventDescriptors;
    using SequenceStateShortcuts = EventManager::SequenceStateEvents;

    ShortcutManager() = default;

    void Load(Toolkit::smart_ptr<XMLNode> node);
    Toolkit::smart_ptr<ShortcutDescriptors> Get(const TString<wchar_t>& sequence, const TString<wchar_t>& state) const;
    Toolkit::smart_ptr<EventDescriptor> Get(const TString<wchar_t>& sequence, const TString<wchar_t>& state,
                                            int id) const;

private:
    // Shares EventManager's type, so a layout change there reaches these lookups too.
    EventManager::Tables m_tables;
};

}  // namespace UIKit
