#pragma once

#include <functional>

namespace Toolkit {

// What a library must still write before the process ends, also when the
// program ends without the modules' teardown (a job that ignored its
// cancellation still runs, and releasing what it uses would pull it from
// under it). A module adds its write when it is initialised and removes it
// when it is released: a write never runs code that is no longer mapped.
class LastWrites {
public:
    using Write = std::function<void()>;

    // One write per owner; a second Add replaces the first.
    static void Add(const void* owner, Write write);
    static void Remove(const void* owner);
    // Runs every write once, the last added first, with no lock held, and
    // forgets them. Called by a program that ends without the teardown.
    static void RunAll();
};

}  // namespace Toolkit
