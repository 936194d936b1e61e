#pragma once

#include <memory>

#include <wx/weakref.h>

#include "skinui/Animation.h"
#include "skinui/IDataSource.h"
#include "skinui/IDelegate.h"
#include "skinui/PanelCtrl.h"
#include "skinui/WorkerCtrl.h"
#include "toolkit/TString.h"

namespace UIKit {

// One screen of the application, inside the main window's placeholder. Its
// OK, Cancel, Add, Delete and Edit buttons drive a delegate and a data source
// (by default the screen itself); any other button click becomes an event of
// the screen flow. A screen made with a worker loads its content on the
// worker thread each time it is shown, behind its "ProgressPanel"; the
// thread is only started by the first load.
class ScreenCtrl : public PanelCtrl, public WorkerCtrl, public IDelegate, public IDataSource {
public:
    ScreenCtrl(wxWindow* parent, int id, const wxRect& rect, bool useWorker = false);
    ~ScreenCtrl() override;

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;
    void SetDelegate(IDelegate* delegate) override;
    void SetDataSource(IDataSource* dataSource) override;

    // The screen itself once the one given has been destroyed.
    virtual IDelegate* GetDelegate() const;
    virtual IDataSource* GetDataSource() const;
    virtual void SetCallerScreen(const TString<wchar_t>& screen) { m_callerScreen = screen; }
    virtual const TString<wchar_t>& GetCallerScreen() const { return m_callerScreen; }
    virtual void SetNativeAnimation(Animation animation) { m_nativeAnimation = animation; }
    virtual Animation GetNativeAnimation() const { return m_nativeAnimation; }
    virtual bool DoEvent(int id);
    bool HasWorker() const { return m_useWorker; }

    void OnDefaultControl(wxCommandEvent& e) override;
    void OnApplyControl(wxCommandEvent& e) override;

protected:
    void OnDoWork() override {}
    virtual void OnWorkerThreadFinished(wxCommandEvent& e);
    virtual void OnListItemSelected(wxCommandEvent&) {}
    virtual void OnOK(wxCommandEvent& e);
    virtual void OnCancel(wxCommandEvent& e);
    virtual void OnAdd(wxCommandEvent& e);
    virtual void OnDelete(wxCommandEvent& e);
    virtual void OnEdit(wxCommandEvent& e);
    virtual void OnEnter(wxCommandEvent& e);
    void OnSetFocus(wxFocusEvent& e) override;
    void OnKillFocus(wxFocusEvent& e) override;
    void OnMouseWheel(wxMouseEvent& e) override;

    int m_defaultControlId;
    bool m_useWorker;
    IDelegate* m_delegate;
    IDataSource* m_dataSource;
    // A hidden screen outlives the state that gave it these.
    std::weak_ptr<const void> m_delegateLifetime;
    std::weak_ptr<const void> m_dataSourceLifetime;
    TString<wchar_t> m_callerScreen;
    Animation m_nativeAnimation = AnimationNone;

    // Gives the focus to a control of the screen: the one that had it when
    // the user left the screen for another, shown again for the same
    // delegate, else the first that takes it.
    void PlaceFocus();
    // PlaceFocus when the screen shows in the active window and the focus
    // fell off (on no window, on the window itself, on one hidden, disabled
    // or gone) or stayed on the screen while a control of it can take it:
    // for a screen that shows its controls again once a piece of work ends.
    // The first case is checked at every idle time, so that no action leaves
    // the keys to the title bar.
    void RegainFocus();

private:
    wxWindow* KeptFocus() const;
    bool FocusLost(bool screenItself) const;
    void PlaceLostFocus();
    void OnEvent(wxCommandEvent& e);
    void OnButton(wxCommandEvent& e);
    // Escape: the screen's Cancel or Back when it has one that can be pressed.
    void OnCharHook(wxKeyEvent& e);
    // Shows the progress panel and disables the buttons while loading, or the reverse.
    void ShowLoading(bool loading);

    // The control that had the focus last, and the delegate it had it for;
    // the screen's OK or Cancel forgets it.
    wxWeakRef<wxWindow> m_lastFocus;
    std::weak_ptr<const void> m_lastFocusOwner;
    // When it was a list's row (or inside one): that list and the row's place.
    wxWeakRef<wxWindow> m_lastList;
    int m_lastRow = -1;
};

}  // namespace UIKit
