#pragma once

#include "skinui/Appearance.h"
#include "toolkit/TString.h"

namespace UIIConnect {

// The text of a label key of the appearance pack; empty without a pack.
inline TString<wchar_t> Label(const char* key) {
    if (UIKit::Appearance::s_pInstance == nullptr || !UIKit::Appearance::GetInstance().IsValid())
        return TString<wchar_t>();
    return UIKit::Appearance::GetInstance()->GetStr(TString<char>(key));
}

}  // namespace UIIConnect
