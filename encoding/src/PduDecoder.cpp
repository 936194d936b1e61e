/*
 * Walks through a PDU with one position that each step moves on. Decode reads the service centre,
 * then the first octet, whose type and flags decide which fields follow, and ends with the status
 * or with ReadUserData. ReadNumber and ReadTimeStamp return the next position, or -1 when a field
 * does not fit, and Decode tests the position before it reads on. Values go into the inherited
 * members as they are read, so a failed decode can leave some filled. The steps follow the order
 * of the octets and cannot be swapped.
 */
#include "encoding/PduDecoder.h"

#include <vector>

#include "Septets.h"

namespace Encoding {

namespace {

// Semi-octet digits of 3GPP TS 23.040; 0xF is the filler.
const wchar_t kDigits[16] = {L'0', L'1', L'2', L'3', L'4', L'5', L'6', L'7',
                             L'8', L'9', L'*', L'#', L'a', L'b', L'c', 0};

}  // namespace

PduDecoder::PduDecoder() = default;
PduDecoder::~PduDecoder() = default;

Toolkit::smart_ptr<PduDecoder> PduDecoder::CreateInstance() { return Toolkit::smart_ptr<PduDecoder>(new PduDecoder()); }

// The low two bits select the type, so 0x04 is an SMS-DELIVER and 0x11 an SMS-SUBMIT. Decode needs
// the type before it can interpret the other bits.
void PduDecoder::ReadSmsType(uint8_t firstOctet) {
    static const MessageTypeIndicator::TP_MTI_Type types[4] = {
        MessageTypeIndicator::SmsDeliver, MessageTypeIndicator::SmsSubmit, MessageTypeIndicator::SmsStatusReport,
        MessageTypeIndicator::Reserved};
    m_messageType = types[firstOctet & 3];
}

// Bit 4 tells whether the low two bits hold a class: 0x11 gives Class1, 0x01 gives NoClass.
void PduDecoder::ReadClass(uint8_t dcs) {
    m_class = (dcs & 0x10) ? static_cast<MessageClass::Class>(dcs & 3) : MessageClass::NoClass;
}

void PduDecoder::ReadAlphabet(uint8_t dcs) { m_alphabet = static_cast<Alphabet::Encoding>((dcs >> 2) & 3); }

// Maps the status octets named here to 0 to 17 and every other one to 18; 0x24 and 0x44 share 7,
// so the octet cannot be recovered from m_status.
void PduDecoder::ReadStatus(uint8_t status) {
    switch (status) {
        case 0x00: m_status = 0; break;
        case 0x01: m_status = 1; break;
        case 0x02: m_status = 2; break;
        case 0x20: m_status = 3; break;
        case 0x21: m_status = 4; break;
        case 0x22: m_status = 5; break;
        case 0x23: m_status = 6; break;
        case 0x24:
        case 0x44: m_status = 7; break;
        case 0x25: m_status = 8; break;
        case 0x40: m_status = 9; break;
        case 0x41: m_status = 10; break;
        case 0x42: m_status = 11; break;
        case 0x43: m_status = 12; break;
        case 0x45: m_status = 13; break;
        case 0x46: m_status = 14; break;
        case 0x47: m_status = 15; break;
        case 0x48: m_status = 16; break;
        case 0x49: m_status = 17; break;
        default: m_status = 18; break;
    }
}

int PduDecoder::ReadNumber(const Pdu& pdu, int position, bool addressForm, TString<wchar_t>& number,
                           NumberingPlan::NPI& plan, TypeOfNumber::TON& type) {
    const int length = static_cast<int>(pdu.GetLength());
    const uint8_t* b = pdu.GetBytes();
    plan = NumberingPlan::Unknown;
    type = TypeOfNumber::Unknown;
    number.clear();
    if (position < 0 || position >= length) return -1;
    const int lengthOctet = b[position];
    // An address counts its semi-octets, a service centre its octets including the type. An
    // address of 11 digits takes (11 + 1) / 2 + 1 = 7 octets after the length octet.
    const int octets = addressForm ? (lengthOctet + 1) / 2 + 1 : lengthOctet;
    if (position + octets >= length) return -1;
    // Reached only with a service-centre length of 0, since the address form has at least the type
    // octet; the number stays empty.
    if (octets == 0) return position + 1;

    const uint8_t toa = b[position + 1];
    const uint8_t* value = b + position + 2;
    const int valueOctets = octets - 1;
    const int ton = (toa >> 4) & 7;
    if (ton == 5) {
        // Alphanumeric: GSM 7-bit packed text, as many septets as the semi-octets hold.
        type = TypeOfNumber::Alphanumeric;
        // Seven value octets hold 56 bits, thus 8 septets. In the address form the length octet
        // may allow fewer: 13 semi-octets are 52 bits, thus 7 septets.
        size_t septets = static_cast<size_t>(valueOctets) * 8 / 7;
        if (addressForm) septets = std::min(septets, static_cast<size_t>(lengthOctet) * 4 / 7);
        std::vector<uint8_t> unpacked;
        Septets::Unpack(value, static_cast<size_t>(valueOctets), 0, septets, unpacked);
        // Seven octets hold eight septets; a zero eighth is padding, not an "@".
        if (!unpacked.empty() && unpacked.back() == 0 && unpacked.size() * 7 == static_cast<size_t>(valueOctets) * 8)
            unpacked.pop_back();
        number = m_charSet->GsmToUnicode(unpacked.data(), static_cast<uint32_t>(unpacked.size()));
    } else {
        if (ton == 1) {
            number.push_back(L'+');
            type = TypeOfNumber::International;
        }
        const int digits = addressForm ? lengthOctet : valueOctets * 2;
        // The low nibble comes first: 0x21 0x43 0xF5 reads as 12345, where the filler 0xF adds no
        // digit.
        for (int i = 0; i < digits && i / 2 < valueOctets; ++i) {
            const uint8_t nibble = (i % 2 == 0) ? (value[i / 2] & 0x0F) : (value[i / 2] >> 4);
            if (kDigits[nibble] != 0) number.push_back(kDigits[nibble]);
        }
    }
    switch (toa & 0x0F) {
        case 1: plan = NumberingPlan::ISDN; break;
        case 3: plan = NumberingPlan::Data; break;
        case 4: plan = NumberingPlan::Telex; break;
        case 8: plan = NumberingPlan::National; break;
        case 9: plan = NumberingPlan::Private; break;
        case 10: plan = NumberingPlan::ERMES; break;
        case 15: plan = NumberingPlan::Extension; break;
        default: plan = NumberingPlan::Unknown; break;
    }
    return position + octets + 1;
}

int PduDecoder::ReadTimeStamp(const Pdu& pdu, int position, bool ignoreZone,
                              Toolkit::smart_ptr<Toolkit::DateTime>& out) {
    const int length = static_cast<int>(pdu.GetLength());
    // Asks for one octet more than the seven of the stamp, since each stamp that Decode reads is
    // followed by another field.
    if (position < 0 || position + 7 >= length) return -1;
    const uint8_t* b = pdu.GetBytes() + position;
    const unsigned year = 2000u + SwapNumber(b[0]);
    const unsigned month = SwapNumber(b[1]), day = SwapNumber(b[2]);
    const unsigned hour = SwapNumber(b[3]), minute = SwapNumber(b[4]), second = SwapNumber(b[5]);
    // Bit 3 is the sign and sits in the nibble of the tens digit, so it is masked off before the
    // swap. 0x80 gives 8 quarters, two hours east; 0x88 gives -8.
    const int quarters = (b[6] & 0x08) ? -static_cast<int>(SwapNumber(b[6] & 0xF7)) : SwapNumber(b[6]);
    if (ignoreZone || quarters == -1) {
        out = new Toolkit::DateTime(year, month, day, hour, minute, second);
        return position + 7;
    }
    // The zone counts quarters of an hour. Read the stamp in the whole-hour zone just
    // east of it, then add back the minutes that overshoots: half-hour zones stay exact.
    // Bad fields give an invalid date, not a failed PDU.
    const int hours = quarters >= 0 ? (quarters + 3) / 4 : quarters / 4;
    Toolkit::smart_ptr<Toolkit::DateTime> stamp(
        new Toolkit::DateTime(year, month, day, hour, minute, second, hours));
    // At 22 quarters, +05:30, hours is 25 / 4 = 6 and 6 * 60 - 330 = 30 minutes are added; at -14
    // quarters hours is -3, and again 30 are added. The difference is never negative, so the cast
    // to unsigned keeps its value.
    stamp->Add(0, static_cast<unsigned>(hours * 60 - quarters * 15), 0);
    out = stamp;
    return position + 7;
}

bool PduDecoder::Decode(Toolkit::smart_ptr<Pdu> handle, bool withoutServiceCenter, bool ignoreTimeZone) {
    if (!handle.IsValid()) return false;
    const Pdu& pdu = *handle;
    const int L = static_cast<int>(pdu.GetLength());
    const uint8_t* b = pdu.GetBytes();
    int p = 0;
    // The position may equal L after a field that ends the PDU, so this asks for at least one more
    // octet to read.
    auto check = [&]() { return p >= 0 && p < L; };

    if (!withoutServiceCenter) {
        p = ReadNumber(pdu, 0, false, m_serviceCenter, m_scPlan, m_scType);
        if (!check()) return false;
    }
    if (!check()) return false;

    const uint8_t first = b[p++];
    ReadSmsType(first);
    const auto type = m_messageType;
    const bool submit = type == MessageTypeIndicator::SmsSubmit;
    const bool deliver = type == MessageTypeIndicator::SmsDeliver;
    const bool report = type == MessageTypeIndicator::SmsStatusReport;
    if (submit || deliver) {
        m_replyPath = (first & 0x80) != 0;
        m_udhi = (first & 0x40) != 0;
    }
    if (submit) {
        static const uint32_t formats[4] = {ValidityPeriodFormat::None, ValidityPeriodFormat::Enhanced,
                                            ValidityPeriodFormat::Relative, ValidityPeriodFormat::Absolute};
        m_rejectDuplicates = (first & 0x04) != 0;
        // Bits 3 and 4 hold the format: a first octet of 0x11 gives index 2, a relative period.
        m_vpFormat = formats[(first >> 3) & 3];
        m_statusReportRequested = (first & 0x20) != 0;
    }
    if (!check()) return false;

    // These two types carry a reference before the address, and the address is the recipient; in
    // an SMS-DELIVER it is the sender.
    if (submit || report) {
        m_messageReference = b[p++];
        if (!check()) return false;
        p = ReadNumber(pdu, p, true, m_recipient, m_addressPlan, m_addressType);
    } else {
        p = ReadNumber(pdu, p, true, m_sender, m_addressPlan, m_addressType);
    }
    if (!check()) return false;

    if (submit || deliver) {
        m_protocolId = b[p++];
        if (!check()) return false;
        m_dataCodingScheme = b[p++];
        ReadClass(static_cast<uint8_t>(m_dataCodingScheme));
        ReadAlphabet(static_cast<uint8_t>(m_dataCodingScheme));
    }

    // A status report has its two time stamps right after the address, and reading ends with the
    // status octet; anything after it is ignored.
    if (report) {
        if (!check()) return false;
        p = ReadTimeStamp(pdu, p, ignoreTimeZone, m_scTimeStamp);
        if (!check()) return false;
        p = ReadTimeStamp(pdu, p, ignoreTimeZone, m_dischargeTime);
        if (!check()) return false;
        ReadStatus(b[p]);
        return true;
    }

    if (submit) {
        if (!check()) return false;
        // The period takes one octet when relative, seven when absolute or enhanced and none
        // otherwise; a wrong step would misplace the user data length. A step past the end is
        // caught by the check before that length is read.
        if (m_vpFormat == ValidityPeriodFormat::Relative) {
            m_relativeValidity = b[p++];
        } else if (m_vpFormat == ValidityPeriodFormat::Absolute) {
            p = ReadTimeStamp(pdu, p, ignoreTimeZone, m_absoluteValidity);
        } else if (m_vpFormat == ValidityPeriodFormat::Enhanced) {
            p += 7;  // not kept
        }
    }
    if (deliver) {
        if (!check()) return false;
        p = ReadTimeStamp(pdu, p, ignoreTimeZone, m_scTimeStamp);
    }
    if (!(submit || deliver)) return true;

    if (!check()) return false;
    m_userDataLength = b[p++];
    return ReadUserData(b + p, static_cast<uint32_t>(L - p));
}

bool PduDecoder::ReadUserData(const uint8_t* data, uint32_t available) {
    m_text.clear();
    if (m_alphabet == Alphabet::Reserved) return false;
    // Counts septets or octets depending on the alphabet: 160 septets fill 140 octets.
    const uint32_t udl = m_userDataLength;
    const bool septets = m_alphabet == Alphabet::GSM7Bit;
    // Octets the user-data length announces; they must all be present.
    const uint32_t octets = septets ? static_cast<uint32_t>(Septets::PackedSize(udl, 0)) : udl;
    if (octets > available) return false;
    // With no user data, an announced header cannot be there, so the PDU is refused.
    if (udl == 0) return !m_udhi;

    uint32_t offset = 0;       // first octet of the text
    uint32_t headerSeptets = 0;
    unsigned fill = 0;
    if (m_udhi) {
        const uint32_t h = data[0];
        if (h + 1 > octets) return false;
        uint32_t walked = 0;
        while (walked < h) {
            // Each element is an identifier, a length and that many octets, and must end inside
            // the header. The position grows by at least 2 each time, so the loop ends.
            if (walked + 2 > h) return false;
            const uint8_t id = data[1 + walked];
            const uint8_t len = data[2 + walked];
            if (walked + 2 + len > h) return false;
            const uint8_t* ie = data + 3 + walked;
            // Concatenation with an 8-bit reference, then the number of parts and the sequence
            // number. Element 0x08 has a 16-bit reference, where 0x01 0x02 gives 258, so the other
            // two values lie one octet further on.
            if (id == 0x00 && len >= 3) {
                m_reference = ie[0];
                m_parts = ie[1];
                m_sequence = ie[2];
            } else if (id == 0x08 && len >= 4) {
                m_reference = static_cast<uint32_t>(ie[0]) * 256 + ie[1];
                m_parts = ie[2];
                m_sequence = ie[3];
            } else if (id == 0x01 && len >= 2) {
                m_parts = ie[1];
            }
            walked += 2u + len;
        }
        offset = h + 1;
        // The text starts at the next septet boundary after the header.
        headerSeptets = (offset * 8 + 6) / 7;
        // With h = 5 the header takes 6 octets or 48 bits, rounded up to 7 septets. One fill bit,
        // 7 * 7 - 48, precedes the text, and 160 announced septets leave 153 for it.
        fill = headerSeptets * 7 - offset * 8;
        // Keeps the subtraction for count from wrapping below zero.
        if (septets && headerSeptets > udl) return false;
    }

    if (septets) {
        const size_t count = udl - headerSeptets;
        std::vector<uint8_t> unpacked;
        Septets::Unpack(data + offset, octets - offset, fill, count, unpacked);
        m_text = m_charSet->GsmToUnicode(unpacked.data(), static_cast<uint32_t>(unpacked.size()));
    } else if (m_alphabet == Alphabet::Data8Bit) {
        for (uint32_t i = offset; i < octets; ++i) m_text.push_back(static_cast<wchar_t>(data[i]));
    } else {
        for (uint32_t i = offset; i + 1 < octets; i += 2) {
            uint32_t u = (static_cast<uint32_t>(data[i]) << 8) | data[i + 1];
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < octets) {
                uint32_t low = (static_cast<uint32_t>(data[i + 2]) << 8) | data[i + 3];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2
                    // passes over the low half.
                    m_text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                    i += 2;
                    continue;
                }
            }
            // A surrogate without its partner becomes U+FFFD, the replacement character.
            m_text.push_back(static_cast<wchar_t>(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u));
        }
    }
    return true;
}

}  // namespace Encoding
