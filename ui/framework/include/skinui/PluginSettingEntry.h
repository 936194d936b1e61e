/*
 * Bundles two texts, a number and a delegate handle, all set once at construction and then only
 * read; Plugin::GetSettingEntries passes such entries on in smart pointers.
 */
#pragma once

#include "skinui/IDelegate.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {

// One row a plug-in adds to the settings screen.
class PluginSettingEntry {
public:
    // Stores the arguments unchecked, so an empty delegate handle is accepted here and comes back
    // from Delegate().
    PluginSettingEntry(const TString<wchar_t>& descriptor, const TString<wchar_t>& label, unsigned int id,
                       Toolkit::smart_ptr<IDelegate> delegate)
        : m_descriptor(descriptor), m_label(label), m_id(id), m_delegate(delegate) {}

    // The reference is into this entry, so it must not be used after the entry is destroyed.
    const TString<wchar_t>& Descriptor() const { return m_descriptor; }
    const TString<wchar_t>& Label() const { return m_label; }
    unsigned int Id() const { return m_id; }
    Toolkit::smart_ptr<IDelegate> Delegate() const { return m_delegate; }

private:
    TString<wchar_t> m_descriptor;
    TString<wchar_t> m_label;
    unsigned int m_id;
    Toolkit::smart_ptr<IDelegate> m_delegate;
};

}  // namespace UIKit
