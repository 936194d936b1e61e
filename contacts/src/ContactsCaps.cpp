/*
 * Keeps a table of field lengths at three depths: a plain key, a key with a kind, and a key with a
 * kind and a part. The SetCapability overloads change single entries and hold one rule: a length
 * of 0 is never stored, and a nested map that becomes empty is removed together with its key.
 * Lookups can therefore treat a missing entry as length 0, and the listing methods can report the
 * map keys as they stand, since each key has at least one length behind it.
 */
#include "phonebook/ContactsCaps.h"

namespace Contacts {

void ContactsCaps::Reset() {
    m_simple.clear();
    m_extended.clear();
    m_mixed.clear();
}

void ContactsCaps::SetFullCaps() {
    Reset();
    const uint32_t all = 0xFFFFFFFFu;
    // The LAST constants are valid keys themselves, hence <= in each loop. With CAPS_LAST at 20
    // this stores 21 entries, 0 to 20.
    for (uint32_t k = 0; k <= CAPS_LAST; ++k) m_simple[static_cast<ContactCaps>(k)] = all;
    for (uint32_t k = 0; k <= EXTCAPS_LAST; ++k)
        for (uint32_t t = 0; t <= CAPSTYPE_LAST; ++t)
            m_extended[static_cast<ContactExtendedCaps>(k)][static_cast<ContactCapsType>(t)] = all;
    for (uint32_t k = 0; k <= MIXEDCAPS_LAST; ++k)
        for (uint32_t t = 0; t <= CAPSTYPE_LAST; ++t)
            for (uint32_t p = 0; p <= SUBCAPS_LAST; ++p)
                m_mixed[static_cast<ContactMixedCaps>(k)][static_cast<ContactCapsType>(t)]
                       [static_cast<ContactSubCaps>(p)] = all;
}

void ContactsCaps::SetCapability(ContactCaps key, uint32_t length) {
    // Erasing first makes 0 a removal: setting 14, then 20, then 0 gives 14, then 20, then no
    // entry.
    m_simple.erase(key);
    if (length != 0) m_simple[key] = length;
}

void ContactsCaps::SetCapability(ContactExtendedCaps key, ContactCapsType kind, uint32_t length) {
    auto it = m_extended.find(key);
    if (it == m_extended.end()) {
        // operator[] creates the outer entry, so it must run for a non-zero length alone.
        // Otherwise clearing a kind of an unknown key would make GetCapabilities list that key.
        if (length != 0) m_extended[key][kind] = length;
        return;
    }
    it->second.erase(kind);
    if (length != 0) it->second[kind] = length;
    // The last kind takes the key with it: with two kinds set, clearing one keeps the key and
    // clearing the other erases it.
    if (it->second.empty()) m_extended.erase(it);
}

void ContactsCaps::SetCapability(ContactMixedCaps key, ContactCapsType kind, ContactSubCaps part, uint32_t length) {
    auto it = m_mixed.find(key);
    if (it == m_mixed.end()) {
        if (length != 0) m_mixed[key][kind][part] = length;
        return;
    }
    auto kindIt = it->second.find(kind);
    if (kindIt == it->second.end()) {
        if (length != 0) it->second[kind][part] = length;
        return;
    }
    kindIt->second.erase(part);
    if (length != 0) kindIt->second[part] = length;
    // Empty maps are removed from the inside out. kindIt is dead after its erase, so the next test
    // goes through the outer iterator, which a change to the inner map leaves valid.
    if (kindIt->second.empty()) it->second.erase(kindIt);
    if (it->second.empty()) m_mixed.erase(it);
}

bool ContactsCaps::IsSupported(ContactCaps key) const { return GetFieldLength(key) != 0; }

bool ContactsCaps::IsSupported(ContactExtendedCaps key, ContactCapsType kind) const {
    return GetFieldLength(key, kind) != 0;
}

bool ContactsCaps::IsSupported(ContactMixedCaps key, ContactCapsType kind, ContactSubCaps part) const {
    return GetFieldLength(key, kind, part) != 0;
}

uint32_t ContactsCaps::GetFieldLength(ContactCaps key) const {
    // find is used since operator[] would insert a zero entry and cannot be called on a const map.
    auto it = m_simple.find(key);
    return it == m_simple.end() ? 0 : it->second;
}

uint32_t ContactsCaps::GetFieldLength(ContactExtendedCaps key, ContactCapsType kind) const {
    auto it = m_extended.find(key);
    if (it == m_extended.end()) return 0;
    auto kindIt = it->second.find(kind);
    return kindIt == it->second.end() ? 0 : kindIt->second;
}

uint32_t ContactsCaps::GetFieldLength(ContactMixedCaps key, ContactCapsType kind, ContactSubCaps part) const {
    auto it = m_mixed.find(key);
    if (it == m_mixed.end()) return 0;
    auto kindIt = it->second.find(kind);
    if (kindIt == it->second.end()) return 0;
    auto partIt = kindIt->second.find(part);
    return partIt == kindIt->second.end() ? 0 : partIt->second;
}

void ContactsCaps::GetCapabilities(std::list<ContactCaps>& keys) const {
    keys.clear();
    for (const auto& entry : m_simple) keys.push_back(entry.first);
}

void ContactsCaps::GetCapabilities(std::list<ContactExtendedCaps>& keys) const {
    keys.clear();
    for (const auto& entry : m_extended) keys.push_back(entry.first);
}

void ContactsCaps::GetCapabilities(std::list<ContactMixedCaps>& keys) const {
    keys.clear();
    for (const auto& entry : m_mixed) keys.push_back(entry.first);
}

void ContactsCaps::GetTypes(ContactExtendedCaps key, std::list<ContactCapsType>& kinds) const {
    // Cleared before the lookup, so an unknown key yields an empty list and not the caller's old
    // contents.
    kinds.clear();
    auto it = m_extended.find(key);
    if (it == m_extended.end()) return;
    for (const auto& entry : it->second) kinds.push_back(entry.first);
}

void ContactsCaps::GetTypes(ContactMixedCaps key, std::list<ContactCapsType>& kinds) const {
    kinds.clear();
    auto it = m_mixed.find(key);
    if (it == m_mixed.end()) return;
    for (const auto& entry : it->second) kinds.push_back(entry.first);
}

void ContactsCaps::GetSubCaps(ContactMixedCaps key, ContactCapsType kind, std::list<ContactSubCaps>& parts) const {
    parts.clear();
    auto it = m_mixed.find(key);
    if (it == m_mixed.end()) return;
    auto kindIt = it->second.find(kind);
    if (kindIt == it->second.end()) return;
    for (const auto& entry : kindIt->second) parts.push_back(entry.first);
}

}  // namespace Contacts
