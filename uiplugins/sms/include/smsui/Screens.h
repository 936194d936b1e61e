#pragma once

#include "encoding/PduEncoder.h"
#include "skinui/ScreenCtrl.h"
#include "smsui/Controllers.h"

namespace UIKit {
class EditTextCtrl;
class StaticTextCtrl;
}  // namespace UIKit

namespace UISMS {

// "12 characters (1 message)": the counter under a message field.
W CounterText(const W& text, Encoding::PduEncoder* encoder);

// The conversations of the selected modem; read once behind a progress panel.
class SMSListScreen : public UIKit::ScreenCtrl {
public:
    SMSListScreen(wxWindow* parent, int id, const wxRect& rect);
    ~SMSListScreen() override;
    bool Show(bool show = true) override;

protected:
    void OnDoWork() override;
    void OnWorkerThreadFinished(wxCommandEvent& e) override;
};

// One conversation with its reply field.
class SMSEditScreen : public UIKit::ScreenCtrl {
public:
    SMSEditScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;

    virtual void OnProgressBegin(wxCommandEvent& e);
    virtual void OnProgressEnd(wxCommandEvent& e);
    virtual void OnProgress(wxCommandEvent& e);

private:
    void OnSend(wxCommandEvent& e);
    void OnTextChange(wxCommandEvent& e);

    UIKit::EditTextCtrl* m_response = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    Toolkit::smart_ptr<Encoding::PduEncoder> m_encoder;
};

// A new message to one or more numbers.
class SMSAddScreen : public UIKit::ScreenCtrl {
public:
    SMSAddScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;

    virtual void OnTextChange(wxCommandEvent& e);
    virtual void OnAddContact(wxCommandEvent& e);

    static bool RecipientExists(const W& recipient, const std::vector<W>& list);
    // Typed numbers (split at blanks, ";" and ","), then the delegate's.
    void MergeRecipients(std::vector<W>& list);
    void FormatRecipients(W& text);
    Toolkit::smart_ptr<PickContactController> Picker() const { return m_picker; }

protected:
    void OnOK(wxCommandEvent& e) override;

private:
    UIKit::EditTextCtrl* m_recipients = nullptr;
    UIKit::EditTextCtrl* m_message = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    Toolkit::smart_ptr<PickContactController> m_picker;
    Toolkit::smart_ptr<Encoding::PduEncoder> m_encoder;
};

}  // namespace UISMS
