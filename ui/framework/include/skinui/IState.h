#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "skinui/StateParameters.h"
#include "toolkit/SmartPtr.h"

namespace UIKit {

// A state of the screen flow. Derived states show their screen in Activate
// and release it in Deactivate; those that need the flags or the parameter
// later call the base operations first.
class IState {
public:
    IState(const TString<wchar_t>& sequence, const TString<wchar_t>& name);
    virtual ~IState();

    virtual bool Activate(bool visible, Toolkit::smart_ptr<IStateParameter> parameter);
    virtual bool Deactivate();

    const TString<wchar_t>& Name() const { return m_name; }
    const TString<wchar_t>& Sequence() const { return m_sequence; }
    bool Activated() const { return m_activated; }
    bool Visible() const { return m_visible; }
    Toolkit::smart_ptr<IStateParameter> Parameter() const { return m_parameter; }
    // Whether this state's sequence is the current one (the state name is not
    // compared); any thread, without waiting for a transition in progress.
    bool IsActive() const;
    // Whether this state, still activated, is the active one: a condition
    // that outlives the state, for a screen it asks for by itself and that
    // the GUI thread checks as the screen is about to show. Never holds for
    // a state that does not call the base Activate.
    std::function<bool()> WhileActive() const;

private:
    TString<wchar_t> m_sequence;
    TString<wchar_t> m_name;
    bool m_visible = false;
    bool m_activated = false;
    Toolkit::smart_ptr<IStateParameter> m_parameter;
    // Activated, as the conditions given out see it (any thread).
    std::shared_ptr<std::atomic<bool>> m_live = std::make_shared<std::atomic<bool>>(false);
};

// Enters a state: each call makes a new state object.
class ITransition {
public:
    virtual ~ITransition() = default;
    virtual Toolkit::smart_ptr<IState> DoTransition() = 0;
};

}  // namespace UIKit
