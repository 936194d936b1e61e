#include "skinui/IState.h"

#include "skinui/SequenceManager.h"

namespace UIKit {

IState::IState(const TString<wchar_t>& sequence, const TString<wchar_t>& name) : m_sequence(sequence), m_name(name) {}

IState::~IState() = default;

bool IState::Activate(bool visible, Toolkit::smart_ptr<IStateParameter> parameter) {
    m_activated = true;
    m_visible = visible;
    m_parameter = parameter;
    return true;
}

bool IState::Deactivate() {
    m_activated = false;
    m_visible = false;
    m_parameter = Toolkit::smart_ptr<IStateParameter>();
    return true;
}

bool IState::IsActive() const {
    Toolkit::smart_ptr<SequenceManager> manager = SequenceManager::GetInstance();
    if (!manager.IsValid()) return false;
    const TString<wchar_t> current = manager->CurrentSequenceName();
    return !current.empty() && current == m_sequence;
}

}  // namespace UIKit
