#pragma once

#include "toolkit/LibModule.h"

namespace Encoding {

// The charcodec library's module; the library holds no singletons.
class EncodingModule : public Toolkit::LibModule {
public:
    void Initialize() override {}
    void Release() override {}
};

}  // namespace Encoding

extern "C" {
void DllencodingModuleLoad();
void DllencodingModuleUnload();
}
