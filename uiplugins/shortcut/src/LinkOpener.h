#pragma once

#include "skinui/Runner.h"
#include "toolkit/TString.h"

namespace UIShortcut {

// Opens a thumbnail's link: in the desktop browser when the internet answers,
// otherwise through the connection plug-in, which connects first. The
// reachability test may take seconds, so it runs on a runner and the decision
// comes back to the GUI thread.
class LinkOpener {
public:
    LinkOpener() = default;
    // Decisions not yet delivered are dropped; a test under way is not waited for.
    ~LinkOpener() = default;
    LinkOpener(const LinkOpener&) = delete;
    LinkOpener& operator=(const LinkOpener&) = delete;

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
    // GUI thread: where the link goes once the test has answered.
    static void Deliver(const TString<wchar_t>& link, bool reachable);

    UIKit::Runner m_runner;

    static LinkOpener* s_current;
};

}  // namespace UIShortcut
