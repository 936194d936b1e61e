/*
 * Supplies flow tests with fresh UI singletons and a journal of what the flow did. States append a
 * signed entry to one process-wide vector as they are entered and left, and a transition counts
 * its calls and builds a new state on request. The fixture empties the vector before and after a
 * test, so that a test can compare one joined string with the order it expects.
 */
#include "FlowFixture.h"

#include "skinui/CtrlFactory.h"
#include "skinui/EventManager.h"
#include "skinui/HotkeysManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/ShortcutManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "toolkit/UTF8.h"

namespace FlowTest {

std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

std::string JournalText() {
    std::string text;
    // The space goes before an entry unless the text is still empty: "+A/One" and "-A/One" become
    // "+A/One -A/One".
    for (const auto& line : Journal()) text += (text.empty() ? "" : " ") + line;
    return text;
}

namespace {
std::string Label(const UIKit::IState& state) {
    return std::string(Toolkit::UTF8::ToUTF8(state.Sequence() + L"/" + state.Name()));
}
}  // namespace

bool RecordingState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    Journal().push_back("+" + Label(*this));
    return true;
}

bool RecordingState::Deactivate() {
    IState::Deactivate();
    Journal().push_back("-" + Label(*this));
    return true;
}

Toolkit::smart_ptr<UIKit::IState> RecordingTransition::DoTransition() {
    // Counted ahead of the empty check, so a call that yields no state still shows in Calls().
    ++m_calls;
    if (m_sequence.empty() && m_name.empty()) return Toolkit::smart_ptr<UIKit::IState>();
    return Toolkit::smart_ptr<UIKit::IState>(new RecordingState(m_sequence, m_name));
}

FlowSingletons::FlowSingletons() : m_wx(new wxInitializer()), m_log(new TestSupport::ScopedCaptureLogger()) {
    Journal().clear();
    UIKit::CtrlFactory::CreateInstance();
    UIKit::TemplateManager::CreateInstance();
    UIKit::EventManager::CreateInstance();
    UIKit::HotkeysManager::CreateInstance();
    UIKit::TransitionManager::CreateInstance();
    UIKit::SequenceManager::CreateInstance();
    UIKit::ShortcutManager::CreateInstance();
}

// The logger and wxWidgets outlast the singletons, so what these log while being released is still
// captured.
FlowSingletons::~FlowSingletons() {
    UIKit::SequenceManager::ReleaseInstance();
    UIKit::TransitionManager::ReleaseInstance();
    UIKit::HotkeysManager::ReleaseInstance();
    UIKit::ShortcutManager::ReleaseInstance();
    UIKit::EventManager::ReleaseInstance();
    UIKit::TemplateManager::ReleaseInstance();
    UIKit::CtrlFactory::ReleaseInstance();
    Journal().clear();
    m_log.reset();
    m_wx.reset();
}

}  // namespace FlowTest
