#pragma once

#include "skinui/Appearance.h"
#include "toolkit/TString.h"

namespace UILiveUpdate {

// The text of a label key; empty while no appearance is loaded.
inline TString<wchar_t> Label(const char* key) {
    if (UIKit::Appearance::s_pInstance == nullptr) return TString<wchar_t>();
    Toolkit::smart_ptr<UIKit::Appearance> appearance = UIKit::Appearance::GetInstance();
    if (!appearance.IsValid()) return TString<wchar_t>();
    return appearance->GetStr(TString<char>(key));
}

}  // namespace UILiveUpdate
