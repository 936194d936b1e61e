#pragma once

#include <algorithm>
#include <tuple>
#include <vector>

#include "toolkit/DynamicLibrary.h"
#include "toolkit/Files.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/Privacy.h"
#include "toolkit/SmartPtr.h"

namespace Toolkit {

// Loads every file of `directory` matching `pattern` and asks its factory
// `symbol` for one object:
//   extern "C" bool symbol(Toolkit::smart_ptr<T>& handle, A&... argument);
// (a factory of the handle alone when A is empty).
// Each library stays loaded exactly as long as an object it made is alive.
// Plug-in code runs with the user's rights: nothing is loaded from a folder
// others can write, and no file that another user owns or others can write.
template <class T, class... A>
class IPluginLoader {
public:
    using Factory = bool (*)(smart_ptr<T>&, A&...);

    IPluginLoader(const TString<wchar_t>& pattern, const TString<wchar_t>& symbol, A&... argument,
                  const TString<wchar_t>& directory)
        : m_pattern(pattern), m_symbol(symbol), m_arguments(argument...), m_directory(directory) {
        Load();
    }

    // Which files a loader opens.
    enum Scope {
        EveryMatch,  // every matching file, each asked for its object
        FirstMade    // files in name order, stopping at the first that makes an object
    };
    IPluginLoader(const TString<wchar_t>& pattern, const TString<wchar_t>& symbol, A&... argument,
                  const TString<wchar_t>& directory, Scope scope)
        : m_pattern(pattern), m_symbol(symbol), m_arguments(argument...), m_directory(directory), m_scope(scope) {
        Load();
    }

    unsigned Load() {
        m_plugins.clear();
        // A named file of a known folder: nothing from an unset folder, and
        // no name that reaches outside it.
        if (m_scope == FirstMade &&
            (m_pattern.empty() || m_directory.empty() || m_pattern.find(L'/') != TString<wchar_t>::npos))
            return 0;
        if (!m_directory.empty() && PathManager::DirExists(m_directory) &&
            !Privacy::IsTrustedPluginDirectory(m_directory)) {
            TK_LOG(0, L"Plugins directory is writable by other users, no plugin loaded : " << m_directory);
            return 0;
        }
        std::vector<TString<wchar_t>> names;
        Directory(m_directory).GetFiles(m_pattern, names);
        if (m_scope == FirstMade) std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (m_scope == FirstMade && !m_plugins.empty()) break;
            const TString<wchar_t> path = m_directory + L"/" + name;
            if (!Privacy::IsTrustedPluginFile(path)) {
                TK_LOG(0, L"Plugin not loaded, another user owns it or may change it : " << path);
                continue;
            }
            DynamicLibrary library(path);
            // A fresh handle per file: a factory that reports success without
            // making an object must not re-tag the previous plug-in's object.
            smart_ptr<T> handle;
            auto factory = reinterpret_cast<Factory>(library.GetSymbol(m_symbol));
            if (factory && std::apply([&](A&... argument) { return factory(handle, argument...); }, m_arguments) &&
                handle.IsValid()) {
                handle.SetCustomAction(new PluginAction(library.Detach()));
                m_plugins.push_back(handle);
            } else {
                TK_LOG(0, L"Not Found symbol SYMBOL[" << m_symbol << L"] PLUGIN[" << name << L"]");
            }
        }
        return static_cast<unsigned>(m_plugins.size());
    }

    const std::vector<smart_ptr<T>>& GetPlugins() const { return m_plugins; }

private:
    std::vector<smart_ptr<T>> m_plugins;
    TString<wchar_t> m_pattern;
    TString<wchar_t> m_symbol;
    std::tuple<A&...> m_arguments;
    TString<wchar_t> m_directory;
    Scope m_scope = EveryMatch;
};

}  // namespace Toolkit
