/*
 * Holds what a state has while it is activated, its visibility and parameter, and tells whether
 * its sequence is the current one. Activate and Deactivate also switch a shared flag that outlives
 * the state.
 */
#include "skinui/IState.h"

#include "skinui/SequenceManager.h"

namespace UIKit {

IState::IState(const TString<wchar_t>& sequence, const TString<wchar_t>& name) : m_sequence(sequence), m_name(name) {}

// Conditions handed out by WhileActive may still be held elsewhere; clearing the flag makes them
// answer false from now on.
IState::~IState() { *m_live = false; }

bool IState::Activate(bool visible, Toolkit::smart_ptr<IStateParameter> parameter) {
    m_activated = true;
    m_visible = visible;
    m_parameter = parameter;
    *m_live = true;
    return true;
}

bool IState::Deactivate() {
    m_activated = false;
    *m_live = false;
    m_visible = false;
    m_parameter = Toolkit::smart_ptr<IStateParameter>();
    return true;
}

namespace {
bool IsCurrentSequence(const TString<wchar_t>& sequence) {
    Toolkit::smart_ptr<SequenceManager> manager = SequenceManager::GetInstance();
    if (!manager.IsValid()) return false;
    const TString<wchar_t> current = manager->CurrentSequenceName();
    return !current.empty() && current == sequence;
}
}  // namespace

// Goes by the sequence alone, whereas WhileActive also requires this state to be activated.
bool IState::IsActive() const { return IsCurrentSequence(m_sequence); }

std::function<bool()> IState::WhileActive() const {
    // Copies only: the state may be gone when the condition is asked.
    return [live = m_live, sequence = m_sequence] { return live->load() && IsCurrentSequence(sequence); };
}

}  // namespace UIKit
