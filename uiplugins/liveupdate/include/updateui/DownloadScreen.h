#pragma once

#include <wx/datetime.h>

#include <cstdint>

#include "skinui/BuiltinControls.h"
#include "skinui/ControlIds.h"
#include "updateui/MainControler.h"

namespace UILiveUpdate {

// The time left of a download, in milliseconds, from the bytes received and
// the elapsed time; false while there is no sound estimate (nothing elapsed
// or received yet, or no known total).
bool EstimateTimeLeft(unsigned long long total, unsigned long long received, long long elapsedMs,
                      uint32_t& leftMs);

// The plug-in's main screen: the result of the last check, the download of a
// new version with its progress, pause and resume.
class DownloadScreen : public UIKit::ScreenCtrl {
public:
    static constexpr int ID_OK = UIKit::ID_OK;
    static constexpr int ID_CANCEL = UIKit::ID_CANCEL;
    static constexpr int ID_VERIFY = UIKit::ID_VERIFY;
    static constexpr int ID_PAUSE = UIKit::ID_PAUSE;
    static constexpr int ID_RESUME = UIKit::ID_RESUME;

    DownloadScreen(wxWindow* parent, int id, const wxRect& rect);
    ~DownloadScreen() override;

    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;

    void SetStep(LiveUpdateStep step);
    void HideButtons();
    void ShowDownloadInfos(bool show);
    void CheckingStatus(bool force);
    void DisplayNoUpdateAvailable();
    void DisplayCheckError(int status);
    void DisplayNewUpateAvailable();
    void StartDownloadOfNewUpdate();
    void UpdateDownloadProgress();

    virtual void OnPause(wxCommandEvent& e);
    virtual void OnResume(wxCommandEvent& e);
    virtual void OnVerify(wxCommandEvent& e);
    virtual void OnStart(wxCommandEvent& e);
    virtual void OnCancel(wxCommandEvent& e);
    virtual void OnLiveUpdateStatus(UILiveUpdateEvent& e);
    virtual void OnNewUpdateDetected(UINewUpdateEvent& e);
    virtual void OnInstallerStatus(UIInstallerEvent& e);

private:
    void Button(int id, bool on);
    void SetText(UIKit::StaticTextCtrl* control, const TString<wchar_t>& text);
    void OfferRetry(const char* key);

    UIKit::StaticTextCtrl* m_size = nullptr;
    UIKit::StaticTextCtrl* m_timeLeft = nullptr;
    UIKit::StaticTextCtrl* m_state = nullptr;
    UIKit::StaticTextCtrl* m_updateLabel = nullptr;
    UIKit::StaticTextCtrl* m_labelState = nullptr;
    UIKit::StaticTextCtrl* m_labelVersion = nullptr;
    UIKit::StaticTextCtrl* m_labelSize = nullptr;
    UIKit::StaticTextCtrl* m_labelTimeLeft = nullptr;
    UIKit::StaticTextCtrl* m_version = nullptr;
    UIKit::ProgressBarCtrl* m_bar = nullptr;
    unsigned long long m_lastReceived = 0;
    wxDateTime m_startTime;
    LiveUpdateStep m_step = LiveUpdateLib::LU_STEP_IDLE;
    bool m_installed = false;
};

}  // namespace UILiveUpdate
