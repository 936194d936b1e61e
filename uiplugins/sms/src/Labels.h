#pragma once

#include "skinui/Appearance.h"
#include "toolkit/UTF8.h"

namespace UISMS {

// The current language's text of a label key; the key itself while no
// appearance is loaded (the controllers run without one in tests).
inline TString<wchar_t> Str(const char* key) {
    if (UIKit::Appearance::s_pInstance && UIKit::Appearance::GetInstance().IsValid())
        return UIKit::Appearance::GetInstance()->GetStr(key);
    return Toolkit::UTF8::ToUNICODE(TString<char>(key));
}

}  // namespace UISMS
