/*
 * Reads a plug-in's description file in two separate passes. LoadDescriptor takes the root node as
 * the plug-in's descriptor, while LoadItems hands the template, event and shortcut sections to the
 * managers that keep them. TemplateNamed then fetches a loaded template back by its key.
 */
#include "skinui/Plugin.h"

#include "skinui/EventManager.h"
#include "skinui/ShortcutManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/XMLLoader.h"

namespace UIKit {

Plugin::Plugin(const TString<wchar_t>& fileName) : m_fileName(fileName) {}

Plugin::~Plugin() = default;

bool Plugin::LoadDescriptor() {
    XMLLoader loader;
    if (loader.LoadFromAppearance(m_fileName)) {
        Toolkit::smart_ptr<XMLNode> root = loader.Root();
        // On a failed load or an empty root m_descriptor is left as it was.
        if (root.IsValid() && root->Node() != nullptr) m_descriptor = new PluginDescriptor(root);
    }
    return IsValid();
}

// The list holds one descriptor at most, and is empty when the key is unknown or the template
// manager is gone.
Plugin::Descriptors Plugin::TemplateNamed(const TString<wchar_t>& key) {
    Descriptors list;
    Toolkit::smart_ptr<TemplateManager> templates = TemplateManager::GetInstance();
    if (!templates.IsValid()) return list;
    Toolkit::smart_ptr<BaseCtrlDescriptor> found = templates->Get(key);
    if (found.IsValid()) list.push_back(found);
    return list;
}

bool Plugin::LoadItems() {
    XMLLoader loader;
    if (!loader.LoadFromAppearance(m_fileName)) return false;
    Toolkit::smart_ptr<XMLNode> root = loader.Root();
    if (!root.IsValid() || root->Node() == nullptr) return false;
    XMLLoader top(root);
    std::vector<Toolkit::smart_ptr<XMLNode>> sections;

    // Each manager is tested by itself: a missing one only has its sections passed over, and the
    // result is still true. False means that the file or its root could not be read.
    if (Toolkit::smart_ptr<TemplateManager> templates = TemplateManager::GetInstance(); templates.IsValid()) {
        top.GetNodes(sections, "Templates");
        for (auto& section : sections) templates->Load(section);
    }
    if (Toolkit::smart_ptr<EventManager> events = EventManager::GetInstance(); events.IsValid()) {
        top.GetNodes(sections, "Events");
        for (auto& section : sections) events->Load(section);
    }
    if (Toolkit::smart_ptr<ShortcutManager> shortcuts = ShortcutManager::GetInstance(); shortcuts.IsValid()) {
        top.GetNodes(sections, "Shortcuts");
        for (auto& section : sections) shortcuts->Load(section);
    }
    return true;
}

}  // namespace UIKit
