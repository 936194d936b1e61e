/*
 * Looks up the hotkey text of an event through the shortcut tables and keeps one Sequence object
 * per name, made on first request.
 */
#include "skinui/HotkeysManager.h"

#include "skinui/ShortcutManager.h"

namespace UIKit {

UIKIT_SINGLETON_DEFINE(HotkeysManager)

Toolkit::smart_ptr<Sequence> HotkeysManager::GetSequence(const TString<wchar_t>& name) {
    for (auto& sequence : m_sequences)
        if (sequence->Name() == name) return sequence;
    Toolkit::smart_ptr<Sequence> sequence(new Sequence(name));
    m_sequences.push_back(sequence);
    return sequence;
}

TString<wchar_t> HotkeysManager::GetHotkey(const TString<wchar_t>& sequence, const TString<wchar_t>& state, int id) {
    TString<wchar_t> hotkey;
    // Goes through GetSequence, so a name asked for here is added to m_sequences even when no
    // shortcut is found and the result is empty.
    const TString<wchar_t> name = GetSequence(sequence)->Name();
    Toolkit::smart_ptr<ShortcutManager> shortcuts = ShortcutManager::GetInstance();
    if (!shortcuts.IsValid()) return hotkey;
    Toolkit::smart_ptr<EventDescriptor> entry = shortcuts->Get(name, state, id);
    if (entry.IsValid()) hotkey = entry->Hotkey();
    return hotkey;
}

}  // namespace UIKit
