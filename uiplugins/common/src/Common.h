#pragma once

// What every source of the plug-in shares: its texts and the selected modem.

#include "handset/Device.h"
#include "skinui/UIUtil.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UICommonCtrls {

using W = TString<wchar_t>;

// The device the device-connection controller has selected, or an empty handle.
Toolkit::smart_ptr<Devices::Device> SelectedDevice();

// The text of a label key in the current language.
W Text(const char* key);

// The control of that name anywhere below the screen, or null.
template <class T>
T* NamedControl(wxWindow* screen, const wchar_t* name) {
    return UIKit::Util::FindControl<T>(screen, W(name), true);
}

}  // namespace UICommonCtrls
