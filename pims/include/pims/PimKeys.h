/*
 * Declares the keys that tie a tree entry to a desktop store, and a plain list of profile names.
 * Each derived key sets its own type number on construction and holds an entry id and a parent
 * entry id, so code holding only the base can still tell the kinds apart.
 */
#pragma once

#include <vector>

#include "toolkit/TString.h"

namespace Pims {

// Identifies an entry inside a given desktop store.
class BaseKey {
public:
    BaseKey();
    virtual ~BaseKey();

    // Out of line: the library exports it to callers that load it.
    void SetKeyType(int type);
    int GetKeyType() const { return m_keyType; }

protected:
    // Only NotesKey keeps its ids here. VistaKey and MacOSKey have members of their own and leave
    // these two empty.
    TStringW m_first;
    TStringW m_second;
    int m_keyType = 0;
};

class NotesKey : public BaseKey {
public:
    NotesKey();
    void SetEntryId(const TStringW& id);
    void SetParentEntryId(const TStringW& id);
    const TStringW& GetEntryId() const { return m_first; }
    const TStringW& GetParentEntryId() const { return m_second; }
};

class VistaKey : public BaseKey {
public:
    VistaKey();
    void SetEntryId(TStringW id);
    void SetParentEntryId(TStringW id);
    const TStringW& GetEntryId() const { return m_entryId; }
    const TStringW& GetParentEntryId() const { return m_parentEntryId; }

private:
    TStringW m_entryId;
    TStringW m_parentEntryId;
};

class MacOSKey : public BaseKey {
public:
    MacOSKey();
    void SetEntryId(TStringW id);
    void SetParentEntryId(TStringW id);
    const TStringW& GetEntryId() const { return m_entryId; }
    const TStringW& GetParentEntryId() const { return m_parentEntryId; }

private:
    TStringW m_entryId;
    TStringW m_parentEntryId;
};

}  // namespace Pims

namespace ProfilesManagement {

// Names stay in the order they were added, and duplicates are kept and counted.
class Profiles {
public:
    // An empty name is not kept.
    void Add(const TStringW& name);
    size_t Count() const;
    void Clear();
    const std::vector<TStringW>& GetNames() const { return m_names; }

private:
    std::vector<TStringW> m_names;
};

}  // namespace ProfilesManagement
