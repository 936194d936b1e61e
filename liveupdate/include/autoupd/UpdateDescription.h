#pragma once

#include <cstddef>
#include <cstdint>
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

// The description's "version": one to four parts of decimal digits, each
// within 32 bits, joined by dots ("1.0.332.3"). Anything else is no version.
bool IsDottedVersion(const TString<wchar_t>& text);

// The description's "size": a byte count of decimal digits alone, above 0 and
// within 63 bits. Anything else (a sign, a blank, a fraction, a unit, more
// digits than that) states no size: 0.
uint64_t StatedByteCount(const TString<wchar_t>& text);

// Longest package fetched for a description that states no size; far above
// any real package, it only keeps a server from filling the disk.
constexpr int64_t c_unstatedPackageLimit = int64_t(1) << 30;

// The longest package the fetch takes: the stated size, or the bound above
// when none is stated.
int64_t PackageLimit(const TString<wchar_t>& sizeText);

}  // namespace LiveUpdateLib
