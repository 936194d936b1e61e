#pragma once

#include <map>

#include "skinui/CtrlDescriptor.h"
#include "skinui/UISingleton.h"
#include "skinui/XMLLoader.h"

namespace UIKit {

// Control descriptions of the skin's template sections, keyed by their class.
class TemplateManager {
    UIKIT_SINGLETON_DECLARE(TemplateManager)

public:
    TemplateManager() = default;

    // Adds the "Control" children of `node` that a registered generator
    // describes; the first description of a class stays.
    void Load(Toolkit::smart_ptr<XMLNode> node);
    // Empty (and logged) when the key is unknown.
    Toolkit::smart_ptr<BaseCtrlDescriptor> Get(const TString<wchar_t>& key) const;
    // Adds one description under its class, by the rule of Load; false when
    // it is empty or its class has a template already.
    bool Add(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor);

private:
    std::map<TString<wchar_t>, Toolkit::smart_ptr<BaseCtrlDescriptor>> m_templates;
};

}  // namespace UIKit
