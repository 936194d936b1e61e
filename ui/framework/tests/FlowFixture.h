#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "skinui/IState.h"
#include "testsupport/CaptureLogger.h"

namespace FlowTest {

// Every state activation and deactivation, as "+Sequence/State" and "-Sequence/State".
std::vector<std::string>& Journal();
std::string JournalText();

class RecordingState : public UIKit::IState {
public:
    RecordingState(const TString<wchar_t>& sequence, const TString<wchar_t>& name) : IState(sequence, name) {}
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
    bool Deactivate() override;
};

// Makes a new RecordingState of (sequence, name) at each call; none when both are empty.
class RecordingTransition : public UIKit::ITransition {
public:
    RecordingTransition(const TString<wchar_t>& sequence, const TString<wchar_t>& name)
        : m_sequence(sequence), m_name(name) {}
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
    int Calls() const { return m_calls; }

private:
    TString<wchar_t> m_sequence, m_name;
    int m_calls = 0;
};

// wxWidgets' base, a capturing logger and the UI library's flow singletons
// (factory, templates, events, shortcuts, hotkeys, transitions, sequences)
// for one test.
class FlowSingletons : public ::testing::Test {
protected:
    FlowSingletons();
    ~FlowSingletons() override;

    std::unique_ptr<wxInitializer> m_wx;
    std::unique_ptr<TestSupport::ScopedCaptureLogger> m_log;
};

}  // namespace FlowTest
