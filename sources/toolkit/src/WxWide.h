// A wx string as the toolkit's wide string, for the sources that talk to wx.
#pragma once

#include <wx/string.h>

#include "toolkit/TString.h"

namespace Toolkit {

inline TString<wchar_t> Wide(const wxString& s) { return TString<wchar_t>(s.ToStdWstring()); }

}  // namespace Toolkit
