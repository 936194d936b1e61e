/*
 * Fills and lays out the two kinds of list row: a conversation in the list of conversations, and a
 * message bubble inside one. Each row loads its skin descriptor first and then takes its data,
 * through SetInformation or SetSms. The conversation row caches texts, photo and unread count
 * there and paints them later in DrawCustom. The bubble instead sets labels on child controls and
 * derives its own height from the text. Delete clicks leave both rows as command events carrying
 * the row's index, for a handler further up.
 */
#include <wx/dcclient.h>

#include "skinui/Appearance.h"
#include "skinui/ControlIds.h"
#include "skinui/ControlNavigation.h"
#include "skinui/ListCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/SequenceManager.h"
#include "skinui/StateParameters.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/UIUtil.h"
#include "toolkit/UTF8.h"
#include "Labels.h"
#include "smsui/Controls.h"

namespace UISMS {

namespace {
const int c_idAdd = UIKit::ID_ADD;
const int c_idDelete = UIKit::ID_DELETE;
const int c_idEdit = UIKit::ID_EDIT;
const long c_leftMiddle = 0x800;
const long c_rightMiddle = 0xA00;


// The drawing code tests the icon, date and message templates with IsValid before using them, so a
// skin that lacks one simply leaves that part unpainted.
template <class T>
Toolkit::smart_ptr<T> TemplateAs(const UIKit::BaseCtrlDescriptor& description, const wchar_t* name) {
    return description.GetTemplate(name).DynamicCast<T>();
}

W AckText(const W& name, const Toolkit::DateTime& date) {
    W time;
    date.GetTime(time);
    // Two lines: a narrow tip stays inside the dashboard's narrow window.
    return Str("LB_SMS_ACK_MESSAGE1") + name + L",\n" + Str("LB_SMS_ACK_MESSAGE2") + DayText(date) + L" " + time;
}

// The Delete key on a focused row: its own delete button (shown and
// enabled) is pressed as a key presses a focused button. False when the key
// is another or the row has no such button.
bool PressRowDelete(UIKit::ListItemCtrl& row, const wxKeyEvent& e) {
    if ((e.GetKeyCode() != WXK_DELETE && e.GetKeyCode() != WXK_NUMPAD_DELETE) || e.HasAnyModifiers()) return false;
    auto* button = dynamic_cast<UIKit::ButtonCtrl*>(wxWindow::FindWindowById(c_idDelete, &row));
    // FindWindowById tests the row itself before its children, so a row whose own id happened to
    // equal c_idDelete would otherwise be taken for its button.
    if (!button || button == &row || !button->IsShownOnScreen() || !button->IsEnabled()) return false;
    // Posted: the deletion's question takes the row's screen away.
    wxCommandEvent apply(UIKit::ControlNavigation::EVT_APPLY_CTRL, c_idDelete);
    apply.SetEventObject(button);
    // AddPendingEvent queues a copy, so the local event may go out of scope here.
    button->GetEventHandler()->AddPendingEvent(apply);
    return true;
}

// Today's messages show their time, older ones their day.
W RelativeText(const Toolkit::DateTime& date) {
    Toolkit::DateTime now;
    now.Now();
    // Calendar days are compared, not elapsed hours: at 00:05 a message from 23:55 already shows
    // its day. The year is part of the test, or the same day a year ago would pass for today.
    if (now.GetYear() == date.GetYear() && now.GetMonth() == date.GetMonth() && now.GetDay() == date.GetDay()) {
        W time;
        date.GetTime(time);
        return time;
    }
    return DayText(date);
}
}  // namespace

W DayText(const Toolkit::DateTime& date) {
    W day;
    UIKit::Util::FormatDay(day, date, Str);
    return day;
}

// ---- conversation row ------------------------------------------------------------------

SMSListItemCtrl::SMSListItemCtrl(wxWindow* parent, int id, const wxRect& rect) : ListItemCtrl(parent, id, rect) {
    // Command events climb from a child to its parents, so binding on the row catches the clicks
    // of the buttons inside it.
    Bind(wxEVT_COMMAND_BUTTON_CLICKED, &SMSListItemCtrl::OnAddContact, this, c_idAdd);
    Bind(wxEVT_COMMAND_BUTTON_CLICKED, &SMSListItemCtrl::OnDelete, this, c_idDelete);
}

// Thumb, ThumbRead, Date and Message are kept as templates and painted by DrawCustom, with no
// window of their own. Sender is a real child control, looked up once the base class has loaded
// the descriptor; a skin without it leaves m_sender null.
bool SMSListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    ListItemCtrl::LoadDescriptor(descriptor);
    if (descriptor.IsValid()) {
        m_unreadIcon = TemplateAs<UIKit::PanelCtrlDescriptor>(*descriptor, L"Thumb");
        m_readIcon = TemplateAs<UIKit::PanelCtrlDescriptor>(*descriptor, L"ThumbRead");
        m_dateTemplate = TemplateAs<UIKit::StaticTextCtrlDescriptor>(*descriptor, L"Date");
        m_messageTemplate = TemplateAs<UIKit::StaticTextCtrlDescriptor>(*descriptor, L"Message");
        m_badge = new Sticker(TemplateAs<UIKit::ButtonCtrlDescriptor>(*descriptor, L"NewSMSPanel"));
    } else {
        m_badge = new Sticker(Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor>());
    }
    m_sender = dynamic_cast<UIKit::ButtonCtrl*>(FindWindowByName(wxT("Sender"), this));
    return true;
}

