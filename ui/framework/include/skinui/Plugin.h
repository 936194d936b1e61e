#pragma once

#include <vector>

#include "skinui/Appearance.h"
#include "skinui/CtrlDescriptor.h"
#include "skinui/PluginDescriptor.h"

namespace UIKit {

// Defined in skinui/PluginSettingEntry.h, which needs the delegate's class.
class PluginSettingEntry;

// The base of every UI plug-in object. A plug-in file exports
//   extern "C" bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>&);
// Its Activate calls the base Activate, then LoadDescriptor (returning false
// at once when it fails), registers its generators and transitions, calls
// LoadItems and starts its services; Deactivate removes what it registered.
class Plugin {
public:
    using SettingEntries = std::vector<Toolkit::smart_ptr<PluginSettingEntry>>;
    using Descriptors = std::vector<Toolkit::smart_ptr<BaseCtrlDescriptor>>;

    // `fileName` names the plug-in's description in the appearance pack.
    explicit Plugin(const TString<wchar_t>& fileName);

    // Reads the description's root as the plug-in's identity; true when valid.
    virtual bool LoadDescriptor();
    // Loads the description's "Templates", "Events" and "Shortcuts" sections.
    virtual bool LoadItems();
    virtual ~Plugin();
    virtual bool Activate() { return true; }
    virtual bool Deactivate() { return true; }
    virtual void GetSettingEntries(SettingEntries& entries) const = 0;
    virtual Descriptors GetThumbDescriptor() const { return Descriptors(); }
    virtual Descriptors GetToolbarButtonDescriptor() const { return Descriptors(); }
    // The loaded template named `key`, as a list of one; empty when no such
    // template is loaded. What the thumbnail and button getters hand out.
    static Descriptors TemplateNamed(const TString<wchar_t>& key);

    bool IsValid() const { return m_descriptor.IsValid(); }
    // Only for valid plug-ins.
    const TString<wchar_t>& Name() const { return m_descriptor->Name(); }
    int Id() const { return m_descriptor->Id(); }
    Toolkit::smart_ptr<PluginDescriptor> Descriptor() const { return m_descriptor; }
    const TString<wchar_t>& FileName() const { return m_fileName; }

private:
    Toolkit::smart_ptr<PluginDescriptor> m_descriptor;
    TString<wchar_t> m_fileName;
};

}  // namespace UIKit
