#pragma once

#include "handset/Device.h"
#include "skinui/Appearance.h"
#include "skinui/DCControler.h"
#include "toolkit/TString.h"

namespace UIIConnect {

// The text of a label key of the appearance pack; empty without a pack.
inline TString<wchar_t> Label(const char* key) {
    if (UIKit::Appearance::s_pInstance == nullptr || !UIKit::Appearance::GetInstance().IsValid())
        return TString<wchar_t>();
    return UIKit::Appearance::GetInstance()->GetStr(TString<char>(key));
}

// The modem the device-connection controller has selected, or an empty handle.
inline Toolkit::smart_ptr<Devices::Device> SelectedDevice() {
    Toolkit::smart_ptr<UIKit::DCControler> devices = UIKit::DCControler::GetInstance();
    return devices.IsValid() ? devices->GetSelectedDevice() : Toolkit::smart_ptr<Devices::Device>();
}

}  // namespace UIIConnect
