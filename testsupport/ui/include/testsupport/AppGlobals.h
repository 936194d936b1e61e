#pragma once

#include "toolkit/TString.h"

namespace UIKit {
class IDashboard;
}

namespace TestSupport {

// The application's globals as the program's start-up sets them, in one
// place for every test: the main window every screen goes to, and the
// appearance and culture chosen on the command line (empty: the default).
void SetMainWindow(UIKit::IDashboard* window);
void SetAppearanceOption(const TString<wchar_t>& appearance);
void SetCultureOption(const TString<wchar_t>& culture);

}  // namespace TestSupport
