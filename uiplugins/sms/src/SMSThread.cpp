/*
 * Keeps the messages exchanged with one phone number, along with what a conversation row shows of
 * them: name, photo, newest text and date, unread count and last acknowledgement. The newest
 * message, the newest sent one and the unread count are derived from the messages. AddMessage,
 * RemoveMessage and ReplaceMessage therefore follow one order: note the newest sent message,
 * change the container, call UpdateStatus, then drop the acknowledgement if another message is now
 * the newest sent.
 */
#include "smsui/SMSThread.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "Labels.h"

#include "skinui/Appearance.h"
#include "skinui/UIUtil.h"

namespace UISMS {

// An empty sender marks a message sent from here, so its other party is the recipient.
TString<wchar_t> Correspondent(const Messages::Sms& sms) {
    return sms.GetSender().empty() ? sms.GetRecipient() : sms.GetSender();
}

// Accepts digits, *, #, spaces and a plus in first place, and asks for at least one digit. "+49
// 151" passes; "Bank24" fails at its first letter, "49+1" at the plus, and "*#" or an empty string
// for want of a digit.
bool IsDialable(const TString<wchar_t>& number) {
    bool digit = false;
    for (size_t i = 0; i < number.size(); ++i) {
        const wchar_t c = number[i];
        if (c >= L'0' && c <= L'9')
            digit = true;
        else if (c == L'+' ? i != 0 : (c != L'*' && c != L'#' && c != L' '))
            return false;
    }
    return digit;
}

// The iterators are initialised from m_messages, so that member has to be declared before them in
// the class.
SMSThread::SMSThread(const TString<wchar_t>& number)
    : m_number(number), m_displayName(number), m_newest(m_messages.end()), m_newestOutgoing(m_messages.end()) {}

void SMSThread::SetContact(Toolkit::smart_ptr<Contacts::Contact> contact) {
    m_contact = contact;
    // Without a contact (one deleted meanwhile), or a nameless phonebook
    // entry, the number is in view.
    m_displayName = m_number;
    if (!contact.IsValid() || !contact->GetName().IsValid()) return;
    TString<wchar_t> full;
    contact->GetName()->GetFullName(full);
    if (!full.empty()) m_displayName = full;
}

void SMSThread::SetPhoto(Toolkit::smart_ptr<Contacts::Photo> photo) {
    // Without a photo the image is an empty one whose IsOk is false, and the row falls back on its
    // icons.
    m_photo = photo.IsValid() ? UIKit::Util::ConvertBytesToImage(photo->GetBytes()) : wxImage();
}

void SMSThread::GetDisplayMessage(TString<wchar_t>& text) const {
    text.clear();
    // UpdateStatus picks the newest message among the dated ones, so a conversation whose messages
    // have no date shows the same label as one with no text.
    if (m_newest != m_messages.end()) (*m_newest)->GetTextMessage(text);
    if (text.empty()) text = Str("LB_EMPTY");
}

Toolkit::smart_ptr<Toolkit::DateTime> SMSThread::GetDisplayDate() const {
    if (m_newest == m_messages.end()) return Toolkit::smart_ptr<Toolkit::DateTime>();
    return (*m_newest)->GetMessageDate();
}

TString<wchar_t> SMSThread::GetSortKey() const {
    // The instant to the millisecond, not the local wall clock to the
    // second: messages written here within one second, and those of the
    // hour the clock goes back, keep their order. Equal instants fall back
    // on the number, so that the order does not depend on which row was
    // made first. Fixed width: the keys are compared as text.
    Toolkit::smart_ptr<Toolkit::DateTime> date = GetDisplayDate();
    // Without a valid date the key is empty and sorts before every dated one.
    if (!date.IsValid() || !date->IsValid()) return TString<wchar_t>();
    wchar_t instant[24];
    // An instant of 1700000000000 becomes "0001700000000000 " followed by the number. Negative
    // instants are raised to 0, since a minus sign would break the order as text. Even the longest
    // 64-bit value, 19 digits, fits the buffer with its space and terminator.
    swprintf(instant, sizeof instant / sizeof instant[0], L"%016lld ",
             static_cast<long long>(std::max<int64_t>(0, date->GetMilliseconds())));
    return TString<wchar_t>(instant) + m_number;
}

bool SMSThread::SameNumber(const TString<wchar_t>& a, const TString<wchar_t>& b) {
    // Just the last six characters count, so "+4915112345678" and "015112345678" are one number
    // despite their different prefixes.
    return Toolkit::StringConvert::GetCharactersFromRight(a, 6) == Toolkit::StringConvert::GetCharactersFromRight(b, 6);
}

bool SMSThread::HasEqualPhoneNumber(const TString<wchar_t>& number) const { return SameNumber(m_number, number); }

bool SMSThread::Matches(const SmsHandle& stored, const SmsHandle& given) {
    if (!stored.IsValid() || !given.IsValid()) return false;
    // For a multi-part message an equal header is enough, and the rest is not compared.
    if (given->IsMultiPart() && stored->HasEqualHeader(*given)) return true;
    return *stored == *given;
}

SMSThread::Position SMSThread::FindMessage(const SmsHandle& sms) const {
    for (Position it = m_messages.begin(); it != m_messages.end(); ++it)
        if (Matches(*it, sms)) return it;
    return m_messages.end();
}

unsigned int SMSThread::GetMessageIndex(const SmsHandle& sms) const {
    unsigned int index = 0;
    for (Position it = m_messages.begin(); it != m_messages.end(); ++it, ++index)
        if (Matches(*it, sms)) return index;
    return 0xFFFFFFFFu;
}

// False has two meanings: an invalid message leaves index untouched, while one that is already
// here sets it to the position of the stored one.
bool SMSThread::AddMessage(const SmsHandle& sms, unsigned int& index) {
    if (!sms.IsValid()) return false;
    unsigned int found = GetMessageIndex(sms);
    if (found != 0xFFFFFFFFu) {
        index = found;
        return false;
    }
    const Messages::Sms* before = NewestOutgoing();
    m_messages.push_back(sms);
    index = static_cast<unsigned int>(m_messages.size() - 1);
    UpdateStatus();
    ForgetAckUnlessNewestOutgoing(before);
    return true;
}

void SMSThread::RemoveMessage(const SmsHandle& sms) {
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it)
        if (Matches(*it, sms)) {
            // Taken before the erase, which may destroy the very message m_newestOutgoing points
            // to. Afterwards the pointer is compared but not dereferenced.
            const Messages::Sms* before = NewestOutgoing();
            m_messages.erase(it);
            UpdateStatus();
            ForgetAckUnlessNewestOutgoing(before);
            return;
        }
}

