#pragma once

// The base of the plug-in's screens.

#include "Common.h"

#include "skinui/IDataSource.h"
#include "skinui/IDelegate.h"
#include "skinui/ScreenCtrl.h"

namespace UICommonCtrls {

// What the screens of this plug-in need of a screen: the delegate the main
// window hands them (their own delegate part when it hands none), the screen
// to go back to, and OK and Cancel sent to the delegate.
class CommonScreen : public UIKit::ScreenCtrl {
public:
    CommonScreen(wxWindow* parent, int id, const wxRect& rect, bool worker = false);
    ~CommonScreen() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    void SetDataSource(UIKit::IDataSource* dataSource) override;
    // Null once the delegate has gone with its state while the screen was
    // still up (a device's request withdrawn in the pass of a click).
    UIKit::IDelegate* GetDelegate() const override;
    virtual UIKit::IDataSource* GetDataSource() const { return m_dataSource; }
    virtual void SetCallerScreen(const W& screen) { m_callerScreen = screen; }
    virtual const W& GetCallerScreen() const { return m_callerScreen; }
    UIKit::IDelegate* OwnDelegate() { return &m_own; }
    virtual void OnOK(wxCommandEvent& e);
    virtual void OnCancel(wxCommandEvent& e);

protected:
    // The screen's own delegate part; screens that act on OK themselves override OwnFlush.
    class Own : public UIKit::IDelegate {
    public:
        // Screens open their message screens modally, so going back slides down.
        explicit Own(CommonScreen& screen) : m_screen(screen) { m_backAnimation = UIKit::AnimationSlideDown; }
        void doFlush() override { m_screen.OwnFlush(); }
        void SetTexts(const W& title, const W& status) {
            m_title = title;
            m_status = status;
        }
        void BaseFlush() { IDelegate::doFlush(); }
    private:
        CommonScreen& m_screen;
    };
    virtual void OwnFlush() { m_own.BaseFlush(); }

    Own m_own;
    UIKit::IDelegate* m_delegate;
    UIKit::IDataSource* m_dataSource = nullptr;
    W m_callerScreen;
};

}  // namespace UICommonCtrls
