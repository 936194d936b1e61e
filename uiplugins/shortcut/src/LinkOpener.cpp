/*
 * Checks a clicked link and decides where it goes. Open turns away what IsWebLink rejects, then
 * starts the network test on the runner; the answer arrives in Deliver, which opens the browser or
 * hands the link to the connection sequence.
 */
#include "LinkOpener.h"

#include <cwctype>

#include "skinui/SequenceManager.h"
#include "skinui/StateParameters.h"
#include "skinui/UIUtil.h"
#include "toolkit/Logger.h"
#include "toolkit/Network.h"

namespace UIShortcut {

namespace {
// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const TString<wchar_t>& text, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i] != L'\0'; ++i)
        if (i >= text.size() || static_cast<wchar_t>(std::towlower(text[i])) != prefix[i]) return false;
    return true;
}
}  // namespace

LinkOpener* LinkOpener::s_current = nullptr;
const wchar_t* const LinkOpener::c_connectSequence = L"IConnect";
const wchar_t* const LinkOpener::c_connectTransition = L"UIIConnect::TActivateMainState";

bool LinkOpener::IsWebLink(const TString<wchar_t>& link) {
    size_t host = 0;
    if (StartsWithNoCase(link, L"https://"))
        host = 8;
    else if (StartsWithNoCase(link, L"http://"))
        host = 7;
    else
        return false;
    if (host >= link.size() || link[host] == L'/') return false;
    // Control characters are never part of an address.
    for (wchar_t c : link)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool LinkOpener::Open(const TString<wchar_t>& link) {
    if (!IsWebLink(link)) {
        TK_LOG(1, L"Shortcut link refused: only http and https addresses are opened");
        return false;
    }
    // The link is captured by value because Open returns before the answer comes. True therefore
    // means that the test was started, not that a page was opened.
    m_runner.Start<bool>([] { return Toolkit::Network::TestNetwork(); },
                         [link](bool reachable) { Deliver(link, reachable); });
    return true;
}

void LinkOpener::Deliver(const TString<wchar_t>& link, bool reachable) {
    if (reachable) {
        UIKit::Util::OpenBrowserUrl(link);
        return;
    }
    // The connection plug-in keeps the link and opens it once connected.
    Toolkit::smart_ptr<UIKit::SequenceManager> flow = UIKit::SequenceManager::GetInstance();
    if (flow.IsValid())
        flow->DoTransition(c_connectSequence, c_connectTransition,
                           Toolkit::smart_ptr<UIKit::IStateParameter>(new UIKit::ConnectUrlParameter(link)));
}

}  // namespace UIShortcut