bool SMSThread::ReplaceMessage(const SmsHandle& old, const SmsHandle& sms, unsigned int& index) {
    if (!sms.IsValid() || !old.IsValid()) return false;
    unsigned int at = 0;
    // The old message is found by object identity, not by Matches, so an equal message elsewhere
    // is not replaced by mistake. The new one takes the same position, and the indexes of the
    // others stay valid.
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it, ++at)
        if (it->Get() == old.Get()) {
            const Messages::Sms* before = NewestOutgoing();
            *it = sms;
            index = at;
            UpdateStatus();
            ForgetAckUnlessNewestOutgoing(before);
            return true;
        }
    return false;
}

const Messages::Sms* SMSThread::NewestOutgoing() const {
    return m_newestOutgoing == m_messages.end() ? nullptr : m_newestOutgoing->Get();
}

void SMSThread::ForgetAckUnlessNewestOutgoing(const Messages::Sms* before) {
    // The report was about the newest message sent: another one (just sent,
    // or the one before it once that was deleted) has not been reported.
    if (NewestOutgoing() != before) m_lastAck = Toolkit::smart_ptr<Toolkit::DateTime>();
}

unsigned int SMSThread::GetLastSendMessageIndex() const {
    if (m_newestOutgoing == m_messages.end()) return 0;
    return GetMessageIndex(*m_newestOutgoing);
}

SMSThread::SmsHandle SMSThread::MessageAt(unsigned int index) const {
    if (index >= m_messages.size()) return SmsHandle();
    auto it = m_messages.begin();
    std::advance(it, index);
    return *it;
}

// Starts from nothing each time, because a removal can leave the stored iterators invalid.
void SMSThread::UpdateStatus() {
    m_newest = m_messages.end();
    m_newestOutgoing = m_messages.end();
    m_unread = 0;
    Toolkit::smart_ptr<Toolkit::DateTime> newestDate, outgoingDate;
    for (Position it = m_messages.begin(); it != m_messages.end(); ++it) {
        const SmsHandle& sms = *it;
        if (!sms.IsValid()) continue;
        // Counted before the date is looked at, so an unread message without a date still counts.
        if (sms->GetStatus() == Messages::PDU_RECEIVED_UNREAD) ++m_unread;
        Toolkit::smart_ptr<Toolkit::DateTime> date = sms->GetMessageDate();
        if (!date.IsValid()) continue;
        // The comparison is strict, so of two messages with equal dates the earlier in the
        // container stays: for 10:00, 10:05, 10:05 the second is the newest.
        if (!newestDate.IsValid() || *newestDate < *date) {
            newestDate = date;
            m_newest = it;
        }
        if (sms->GetSender().empty() && (!outgoingDate.IsValid() || *outgoingDate < *date)) {
            outgoingDate = date;
            m_newestOutgoing = it;
        }
    }
}

}  // namespace UISMS
