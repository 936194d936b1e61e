#pragma once

#include <vector>

#include "skinui/Sequence.h"
#include "skinui/UISingleton.h"

namespace UIKit {

// Answers screens that show the key text of a button, from the shortcut tables.
class HotkeysManager {
    UIKIT_SINGLETON_DECLARE(HotkeysManager)

public:
    HotkeysManager() = default;

    // The kept sequence object of that name; made and kept when there is none.
    Toolkit::smart_ptr<Sequence> GetSequence(const TString<wchar_t>& name);
    // The hotkey of the first shortcut entry with `id`; empty when none.
    TString<wchar_t> GetHotkey(const TString<wchar_t>& sequence, const TString<wchar_t>& state, int id);

private:
    std::vector<Toolkit::smart_ptr<Sequence>> m_sequences;
};

}  // namespace UIKit
