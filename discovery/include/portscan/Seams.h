#pragma once

#include "toolkit/TString.h"

namespace Detection {

// The directory that holds the device nodes and is watched for hot-plug
// ("/dev"). Tests and the demo point it at a directory of their own through
// the MOBILEDASH_DEVICE_ROOT environment variable; nothing else reads it.
TString<wchar_t> GetDeviceRoot();

}  // namespace Detection