// Everything DrawCustom needs is worked out here once, so that painting does not go back to the
// messages. An invalid handle is still stored, and DrawCustom then stops after the base class's
// drawing.
void SMSListItemCtrl::SetInformation(ThreadHandle conversation) {
    m_conversation = conversation;
    if (!conversation.IsValid()) return;
    if (m_sender) {
        m_sender->SetControlLabel(conversation->GetDisplayName());
        // The sender works as an "add to phonebook" button, so it is enabled just for a dialable
        // number that has no contact yet, and not in edit mode. ToggleEditMode applies the same
        // condition and must be kept in step.
        m_sender->Enable(!conversation->HasContact() && IsDialable(conversation->GetPhoneNumber()) && !IsEditMode());
    }
    Toolkit::smart_ptr<Toolkit::DateTime> date = conversation->GetDisplayDate();
    if (date.IsValid()) m_dateText = RelativeText(*date);
    m_sortText = conversation->GetSortKey();
    wxClientDC dc(this);
    if (m_messageTemplate.IsValid()) {
        W text;
        conversation->GetDisplayMessage(text);
        UIKit::Util::FormatLabel(dc, m_messageTemplate->Bounds().GetSize(), m_messageTemplate->Font(), text,
                                 UIKit::Util::FormatType(0), m_excerpt);
    }
    if (m_unreadIcon.IsValid() && conversation->GetDisplayPhoto().IsOk()) {
        // ScaleWithRatio changes the image it is given, so it gets a copy and the conversation
        // keeps its photo at full size. The offset it returns is relative to the icon's box, hence
        // the box's corner is added.
        wxImage scaled = conversation->GetDisplayPhoto().Copy();
        wxPoint offset;
        UIKit::Util::ScaleWithRatio(m_unreadIcon->Bounds().GetSize(), scaled, offset);
        m_photoPosition = offset + m_unreadIcon->Bounds().GetTopLeft();
        m_photo = wxBitmap(scaled);
    }
    Toolkit::smart_ptr<Toolkit::DateTime> ack = conversation->GetLastAck();
    if (ack.IsValid()) SetToolTip(wxString(AckText(conversation->GetDisplayName(), *ack).c_str()));
    m_unread = conversation->GetUnreadCount();
    if (m_badge.IsValid()) m_badge->SetCount(m_unread);
    UpdateLayout();
    Refresh(false);
}

