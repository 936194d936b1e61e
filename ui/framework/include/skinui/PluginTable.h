#pragma once

// How a UI plug-in registers: one table of the keys it answers for (each with
// the function that makes its generator or transition), added when the
// plug-in is activated and removed when it is deactivated; and one macro for
// the entry points every plug-in file exports.

#include <cstddef>

#include "skinui/CtrlFactory.h"
#include "skinui/IState.h"
#include "skinui/Plugin.h"
#include "skinui/TransitionManager.h"
#include "toolkit/LibModule.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {

struct GeneratorRow {
    const wchar_t* key;
    Toolkit::smart_ptr<ICtrlFactoryGenerator> (*make)();
};

struct TransitionRow {
    const wchar_t* key;
    Toolkit::smart_ptr<ITransition> (*make)();
};

template <class Generator>
Toolkit::smart_ptr<ICtrlFactoryGenerator> MakeGenerator() {
    return Toolkit::smart_ptr<ICtrlFactoryGenerator>(new Generator());
}

template <class Transition>
Toolkit::smart_ptr<ITransition> MakeTransition() {
    return Toolkit::smart_ptr<ITransition>(new Transition());
}

// A plug-in's rows, in registration order. The table only points at the
// arrays it is made from: they live as long as the plug-in's file.
class PluginTable {
public:
    template <class Row>
    class Rows {
    public:
        constexpr Rows(const Row* first, std::size_t count) : m_first(first), m_count(count) {}
        const Row* begin() const { return m_first; }
        const Row* end() const { return m_first + m_count; }
        std::size_t size() const { return m_count; }

    private:
        const Row* m_first;
        std::size_t m_count;
    };

    template <std::size_t G, std::size_t T>
    constexpr PluginTable(const GeneratorRow (&generators)[G], const TransitionRow (&transitions)[T])
        : m_generators(generators, G), m_transitions(transitions, T) {}

    Rows<GeneratorRow> Generators() const { return m_generators; }
    Rows<TransitionRow> Transitions() const { return m_transitions; }

    // A new generator for a key of the table; an empty handle for any other key.
    Toolkit::smart_ptr<ICtrlFactoryGenerator> CreateGenerator(const TString<wchar_t>& key) const {
        for (const GeneratorRow& row : m_generators)
            if (key == row.key) return row.make();
        return Toolkit::smart_ptr<ICtrlFactoryGenerator>();
    }

    // A new transition for a key of the table; an empty handle for any other key.
    Toolkit::smart_ptr<ITransition> CreateTransition(const TString<wchar_t>& key) const {
        for (const TransitionRow& row : m_transitions)
            if (key == row.key) return row.make();
        return Toolkit::smart_ptr<ITransition>();
    }

    // Every generator to the control factory, then every transition to the
    // transition manager; a manager that does not exist is skipped.
    void Register() const {
        Toolkit::smart_ptr<CtrlFactory> factory = CtrlFactory::GetInstance();
        if (factory.IsValid())
            for (const GeneratorRow& row : m_generators) factory->AddGenerator(row.key, row.make());
        Toolkit::smart_ptr<TransitionManager> transitions = TransitionManager::GetInstance();
        if (transitions.IsValid())
            for (const TransitionRow& row : m_transitions) transitions->Add(row.key, row.make());
    }

    // Removes what Register added; a manager already released is skipped.
    void Unregister() const {
        Toolkit::smart_ptr<CtrlFactory> factory = CtrlFactory::GetInstance();
        if (factory.IsValid())
            for (const GeneratorRow& row : m_generators) factory->RemoveGenerator(row.key);
        Toolkit::smart_ptr<TransitionManager> transitions = TransitionManager::GetInstance();
        if (transitions.IsValid())
            for (const TransitionRow& row : m_transitions) transitions->Remove(row.key);
    }

private:
    Rows<GeneratorRow> m_generators;
    Rows<TransitionRow> m_transitions;
};

}  // namespace UIKit

// The exports of a UI plug-in file, outside any namespace: `GetPlugin`, which
// the plug-in manager looks up and which makes the plug-in object with
// `newPlugin`; `Dll<Name>ModuleLoad` and `Dll<Name>ModuleUnload`, which
// register the file's `ModuleClass` (kept in `<Name>Module`) with the module
// manager; and the static object that calls them when the file is mapped and
// unmapped.
#define SKINUI_PLUGIN_ENTRY(Name, ModuleClass, newPlugin)                                                           \
    ModuleClass* Name##Module = nullptr;                                                                            \
                                                                                                                    \
    extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin) {   \
        plugin = newPlugin;                                                                                         \
        return plugin.IsValid();                                                                                    \
    }                                                                                                               \
                                                                                                                    \
    extern "C" __attribute__((visibility("default"))) void Dll##Name##ModuleLoad() {                                \
        if (Name##Module != nullptr) return;                                                                        \
        Name##Module = new ModuleClass();                                                                           \
        if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())                         \
            manager->Register(Name##Module);                                                                        \
    }                                                                                                               \
                                                                                                                    \
    extern "C" __attribute__((visibility("default"))) void Dll##Name##ModuleUnload() {                              \
        if (Name##Module == nullptr) return;                                                                        \
        if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())                         \
            manager->Unregister(Name##Module);                                                                      \
        delete Name##Module;                                                                                        \
        Name##Module = nullptr;                                                                                     \
    }                                                                                                               \
                                                                                                                    \
    namespace {                                                                                                     \
    struct Name##ModuleLifetime {                                                                                   \
        Name##ModuleLifetime() { Dll##Name##ModuleLoad(); }                                                         \
        ~Name##ModuleLifetime() { Dll##Name##ModuleUnload(); }                                                      \
    } s_##Name##ModuleLifetime;                                                                                     \
    }
