/*
 * Stands in for the main window in tests: requests are written down as text lines instead of
 * moving screens, and the test compares those lines. Requests may come from any thread, so one
 * mutex guards the lines, the last delegate and the last condition, and readers get copies. Take
 * empties the record, whereas Calls and WaitForCall leave it in place.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "skinui/IDashboard.h"
#include "testsupport/TestEnv.h"

namespace ConnectUiTest {

using ConnectionTest::N;

// A main window that records what it is asked, from any thread.
class RecordingDashboard : public UIKit::IDashboard {
public:
    RecordingDashboard() : IDashboard(wxRect(0, 0, 400, 580)) {}
    bool SlideToScreen(const TString<wchar_t>& screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
                       UIKit::IDataSource*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The animation is written as its enumerator's number, so an expected line reads "slide",
        // the screen name and that number, separated by single spaces.
        m_calls.push_back("slide " + std::string(N(screen).c_str()) + " " + std::to_string(animation));
        m_delegate = delegate;
        // A plain slide has no condition, so one left by an earlier request is cleared.
        m_wanted = nullptr;
        return true;
    }
    // Recorded as a plain slide; the condition is kept for the test to ask
    // as the GUI thread would when it comes to the request.
    bool SlideToScreenWhile(const std::function<bool()>& wanted, const TString<wchar_t>& screen,
                            UIKit::Animation animation, UIKit::IDelegate* delegate,
                            UIKit::IDataSource* dataSource) override {
        // Called before the lock is taken, because SlideToScreen locks the same mutex and
        // std::mutex can't be locked twice by one thread. The condition is stored afterwards,
        // since the slide clears it.
        SlideToScreen(screen, animation, delegate, dataSource);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wanted = wanted;
        return true;
    }
    bool DismissToScreen(const TString<wchar_t>& screen, UIKit::Animation animation) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back("dismiss " + std::string(N(screen).c_str()) + " " + std::to_string(animation));
        return true;
    }
    void ExecuteMainThread(const TString<wchar_t>& command) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back("run " + std::string(N(command).c_str()));
    }
    void CloseApplication() override {}

    // Swapping hands over the lines and empties the record in one step under the lock, so a call
    // arriving meanwhile lands in the next batch and isn't lost.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.swap(m_calls);
        return out;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Compares whole lines and also finds calls made before the wait began, unless Take has
    // removed them. Gives false after 60 seconds.
    bool WaitForCall(const std::string& call) {
        return TestSupport::WaitFor([&] {
            auto calls = Calls();
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        }, std::chrono::seconds(60));
    }
    // The pointer isn't owned here and is usable only while its controller lives. A dismissal
    // leaves it unchanged.
    UIKit::IDelegate* LastDelegate() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delegate;
    }
    // The last slide's condition; empty for a plain slide.
    std::function<bool()> LastWanted() {
        // Returns a copy, so the test runs the condition without holding the lock and the
        // condition may itself use the dashboard.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_wanted;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    UIKit::IDelegate* m_delegate = nullptr;
    std::function<bool()> m_wanted;
};

}  // namespace ConnectUiTest
