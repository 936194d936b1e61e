#pragma once

#include <vector>

#include "skinui/App.h"
#include "toolkit/TString.h"

namespace UIQuenty {

// The dashboard's command line, as start-up applies it.
struct Options {
    bool restart = false;
    bool hasAppearance = false;
    TString<wchar_t> appearance;
    bool hasCulture = false;
    TString<wchar_t> culture;
    bool hasCache = false;
    TString<wchar_t> cache;
    bool stream = false;
    bool hasMassStorage = false;
    TString<wchar_t> massStorage;

    // Reads "-apr", "-culture", "-cache", "-stream" and "-mspath". False, with
    // `error` saying why, when the parser rejects the line or when the pack or
    // culture names a path instead of a name.
    bool Parse(const std::vector<TString<wchar_t>>& args, TString<wchar_t>& error);
    // The line a restart passes on: "-restart" and the options read, but the
    // language (the restart is how a newly chosen one takes effect). A value
    // the parser could not read back as one argument is left out.
    TString<wchar_t> RestartArguments() const;
    // Whether "-restart" is on the line.
    static bool HasRestart(const std::vector<TString<wchar_t>>& args);
};

// The dashboard program's application object.
class App : public UIKit::App {
public:
    bool ApplicationPreInit() override;
    bool ApplicationDidInit() override;
    void ApplicationIsAboutToExit() override;

private:
    std::vector<TString<wchar_t>> Arguments() const;
};

}  // namespace UIQuenty
