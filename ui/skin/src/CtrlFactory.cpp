/*
 * Turns skin nodes into descriptors and descriptors into controls, in both steps through the
 * generator registered under the class name. The node's class picks the generator for the
 * descriptor, and the descriptor's class picks it again for the control, so generators must be
 * added before descriptions are read. An unknown class gives a null pointer, not an error. The
 * shared factory exists between CreateInstance and ReleaseInstance; outside that span GetInstance
 * gives a null pointer, which callers must check.
 */
#include "skinui/CtrlFactory.h"

namespace UIKit {

Toolkit::smart_ptr<CtrlFactory>* CtrlFactory::s_pInstance = nullptr;

void CtrlFactory::CreateInstance() {
    if (!s_pInstance) s_pInstance = new Toolkit::smart_ptr<CtrlFactory>(new CtrlFactory());
}

void CtrlFactory::ReleaseInstance() {
    if (s_pInstance) {
        Toolkit::smart_ptr<CtrlFactory>* p = s_pInstance;
        // The static is cleared before the factory is let go, so code that runs while the
        // generators are destroyed gets a null pointer from GetInstance.
        s_pInstance = nullptr;
        *p = nullptr;
        delete p;
    }
}

Toolkit::smart_ptr<CtrlFactory> CtrlFactory::GetInstance() {
    return s_pInstance ? *s_pInstance : Toolkit::smart_ptr<CtrlFactory>();
}

// The first generator for a key stays: a second one is refused with false, and replacing it takes
// RemoveGenerator first.
bool CtrlFactory::AddGenerator(const TString<wchar_t>& key, Toolkit::smart_ptr<ICtrlFactoryGenerator> generator) {
    return m_generators.emplace(key, generator).second;
}

bool CtrlFactory::RemoveGenerator(const TString<wchar_t>& key) { return m_generators.erase(key) == 1; }

Toolkit::smart_ptr<ICtrlFactoryGenerator> CtrlFactory::GetGenerator(const TString<wchar_t>& key) const {
    auto it = m_generators.find(key);
    return it == m_generators.end() ? Toolkit::smart_ptr<ICtrlFactoryGenerator>() : it->second;
}

Toolkit::smart_ptr<BaseCtrlDescriptor> CtrlFactory::CreateDescriptor(Toolkit::smart_ptr<XMLNode> node) {
    if (!node.IsValid()) return Toolkit::smart_ptr<BaseCtrlDescriptor>();
    auto generator = GetGenerator(node->Class());
    return generator.IsValid() ? generator->DoCreateDescriptor(node) : Toolkit::smart_ptr<BaseCtrlDescriptor>();
}

Control* CtrlFactory::CreateControl(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, wxWindow* parent, int id) {
    if (!descriptor.IsValid()) return nullptr;
    return CreateControl(GetGenerator(descriptor->Class()), descriptor, parent, id);
}

Control* CtrlFactory::CreateControl(Toolkit::smart_ptr<ICtrlFactoryGenerator> generator,
                                    Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, wxWindow* parent, int id) {
    if (!generator.IsValid() || !descriptor.IsValid()) return nullptr;
    return generator->DoCreateControl(descriptor, parent, id);
}

// Replaces the contents of the list with the controls that could be made, in descriptor order.
// Failures are skipped, so the list may be shorter than the input, and the controls made share one
// id.
void CtrlFactory::CreateControls(std::list<Control*>& out,
                                 std::vector<Toolkit::smart_ptr<BaseCtrlDescriptor>> descriptors, wxWindow* parent,
                                 int id) {
    out.clear();
    for (const auto& d : descriptors)
        if (Control* c = CreateControl(d, parent, id)) out.push_back(c);
}

}  // namespace UIKit
