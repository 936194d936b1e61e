/*
 * Turns a text and a set of options into SMS PDUs, one per part. Encode asks GetPduCount for the
 * alphabet and the split points, then walks m_boundaries, puts each slice into m_userData and lets
 * BuildPdu wrap it in addresses and header fields. GetPduCount hands its results over in members
 * (m_alphabet, m_workingText, m_gsmBytes, m_boundaries), so a further call replaces what the last
 * one left. Options stay in force from one Encode to the next, but Encode itself sets or removes
 * the concatenation header.
 */
#include "encoding/PduEncoder.h"

#include <ctime>

#include "Septets.h"
#include "toolkit/Logger.h"

namespace Encoding {

namespace {

// Announces a code of the extension table; the two septets mean one character, so they must not be
// split between parts.
const uint8_t kEscapeCode = 0x1B;

// Characters beyond U+FFFF need a surrogate pair and so use up two units of a part.
uint32_t Utf16Units(wchar_t c) { return static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1; }

// Puts the low decimal digit in the high nibble: 25 becomes 0x52. Hundreds are dropped.
uint8_t SemiOctets(unsigned value) { return static_cast<uint8_t>(((value % 10) << 4) | ((value / 10) % 10)); }

// Counts the same characters that EncodeNumber writes, so a plus, blanks or dashes don't use up
// the address limit.
uint32_t CountDigits(const TString<wchar_t>& number) {
    uint32_t n = 0;
    for (wchar_t c : number) n += (c >= L'0' && c <= L'9') ? 1 : 0;
    return n;
}

}  // namespace

// The clock gives the starting reference. Encode increments it before use, so the first long
// message carries the number after this one.
PduEncoder::PduEncoder(MessageTypeIndicator::TP_MTI_Type type)
    : m_referenceCounter(static_cast<uint8_t>(std::time(nullptr) & 0xFF)) {
    m_messageType = type;
}

PduEncoder::~PduEncoder() = default;

Toolkit::smart_ptr<PduEncoder> PduEncoder::CreateInstance() {
    return Toolkit::smart_ptr<PduEncoder>(new PduEncoder(MessageTypeIndicator::SmsSubmit));
}

void PduEncoder::SetText(const TString<wchar_t>& text) {
    if (!text.empty()) m_text = text;
}

void PduEncoder::SetText(const TString<wchar_t>& text, Alphabet::Encoding alphabet) {
    if (text.empty()) return;
    m_text = text;
    m_alphabet = alphabet;
}

// An empty number leaves the earlier recipient in place rather than clearing it.
void PduEncoder::SetRecipient(const TString<wchar_t>& number) {
    if (!number.empty()) m_recipient = number;
}

// With plus set, the number is marked international (0x91) even without a leading '+'.
void PduEncoder::SetSmsc(const TString<wchar_t>& number, bool plus) {
    if (number.empty()) return;
    m_serviceCenter = number;
    m_smscPlus = plus;
}

void PduEncoder::SetClass(MessageClass::Class messageClass) { m_class = messageClass; }
void PduEncoder::SetSmSType(MessageTypeIndicator::TP_MTI_Type type) { m_messageType = type; }

// The value is the coded validity octet, not a duration; BuildPdu writes its low eight bits.
void PduEncoder::SetValidityPeriod(uint32_t octet) {
    m_vpFormat = ValidityPeriodFormat::Relative;
    m_relativeValidity = octet;
}

// The period indexes the table, so the order must match the enum. The octets are coded in steps:
// 11 is (11 + 1) * 5 minutes, one hour, and 173 is 173 - 166 = 7 days. A period outside the table
// gives 0.
void PduEncoder::SetValidityPeriod(ValidityPeriod::TP_VP_Period period) {
    static const uint32_t octets[] = {11, 23, 71, 143, 167, 173, 255};
    m_vpFormat = ValidityPeriodFormat::Relative;
    m_relativeValidity = static_cast<unsigned>(period) <= 6 ? octets[period] : 0;
}

void PduEncoder::SetRequireStatusReport(bool value) { m_statusReportRequested = value; }
void PduEncoder::SetReject_Duplicates(bool value) { m_rejectDuplicates = value; }
void PduEncoder::SetReplyPath(bool value) { m_replyPath = value; }
void PduEncoder::SetMessageReference(uint32_t reference) { m_messageReference = reference; }

// A nonzero total doubles as the sign that a header is present, see IsHeaderPresent.
void PduEncoder::SetHeader(uint32_t reference, uint32_t total, uint32_t sequence) {
    m_reference = reference;
    m_parts = total;
    m_sequence = sequence;
}

void PduEncoder::RemoveHeader() { m_parts = 0; }
bool PduEncoder::IsHeaderPresent() const { return m_parts != 0; }

bool PduEncoder::FindTable(TranslateTable::TT table) const { return m_charSet->FindTable(table); }
void PduEncoder::ClearTranslateTable() { m_charSet->ClearTranslateTable(); }
void PduEncoder::AddTranslateTable(TranslateTable::TT table) { m_charSet->AddTranslateTable(table); }

// Starts from UCS2 and changes to GSM 7-bit when the text survives a round trip through the GSM
// codes. Part i covers m_boundaries[i] up to, but not including, m_boundaries[i + 1], counted in
// septets for GSM and in wide characters for UCS2.
uint32_t PduEncoder::GetPduCount(const TString<wchar_t>& text) {
    m_alphabet = Alphabet::UCS2;
    m_partMax = MAX_DATA_LEN;
    m_workingText = text;
    m_boundaries.assign(1, 0);
    m_gsmBytes.clear();
    // Two zero boundaries describe one part of length zero, so an empty text still yields a PDU.
    if (text.empty()) {
        m_boundaries.push_back(0);
        return 1;
    }

    const uint8_t* raw = reinterpret_cast<const uint8_t*>(m_workingText.data());
    const uint32_t size = static_cast<uint32_t>(m_workingText.size() * sizeof(wchar_t));
    uint32_t count = 0;
    // The call with a null buffer asks for the size; the second call fills the buffer.
    if (m_charSet->GetGsmBytes(raw, size, &count, nullptr) && count > 0) {
        std::vector<uint8_t> bytes(count + 1, 0);
        uint8_t* out = bytes.data();
        m_charSet->GetGsmBytes(raw, size, &count, &out);
        TString<wchar_t> decoded = m_charSet->GsmToUnicode(bytes.data(), count);
        // Translated look-alikes replace the text only when nothing else is lost:
        // a character without any GSM form keeps the whole text in UCS2.
        bool covered = true;
        for (wchar_t c : m_workingText) covered = covered && m_charSet->UnicodeToGsm(static_cast<uint32_t>(c)) != -1;
        if (covered && m_charSet->GetTablesCount() > 0 && m_charSet->GetTranslationIndicator() == 1 &&
            m_charSet->FindTable(TranslateTable::Greek)) {
            // Greek αβγ comes back as ABΓ. Making that the working text lets the comparison below
            // succeed, which selects GSM 7-bit.
            m_workingText = decoded;
        }
        if (decoded == m_workingText) {
            m_alphabet = Alphabet::GSM7Bit;
            bytes.resize(count);
            m_gsmBytes.swap(bytes);
        }
    }

    if (m_alphabet == Alphabet::GSM7Bit) {
        const uint32_t total = static_cast<uint32_t>(m_gsmBytes.size());
        if (total <= MAX_7BITDATA_LEN) {
            m_partMax = MAX_7BITDATA_LEN;
            m_boundaries.push_back(total);
            return 1;
        }
        // Greedy filling gives the fewest parts; an escape stays with its code.
        m_partMax = MAX_GSM_LEN_WITH_HEADER;
        uint32_t start = 0, i = 0;
        while (i < total) {
            // An escape in last place has no code after it and counts as a single septet.
            uint32_t len = (m_gsmBytes[i] == kEscapeCode && i + 1 < total) ? 2 : 1;
            // With 152 letters and then a euro, 152 + 2 exceeds 153, so the part closes at 152 and
            // the whole pair moves on.
            if (i + len - start > m_partMax) {
                m_boundaries.push_back(i);
                start = i;
            }
            i += len;
        }
        m_boundaries.push_back(total);
        return static_cast<uint32_t>(m_boundaries.size() - 1);
    }

    // Limits count UTF-16 units while boundaries index characters, so both are tracked apart.
    const uint32_t chars = static_cast<uint32_t>(m_workingText.size());
    uint32_t units = 0;
    for (wchar_t c : m_workingText) units += Utf16Units(c);
    if (units <= MAX_DATA_LEN / 2) {
        m_partMax = MAX_DATA_LEN / 2;
        m_boundaries.push_back(chars);
        return 1;
    }
    m_partMax = MAX_DATA_LEN_WITH_HEADER / 2;
    uint32_t used = 0;
    for (uint32_t i = 0; i < chars; ++i) {
        uint32_t len = Utf16Units(m_workingText[i]);
        // The split falls before the character that doesn't fit: after 66 units a surrogate pair
        // would make 68, over the limit of 67.
        if (used + len > m_partMax) {
            m_boundaries.push_back(i);
            used = 0;
        }
        used += len;
    }
    m_boundaries.push_back(chars);
    return static_cast<uint32_t>(m_boundaries.size() - 1);
}

// Returns the number of PDUs, or 0 with an empty list when an address or the text is too long.
uint32_t PduEncoder::Encode(std::vector<Toolkit::smart_ptr<Pdu>>& pdus) {
    pdus.clear();
    if (CountDigits(m_recipient) > MAX_ADDRESS_DIGITS || CountDigits(m_serviceCenter) > MAX_ADDRESS_DIGITS) {
        TK_LOG(0, L"Address longer than " << MAX_ADDRESS_DIGITS << L" digits");
        return 0;
    }
    const uint32_t parts = GetPduCount(m_text);
    if (parts == 0) return 0;
    if (parts > MAX_PARTS) {
        // The concatenation header counts parts in one octet: more would reach the
        // recipient with wrapped counts and sequence numbers.
        TK_LOG(0, L"Text needs " << parts << L" parts, more than " << MAX_PARTS);
        return 0;
    }
    if (parts > 1) {
        // Advanced once per long message, since the recipient joins parts by their common
        // reference. Short messages use none up.
        ++m_referenceCounter;
    } else {
        RemoveHeader();
    }
    for (uint32_t i = 0; i < parts; ++i) {
        if (parts > 1) SetHeader(m_referenceCounter, parts, i + 1);
        const uint32_t from = m_boundaries[i];
        const uint32_t to = m_boundaries[i + 1];
        uint32_t units = 0;
        if (m_alphabet == Alphabet::GSM7Bit) {
            units = to - from;
            // The six header octets take 48 bits; one fill bit brings the text to bit 49, a septet
            // boundary.
            Septets::Pack(m_gsmBytes.data() + from, units, IsHeaderPresent() ? 1 : 0, m_userData);
        } else {
            GetSubString(m_workingText, from, to - from, m_userData);
            // For UCS2 the length field counts octets, not characters.
            units = static_cast<uint32_t>(m_userData.size());
        }
        pdus.push_back(BuildPdu(i, m_userData, units));
    }
    return static_cast<uint32_t>(pdus.size());
}

void PduEncoder::WriteAddress(Pdu& pdu, const TString<wchar_t>& number) {
    std::vector<uint8_t> encoded;
    TypeOfNumber::TON type = TypeOfNumber::Unknown;
    if (!EncodeNumber(number, false, encoded, type)) {
        pdu.Write(0x00);
        pdu.Write(0x80);
        return;
    }
    // The length field counts digits, without the type octet and the filler. For 11 digits encoded
    // is 7 octets: 7 * 2 - 2 = 12, less one for the F in the last octet.
    uint32_t digits = static_cast<uint32_t>(encoded.size()) * 2 - 2;
    if (encoded.size() > 1 && (encoded.back() & 0xF0) == 0xF0) --digits;
    pdu.Write(static_cast<uint8_t>(digits));
    pdu.Write(encoded.data(), static_cast<uint32_t>(encoded.size()));
}

Toolkit::smart_ptr<Pdu> PduEncoder::BuildPdu(uint32_t part, const std::vector<uint8_t>& userData, uint32_t udUnits) {
    Toolkit::smart_ptr<Pdu> pdu(new Pdu());
    TypeOfNumber::TON type = TypeOfNumber::Unknown;
    if (!m_serviceCenter.empty() && EncodeNumber(m_serviceCenter, m_smscPlus, m_smscAddress, type)) {
        // Here the length counts octets including the type, unlike the digit count in
        // WriteAddress.
        pdu->Write(static_cast<uint8_t>(m_smscAddress.size()));
        pdu->Write(m_smscAddress.data(), static_cast<uint32_t>(m_smscAddress.size()));
    } else {
        pdu->Write(0x00);
    }

    const bool header = IsHeaderPresent();
    // The alphabet goes to bits 2 and 3. A class adds 0x10, which marks the low two bits as
    // meaningful: class 1 with GSM 7-bit gives 0x11.
    uint8_t dcs = static_cast<uint8_t>((m_alphabet & 3) << 2);
    if (m_class <= MessageClass::Class3) dcs |= static_cast<uint8_t>(0x10 | m_class);

    if (m_messageType == MessageTypeIndicator::SmsDeliver) {
        // TP-MMS set: no more messages waiting.
        uint8_t first = 0x04;
        if (m_replyPath) first |= 0x80;
        if (header) first |= 0x40;
        pdu->Write(first);
        WriteAddress(*pdu, m_sender);
        pdu->Write(static_cast<uint8_t>(m_protocolId));
        pdu->Write(dcs);
        Toolkit::DateTime now;
        now.MakeToUTC();
        // The timestamp ends with the time zone, which is zero because the time was made UTC.
        for (unsigned v : {now.GetYear() % 100, now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(),
                           now.GetSecond(), 0u}) {
            pdu->Write(SemiOctets(v));
        }
    } else {
        uint8_t first = 0x01;
        if (m_replyPath) first |= 0x80;
        if (header) first |= 0x40;
        // Asking on the first part alone keeps a long message to one report request.
        if (m_statusReportRequested && part == 0) first |= 0x20;
        if (m_vpFormat == ValidityPeriodFormat::Relative) first |= 0x10;
        if (m_rejectDuplicates) first |= 0x04;
        pdu->Write(first);
        pdu->Write(static_cast<uint8_t>(m_messageReference));
        WriteAddress(*pdu, m_recipient);
        pdu->Write(static_cast<uint8_t>(m_protocolId));
        pdu->Write(dcs);
        // The octet must be present exactly when flag 0x10 is set above, or the receiver would
        // read the length from the wrong place.
        if (m_vpFormat == ValidityPeriodFormat::Relative) pdu->Write(static_cast<uint8_t>(m_relativeValidity));
    }

    uint32_t udl = udUnits;
    // The header counts in the units of the alphabet: 153 septets + 7 = 160, or 134 octets + 6 =
    // 140.
    if (header) udl += m_alphabet == Alphabet::GSM7Bit ? _7BITDATA_HEADER_SIZE : USER_DATA_HEADER_SIZE;
    m_userDataLength = udl;
    pdu->Write(static_cast<uint8_t>(udl));
    if (header) {
        // Five octets follow the first; element 0x00 has three octets of data: reference, total
        // and sequence.
        const uint8_t udh[] = {0x05, 0x00, 0x03, static_cast<uint8_t>(m_reference), static_cast<uint8_t>(m_parts),
                               static_cast<uint8_t>(m_sequence)};
        pdu->Write(udh, sizeof udh);
    }
    if (!userData.empty()) pdu->Write(userData.data(), static_cast<uint32_t>(userData.size()));
    return pdu;
}

// Writes big-endian UTF-16. Start and count are in characters, and a count past the end is cut to
// the text; an empty range gives false and an empty out.
bool PduEncoder::GetSubString(const TString<wchar_t>& text, uint32_t start, uint32_t count,
                              std::vector<uint8_t>& out) {
    out.clear();
    if (text.empty() || start >= text.size() || count == 0) return false;
    const size_t end = std::min<size_t>(text.size(), static_cast<size_t>(start) + count);
    auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u >> 8));
        out.push_back(static_cast<uint8_t>(u & 0xFF));
    };
    for (size_t i = start; i < end; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if (c > 0x10FFFF) {
            unit(0xFFFD);
        } else if (c > 0xFFFF) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower bits 0x200 give D83D DE00.
            c -= 0x10000;
            unit(0xD800 | (c >> 10));
            unit(0xDC00 | (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    return true;
}

// Writes the type octet, then two digits per octet with the first in the low nibble: "+123"
// becomes 91 21 F3. Other characters are skipped.
bool PduEncoder::EncodeNumber(const TString<wchar_t>& number, bool plus, std::vector<uint8_t>& out,
                              TypeOfNumber::TON& type) {
    out.clear();
    if (number.empty()) return false;
    const bool international = plus || number[0] == L'+';
    out.push_back(international ? 0x91 : 0x81);
    type = international ? TypeOfNumber::International : TypeOfNumber::Unknown;
    bool pending = false;
    for (wchar_t c : number) {
        if (c < L'0' || c > L'9') continue;
        uint8_t digit = static_cast<uint8_t>(c - L'0');
        if (!pending) {
            if (out.size() >= 255) break;
            // The high nibble starts as the filler F and stays so unless another digit replaces
            // it.
            out.push_back(digit | 0xF0);
        } else {
            out.back() = static_cast<uint8_t>((out.back() & 0x0F) | (digit << 4));
        }
        pending = !pending;
    }
    return true;
}

}  // namespace Encoding
