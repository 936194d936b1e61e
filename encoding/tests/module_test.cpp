#include <gtest/gtest.h>

#include "encoding/EncodingModule.h"
#include "toolkit/LibModule.h"

// Mapping the library registered its module with the process registry.
TEST(EncodingModule, RegisteredWhenTheLibraryIsMapped) {
    Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    int found = 0;
    for (Toolkit::LibModule* m : manager->GetModules()) {
        if (dynamic_cast<Encoding::EncodingModule*>(m) != nullptr) {
            ++found;
            EXPECT_EQ(manager->GetRegistrationCount(m), 1);
        }
    }
    EXPECT_EQ(found, 1);
    // Loading again does not register twice; unloading and loading again re-registers.
    DllencodingModuleLoad();
    DllencodingModuleUnload();
    DllencodingModuleLoad();
    found = 0;
    for (Toolkit::LibModule* m : manager->GetModules()) found += dynamic_cast<Encoding::EncodingModule*>(m) != nullptr;
    EXPECT_EQ(found, 1);
}
