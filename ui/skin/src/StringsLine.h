#pragma once

#include "toolkit/TString.h"

namespace UIKit {

// One line of a culture's strings file: a key of [A-Za-z0-9_], blanks, then
// the text in double quotes, in which "\n" stands for a line break. False for
// a line that holds no label (a comment, a blank line, anything else).
bool ParseStringsLine(const TString<wchar_t>& line, TString<char>& key, TString<wchar_t>& text);

}  // namespace UIKit
