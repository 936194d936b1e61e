#pragma once

#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Toolkit {

// The one lock behind every singleton's handle slot. GetInstance copies the
// handle while another thread may be releasing it; the lock covers only the
// copy and the swap, never the object's own destruction, so no destructor runs
// under it.
MutexInternal& InstanceSlotLock();

template <class T>
bool IsInstalled(smart_ptr<T>* const& slot) {
    MutexLocker lock(InstanceSlotLock());
    return slot != nullptr;
}

// A copy of the slot's handle, or an empty handle when there is none.
template <class T>
smart_ptr<T> CopyInstance(smart_ptr<T>* const& slot) {
    MutexLocker lock(InstanceSlotLock());
    return slot ? *slot : smart_ptr<T>();
}

// Stores `fresh` in an empty slot; when the slot is taken, `fresh` is released
// (after the lock is let go) and false is returned.
template <class T>
bool InstallInstance(smart_ptr<T>*& slot, smart_ptr<T>* fresh) {
    {
        MutexLocker lock(InstanceSlotLock());
        if (!slot) {
            slot = fresh;
            return true;
        }
    }
    delete fresh;
    return false;
}

// Empties the slot and hands back what it held; the caller drops it.
template <class T>
smart_ptr<T>* TakeInstance(smart_ptr<T>*& slot) {
    MutexLocker lock(InstanceSlotLock());
    smart_ptr<T>* held = slot;
    slot = nullptr;
    return held;
}

}  // namespace Toolkit
