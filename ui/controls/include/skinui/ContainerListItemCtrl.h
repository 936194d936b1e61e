#pragma once

#include "skinui/ControlIds.h"
#include "skinui/ListItemCtrl.h"

namespace UIKit {

// A row that hosts another control (its client) below a "Header" button and
// opens or closes at each click of the header's toggle, growing and
// shrinking inside its list. The client is what the user sees of the row:
// the row hands it the keyboard focus whenever it can take it.
class ContainerListItemCtrl : public ListItemCtrl {
public:
    static constexpr int kToggleId = ID_TOGGLE;

    ContainerListItemCtrl(wxWindow* parent, int id, const wxRect& bounds);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    void SetControlLabel(const TString<wchar_t>& label) override;
    bool Show(bool show = true) override;
    void SetUseAltColor(bool use) override;
    const TString<wchar_t>& GetSortString() const override { return m_sortString; }
    void UpdateLayout() override;

    // Replaces the client, made with the descriptor's own id; the previous
    // one is destroyed. An empty descriptor changes nothing.
    void SetClientCtrl(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor);
    // Replaces the client by one made from the template manager's template of
    // that key, with the row's own id, so that its clicks select the row.
    // The previous client goes even when nothing can be made.
    void SetClientCtrl(const TString<wchar_t>& templateKey);
    Control* GetClientControl() const { return m_client; }
    ButtonCtrl* GetHeader() const { return m_header; }
    bool IsOpen() const { return m_open; }
    void DisplayClientArea();
    void UpdateParentList();

protected:
    virtual void OnToggle(wxCommandEvent& e);
    void OnSetFocus(wxFocusEvent& e) override;
    void OnNextControl(wxCommandEvent& e) override;
    void OnNextItem(wxCommandEvent& e) override;
    void OnPreviousItem(wxCommandEvent& e) override;
    void OnSize(wxSizeEvent& e) override;
    void OnChildSize(wxSizeEvent& e) override;

    // Whether there was a client to drop.
    bool DropClient();
    bool ClientTakesKeys() const;
    // The list steps from the row, whatever id the client has.
    void FromRow(wxCommandEvent& e);
    void AttachClient(Control* client, bool dropped);

    bool m_open = true;
    Control* m_client = nullptr;
    ButtonCtrl* m_header = nullptr;
    TString<wchar_t> m_sortString;
};

}  // namespace UIKit
