#include <algorithm>

#include "phonebook/DialString.h"
#include "toolkit/UTF8.h"
#include "Labels.h"
#include "smsui/Screens.h"

#include "skinui/Appearance.h"
#include "skinui/ControlIds.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/ListCtrl.h"
#include "skinui/ProgressBarCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/UIUtil.h"

namespace UISMS {

namespace {
const int c_idOK = UIKit::ID_OK;
const int c_idSend = UIKit::ID_SEND;


template <class T>
T* Named(wxWindow* parent, const wchar_t* name) {
    return dynamic_cast<T*>(wxWindow::FindWindowByName(wxString(name), parent));
}

void SetProgress(wxWindow* screen, long long value) {
    if (auto* bar = Named<UIKit::ProgressBarCtrl>(screen, L"ProgressCtrl")) bar->SetValues(0, value, 3);
}
}  // namespace

W CounterText(const W& text, Encoding::PduEncoder* encoder) {
    const size_t n = text.size();
    if (n == 0) return W();
    const unsigned int parts = encoder ? encoder->GetPduCount(text) : 0;
    return W(std::to_wstring(n)) + L" " + Str(n == 1 ? "LB_SMS_EDIT_CHAR" : "LB_SMS_EDIT_CHARS") + L" (" +
           W(std::to_wstring(parts)) + L" " + Str(parts == 1 ? "LB_SMS_EDIT_SMS" : "LB_SMS_EDIT_SMSS") + L")";
}

void ParseRecipients(const W& text, std::vector<W>& numbers, std::vector<W>& refused) {
    std::vector<W> tokens;
    text.GetTokens(L";,", tokens, true);
    for (W token : tokens) {
        token.Trim();
        if (token.empty()) continue;
        W number;
        bool valid = true;
        for (size_t i = 0; i < token.size(); ++i) {
            const wchar_t c = token[i];
            const bool plus = !number.empty() && number[0] == L'+';
            if (Contacts::SkipTrunkPrefix(token, i, number.size() - (plus ? 1 : 0), plus)) continue;
            if (c == L' ' || c == L'\t' || c == L'-' || c == L'.' || c == L'(' || c == L')') continue;
            const bool digit = (c >= L'0' && c <= L'9') || c == L'*' || c == L'#';
            if (digit || (c == L'+' && number.empty()))
                number += c;
            else
                valid = false;
        }
        const size_t digits = number.size() - (!number.empty() && number[0] == L'+' ? 1 : 0);
        if (!valid || digits == 0 || digits > 20) {
            refused.push_back(token);
            continue;
        }
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    }
}

// ---- conversation list ------------------------------------------------------------------

SMSListScreen::SMSListScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, true) {}

SMSListScreen::~SMSListScreen() { WorkerCtrl::Stop(); }

bool SMSListScreen::Show(bool show) {
    if (show) {
        if (auto* controller = dynamic_cast<SmsController*>(GetDataSource())) m_useWorker = !controller->IsSynchronized();
        // The phonebook may have changed while the list was out of view.
        if (auto* list = dynamic_cast<SMSThreadAdapterController*>(GetDataSource())) list->RefreshContacts();
    }
    return ScreenCtrl::Show(show);
}

std::function<void()> SMSListScreen::DetachedWork() {
    auto* controller = dynamic_cast<SmsController*>(GetDataSource());
    Toolkit::smart_ptr<MainStateController> main = MainStateController::GetInstance();
    if (!controller || !main.IsValid()) return {};
    Toolkit::smart_ptr<SmsController> held = main->GetController(controller->GetDevice());
    // A controller the plug-in does not keep is read in place, the screen waiting for it.
    if (held.Get() != controller) return {};
    return [held]() mutable { held->Synchronize(); };
}

void SMSListScreen::OnDoWork() {
    if (auto* controller = dynamic_cast<SmsController*>(GetDataSource())) controller->Synchronize();
}

void SMSListScreen::OnWorkerThreadFinished(wxCommandEvent& e) {
    ScreenCtrl::OnWorkerThreadFinished(e);
    SetDataSource(GetDataSource());
}

// ---- conversation ----------------------------------------------------------------------

