#include "skinui/Appearance.h"
#include "skinui/App.h"
#include "skinui/CtrlFactory.h"
#include "skinui/DCControler.h"
#include "skinui/EventManager.h"
#include "skinui/HotkeysManager.h"
#include "skinui/PluginManager.h"
#include "skinui/Runner.h"
#include "skinui/ScreenManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/ShortcutManager.h"
#include "skinui/SingleApplicationInstance.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"

UIKit::LibModule* UIToolkitModule = nullptr;

namespace UIKit {

void LibModule::Initialize() {
    SingleApplicationInstance::CreateInstance();
    Appearance::CreateInstance();
    DCControler::CreateInstance();
    CtrlFactory::CreateInstance();
    TemplateManager::CreateInstance();
    EventManager::CreateInstance();
    HotkeysManager::CreateInstance();
    TransitionManager::CreateInstance();
    SequenceManager::CreateInstance();
    ScreenManager::CreateInstance();
    ShortcutManager::CreateInstance();
    PluginManager::CreateInstance();
}

// Not the reverse of Initialize. What holds plug-in code (generators,
// transitions, states) goes before the plug-ins, whose libraries are unloaded
// with them; the instance guard goes last.
void LibModule::Release() {
    // Work a window left running off the GUI thread may still be in plug-in
    // code: it ends before the libraries go (the windows are gone by now).
    Runner::JoinAll();
    // The device controller holds plug-in listeners; the screen cache, plug-in windows.
    ScreenManager::ReleaseInstance();
    DCControler::ReleaseInstance();
    CtrlFactory::ReleaseInstance();
    TemplateManager::ReleaseInstance();
    HotkeysManager::ReleaseInstance();
    EventManager::ReleaseInstance();
    TransitionManager::ReleaseInstance();
    SequenceManager::ReleaseInstance();
    ShortcutManager::ReleaseInstance();
    PluginManager::ReleaseInstance();
    Appearance::ReleaseInstance();
    SingleApplicationInstance::ReleaseInstance();
}

}  // namespace UIKit

extern "C" void DllUIToolkitModuleLoad() {
    if (UIToolkitModule) return;
    UIToolkitModule = new UIKit::LibModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Register(UIToolkitModule);
}

extern "C" void DllUIToolkitModuleUnload() {
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(UIToolkitModule);
    delete UIToolkitModule;
    UIToolkitModule = nullptr;
}

namespace {
// The module is registered while the library is mapped.
struct UIToolkitModuleLifetime {
    UIToolkitModuleLifetime() { DllUIToolkitModuleLoad(); }
    ~UIToolkitModuleLifetime() { DllUIToolkitModuleUnload(); }
} s_lifetime;
}  // namespace
