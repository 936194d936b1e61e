/*
 * Holds the fields of one SMS as plain values, read through getters and written by derived
 * classes. The encoder and the decoder both inherit from it, so one set of members serves both
 * directions. The enums number their values for this record; several differ from the bits in a
 * PDU, and code that reads or writes octets has to map them. The constructor also gives each
 * record a character set for GSM 7-bit text.
 */
#pragma once

#include <cstdint>

#include "encoding/GSMCharSet.h"
#include "toolkit/DateTime.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Encoding {

struct MessageTypeIndicator {
    // Not the two type bits of the first octet: SMS-DELIVER is 2 here but 0 in a PDU, so
    // ReadSmsType maps them through a table.
    enum TP_MTI_Type : uint32_t { Reserved = 0, SmsSubmit = 1, SmsDeliver = 2, SmsStatusReport = 3 };
};

struct MessageClass {
    // The decoder casts two bits straight to Class0 to Class3, so those must stay 0 to 3; NoClass
    // lies outside that range.
    enum Class : uint32_t { Class0 = 0, Class1 = 1, Class2 = 2, Class3 = 3, NoClass = 4 };
};

struct Alphabet {
    // These values equal bits 2 and 3 of the data coding scheme, which ReadAlphabet casts without
    // a table, so renumbering them would break decoding.
    enum Encoding : uint32_t { GSM7Bit = 0, Data8Bit = 1, UCS2 = 2, Reserved = 3 };
};

struct NumberingPlan {
    // Numbered for the record: data is 3 in the type-of-address octet and 2 here.
    enum NPI : uint32_t { Unknown = 0, ISDN = 1, Data = 2, Telex = 3, National = 4, Private = 5, ERMES = 6, Extension = 7 };
};

struct TypeOfNumber {
    // Alphanumeric is 5 in the type-of-address octet; the decoder leaves types other than these
    // two as Unknown.
    enum TON : uint32_t { Unknown = 0, International = 1, Alphanumeric = 2 };
};

// The validity-period formats as kept in the record (not the TP-VPF bit values).
struct ValidityPeriodFormat {
    enum Format : uint32_t { None = 0, Relative = 1, Enhanced = 2, Absolute = 3 };
};

// The fields of one SMS that the encoder fills and the decoder reads.
class PduCommon {
public:
    PduCommon();
    virtual ~PduCommon();
    PduCommon(const PduCommon&) = delete;
    PduCommon& operator=(const PduCommon&) = delete;

    Toolkit::smart_ptr<GSMCharSet> GsmCharSet() const { return m_charSet; }

    static uint8_t HexaToInt(const char* twoDigits);
    // A swapped semi-octet pair: low nibble tens, high nibble units.
    static uint8_t SwapNumber(uint8_t value);

    const TString<wchar_t>& GetServiceCenter() const { return m_serviceCenter; }
    NumberingPlan::NPI GetServiceCenterPlan() const { return m_scPlan; }
    TypeOfNumber::TON GetServiceCenterType() const { return m_scType; }
    NumberingPlan::NPI GetAddressPlan() const { return m_addressPlan; }
    TypeOfNumber::TON GetAddressType() const { return m_addressType; }
    MessageTypeIndicator::TP_MTI_Type GetMessageType() const { return m_messageType; }
    bool GetReplyPath() const { return m_replyPath; }
    bool GetUserDataHeaderIndicator() const { return m_udhi; }
    bool GetStatusReportRequested() const { return m_statusReportRequested; }
    uint32_t GetValidityPeriodFormat() const { return m_vpFormat; }
    bool GetRejectDuplicates() const { return m_rejectDuplicates; }
    uint32_t GetMessageReference() const { return m_messageReference; }
    uint32_t GetProtocolIdentifier() const { return m_protocolId; }
    uint32_t GetDataCodingScheme() const { return m_dataCodingScheme; }
    uint32_t GetRelativeValidityPeriod() const { return m_relativeValidity; }
    Toolkit::smart_ptr<Toolkit::DateTime> GetAbsoluteValidityPeriod() const { return m_absoluteValidity; }
    uint32_t GetUserDataLength() const { return m_userDataLength; }
    Alphabet::Encoding GetAlphabet() const { return m_alphabet; }

protected:
    TString<wchar_t> m_serviceCenter;
    TString<wchar_t> m_sender;
    TString<wchar_t> m_recipient;
    NumberingPlan::NPI m_scPlan = NumberingPlan::Unknown;
    TypeOfNumber::TON m_scType = TypeOfNumber::Unknown;
    NumberingPlan::NPI m_addressPlan = NumberingPlan::Unknown;
    TypeOfNumber::TON m_addressType = TypeOfNumber::Unknown;
    MessageTypeIndicator::TP_MTI_Type m_messageType = MessageTypeIndicator::Reserved;
    bool m_replyPath = false;
    bool m_udhi = false;
    bool m_statusReportRequested = false;
    uint32_t m_vpFormat = ValidityPeriodFormat::None;
    bool m_rejectDuplicates = false;
    uint32_t m_messageReference = 0;
    uint32_t m_protocolId = 0;
    uint32_t m_dataCodingScheme = 0;
    uint32_t m_relativeValidity = 0;
    Toolkit::smart_ptr<Toolkit::DateTime> m_absoluteValidity;
    Toolkit::smart_ptr<Toolkit::DateTime> m_scTimeStamp;
    Toolkit::smart_ptr<Toolkit::DateTime> m_dischargeTime;
    // Counts septets for the 7-bit alphabet and octets for the others, user data header included.
    uint32_t m_userDataLength = 0;
    uint32_t m_status = 0;
    MessageClass::Class m_class = MessageClass::NoClass;
    Alphabet::Encoding m_alphabet = Alphabet::GSM7Bit;
    TString<wchar_t> m_text;
    TString<wchar_t> m_workingText;
    uint32_t m_reference = 0;
    uint32_t m_parts = 0;
    uint32_t m_sequence = 0;
    Toolkit::smart_ptr<GSMCharSet> m_charSet;
};

}  // namespace Encoding
