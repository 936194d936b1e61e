/*
 * Keeps the event entries read from plug-in description files and finds them again by sequence,
 * state and id. Load files every "Event" child of a section under its sequence name and then its
 * state, so sections read later for the same sequence add to the table already there. The Get
 * overloads only search: one hands back the whole list of a state, the other a single entry, and
 * both give an invalid handle when nothing matches.
 */
#include "skinui/EventManager.h"

namespace UIKit {

UIKIT_SINGLETON_DEFINE(EventManager)

void EventManager::LoadSection(Tables& tables, Toolkit::smart_ptr<XMLNode> node, const TString<char>& element) {
    if (!node.IsValid() || node->Node() == nullptr) return;
    XMLLoader loader(node);
    const TString<wchar_t> sequence = loader.ReadString("", "sequence");
    Toolkit::smart_ptr<SequenceStateEvents> table;
    // A sequence met before is extended through its shared table; a new one gets a table that is
    // entered in the map only after the loop.
    auto known = tables.find(sequence);
    const bool fresh = known == tables.end();
    table = fresh ? Toolkit::smart_ptr<SequenceStateEvents>(new SequenceStateEvents()) : known->second;

    std::vector<Toolkit::smart_ptr<XMLNode>> children;
    loader.GetNodes(children, element);
    for (auto& child : children) {
        Toolkit::smart_ptr<EventDescriptor> entry(new EventDescriptor(child));
        Toolkit::smart_ptr<EventDescriptors>& list = (*table)[entry->State()];
        // Indexing the table has just created an empty handle for a state seen for the first time,
        // so the list must be made before the push. Entries keep their loading order, and
        // duplicates of an id are kept too.
        if (!list.IsValid()) list = new EventDescriptors();
        list->push_back(entry);
    }
    if (fresh) tables[sequence] = table;
}

// Uses find rather than indexing, so asking for an unknown sequence or state adds nothing to the
// tables. The handle returned refers to the stored list itself, not a copy: a caller that changes
// it changes what later lookups see.
Toolkit::smart_ptr<EventManager::EventDescriptors> EventManager::Find(const Tables& tables,
                                                                      const TString<wchar_t>& sequence,
                                                                      const TString<wchar_t>& state) {
    auto table = tables.find(sequence);
    if (table == tables.end()) return Toolkit::smart_ptr<EventDescriptors>();
    auto list = table->second->find(state);
    if (list == table->second->end()) return Toolkit::smart_ptr<EventDescriptors>();
    return list->second;
}

Toolkit::smart_ptr<EventDescriptor> EventManager::Find(const Tables& tables, const TString<wchar_t>& sequence,
                                                       const TString<wchar_t>& state, int id) {
    Toolkit::smart_ptr<EventDescriptors> list = Find(tables, sequence, state);
    if (list.IsValid()) {
        // The first match wins: if two entries of one state both have id 5, the one loaded first
        // is returned.
        for (auto& entry : *list)
            if (entry->Id() == id) return entry;
    }
    return Toolkit::smart_ptr<EventDescriptor>();
}

void EventManager::Load(Toolkit::smart_ptr<XMLNode> node) { LoadSection(m_tables, node, "Event"); }

Toolkit::smart_ptr<EventManager::EventDescriptors> EventManager::Get(const TString<wchar_t>& sequence,
                                                                     const TString<wchar_t>& state) const {
    return Find(m_tables, sequence, state);
}

Toolkit::smart_ptr<EventDescriptor> EventManager::Get(const TString<wchar_t>& sequence,
                                                      const TString<wchar_t>& state, int id) const {
    return Find(m_tables, sequence, state, id);
}

}  // namespace UIKit
