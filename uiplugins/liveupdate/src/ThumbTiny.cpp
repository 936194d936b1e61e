/*
 * Makes the tool-bar button blink while a new version is known. The controller posts its status
 * events to the button, which keeps the latest state and starts or stops a timer; each tick then
 * flips the selected look.
 */
#include "handset/Device.h"
#include "skinui/DCControler.h"
#include "toolkit/BenchKnobs.h"
#include "updateui/LiveUpdatePlugin.h"

namespace UILiveUpdate {

// ---- tool-bar button ---------------------------------------------------------------

ThumbTiny::ThumbTiny(wxWindow* parent, int id, const wxRect& rect)
    : DeviceEventsButtonCtrl(parent, id, rect), m_timer(this) {
    Bind(wxEventTypeTag<UINewUpdateEvent>(MainControler::EVT_NEWUPDATE_STATUS), &ThumbTiny::OnNewUpdateStatus, this);
    Bind(wxEVT_TIMER, &ThumbTiny::OnTimer, this);
    if (MainControler::GetInstance().IsValid()) MainControler::GetInstance()->AddListener(this);
    EnableWithDeviceFeatures();
}

ThumbTiny::~ThumbTiny() {
    // The controller was given a plain pointer to this button, so it has to be taken back before
    // the button is gone.
    if (MainControler::GetInstance().IsValid()) MainControler::GetInstance()->RemoveListener(this);
    if (m_timer.IsRunning()) m_timer.Stop();
}

void ThumbTiny::EnableWithDeviceFeatures() {
    Toolkit::smart_ptr<UIKit::DCControler> controler = UIKit::DCControler::GetInstance();
    m_deviceAllows = controler.IsValid() && controler->GetSelectedDevice().IsValid();
    Enable(true);
}

void ThumbTiny::OnNewUpdateStatus(UINewUpdateEvent& e) {
    m_updateState = e.GetUpdateState();
    RefreshUpdate(false);
    if (UseSelectImage() && m_updateState) {
        // The same state can be announced repeatedly; a running timer is left alone, since a
        // restart would delay the next flip.
        if (!m_timer.IsRunning()) m_timer.Start(static_cast<int>(Toolkit::BenchPollMs(c_blinkMs)), wxTIMER_CONTINUOUS);
    } else {
        if (m_timer.IsRunning()) m_timer.Stop();
        // The last tick may have left the button selected.
        Select(false);
    }
}

void ThumbTiny::OnTimer(wxTimerEvent&) {
    if (m_updateState) Select(!IsSelected());
}

}  // namespace UILiveUpdate