// The template's own x is ignored: the box hangs on the row's right edge, so the date follows when
// the row changes width. With a row of 400, a template 100 wide and 5 of padding on either side, x
// goes from 300 to 305 and the width from 100 to 90.
wxRect SMSListItemCtrl::DateRect(const UIKit::BaseCtrlDescriptor& dateTemplate, int rowWidth) {
    const wxRect& b = dateTemplate.Bounds();
    wxRect box(rowWidth - b.width, b.y, b.width, b.height);
    // Without its padding a right-aligned date touches the row's edge.
    if (dateTemplate.HasPadding()) {
        box.x += dateTemplate.PaddingLeft();
        box.y += dateTemplate.PaddingTop();
        box.width -= dateTemplate.PaddingLeft() + dateTemplate.PaddingRight();
        box.height -= dateTemplate.PaddingTop() + dateTemplate.PaddingBottom();
    }
    return box;
}

void SMSListItemCtrl::DrawCustom(wxDC& dc) {
    ListItemCtrl::DrawCustom(dc);
    if (!m_conversation.IsValid()) return;
    auto iconOf = [](const Toolkit::smart_ptr<UIKit::PanelCtrlDescriptor>& t) {
        return t.IsValid() && t->BackgroundImage().IsValid() && t->BackgroundImage()->IsOk();
    };
    // The contact's photo wins over both icons. The read icon needs an unread count of zero; a
    // skin without a usable one falls through to the unread icon, also for conversations that are
    // fully read.
    if (m_photo.IsOk()) {
        dc.DrawBitmap(m_photo, m_photoPosition, true);
    } else if (m_unread == 0 && iconOf(m_readIcon)) {
        dc.DrawBitmap(wxBitmap(m_readIcon->BackgroundImage()->Image()), m_readIcon->Bounds().GetTopLeft(), false);
    } else if (iconOf(m_unreadIcon)) {
        dc.DrawBitmap(wxBitmap(m_unreadIcon->BackgroundImage()->Image()), m_unreadIcon->Bounds().GetTopLeft(), false);
    }
    if (m_dateTemplate.IsValid() && IsEnabled()) {
        // Both the font wrapper and the wxFont inside it may be missing; the text is then drawn
        // with whatever font and colour the device context already has.
        if (m_dateTemplate->Font().IsValid() && m_dateTemplate->Font()->Font()) {
            dc.SetTextForeground(m_dateTemplate->Font()->Foreground());
            dc.SetFont(*m_dateTemplate->Font()->Font());
        }
        dc.DrawLabel(wxString(m_dateText.c_str()), DateRect(*m_dateTemplate, GetSize().x), m_dateTemplate->Placement());
    }
    if (m_messageTemplate.IsValid()) {
        if (m_messageTemplate->Font().IsValid() && m_messageTemplate->Font()->Font()) {
            dc.SetTextForeground(IsEnabled() ? m_messageTemplate->Font()->Foreground()
                                             : m_messageTemplate->Font()->GetDisabledColor());
            dc.SetFont(*m_messageTemplate->Font()->Font());
        }
        dc.DrawLabel(wxString(m_excerpt.c_str()), m_messageTemplate->Bounds(), m_messageTemplate->Placement());
    }
    // A disabled row shows neither badge nor date; its excerpt stays, in the disabled colour.
    if (m_unread > 0 && IsEnabled() && m_badge.IsValid()) m_badge->Draw(dc, GetSize());
}

void SMSListItemCtrl::ToggleEditMode() {
    // The base class goes first, because the condition below reads the new mode through
    // IsEditMode. The conversation is tested too, as the mode can change before SetInformation has
    // supplied one.
    ListItemCtrl::ToggleEditMode();
    if (m_sender)
        m_sender->Enable(!IsEditMode() && m_conversation.IsValid() && !m_conversation->HasContact() &&
                         IsDialable(m_conversation->GetPhoneNumber()));
}

