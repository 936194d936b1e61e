// Feeds any bytes to the update description reader as a server could send
// them, then applies the checks the engine makes of what it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "autoupd/UpdateDescription.h"
#include "toolkit/Version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LiveUpdateLib::DescriptionTable table;
    LiveUpdateLib::ParseDescription(reinterpret_cast<const char*>(data), size, table);
    for (const auto& entry : table) {
        for (wchar_t c : entry.first)
            if (c >= L'A' && c <= L'Z') abort();   // keys are lower-cased
    }
    auto name = table.find(L"name");
    if (name != table.end() && LiveUpdateLib::IsSafePackageName(name->second)) {
        if (name->second.find(L"..") != TString<wchar_t>::npos || name->second.find(L'/') != TString<wchar_t>::npos)
            abort();
    }
    auto version = table.find(L"version");
    if (version != table.end()) {
        Toolkit::Version offered(version->second);
        Toolkit::Version running;
        (void)running.CompareVersion(version->second);
        // A version the engine takes reads back as itself.
        if (LiveUpdateLib::IsDottedVersion(version->second) && !(Toolkit::Version(offered.ToString()) == offered))
            abort();
    }
    return 0;
}
