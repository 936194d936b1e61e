/*
 * Keeps the tool-bar button in step with the controller's events. An available upgrade shows and
 * enables the button and starts a timer that toggles its selected image; no upgrade, or a finished
 * flashing, reverses all of it.
 */
#include "ThumbTiny.h"

#include "FirmwareControler.h"
#include "toolkit/BenchKnobs.h"

namespace UIFirmwareUpgrade {

ThumbTiny::ThumbTiny(wxWindow* parent, int id, const wxRect& bounds) : ButtonCtrl(parent, id, bounds), m_Timer(this) {
    Bind(FirmwareControler::EVT_FIRMWARE_AVAILABLE, [this](FirmwareEvent&) { SetFirmwareAvailable(true); });
    Bind(FirmwareControler::EVT_FIRMWARE_NOAVAILABLE, [this](FirmwareEvent&) { SetFirmwareAvailable(false); });
    // Flashed: the modem now runs the shipped firmware, nothing more is offered.
    Bind(FirmwareControler::EVT_FIRMWARE_PROGRESS_END, [this](FirmwareEvent&) { SetFirmwareAvailable(false); });
    Bind(wxEVT_TIMER, &ThumbTiny::OnTimer, this, m_Timer.GetId());
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    if (controler.IsValid()) controler->AddListener(this);
    Enable(false);
    Show();
}

ThumbTiny::~ThumbTiny() {
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    if (controler.IsValid()) controler->RemoveListener(this);
    if (m_Timer.IsRunning()) m_Timer.Stop();
}

// The argument is ignored, so a caller cannot reveal the button while no upgrade is available. The
// result is the availability, not the base class's answer.
bool ThumbTiny::Show(bool) {
    ButtonCtrl::Show(m_FirmwareAvailable);
    return m_FirmwareAvailable;
}

void ThumbTiny::SetFirmwareAvailable(bool available) {
    // Set before Show, which reads this flag to decide visibility.
    m_FirmwareAvailable = available;
    Enable(available);
    Show();
    RefreshUpdate(false);
    if (!UseSelectImage()) return;
    if (available && !m_Timer.IsRunning()) {
        m_Timer.Start(static_cast<int>(Toolkit::BenchPollMs(c_nBlinkMs)));
    } else if (!available && m_Timer.IsRunning()) {
        m_Timer.Stop();
        // The timer may stop while the selected image is up, so the normal image is restored.
        Select(false);
    }
}

void ThumbTiny::OnTimer(wxTimerEvent&) {
    if (m_FirmwareAvailable) Select(!IsSelected());
}

}  // namespace UIFirmwareUpgrade
