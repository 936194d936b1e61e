#pragma once

#include "toolkit/InstanceSlot.h"
#include "toolkit/SmartPtr.h"

// The handle slot pattern of the UI library's singletons. The slot is defined
// once, in the library (UIKIT_SINGLETON_DEFINE in the class's source), so that
// plug-ins reach the same object:
//   CreateInstance()  makes the object once;
//   GetInstance()     a copy of the handle, empty before Create and after Release;
//   ReleaseInstance() drops the library's handle (the object goes with its last holder).
#define UIKIT_SINGLETON_DECLARE(Class)                     \
public:                                                    \
    static void CreateInstance();                          \
    static Toolkit::smart_ptr<Class> GetInstance();        \
    static void ReleaseInstance();                         \
                                                           \
private:                                                   \
    static Toolkit::smart_ptr<Class>* s_pInstance;

#define UIKIT_SINGLETON_DEFINE(Class)                                                           \
    Toolkit::smart_ptr<Class>* Class::s_pInstance = nullptr;                                    \
    void Class::CreateInstance() {                                                              \
        if (!Toolkit::IsInstalled(s_pInstance))                                                 \
            Toolkit::InstallInstance(s_pInstance, new Toolkit::smart_ptr<Class>(new Class()));  \
    }                                                                                           \
    Toolkit::smart_ptr<Class> Class::GetInstance() { return Toolkit::CopyInstance(s_pInstance); } \
    void Class::ReleaseInstance() { delete Toolkit::TakeInstance(s_pInstance); }
