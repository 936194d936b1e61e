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

// The recipients typed in a field, apart at ";" and "," only: a number is
// often written in groups ("06 12 34 56 78"), so blanks, "-", ".", "(" and
// ")" inside it are dropped, and so is a bracketed trunk prefix after the
// country code ("+33 (0)6 ..." is +336...). An optional leading "+", then
// digits, "*" and "#", at most 20 of them, is a number; anything else goes to
// `refused` as typed (blanks around it trimmed). No duplicate in `numbers`.
void ParseRecipients(const W& text, std::vector<W>& numbers, std::vector<W>& refused);

// The conversations of the selected modem; read once behind a progress panel.
// The read holds the conversation list's controller, not the screen: the
// screen can go while the modem still answers.
class SMSListScreen : public UIKit::ScreenCtrl {
public:
    SMSListScreen(wxWindow* parent, int id, const wxRect& rect);
    ~SMSListScreen() override;
    bool Show(bool show = true) override;

protected:
    std::function<void()> DetachedWork() override;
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

protected:
    void OnSetFocus(wxFocusEvent& e) override;

private:
    void OnSend(wxCommandEvent& e);
    void OnTextChange(wxCommandEvent& e);
    void OnSendResult(SendResultEvent& e);
    // The progress panel from Send on, waiting for the modem until the store
    // starts the send; the reply field again once the send is over.
    void ShowSending(bool sending);
    void SetSendingText(bool waiting);
    // The reply field's text, unless it holds it already (the caret stays).
    void SetReply(const W& text);

    UIKit::EditTextCtrl* m_response = nullptr;
    // Whether a reply is on its way (the progress panel in the field's place).
    bool m_sending = false;
    // The controller the reply was handed to: the send's end comes only from
    // that controller, while the screen shows it.
    std::weak_ptr<const void> m_sendOwner;
    // The shown conversation's on-screen flag.
    std::shared_ptr<std::atomic<bool>> m_shownFor;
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
    // Typed numbers (see ParseRecipients), then the delegate's.
    void MergeRecipients(std::vector<W>& list);
    void FormatRecipients(W& text);
    Toolkit::smart_ptr<PickContactController> Picker() const { return m_picker; }

protected:
    void OnOK(wxCommandEvent& e) override;

private:
    // Shows the counter, or the hint on a recipient that is not a number;
    // false in the second case.
    bool ShowInformation();

    UIKit::EditTextCtrl* m_recipients = nullptr;
    UIKit::EditTextCtrl* m_message = nullptr;
    // The new message the fields were filled for.
    std::weak_ptr<const void> m_fieldsOwner;
    UIKit::StaticTextCtrl* m_information = nullptr;
    Toolkit::smart_ptr<PickContactController> m_picker;
    Toolkit::smart_ptr<Encoding::PduEncoder> m_encoder;
};

// The contact picker; it says so when no contact has a number.
class SMSPickContactScreen : public UIKit::ScreenCtrl {
public:
    SMSPickContactScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
};

}  // namespace UISMS
