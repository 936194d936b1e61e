#pragma once

#include <mutex>
#include <vector>

#include "skinui/ControlIds.h"
#include "skinui/Sequence.h"
#include "skinui/UISingleton.h"
#include "toolkit/Mutex.h"

namespace UIKit {

// The stack of sequences, the current one on top, and the road from an event
// id through the skin's event tables to a transition. Every operation holds
// the manager's recursive lock, states' Activate and Deactivate included.
// GUI thread only, but for CurrentSequenceName.
class SequenceManager {
    UIKIT_SINGLETON_DECLARE(SequenceManager)

public:
    // The ids of the fixed destinations in the global table ("*", "*").
    static const int c_maxHomeId = 4;
    static const int c_settingsId = ID_SETTINGS;
    static const int c_liveUpdateId = 8;
    static const TString<wchar_t> c_strGlobal;  // "*"

    SequenceManager() = default;

    Toolkit::smart_ptr<Sequence> GetCurrentSequence();
    // The current sequence's name (empty: none), for any thread. It never
    // waits for the manager's lock, which a transition holds while states
    // take their own locks (a state's Deactivate unregistering a listener
    // whose list a reporting thread holds while it asks this).
    TString<wchar_t> CurrentSequenceName() const;
    // The sequence of that name on the stack, or a fresh one that is not put on it.
    Toolkit::smart_ptr<Sequence> GetSequence(const TString<wchar_t>& name);
    // False when `sequence` is already current.
    bool SetCurrentSequence(Toolkit::smart_ptr<Sequence> sequence);
    void PreviousSequence();

    bool DoTransition(const TString<wchar_t>& sequence, const TString<wchar_t>& transition,
                      Toolkit::smart_ptr<IStateParameter> parameter);
    bool DoEvent(const TString<wchar_t>& sequence, const TString<wchar_t>& state, int id,
                 Toolkit::smart_ptr<IStateParameter> parameter);
    // The current sequence and state's table first, then the global one.
    bool DoEvent(int id);
    // A tool-bar button's event: as DoEvent(id), except that a global entry
    // aiming at the current sequence runs its transition in it again, so that
    // a section's own button leads back to the section's first screen.
    bool DoToolbarEvent(int id);
    void DoHome();
    // The settings and live-update buttons; inside their own section they
    // lead back to its first screen.
    void DoSettings();
    void DoLiveUpdate();

    // The stack's sequence names, bottom first (diagnostics and tests).
    std::vector<TString<wchar_t>> StackNames();

private:
    bool DoCurrentEvent(int id, bool again);
    // With `again`, an entry aiming at the current sequence runs in it again
    // instead of being passed over.
    bool RunEvent(const TString<wchar_t>& sequence, const TString<wchar_t>& state, int id,
                  Toolkit::smart_ptr<IStateParameter> parameter, bool again);
    // The first global entry of that id, from the tool bar.
    void RunGlobal(int id);
    // Makes `sequence` current and runs `transition` in it; on failure the
    // stack and its visibility are put back as they were.
    bool Enter(Toolkit::smart_ptr<Sequence> sequence, const TString<wchar_t>& transition,
               Toolkit::smart_ptr<IStateParameter> parameter);

    // After every change of the stack, under the manager's lock.
    void NoteCurrent();

    Toolkit::Mutex m_mutex;
    std::vector<Toolkit::smart_ptr<Sequence>> m_stack;
    // The top's name as last noted; its lock is taken after the manager's
    // and around nothing else.
    mutable std::mutex m_currentLock;
    TString<wchar_t> m_currentName;
};

}  // namespace UIKit