void SMSListItemCtrl::OnAddContact(wxCommandEvent&) {
    // Only a number goes to the phonebook, never an alphanumeric sender.
    if (!m_conversation.IsValid() || m_conversation->HasContact() || !IsDialable(m_conversation->GetPhoneNumber()))
        return;
    Toolkit::smart_ptr<UIKit::SequenceManager> sequences = UIKit::SequenceManager::GetInstance();
    if (!sequences.IsValid()) return;
    Toolkit::smart_ptr<UIKit::IStateParameter> parameter(
        new UIKit::AddContactParameter(m_conversation->GetPhoneNumber()));
    // The phonebook's screen is reached by sequence and transition name alone; the number travels
    // in the parameter.
    sequences->DoTransition(L"IContact", L"UIIContact::TActivateMainState", parameter);
}

// The event gets the row's index in place of the button's data: the row with id c_firstRowId + 3
// sends 3. Skip then lets it climb on to the handlers above, which could not tell the rows apart
// without that number.
void SMSListItemCtrl::OnDelete(wxCommandEvent& e) {
    e.SetInt(GetId() - static_cast<int>(c_firstRowId));
    e.Skip();
}

void SMSListItemCtrl::OnKeyDown(wxKeyEvent& e) {
    if (!PressRowDelete(*this, e)) ListItemCtrl::OnKeyDown(e);
}

// The row's default action poses as a click on an edit button, with the index encoded as in
// OnDelete. QueueEvent takes ownership of the heap event, so it is not deleted here, and its
// handler runs after the current event is finished.
void SMSListItemCtrl::OnDefaultControl(wxCommandEvent&) {
    wxCommandEvent* edit = new wxCommandEvent(wxEVT_COMMAND_BUTTON_CLICKED, c_idEdit);
    edit->SetInt(GetId() - static_cast<int>(c_firstRowId));
    edit->SetEventObject(this);
    QueueEvent(edit);
}

// ---- message bubble ----------------------------------------------------------------------

SMSThreadListItemCtrl::SMSThreadListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : ListItemCtrl(parent, id, rect) {
    Bind(wxEVT_COMMAND_BUTTON_CLICKED, &SMSThreadListItemCtrl::OnDelete, this, c_idDelete);
}

// Each lookup gives null when the skin lacks the control or gives it another type. ResizeControls
// refuses to work without title, identity and date; the remaining three are tested where they are
// used.
bool SMSThreadListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    ListItemCtrl::LoadDescriptor(descriptor);
    m_title = dynamic_cast<UIKit::PanelCtrl*>(FindWindowByName(wxT("Title"), this));
    m_incomplete = dynamic_cast<UIKit::PanelCtrl*>(FindWindowByName(wxT("IncompleteIndicator"), this));
    m_identity = dynamic_cast<UIKit::StaticTextCtrl*>(FindWindowByName(wxT("Identity"), this));
    m_date = dynamic_cast<UIKit::StaticTextCtrl*>(FindWindowByName(wxT("Date"), this));
    m_message = dynamic_cast<UIKit::StaticTextCtrl*>(FindWindowByName(wxT("Message"), this));
    m_deleteButton = dynamic_cast<UIKit::ButtonCtrl*>(FindWindowByName(wxT("Delete"), this));
    return true;
}

// A change of size lays the bubble out again, and that layout may call back into this method to
// make the row taller. A call that keeps the size skips the layout, which stops the cycle. The
// list is told through the event queue, so it updates its scrolling after the layout is over.
void SMSThreadListItemCtrl::SetControlSize(int x, int y, int width, int height) {
    const wxSize before = GetSize();
    UIKit::Control::SetControlSize(x, y, width, height);
    if ((width != before.x || height != before.y) && ResizeControls()) {
        if (dynamic_cast<UIKit::ListCtrl*>(GetParent())) {
            wxCommandEvent* update = new wxCommandEvent(UIKit::ListCtrl::EVT_UPDATE_SCROLL, 0);
            GetParent()->GetEventHandler()->QueueEvent(update);
        }
    }
}