SMSEditScreen::SMSEditScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {
    Bind(wxEVT_COMMAND_BUTTON_CLICKED, &SMSEditScreen::OnSend, this, c_idSend);
    Bind(wxEVT_COMMAND_TEXT_UPDATED, &SMSEditScreen::OnTextChange, this);
    Bind(EVT_SMS_SEND_RESULT, &SMSEditScreen::OnSendResult, this);
    // The conversation's sends report here as they climb from its list.
    using E = UIKit::DataAdapterEvent;
    Bind(E::EVT_WORKING_PROGRESS_BEGIN, [this](UIKit::DataAdapterProgressEvent& e) { OnProgressBegin(e); });
    Bind(E::EVT_WORKING_PROGRESS, [this](UIKit::DataAdapterProgressEvent& e) { OnProgress(e); });
    Bind(E::EVT_WORKING_PROGRESS_END, [this](UIKit::DataAdapterProgressEvent& e) { OnProgressEnd(e); });
}

bool SMSEditScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    const bool result = ScreenCtrl::LoadDescriptor(descriptor);
    m_response = Named<UIKit::EditTextCtrl>(this, L"Response");
    m_information = Named<UIKit::StaticTextCtrl>(this, L"Information");
    m_encoder = Encoding::PduEncoder::CreateInstance();
    if (m_response) m_response->SetControlLabel(W());
    UIKit::Util::EnableWindow(this, c_idSend, false);
    return result;
}

bool SMSEditScreen::Show(bool show) {
    // The conversation shown is told so until the screen hides, whoever its
    // delegate is by then.
    if (m_shownFor) m_shownFor->store(false);
    m_shownFor.reset();
    if (show) {
        auto* controller = dynamic_cast<EditSMSThreadController*>(GetDelegate());
        if (controller) {
            m_shownFor = controller->OnScreen();
            m_shownFor->store(true);
        }
        const std::shared_ptr<const void> owner = m_sendOwner.lock();
        // The send's end reaches only the screen of the controller it was
        // handed to: shown for another one, the screen no longer waits, and
        // the field is that conversation's.
        const bool waiting = m_sending && owner && controller && m_delegateLifetime.lock() == owner;
        if (!waiting) {
            SetReply(controller ? controller->Draft() : W());
            if (m_sending) ShowSending(false);
        }
    }
    return ScreenCtrl::Show(show);
}

// A conversation opens for its reply: the keys go to the field, not to the
// screen's first control (Back, where Space would leave the conversation).
void SMSEditScreen::OnSetFocus(wxFocusEvent& e) {
    if (m_response && !m_sending && m_response->IsShownOnScreen() && m_response->IsEnabled()) {
        m_response->SetFocus();
        return;
    }
    ScreenCtrl::OnSetFocus(e);
}

void SMSEditScreen::SetReply(const W& text) {
    if (m_response && m_response->GetControlLabel() != text) m_response->SetControlLabel(text);
}

void SMSEditScreen::OnTextChange(wxCommandEvent&) {
    if (!m_response) return;
    const W text = m_response->GetControlLabel();
    // What is typed is the open conversation's draft; a reply on its way is
    // no longer one.
    if (!m_sending)
        if (auto* controller = dynamic_cast<EditSMSThreadController*>(GetDelegate())) controller->KeepDraft(text);
    UIKit::Util::EnableWindow(this, c_idSend, !text.empty() && !m_sending);
    if (m_information) m_information->SetControlLabel(CounterText(text, m_encoder.Get()));
}

void SMSEditScreen::SetSendingText(bool waiting) {
    if (auto* label = Named<UIKit::StaticTextCtrl>(this, L"Sending"))
        label->SetControlLabel(Str(waiting ? "LB_SMS_SENDING_WAIT" : "LB_SMS_SENDING_SMS"));
}

