#include "dashboard/DashboardApp.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "atcore/Channel.h"
#include "dashboard/Dashboard.h"
#include "skinui/Appearance.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/DCControler.h"
#include "skinui/EventManager.h"
#include "skinui/PluginManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/XMLLoader.h"
#include "toolkit/CmdLineParser.h"
#include "toolkit/FileLogger.h"
#include "toolkit/LastWrites.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/RestartManagment.h"
#include "toolkit/UTF8.h"

namespace UIQuenty {

namespace {

using Option = Toolkit::smart_ptr<Toolkit::CmdLineOption>;

Option MakeOption(const wchar_t* name) { return Option(new Toolkit::CmdLineOption(name, false)); }

// The parser of the foundation takes the words of the line as its arguments.
bool ParseWith(const std::vector<TString<wchar_t>>& args, const std::vector<Option>& options) {
    std::vector<const wchar_t*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    Toolkit::CmdLineParser parser(static_cast<int>(argv.size()), argv.data());
    for (const auto& o : options)
        if (!parser.AddOption(o)) return false;
    return parser.Parse();
}

// A pack or a culture is a name looked up in its own folder; a value that
// could leave it is no name.
bool IsPlainName(const TString<wchar_t>& value) {
    return value.find_first_of(L"/\\") == TString<wchar_t>::npos && value != L"." && value != L"..";
}

// A stop request from the session or a terminal closes the window in order,
// as its close button does; the handler runs on the GUI thread.
void CloseOnSignal(int) {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance()) dashboard->CloseApplication();
}

}  // namespace

bool Options::HasRestart(const std::vector<TString<wchar_t>>& args) {
    Option restart = MakeOption(L"restart");
    return ParseWith(args, {restart}) && restart->IsDefined();
}

bool Options::Parse(const std::vector<TString<wchar_t>>& args, TString<wchar_t>& error) {
    Option apr = MakeOption(L"apr"), culture = MakeOption(L"culture"), cache = MakeOption(L"cache"),
           mspath = MakeOption(L"mspath");
    Option streamSwitch(new Toolkit::CmdLineSwitch(L"stream"));
    if (!ParseWith(args, {apr, culture, cache, streamSwitch, mspath})) {
        error = L"the command line can't be read";
        return false;
    }
    hasAppearance = apr->IsDefined();
    appearance = apr->GetValue();
    hasCulture = culture->IsDefined();
    this->culture = culture->GetValue();
    hasCache = cache->IsDefined();
    this->cache = cache->GetValue();
    stream = streamSwitch->IsDefined();
    hasMassStorage = mspath->IsDefined();
    massStorage = mspath->GetValue();
    if (hasAppearance && !IsPlainName(appearance)) {
        error = L"-apr takes the name of an appearance pack, not a path: " + appearance;
        return false;
    }
    if (hasCulture && !IsPlainName(this->culture)) {
        error = L"-culture takes a language code, not a path: " + this->culture;
        return false;
    }
    return true;
}

std::vector<TString<wchar_t>> App::Arguments() const {
    std::vector<TString<wchar_t>> args;
    for (int i = 0; i < argc; ++i) args.push_back(TString<wchar_t>(argv[i].wc_str()));
    return args;
}

TString<wchar_t> Options::RestartArguments() const {
    TString<wchar_t> line = L"-restart";
    const auto add = [&line](const wchar_t* name, const TString<wchar_t>& value) {
        // Quoted as one argument; a quote inside cannot be.
        if (value.empty() || value.find(L'"') != TString<wchar_t>::npos) return;
        line += TString<wchar_t>(L" -") + name + L" \"" + value + L"\"";
    };
    if (hasAppearance) add(L"apr", appearance);
    if (hasCache) add(L"cache", cache);
    if (hasMassStorage) add(L"mspath", massStorage);
    if (stream) line += L" -stream";
    return line;
}

bool App::ApplicationPreInit() {
    if (!Options::HasRestart(Arguments())) return false;
    auto restart = Toolkit::RestartManagment::GetInstance();
    return restart.IsValid() && restart->WaitingForPreviousProcessFinish();
}