void SMSThreadListItemCtrl::OnSize(wxSizeEvent& e) {
    ListItemCtrl::OnSize(e);
    // Just a new width calls for a layout here, since it changes how the text wraps. Height
    // changes made by the layout itself are ignored, or it would start again from within.
    if (GetSize().x != m_laidOutWidth) ResizeControls();
}

void SMSThreadListItemCtrl::OnKeyDown(wxKeyEvent& e) {
    if (!PressRowDelete(*this, e)) ListItemCtrl::OnKeyDown(e);
}

wxRect SMSThreadListItemCtrl::Inside() const {
    wxRect inside(GetSize());
    if (m_descriptor.IsValid() && m_descriptor->HasPadding()) {
        inside.x = m_descriptor->PaddingLeft();
        inside.y = m_descriptor->PaddingTop();
        inside.width -= m_descriptor->PaddingLeft() + m_descriptor->PaddingRight();
        inside.height -= m_descriptor->PaddingTop() + m_descriptor->PaddingBottom();
    }
    return inside;
}

// Returns false when there is no message or when title, identity or date is missing, and SetSms
// relies on that before it uses those pointers.
bool SMSThreadListItemCtrl::ResizeControls() {
    if (!m_sms.IsValid() || !m_title || !m_identity || !m_date) return false;
    // Recorded before any control is resized, so a size event raised by the layout finds the width
    // already current.
    m_laidOutWidth = GetSize().x;
    const wxRect inside = Inside();
    const int W_ = inside.width;
    const int th = m_title->GetSize().y;
    m_title->SetSize(inside.x, inside.y, W_, th);
    // False means the row was made taller and the nested call has already placed everything, so
    // the outer pass must not repeat it with its old measurements.
    if (!ResizeMessageControl(m_title->GetSize())) return true;
    const int dw = m_deleteButton ? m_deleteButton->GetSize().x : 0;
    const bool outgoing = m_sms->GetSender().empty();
    const int identityHeight = m_identity->GetSize().y;
    const int dateHeight = m_date->GetSize().y;
    // Sent messages are marked by an empty sender and have the identity on the right, received
    // ones on the left. For a width of 300 and a delete button of 20, a sent message gets its date
    // at 0 to 100 and its identity at 100 to 280; a received one gets its identity at 0 to 180 and
    // its date at 180 to 280. The button takes 280 to 300 in both cases.
    if (outgoing) {
        m_identity->SetPlacement(c_rightMiddle);
        m_identity->SetSize(W_ - (2 * W_) / 3, 0, (2 * W_) / 3 - dw, identityHeight);
        m_date->SetPlacement(c_leftMiddle);
        m_date->SetSize(0, 0, W_ / 3, dateHeight);
    } else {
        m_identity->SetPlacement(c_leftMiddle);
        m_identity->SetSize(0, 0, (2 * W_) / 3 - dw, identityHeight);
        m_date->SetPlacement(c_rightMiddle);
        m_date->SetSize(W_ - W_ / 3 - dw, 0, W_ / 3, dateHeight);
    }
    if (m_deleteButton) m_deleteButton->SetSize(W_ - dw, 0, -1, -1, wxSIZE_USE_EXISTING);
    // This comes after the date is placed, because the mark is set against the date's new left
    // edge.
    if (!m_sms->IsComplete() && m_incomplete)
        m_incomplete->SetSize(m_date->GetPosition().x - m_incomplete->GetSize().x, 0, -1, -1, wxSIZE_USE_EXISTING);
    return true;
}

