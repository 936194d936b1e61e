/*
 * Implements the keys and the profile list; the constructors stamp each key with its type.
 */
#include "pims/PimKeys.h"

namespace Pims {

BaseKey::BaseKey() = default;
BaseKey::~BaseKey() = default;
void BaseKey::SetKeyType(int type) { m_keyType = type; }

// The numbers 2, 4 and 5 equal the PimVersion values Notes, Vista and MacOS.
NotesKey::NotesKey() { SetKeyType(2); }
void NotesKey::SetEntryId(const TStringW& id) { m_first = id; }
void NotesKey::SetParentEntryId(const TStringW& id) { m_second = id; }

VistaKey::VistaKey() { SetKeyType(4); }
// The id is taken by value and moved in, which spares a second copy.
void VistaKey::SetEntryId(TStringW id) { m_entryId = std::move(id); }
void VistaKey::SetParentEntryId(TStringW id) { m_parentEntryId = std::move(id); }

MacOSKey::MacOSKey() { SetKeyType(5); }
void MacOSKey::SetEntryId(TStringW id) { m_entryId = std::move(id); }
void MacOSKey::SetParentEntryId(TStringW id) { m_parentEntryId = std::move(id); }

}  // namespace Pims

namespace ProfilesManagement {

void Profiles::Add(const TStringW& name) {
    if (!name.empty()) m_names.push_back(name);
}

size_t Profiles::Count() const { return m_names.size(); }

void Profiles::Clear() { m_names.clear(); }

}  // namespace ProfilesManagement
