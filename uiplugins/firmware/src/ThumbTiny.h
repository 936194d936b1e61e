#pragma once

#include <wx/timer.h>

#include "skinui/ButtonCtrl.h"

namespace UIFirmwareUpgrade {

class FirmwareEvent;

// The tool-bar button: shown, enabled and blinking only while an upgrade is available.
class ThumbTiny : public UIKit::ButtonCtrl {
public:
    static const int c_nBlinkMs = 500;

    ThumbTiny(wxWindow* parent, int id, const wxRect& bounds);
    ~ThumbTiny() override;

    bool Show(bool show = true) override;
    virtual bool UseSelectImage() const { return true; }
    virtual void OnTimer(wxTimerEvent& event);
    void SetFirmwareAvailable(bool available);
    bool IsFirmwareAvailable() const { return m_FirmwareAvailable; }
    bool IsBlinking() const { return m_Timer.IsRunning(); }

private:
    bool m_FirmwareAvailable = false;
    wxTimer m_Timer;
};

}  // namespace UIFirmwareUpgrade
