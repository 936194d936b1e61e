/*
 * Keeps a stack of sequences, the last one being current, and moves between them by named
 * transitions or numeric events. An event id is looked up in the EventManager tables, for the
 * current sequence and state first and then under the global name; the matching entry gives a
 * target sequence and a transition, which Enter runs once the target is on top. m_mutex guards the
 * stack and is taken again by nested calls, so it has to be recursive. m_currentLock guards just a
 * copy of the current name.
 */
#include "skinui/SequenceManager.h"

#include <algorithm>
#include <map>

#include "skinui/EventManager.h"
#include "skinui/ScreenFlow.h"
#include "skinui/TransitionManager.h"

namespace UIKit {

UIKIT_SINGLETON_DEFINE(SequenceManager)

namespace {
// The screens, below the flow, hand it their clicks through this hook.
bool FlowDoEvent(int id) {
    Toolkit::smart_ptr<SequenceManager> sequences = SequenceManager::GetInstance();
    return sequences.IsValid() && sequences->DoEvent(id);
}
// The initializer runs for its side effect during static initialization. FlowDoEvent looks the
// manager up at each call, so the hook can be set before the singleton is created.
[[maybe_unused]] const bool s_flowInstalled = (ScreenFlow::SetHandler(&FlowDoEvent), true);
}  // namespace

const TString<wchar_t> SequenceManager::c_strGlobal = L"*";

Toolkit::smart_ptr<Sequence> SequenceManager::GetCurrentSequence() {
    Toolkit::MutexLocker lock(m_mutex);
    return m_stack.empty() ? Toolkit::smart_ptr<Sequence>() : m_stack.back();
}

TString<wchar_t> SequenceManager::CurrentSequenceName() const {
    // Reading the copy avoids waiting for m_mutex, which can be held through a whole transition.
    std::lock_guard<std::mutex> lock(m_currentLock);
    return m_currentName;
}

// Runs with m_mutex held, after the stack has changed. The name is read before m_currentLock is
// taken, so that lock covers no more than the assignment.
void SequenceManager::NoteCurrent() {
    TString<wchar_t> name = m_stack.empty() ? TString<wchar_t>() : m_stack.back()->Name();
    std::lock_guard<std::mutex> lock(m_currentLock);
    m_currentName = name;
}

Toolkit::smart_ptr<Sequence> SequenceManager::GetSequence(const TString<wchar_t>& name) {
    Toolkit::MutexLocker lock(m_mutex);
    for (auto& sequence : m_stack)
        if (sequence->Name() == name) return sequence;
    // The new sequence is not on the stack until SetCurrentSequence pushes it, so two calls with
    // an unknown name give two different objects.
    return Toolkit::smart_ptr<Sequence>(new Sequence(name));
}

bool SequenceManager::SetCurrentSequence(Toolkit::smart_ptr<Sequence> sequence) {
    Toolkit::MutexLocker lock(m_mutex);
    if (!sequence.IsValid()) return false;
    if (!m_stack.empty() && m_stack.back() == sequence) return false;
    if (!m_stack.empty()) m_stack.back()->SetVisible(false);
    // A sequence already on the stack is moved, not pushed twice: with A, B, C and A requested,
    // the stack becomes B, C, A.
    auto it = std::find(m_stack.begin(), m_stack.end(), sequence);
    if (it != m_stack.end()) m_stack.erase(it);
    m_stack.push_back(sequence);
    NoteCurrent();
    sequence->SetVisible(true);
    return true;
}

void SequenceManager::PreviousSequence() {
    Toolkit::MutexLocker lock(m_mutex);
    if (!m_stack.empty()) m_stack.pop_back();
    NoteCurrent();
    if (m_stack.empty()) return;
    Toolkit::smart_ptr<Sequence> top = m_stack.back();
    top->SetVisible(true);
    Toolkit::smart_ptr<IState> state = top->GetCurrentState();
    // The uncovered state is activated with an empty parameter; the one it was first activated
    // with is not passed again.
    if (state.IsValid()) state->Activate(true, Toolkit::smart_ptr<IStateParameter>());
}

bool SequenceManager::Enter(Toolkit::smart_ptr<Sequence> sequence, const TString<wchar_t>& transition,
                            Toolkit::smart_ptr<IStateParameter> parameter) {
    // An unknown transition must leave the flow as it is: checked before the
    // stack moves (the lookup logs the key).
    Toolkit::smart_ptr<TransitionManager> transitions = TransitionManager::GetInstance();
    if (!transitions.IsValid() || !transitions->Get(transition).IsValid()) return false;

    // Popping the target would not undo the move when it came from lower down: A, B, C with target
    // A becomes B, C, A, and a pop leaves B, C. The copy brings back the full order.
    const std::vector<Toolkit::smart_ptr<Sequence>> before = m_stack;
    if (!SetCurrentSequence(sequence)) return false;
    if (sequence->DoTransition(transition, parameter)) return true;

    // The factory made no state: the previous sequence is current again.
    sequence->SetVisible(false);
    m_stack = before;
    NoteCurrent();
    if (!m_stack.empty()) m_stack.back()->SetVisible(true);
    return false;
}

bool SequenceManager::DoTransition(const TString<wchar_t>& sequence, const TString<wchar_t>& transition,
                                   Toolkit::smart_ptr<IStateParameter> parameter) {
    Toolkit::MutexLocker lock(m_mutex);
    Toolkit::smart_ptr<Sequence> target = GetSequence(sequence);
    // GetSequence returns the stacked object for a known name, so this refuses a transition into
    // the sequence that is already current.
    if (!m_stack.empty() && m_stack.back() == target) return false;
    return Enter(target, transition, parameter);
}

bool SequenceManager::DoEvent(const TString<wchar_t>& sequence, const TString<wchar_t>& state, int id,
                              Toolkit::smart_ptr<IStateParameter> parameter) {
    return RunEvent(sequence, state, id, parameter, false);
}

bool SequenceManager::RunEvent(const TString<wchar_t>& sequence, const TString<wchar_t>& state, int id,
                               Toolkit::smart_ptr<IStateParameter> parameter, bool again) {
    Toolkit::MutexLocker lock(m_mutex);
    Toolkit::smart_ptr<EventManager> events = EventManager::GetInstance();
    if (!events.IsValid()) return false;
    Toolkit::smart_ptr<EventManager::EventDescriptors> list = events->Get(sequence, state);
    if (!list.IsValid()) return false;
    // Iterate over a copy: a state's activation may load further tables.
    const EventManager::EventDescriptors entries = *list;
    for (const auto& entry : entries) {
        if (entry->Id() != id) continue;
        // Each entry chooses its own target: an earlier entry that aimed at
        // the current sequence must not decide for the later ones.
        Toolkit::smart_ptr<Sequence> candidate = GetSequence(entry->Sequence());
        if (!m_stack.empty() && m_stack.back() == candidate) {
            if (!again) continue;
            Toolkit::smart_ptr<TransitionManager> transitions = TransitionManager::GetInstance();
            if (!transitions.IsValid() || !transitions->Get(entry->Transition()).IsValid()) return false;
            // The transition runs inside the current sequence and the stack stays as it is.
            return candidate->DoTransition(entry->Transition(), parameter);
        }
        // The first entry aimed at another sequence decides the result. If its transition fails,
        // later entries with the same id are not tried.
        return Enter(candidate, entry->Transition(), parameter);
    }
    return false;
}

bool SequenceManager::DoEvent(int id) { return DoCurrentEvent(id, false); }

bool SequenceManager::DoToolbarEvent(int id) { return DoCurrentEvent(id, true); }

// The current state's entry first, then the global one; `again` lets a global
// entry whose target is the current sequence run it again.
bool SequenceManager::DoCurrentEvent(int id, bool again) {
    Toolkit::MutexLocker lock(m_mutex);
    Toolkit::smart_ptr<Sequence> current = GetCurrentSequence();
    if (current.IsValid()) {
        Toolkit::smart_ptr<IState> state = current->GetCurrentState();
        // False stands for a missing table or entry as well as for a transition that failed, so
        // each of these falls through to the global table.
        if (state.IsValid() && DoEvent(current->Name(), state->Name(), id, Toolkit::smart_ptr<IStateParameter>()))
            return true;
    }
    return RunEvent(c_strGlobal, c_strGlobal, id, Toolkit::smart_ptr<IStateParameter>(), again);
}

void SequenceManager::DoHome() {
    Toolkit::MutexLocker lock(m_mutex);
    Toolkit::smart_ptr<EventManager> events = EventManager::GetInstance();
    if (!events.IsValid()) return;
    Toolkit::smart_ptr<EventManager::EventDescriptors> list = events->Get(c_strGlobal, c_strGlobal);
    if (!list.IsValid()) return;
    // The map orders the entries by id, so begin() is the lowest home id: ids 3, 1 and 2 within
    // the limit give 1. Of two entries with the same id the later one is kept.
    std::map<int, Toolkit::smart_ptr<EventDescriptor>> homes;
    for (const auto& entry : *list)
        if (entry->Id() <= c_maxHomeId) homes[entry->Id()] = entry;
    if (homes.empty()) return;
    Toolkit::smart_ptr<EventDescriptor> home = homes.begin()->second;
    // Only the state and id of the chosen entry are used; DoEvent searches the tables again with
    // them. It passes no repeat flag, so an entry whose target is already current is skipped.
    DoEvent(c_strGlobal, home->State(), home->Id(), Toolkit::smart_ptr<IStateParameter>());
}

void SequenceManager::RunGlobal(int id) {
    Toolkit::MutexLocker lock(m_mutex);
    Toolkit::smart_ptr<EventManager> events = EventManager::GetInstance();
    if (!events.IsValid()) return;
    Toolkit::smart_ptr<EventDescriptor> entry = events->Get(c_strGlobal, c_strGlobal, id);
    // The repeat flag is set, so asking for a target that is already current runs its transition
    // again.
    if (entry.IsValid()) RunEvent(c_strGlobal, entry->State(), id, Toolkit::smart_ptr<IStateParameter>(), true);
}

void SequenceManager::DoSettings() { RunGlobal(c_settingsId); }

void SequenceManager::DoLiveUpdate() { RunGlobal(c_liveUpdateId); }

std::vector<TString<wchar_t>> SequenceManager::StackNames() {
    Toolkit::MutexLocker lock(m_mutex);
    std::vector<TString<wchar_t>> names;
    // From the bottom of the stack to the top, so the current sequence comes last.
    for (auto& sequence : m_stack) names.push_back(sequence->Name());
    return names;
}

}  // namespace UIKit
