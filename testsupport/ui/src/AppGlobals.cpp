/*
 * Plain assignments to the toolkit's global main window pointer and appearance options; each call
 * replaces the earlier value, and nothing is restored here.
 */
#include "testsupport/AppGlobals.h"

#include "skinui/App.h"
#include "skinui/Appearance.h"

namespace TestSupport {

void SetMainWindow(UIKit::IDashboard* window) { UIKit::App::m_pDashboard = window; }

void SetAppearanceOption(const TString<wchar_t>& appearance) { UIKit::Appearance::CmdLine_OptionAppearance = appearance; }

void SetCultureOption(const TString<wchar_t>& culture) { UIKit::Appearance::CmdLine_OptionCulture = culture; }

}  // namespace TestSupport
