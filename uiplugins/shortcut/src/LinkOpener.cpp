#include "LinkOpener.h"

#include <cwctype>

#include "skinui/SequenceManager.h"
#include "skinui/StateParameters.h"
#include "skinui/UIUtil.h"
#include "toolkit/Logger.h"
#include "toolkit/Network.h"

namespace UIShortcut {

namespace {
wxDEFINE_EVENT(EVT_LINK_TESTED, wxThreadEvent);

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

LinkOpener::LinkOpener() {
    Bind(EVT_LINK_TESTED, &LinkOpener::OnTested, this);
    m_worker = std::thread([this] { Run(); });
}

LinkOpener::~LinkOpener() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_links.clear();
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
    // The base destructor drops the events still queued for this handler.
}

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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return false;
        m_links.push_back(link);
    }
    m_wake.notify_one();
    return true;
}

void LinkOpener::Run() {
    for (;;) {
        TString<wchar_t> link;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_links.empty(); });
            if (m_stopping) return;
            link = m_links.front();
            m_links.pop_front();
        }
        const bool reachable = Toolkit::Network::TestNetwork();
        wxThreadEvent* event = new wxThreadEvent(EVT_LINK_TESTED);
        event->SetString(wxString(link.c_str()));
        event->SetInt(reachable ? 1 : 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            delete event;
            return;
        }
        wxQueueEvent(this, event);
    }
}

void LinkOpener::OnTested(wxThreadEvent& event) {
    Deliver(TString<wchar_t>(event.GetString().ToStdWstring()), event.GetInt() != 0);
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
