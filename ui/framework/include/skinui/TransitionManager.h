#pragma once

#include <map>

#include "skinui/IState.h"
#include "skinui/UISingleton.h"

namespace UIKit {

// Transition keys ("Namespace::TActivateName") to the factories plug-ins register.
class TransitionManager {
    UIKIT_SINGLETON_DECLARE(TransitionManager)

public:
    TransitionManager() = default;

    // The first registration of a key stays; a second one is logged.
    void Add(const TString<wchar_t>& key, Toolkit::smart_ptr<ITransition> transition);
    void Remove(const TString<wchar_t>& key);
    // Empty (and logged) when the key is not registered.
    Toolkit::smart_ptr<ITransition> Get(const TString<wchar_t>& key) const;
    // The same lookup without a log line.
    bool Has(const TString<wchar_t>& key) const;

private:
    std::map<TString<wchar_t>, Toolkit::smart_ptr<ITransition>> m_transitions;
};

}  // namespace UIKit
