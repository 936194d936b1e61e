#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <wx/event.h>

#include "toolkit/TString.h"

namespace UIShortcut {

// Opens a thumbnail's link: in the desktop browser when the internet answers,
// otherwise through the connection plug-in, which connects first. The
// reachability test may take seconds, so it runs on a worker thread of its
// own and the decision comes back to the GUI thread as an event.
class LinkOpener : public wxEvtHandler {
public:
    LinkOpener();
    // Waits for a test under way; decisions not yet delivered are dropped.
    ~LinkOpener() override;

    // GUI thread. False (and nothing happens) unless the link is an http or
    // https address with a host.
    bool Open(const TString<wchar_t>& link);

    // Links a thumbnail may carry.
    static bool IsWebLink(const TString<wchar_t>& link);

    // The one opener of the loaded plug-in, null outside its activation.
    static LinkOpener* Current() { return s_current; }
    static void SetCurrent(LinkOpener* opener) { s_current = opener; }

    static const wchar_t* const c_connectSequence;    // "IConnect"
    static const wchar_t* const c_connectTransition;  // "UIIConnect::TActivateMainState"

private:
    void Run();
    void OnTested(wxThreadEvent& event);
    // GUI thread: where the link goes once the test has answered.
    static void Deliver(const TString<wchar_t>& link, bool reachable);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<TString<wchar_t>> m_links;
    bool m_stopping = false;
    std::thread m_worker;

    static LinkOpener* s_current;
};

}  // namespace UIShortcut
