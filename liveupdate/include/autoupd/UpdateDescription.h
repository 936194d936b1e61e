#pragma once

#include <cstddef>
#include <map>

#include "toolkit/TString.h"

namespace LiveUpdateLib {

using DescriptionTable = std::map<TString<wchar_t>, TString<wchar_t>>;

// Adds the "key#value" lines of a description's bytes to the table (the first
// value of a key wins); see Updater::ReadScript.
void ParseDescription(const char* content, size_t length, DescriptionTable& table);

// A package name becomes a local file name, a URL part and an installer
// argument: only [A-Za-z0-9._-]+, and never "..".
bool IsSafePackageName(const TString<wchar_t>& name);

}  // namespace LiveUpdateLib
