/*
 * Keeps descriptors by class name, so that a data source can fetch the template for its rows. Load
 * fills the map from the "Control" children of a node, using CtrlFactory, and Add puts in a
 * descriptor that is already built. In both the first entry for a class stays.
 */
#include "skinui/TemplateManager.h"

#include "skinui/CtrlFactory.h"
#include "toolkit/Logger.h"

namespace UIKit {

UIKIT_SINGLETON_DEFINE(TemplateManager)

void TemplateManager::Load(Toolkit::smart_ptr<XMLNode> node) {
    if (!node.IsValid() || node->Node() == nullptr) return;
    Toolkit::smart_ptr<CtrlFactory> factory = CtrlFactory::GetInstance();
    // The factory and its generators must exist before this call, or no template is loaded.
    if (!factory.IsValid()) return;
    XMLLoader loader(node);
    std::vector<Toolkit::smart_ptr<XMLNode>> controls;
    loader.GetNodes(controls, "Control");
    for (auto& control : controls) {
        Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor = factory->CreateDescriptor(control);
        if (!descriptor.IsValid()) continue;
        // A duplicate is logged and skipped, and loading goes on with the next control.
        if (m_templates.count(descriptor->Class())) {
            TK_LOG(1, L"Template KEY[" << descriptor->Class() << L"] already exists in the templates map");
            continue;
        }
        m_templates.emplace(descriptor->Class(), descriptor);
    }
}

// A miss is logged and gives a null pointer, which the caller must check.
Toolkit::smart_ptr<BaseCtrlDescriptor> TemplateManager::Get(const TString<wchar_t>& key) const {
    auto it = m_templates.find(key);
    if (it == m_templates.end()) {
        TK_LOG(1, L"Template KEY[" << key << L"] does not exist in the templates map");
        return Toolkit::smart_ptr<BaseCtrlDescriptor>();
    }
    return it->second;
}

bool TemplateManager::Add(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!descriptor.IsValid()) return false;
    if (m_templates.count(descriptor->Class())) {
        TK_LOG(1, L"Template KEY[" << descriptor->Class() << L"] already exists in the templates map");
        return false;
    }
    m_templates.emplace(descriptor->Class(), descriptor);
    return true;
}

}  // namespace UIKit