void SMSEditScreen::ShowSending(bool sending) {
    m_sending = sending;
    if (sending) {
        SetSendingText(true);
        SetProgress(this, 0);
    } else {
        m_sendOwner.reset();
    }
    // The keys go on reaching the screen: to the messages while the reply
    // goes (Enter presses nothing there, Escape goes back), then to the
    // field. The focus moves before Send hides and is disabled: a focused
    // window that hides lets the window system hand the focus on by itself,
    // to the tool bar, where Enter went home.
    const wchar_t* coming = sending ? L"ProgressPanel" : L"ResponsePanel";
    UIKit::Util::ShowWindow(this, coming, true, false);
    if (IsShownOnScreen()) {
        if (!sending && m_response)
            m_response->SetFocus();
        else if (wxWindow* messages = Named<UIKit::ListCtrl>(this, L"List"))
            messages->SetFocus();
    }
    UIKit::Util::ShowWindow(this, sending ? L"ResponsePanel" : L"ProgressPanel", false, false);
    UIKit::Util::EnableWindow(this, c_idSend, !sending && m_response && !m_response->GetControlLabel().empty());
}

void SMSEditScreen::OnSend(wxCommandEvent&) {
    // One text, one send: a second click while it goes is not taken.
    if (m_sending) return;
    auto* controller = dynamic_cast<EditSMSThreadController*>(GetDelegate());
    if (!controller || !m_response) return;
    const W text = m_response->GetControlLabel();
    if (text.empty()) return;
    m_sendOwner = m_delegateLifetime;
    ShowSending(true);
    controller->SendResponse(text);
}

void SMSEditScreen::OnSendResult(SendResultEvent& e) {
    auto* controller = dynamic_cast<EditSMSThreadController*>(GetDelegate());
    // Another conversation's send, queued before this one showed, is not this one's end.
    if (!m_sending || !controller || !e.From(m_sendOwner) || !e.From(m_delegateLifetime)) return;
    // A reply that went leaves the field; a failed one is back in the
    // conversation's draft, and so in the field.
    SetReply(controller->Draft());
    ShowSending(false);
}

// The store's progress moves the bar of a send this screen waits for; the
// panels follow the send's own end, which comes even when the store's
// progress does not (a modem gone in the middle).
void SMSEditScreen::OnProgressBegin(wxCommandEvent&) {
    if (!m_sending) return;
    SetSendingText(false);
    SetProgress(this, 1);
}

void SMSEditScreen::OnProgress(wxCommandEvent&) {
    if (m_sending) SetProgress(this, 2);
}

void SMSEditScreen::OnProgressEnd(wxCommandEvent&) {
    if (m_sending) SetProgress(this, 3);
}

// ---- new message --------------------------------------------------------------------------

SMSAddScreen::SMSAddScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {
    Bind(wxEVT_COMMAND_TEXT_UPDATED, [this](wxCommandEvent& e) { OnTextChange(e); });
    Bind(wxEVT_COMMAND_BUTTON_CLICKED, [this](wxCommandEvent& e) { OnAddContact(e); }, UIKit::ID_ADD);
}

bool SMSAddScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    const bool result = ScreenCtrl::LoadDescriptor(descriptor);
    m_recipients = Named<UIKit::EditTextCtrl>(this, L"Recipients");
    m_message = Named<UIKit::EditTextCtrl>(this, L"Message");
    m_information = Named<UIKit::StaticTextCtrl>(this, L"Information");
    UIKit::Util::EnableWindow(this, c_idOK, false);
    m_encoder = Encoding::PduEncoder::CreateInstance();
    return result;
}

bool SMSAddScreen::RecipientExists(const W& recipient, const std::vector<W>& list) {
    for (const W& entry : list)
        if (entry == recipient) return true;
    return false;
}

void SMSAddScreen::MergeRecipients(std::vector<W>& list) {
    if (m_recipients) {
        std::vector<W> numbers, refused;
        ParseRecipients(m_recipients->GetControlLabel(), numbers, refused);
        for (const W& number : numbers)
            if (!RecipientExists(number, list)) list.push_back(number);
    }
    if (auto* controller = dynamic_cast<AddNewSMSController*>(GetDelegate())) {
        for (const auto& recipient : controller->GetRecipients())
            if (!RecipientExists(recipient.second, list)) list.push_back(recipient.second);
        controller->ResetRecipients();
    }
}

void SMSAddScreen::FormatRecipients(W& text) {
    std::vector<W> list;
    MergeRecipients(list);
    text.clear();
    for (const W& entry : list) text += entry + L",";
}

