#include "skinui/Sequence.h"

#include "skinui/TransitionManager.h"
#include "toolkit/Logger.h"

namespace UIKit {

Sequence::Sequence(const TString<wchar_t>& name) : m_name(name) {}

Sequence::~Sequence() = default;

bool Sequence::DoTransition(const TString<wchar_t>& transition, Toolkit::smart_ptr<IStateParameter> parameter) {
    Toolkit::smart_ptr<TransitionManager> transitions = TransitionManager::GetInstance();
    if (!transitions.IsValid()) return false;
    Toolkit::smart_ptr<ITransition> factory = transitions->Get(transition);
    if (!factory.IsValid()) return false;

    // The old state goes before the new one is made; should the factory make
    // nothing, the old state comes back as it was rather than leaving the
    // sequence without a screen.
    Toolkit::smart_ptr<IState> previous = m_state;
    Toolkit::smart_ptr<IStateParameter> previousParameter;
    if (previous.IsValid()) {
        previousParameter = previous->Parameter();
        previous->Deactivate();
    }
    Toolkit::smart_ptr<IState> next = factory->DoTransition();
    if (!next.IsValid()) {
        TK_LOG(0, L"Transition KEY[" << transition << L"] made no state in sequence " << m_name);
        if (previous.IsValid()) previous->Activate(m_visible, previousParameter);
        return false;
    }
    m_transition = factory;
    m_state = next;
    previous = Toolkit::smart_ptr<IState>();
    m_state->Activate(m_visible, parameter);
    return true;
}

}  // namespace UIKit
