#include "toolkit/InstanceSlot.h"

namespace Toolkit {

MutexInternal& InstanceSlotLock() {
    // Never destroyed: singletons are released by static destructors and
    // threads still running at exit.
    static MutexInternal* lock = new MutexInternal(false);
    return *lock;
}

}  // namespace Toolkit