bool SMSAddScreen::Show(bool show) {
    const bool result = ScreenCtrl::Show(show);
    if (show) {
        // Each new message starts blank; back from the picker, the same one
        // goes on.
        const std::shared_ptr<const void> writer = m_delegateLifetime.lock();
        if (!writer || m_fieldsOwner.lock() != writer) {
            if (m_recipients) m_recipients->SetControlLabel(W());
            if (m_message) m_message->SetControlLabel(W());
        }
        m_fieldsOwner = m_delegateLifetime;
        W text;
        auto* controller = dynamic_cast<AddNewSMSController*>(GetDelegate());
        const W draft = controller ? controller->TakeDraft() : W();
        // A message opened again after a failed send: its recipients and text
        // replace the fields' content.
        if (!draft.empty() && m_recipients) m_recipients->SetControlLabel(W());
        // What is not a number stays as typed, with its hint.
        std::vector<W> numbers, refused;
        if (m_recipients) ParseRecipients(m_recipients->GetControlLabel(), numbers, refused);
        FormatRecipients(text);
        for (const W& entry : refused) text += entry + L",";
        if (m_recipients) m_recipients->SetControlLabel(text);
        if (!draft.empty() && m_message) m_message->SetControlLabel(draft);
        if (text.empty() && m_recipients)
            m_recipients->SetFocus();
        else if (m_message)
            m_message->SetFocus();
    }
    return result;
}

bool SMSAddScreen::ShowInformation() {
    std::vector<W> numbers, refused;
    if (m_recipients) ParseRecipients(m_recipients->GetControlLabel(), numbers, refused);
    if (!refused.empty()) {
        if (m_information) m_information->SetControlLabel(Str("LB_SMS_BAD_RECIPIENT") + L" " + refused.front());
        return false;
    }
    if (m_information && m_message) m_information->SetControlLabel(CounterText(m_message->GetControlLabel(), m_encoder.Get()));
    return true;
}

void SMSAddScreen::OnTextChange(wxCommandEvent& e) {
    if (IsLoaded() && m_message && m_information) {
        const bool valid = ShowInformation();
        // A number is needed: a field of separators alone sends nothing, and
        // one that is not a number holds every message back.
        std::vector<W> numbers, refused;
        if (m_recipients) ParseRecipients(m_recipients->GetControlLabel(), numbers, refused);
        UIKit::Util::EnableWindow(this, c_idOK, valid && !numbers.empty() && !m_message->GetControlLabel().empty());
    }
    e.Skip();
}

void SMSAddScreen::OnOK(wxCommandEvent& e) {
    auto* controller = dynamic_cast<AddNewSMSController*>(GetDelegate());
    if (!ShowInformation()) {
        UIKit::Util::EnableWindow(this, c_idOK, false);
        return;
    }
    if (controller) {
        std::vector<W> list;
        MergeRecipients(list);
        // Never a silent discard: without a number the screen stays as it is.
        if (list.empty()) {
            UIKit::Util::EnableWindow(this, c_idOK, false);
            return;
        }
        controller->ResetRecipients();
        for (const W& entry : list) controller->AddRecipient(entry, entry);
        if (m_message) controller->SetMessage(m_message->GetControlLabel());
    }
    if (m_recipients) m_recipients->SetControlLabel(W());
    if (m_message) m_message->SetControlLabel(W());
    ScreenCtrl::OnOK(e);
}

void SMSAddScreen::OnAddContact(wxCommandEvent&) {
    auto* controller = dynamic_cast<AddNewSMSController*>(GetDelegate());
    if (!controller) return;
    m_picker = new PickContactController(controller);
    m_picker->Synchronize();
    m_picker->doMakeScreenAndDisplay(nullptr);
}

// ---- contact picker ----------------------------------------------------------------------

SMSPickContactScreen::SMSPickContactScreen(wxWindow* parent, int id, const wxRect& rect)
    : ScreenCtrl(parent, id, rect, false) {}

bool SMSPickContactScreen::Show(bool show) {
    const bool result = ScreenCtrl::Show(show);
    if (show) {
        UIKit::IDataSource* source = GetDataSource();
        const bool empty = !source || source->getRowCount() == 0;
        if (auto* information = Named<UIKit::StaticTextCtrl>(this, L"Information"))
            information->SetControlLabel(empty ? Str("LB_SMS_NO_CONTACT") : W());
    }
    return result;
}

}  // namespace UISMS
