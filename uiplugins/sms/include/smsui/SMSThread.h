#pragma once

#include <list>

#include <wx/image.h>

#include "phonebook/Contact.h"
#include "textmsg/Sms.h"
#include "toolkit/DateTime.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UISMS {

// One conversation: the messages exchanged with one number and what its row
// shows. No lock of its own: its users hold their controller's lock.
class SMSThread {
public:
    using SmsHandle = Toolkit::smart_ptr<Messages::Sms>;
    using Messages_ = std::list<SmsHandle>;
    using Position = Messages_::const_iterator;

    explicit SMSThread(const TString<wchar_t>& number);

    const TString<wchar_t>& GetPhoneNumber() const { return m_number; }
    const Messages_& GetMessages() const { return m_messages; }
    const TString<wchar_t>& GetDisplayName() const { return m_displayName; }
    wxImage GetDisplayPhoto() const { return m_photo; }
    unsigned int GetUnreadCount() const { return m_unread; }
    bool HasContact() const { return m_contact.IsValid(); }
    Toolkit::smart_ptr<Contacts::Contact> GetContact() const { return m_contact; }
    Toolkit::smart_ptr<Toolkit::DateTime> GetLastAck() const { return m_lastAck; }
    void SetLastAck(Toolkit::smart_ptr<Toolkit::DateTime> date) { m_lastAck = date; }

    void SetContact(Toolkit::smart_ptr<Contacts::Contact> contact);
    void SetPhoto(Toolkit::smart_ptr<Contacts::Photo> photo);
    // The newest message's text, or the "empty" label.
    void GetDisplayMessage(TString<wchar_t>& text) const;
    Toolkit::smart_ptr<Toolkit::DateTime> GetDisplayDate() const;
    // The conversation list's order, newest first, compares these keys.
    TString<wchar_t> GetSortKey() const;

    // Same correspondent: the last six non-blank characters agree.
    bool HasEqualPhoneNumber(const TString<wchar_t>& number) const;
    static bool SameNumber(const TString<wchar_t>& a, const TString<wchar_t>& b);

    Position FindMessage(const SmsHandle& sms) const;
    unsigned int GetMessageIndex(const SmsHandle& sms) const;
    // False when the message (or, for a multi-part one, its header) is held
    // already; `index` is then its place. The last acknowledgement is
    // dropped when the newest outgoing message changes.
    bool AddMessage(const SmsHandle& sms, unsigned int& index);
    void RemoveMessage(const SmsHandle& sms);
    // The message takes the place of `old` (that very object), which leaves;
    // false when `old` is not held. `index` is then the place.
    bool ReplaceMessage(const SmsHandle& old, const SmsHandle& sms, unsigned int& index);
    // The newest outgoing message's place; 0 also without one, so the
    // message there may be a received one.
    unsigned int GetLastSendMessageIndex() const;
    SmsHandle MessageAt(unsigned int index) const;
    void UpdateStatus();

private:
    static bool Matches(const SmsHandle& stored, const SmsHandle& given);
    const Messages::Sms* NewestOutgoing() const;
    void ForgetAckUnlessNewestOutgoing(const Messages::Sms* before);

    TString<wchar_t> m_number;
    Toolkit::smart_ptr<Contacts::Contact> m_contact;
    wxImage m_photo;
    Messages_ m_messages;
    TString<wchar_t> m_displayName;
    Position m_newest;
    Position m_newestOutgoing;
    unsigned int m_unread = 0;
    Toolkit::smart_ptr<Toolkit::DateTime> m_lastAck;
};

// The correspondent of a message: its sender, or its recipient for one
// written on this device.
TString<wchar_t> Correspondent(const Messages::Sms& sms);

// A number one can call or write back to: digits with "+", "*", "#" and
// blanks; an alphanumeric sender (a bank's name, say) is not one.
bool IsDialable(const TString<wchar_t>& number);

}  // namespace UISMS
