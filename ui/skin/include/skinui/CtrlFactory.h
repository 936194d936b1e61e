/*
 * Maps the class name of a skin element to the generator that knows that class. Generators are
 * registered first; a node then becomes a descriptor, and a descriptor becomes a control under a
 * parent window. The two steps are separate, so a description can be kept as a template and no
 * window is needed to make it.
 */
#pragma once

#include <list>
#include <map>
#include <vector>

#include "skinui/CtrlDescriptor.h"
#include "skinui/XMLLoader.h"

class wxWindow;

namespace UIKit {

class Control;

// Turns a skin element into its descriptor and a descriptor into a control.
class ICtrlFactoryGenerator {
public:
    virtual ~ICtrlFactoryGenerator() = default;
    virtual Toolkit::smart_ptr<BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<XMLNode> node) = 0;
    virtual Control* DoCreateControl(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, wxWindow* parent, int id) = 0;
};

// Class keys (exact, case-sensitive) to generators.
class CtrlFactory {
public:
    // A pointer to a handle, so it can be null while no factory exists; GetInstance turns that
    // case into an empty handle.
    static Toolkit::smart_ptr<CtrlFactory>* s_pInstance;
    static void CreateInstance();
    static void ReleaseInstance();
    // An empty handle when there is no factory.
    static Toolkit::smart_ptr<CtrlFactory> GetInstance();

    bool AddGenerator(const TString<wchar_t>& key, Toolkit::smart_ptr<ICtrlFactoryGenerator> generator);
    bool RemoveGenerator(const TString<wchar_t>& key);
    Toolkit::smart_ptr<ICtrlFactoryGenerator> GetGenerator(const TString<wchar_t>& key) const;

    Toolkit::smart_ptr<BaseCtrlDescriptor> CreateDescriptor(Toolkit::smart_ptr<XMLNode> node);
    Control* CreateControl(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, wxWindow* parent, int id);
    // For a caller that already holds the generator and needs no lookup by class.
    Control* CreateControl(Toolkit::smart_ptr<ICtrlFactoryGenerator> generator,
                           Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, wxWindow* parent, int id);
    // The vector is taken by value, so changes to the caller's list during creation do not disturb
    // the loop.
    void CreateControls(std::list<Control*>& out, std::vector<Toolkit::smart_ptr<BaseCtrlDescriptor>> descriptors,
                        wxWindow* parent, int id);

private:
    std::map<TString<wchar_t>, Toolkit::smart_ptr<ICtrlFactoryGenerator>> m_generators;
};

}  // namespace UIKit
