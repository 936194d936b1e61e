#pragma once

#include "portscan/Port.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Detection {

// Fills a port's settings from the device database by its instance path.
class IDecorator {
public:
    // A new decorator on the device database of the configuration directory.
    // Throws Toolkit::smart_ptr<DB::DatabaseException> when the database cannot
    // be opened or the statement prepared.
    static Toolkit::smart_ptr<IDecorator> GetInstance();

    virtual ~IDecorator() = default;
    // True when a row was found and `info` now holds it; otherwise `info` is untouched.
    virtual bool Decorate(const TString<wchar_t>& identifier, PortInfo& info) = 0;
};

// The instance path taken apart into the decoration query's parameters; a
// missing value binds NULL and matches nothing.
struct DecorationKey {
    bool hasBus = false, hasVendor = false, hasProduct = false;
    TString<wchar_t> bus, vendor, product, interface;
};
DecorationKey SplitInstancePath(const TString<wchar_t>& identifier);

}  // namespace Detection