bool App::ApplicationDidInit() {
    Options options;
    TString<wchar_t> error;
    if (!options.Parse(Arguments(), error)) {
        std::fprintf(stderr, "mobiledash: %s\n", Toolkit::UTF8::ToUTF8(error).c_str());
        return false;
    }
    if (options.hasAppearance) UIKit::Appearance::CmdLine_OptionAppearance = options.appearance;
    if (options.hasCulture) UIKit::Appearance::CmdLine_OptionCulture = options.culture;
    auto paths = Toolkit::PathManager::GetInstance();
    if (options.hasCache && paths.IsValid()) paths->SetApplicationDataPath(options.cache);
    ComCore::ITransport::EnableStreamLogs(options.stream);
    if (options.hasMassStorage && paths.IsValid()) paths->SetMassStorageDataPath(options.massStorage);
    if (auto restart = Toolkit::RestartManagment::GetInstance(); restart.IsValid())
        restart->SetRestartArguments(options.RestartArguments());

    if (!UIKit::Appearance::s_pInstance || !UIKit::Appearance::GetInstance().IsValid() ||
        !UIKit::Appearance::GetInstance()->Init())
        return false;

    UIKit::XMLLoader loader;
    if (!loader.LoadFromAppearance(L"dashboard")) return false;
    std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> sections;
    if (auto templates = UIKit::TemplateManager::GetInstance(); templates.IsValid()) {
        loader.GetNodes(sections, "Template");
        for (auto& section : sections) templates->Load(section);
    }
    if (auto events = UIKit::EventManager::GetInstance(); events.IsValid()) {
        loader.GetNodes(sections, "Events");
        for (auto& section : sections) events->Load(section);
    }
    if (auto plugins = UIKit::PluginManager::GetInstance(); plugins.IsValid()) plugins->Load();

    Toolkit::smart_ptr<UIKit::XMLNode> frameNode = loader.GetNode("Control", "class", "UIKit::FrameCtrl");
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> description;
    if (frameNode.IsValid() && frameNode->Node() != nullptr)
        description = Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>(new UIKit::FrameCtrlDescriptor(frameNode));
    if (!description.IsValid() || !description->HasBounds()) {
        // Without its frame the program has nothing to show.
        std::fprintf(stderr, "mobiledash: the appearance has no main window\n");
        return false;
    }
    auto* dashboard = new Dashboard(wxRect(1, 1, 1, 1));
    UIKit::App::m_pDashboard = dashboard;
    SetTopWindow(dashboard);
    if (!dashboard->LoadDescriptor(description)) {
        UIKit::App::m_pDashboard = nullptr;
        dashboard->Destroy();
        std::fprintf(stderr, "mobiledash: the main window can't be built\n");
        return false;
    }
    dashboard->SetFocus();
    SetSignalHandler(SIGTERM, CloseOnSignal);
    SetSignalHandler(SIGINT, CloseOnSignal);
    return true;
}

void App::ApplicationIsAboutToExit() {
    auto restart = Toolkit::RestartManagment::GetInstance();
    if (restart.IsValid()) restart->RestartProcessFinish();
    // A job that paid no heed to its cancellation still runs on a lost port,
    // maybe in a UI plug-in's code: the modules' teardown would unload that
    // code under it and release what it holds. The process ends here instead,
    // once what the modules must not lose is written.
    auto controller = UIKit::DCControler::GetInstance();
    if (controller.IsValid() && !controller->AreLostPortsRetired()) {
        Toolkit::LastWrites::RunAll();
        std::string left;
        for (const std::string& what : controller->GetLeftRunning()) left += (left.empty() ? "" : "; ") + what;
        if (left.empty()) left = "a job still runs on a lost port";
        TK_LOG(1, L"Ending without the modules' teardown: " << TString<wchar_t>(left.begin(), left.end()));
        // _exit ends the logger's writer wherever it is: what is queued goes first.
        Toolkit::FileLogger::FlushProcessLogger();
        std::fflush(nullptr);
        _exit(0);
    }
}

}  // namespace UIQuenty
