#pragma once

#include <map>
#include <vector>

#include "skinui/PluginDescriptor.h"
#include "skinui/UISingleton.h"
#include "skinui/XMLLoader.h"

namespace UIKit {

// The skin's event tables: per sequence, per state, the entries in load order.
class EventManager {
    UIKIT_SINGLETON_DECLARE(EventManager)

public:
    using EventDescriptors = std::vector<Toolkit::smart_ptr<EventDescriptor>>;
    using SequenceStateEvents = std::map<TString<wchar_t>, Toolkit::smart_ptr<EventDescriptors>>;
    using Tables = std::map<TString<wchar_t>, Toolkit::smart_ptr<SequenceStateEvents>>;

    EventManager() = default;

    // Adds one "Events" section (its "Event" children).
    void Load(Toolkit::smart_ptr<XMLNode> node);

    // Exact lookups; empty handles when nothing matches.
    Toolkit::smart_ptr<EventDescriptors> Get(const TString<wchar_t>& sequence, const TString<wchar_t>& state) const;
    Toolkit::smart_ptr<EventDescriptor> Get(const TString<wchar_t>& sequence, const TString<wchar_t>& state,
                                            int id) const;

    // Shared by the shortcut tables: appends the `element` children of `node`
    // to the tables under the section's "sequence" attribute.
    static void LoadSection(Tables& tables, Toolkit::smart_ptr<XMLNode> node, const TString<char>& element);
    static Toolkit::smart_ptr<EventDescriptors> Find(const Tables& tables, const TString<wchar_t>& sequence,
                                                     const TString<wchar_t>& state);
    static Toolkit::smart_ptr<EventDescriptor> Find(const Tables& tables, const TString<wchar_t>& sequence,
                                                    const TString<wchar_t>& state, int id);

private:
    Tables m_tables;
};

}  // namespace UIKit
