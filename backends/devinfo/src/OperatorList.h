#pragma once

#include <vector>

#include "handset/Operator.h"
#include "toolkit/RegExp.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// The operators of a one-line operator scan reply, in the modem's order:
//   +COPS: (2,"Long","Short","20801",2),(1,"Other","OT","20802"),,(0-4),(0-2)
// Each non-empty "(...)" item is matched against the model's operator-data
// pattern (groups "status", "name", "short", "code", "act"); an item that does
// not match, such as the trailing ranges, adds nothing. An absent status reads
// as 0, an absent access technology as -1.
std::vector<Toolkit::smart_ptr<Operator> > ParseOperatorList(const TString<char>& reply,
                                                              const Toolkit::RegExp& itemPattern);

}  // namespace Devices
