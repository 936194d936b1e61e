#pragma once

#include <cstdint>
#include <list>
#include <map>

namespace Contacts {

// Simple fields; 6 full name, 9 notes, 15 group, 19 and 20 the first and last
// entry index (numbers, not lengths).
enum ContactCaps : uint32_t {
    CAPS_FULL_NAME = 6,
    CAPS_NOTES = 9,
    CAPS_GROUP = 15,
    CAPS_FIRST_INDEX = 19,
    CAPS_LAST_INDEX = 20,
    CAPS_LAST = 20,
};

// List fields.
enum ContactExtendedCaps : uint32_t {
    EXTCAPS_TELEPHONES = 1,
    EXTCAPS_EMAILS = 2,
    EXTCAPS_URLS = 3,
    EXTCAPS_LAST = 3,
};

// Kinds of entries of a list field: 0 the main entry, 8 an entry's second number.
enum ContactCapsType : uint32_t {
    CAPSTYPE_MAIN = 0,
    CAPSTYPE_SECOND_NUMBER = 8,
    CAPSTYPE_LAST = 12,
};

enum ContactSubCaps : uint32_t { SUBCAPS_LAST = 7 };

enum ContactMixedCaps : uint32_t { MIXEDCAPS_LAST = 0 };

// The fields a contact store takes and the length of each; a field that is
// absent is not supported. No length 0 is ever stored and no inner table is
// ever left empty, so a key is present exactly when its length is above 0.
class ContactsCaps {
public:
    using Extended = std::map<ContactCapsType, uint32_t>;
    using Mixed = std::map<ContactCapsType, std::map<ContactSubCaps, uint32_t>>;

    ContactsCaps() = default;

    void Reset();
    // Every key, each with the largest length: a store without limits.
    void SetFullCaps();

    // A length of 0 removes the key.
    void SetCapability(ContactCaps key, uint32_t length);
    void SetCapability(ContactExtendedCaps key, ContactCapsType kind, uint32_t length);
    void SetCapability(ContactMixedCaps key, ContactCapsType kind, ContactSubCaps part, uint32_t length);

    bool IsSupported(ContactCaps key) const;
    bool IsSupported(ContactExtendedCaps key, ContactCapsType kind) const;
    bool IsSupported(ContactMixedCaps key, ContactCapsType kind, ContactSubCaps part) const;

    // 0 when any level of the key is missing.
    uint32_t GetFieldLength(ContactCaps key) const;
    uint32_t GetFieldLength(ContactExtendedCaps key, ContactCapsType kind) const;
    uint32_t GetFieldLength(ContactMixedCaps key, ContactCapsType kind, ContactSubCaps part) const;

    // Each empties the list, then gives the keys present in ascending order.
    void GetCapabilities(std::list<ContactCaps>& keys) const;
    void GetCapabilities(std::list<ContactExtendedCaps>& keys) const;
    void GetCapabilities(std::list<ContactMixedCaps>& keys) const;
    void GetTypes(ContactExtendedCaps key, std::list<ContactCapsType>& kinds) const;
    void GetTypes(ContactMixedCaps key, std::list<ContactCapsType>& kinds) const;
    void GetSubCaps(ContactMixedCaps key, ContactCapsType kind, std::list<ContactSubCaps>& parts) const;

private:
    std::map<ContactCaps, uint32_t> m_simple;
    std::map<ContactExtendedCaps, Extended> m_extended;
    std::map<ContactMixedCaps, Mixed> m_mixed;
};

}  // namespace Contacts
