#pragma once

#include "skinui/IState.h"

namespace UIKit {

// One flow of screens and the state it is in.
class Sequence {
public:
    explicit Sequence(const TString<wchar_t>& name);
    ~Sequence();

    const TString<wchar_t>& Name() const { return m_name; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    Toolkit::smart_ptr<IState> GetCurrentState() const { return m_state; }
    Toolkit::smart_ptr<ITransition> GetTransition() const { return m_transition; }

    // Deactivates the current state, makes the next one with the transition
    // registered under `transition` and activates it with `parameter`.
    // False, with nothing changed, when the key is not registered; false with
    // the old state active again when the factory makes no state.
    bool DoTransition(const TString<wchar_t>& transition, Toolkit::smart_ptr<IStateParameter> parameter);

private:
    TString<wchar_t> m_name;
    bool m_visible = false;
    Toolkit::smart_ptr<ITransition> m_transition;
    Toolkit::smart_ptr<IState> m_state;
};

}  // namespace UIKit
