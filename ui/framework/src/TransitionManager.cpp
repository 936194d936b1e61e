/*
 * Maps string keys to the transition objects that make states; a sequence looks its key up here
 * before it gives up its old state.
 */
#include "skinui/TransitionManager.h"

#include "toolkit/Logger.h"

namespace UIKit {

UIKIT_SINGLETON_DEFINE(TransitionManager)

void TransitionManager::Add(const TString<wchar_t>& key, Toolkit::smart_ptr<ITransition> transition) {
    // The first registration wins, so replacing a transition takes a Remove before the Add.
    if (m_transitions.count(key)) {
        TK_LOG(1, L"Transition KEY[" << key << L"] already exists in the transitions map");
        return;
    }
    m_transitions.emplace(key, transition);
}

void TransitionManager::Remove(const TString<wchar_t>& key) { m_transitions.erase(key); }

Toolkit::smart_ptr<ITransition> TransitionManager::Get(const TString<wchar_t>& key) const {
    auto it = m_transitions.find(key);
    if (it == m_transitions.end()) {
        TK_LOG(0, L"Transition KEY[" << key << L"] was not found in the transitions map");
        return Toolkit::smart_ptr<ITransition>();
    }
    return it->second;
}

// Unlike Get, this asks for a key without logging a miss.
bool TransitionManager::Has(const TString<wchar_t>& key) const { return m_transitions.count(key) != 0; }

}  // namespace UIKit
