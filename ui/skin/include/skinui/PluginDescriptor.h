/*
 * Holds values taken from a skin description in two small read-only records, one for a plug-in and
 * one for an event row. Each is built from an XMLNode in its constructor and afterwards only read:
 * there are no setters, and the string getters return references that last no longer than the
 * descriptor itself.
 */
#pragma once

#include <wx/image.h>

#include "skinui/XMLLoader.h"

namespace UIKit {

// A UI plug-in's identity, read from the root of its description.
class PluginDescriptor {
public:
    explicit PluginDescriptor(Toolkit::smart_ptr<XMLNode> node);

    const TString<wchar_t>& Namespace() const { return m_namespace; }
    const TString<wchar_t>& Name() const { return m_name; }
    int Id() const { return m_id; }
    // Returned by value at little cost, since copies of a wxImage share their pixels. Check IsOk()
    // before use: a default-made wxImage is invalid.
    wxImage Icon() const { return m_icon; }
    wxImage IconDisabled() const { return m_iconDisabled; }
    const TString<wchar_t>& Title() const { return m_title; }
    const TString<wchar_t>& Description() const { return m_description; }

private:
    TString<wchar_t> m_namespace;
    TString<wchar_t> m_name;
    int m_id = -1;
    wxImage m_icon;
    wxImage m_iconDisabled;
    TString<wchar_t> m_title;
    TString<wchar_t> m_description;
};

// One row of an Events or Shortcuts block, kept exactly as written.
class EventDescriptor {
public:
    explicit EventDescriptor(Toolkit::smart_ptr<XMLNode> node);

    const TString<wchar_t>& State() const { return m_state; }
    int Id() const { return m_id; }
    const TString<wchar_t>& Sequence() const { return m_sequence; }
    const TString<wchar_t>& Transition() const { return m_transition; }
    const TString<wchar_t>& Hotkey() const { return m_hotkey; }

private:
    TString<wchar_t> m_state;
    int m_id = -1;
    TString<wchar_t> m_sequence;
    TString<wchar_t> m_transition;
    TString<wchar_t> m_hotkey;
};

}  // namespace UIKit