// True means the text is in place, or there is nothing to place; false means the row had to grow
// and was laid out anew by SetControlSize.
bool SMSThreadListItemCtrl::ResizeMessageControl(const wxSize& titleSize) {
    if (!m_sms.IsValid() || !m_message) return true;
    wxClientDC dc(this);
    const wxRect inside = Inside();
    const wxSize available(inside.width, inside.height - titleSize.y);
    W text;
    m_sms->GetTextMessage(text);
    if (text.empty()) text = Str("LB_EMPTY");
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> description =
        m_message->Descriptor().DynamicCast<UIKit::StaticTextCtrlDescriptor>();
    if (description.IsValid()) {
        W formatted;
        const wxSize measured = UIKit::Util::FormatLabelMultiline(dc, available, description->Font(), text, formatted);
        if (measured.y > available.y) {
            // The new height is text, title, 16 spare pixels and the vertical padding, which is
            // the row's height less the inside's. A row of 60 with 10 of padding and a title of 20
            // leaves 30; a text of 70 makes it 70 + 20 + 16 + 60 - 50 = 116. The nested pass then
            // has 86 available, so it fits and the growth ends.
            SetControlSize(-1, -1, GetSize().x, measured.y + titleSize.y + 16 + GetSize().y - inside.height);
            return false;
        }
        m_message->SetSize(available);
    }
    m_message->SetPosition(wxPoint(inside.x, inside.y + titleSize.y));
    // The label receives the unformatted text; the wrapped copy served for measuring alone.
    m_message->SetControlLabel(text);
    m_message->SetPlacement(m_sms->GetSender().empty() ? c_rightMiddle : c_leftMiddle);
    return true;
}

void SMSThreadListItemCtrl::SetSms(const W& name, SmsHandle message, Toolkit::smart_ptr<Toolkit::DateTime> acknowledgement) {
    // Message and acknowledgement are stored before the layout, which reads m_sms for the text and
    // for the side it belongs on.
    m_sms = message;
    m_ack = acknowledgement;
    if (!ResizeControls() || !message.IsValid()) return;
    W identity = message->GetSender().empty() ? Str("LB_SMS_ME") : name;
    // The remarks add up: an own message that is both incomplete and unsent carries the two of
    // them, in this order.
    if (!message->IsComplete()) identity += W(L" ") + Str("LB_INCOMPLETE");
    // A message of this device that the modem never took says so, also when
    // it comes back from the local store after a restart.
    if (message->GetSender().empty() && message->GetStatus() == Messages::PDU_STORED_UNSENT)
        identity += W(L" (") + Str("LB_SMS_NOT_SENT") + W(L")");
    m_identity->SetControlLabel(identity);
    Toolkit::smart_ptr<Toolkit::DateTime> date = message->GetMessageDate();
    // A bubble is reused for another message: no date of the last one stays.
    m_dateText.clear();
    if (date.IsValid()) {
        m_dateText = RelativeText(*date);
        date->GetIsoString(m_sortText, false);
    }
    // A delivered message carries its mark beside its date, the details in
    // the tool tip; a bubble reused for another message loses both.
    m_date->SetControlLabel(acknowledgement.IsValid() ? m_dateText + W(L" \u2713") : m_dateText);
    if (m_incomplete) m_incomplete->Show(!message->IsComplete());
    if (acknowledgement.IsValid()) {
        // The children cover much of the row and the tip belongs to the window under the pointer,
        // so each of them gets it as well.
        const wxString tip(AckText(name, *acknowledgement).c_str());
        SetToolTip(tip);
        if (m_message) m_message->SetToolTip(tip);
        m_date->SetToolTip(tip);
        m_identity->SetToolTip(tip);
    } else if (GetToolTip()) {
        UnsetToolTip();
        if (m_message) m_message->UnsetToolTip();
        m_date->UnsetToolTip();
        m_identity->UnsetToolTip();
    }
    Refresh(false);
}

void SMSThreadListItemCtrl::OnDelete(wxCommandEvent& e) {
    e.SetInt(GetId() - static_cast<int>(c_firstRowId));
    e.Skip();
}

}  // namespace UISMS
