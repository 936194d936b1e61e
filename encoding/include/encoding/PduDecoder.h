/*
 * Decodes a PDU into the inherited record and offers the result through getters. Private
 * inheritance keeps callers from using a decoder as a PduCommon, and the using-declarations make
 * chosen getters public again. The message type decides which fields are filled, so read
 * GetMessageType first; in a new decoder the others keep their defaults.
 */
#pragma once

#include <cstdint>

#include "encoding/Pdu.h"
#include "encoding/PduCommon.h"
#include "toolkit/SmartPtr.h"

namespace Encoding {

// Reads one SMS-DELIVER, SMS-SUBMIT or SMS-STATUS-REPORT PDU. A PDU is outside
// input: every length is checked against the bytes present.
class PduDecoder : private PduCommon {
public:
    PduDecoder();
    ~PduDecoder() override;

    static Toolkit::smart_ptr<PduDecoder> CreateInstance();

    // True when the PDU was read to its end.
    bool Decode(Toolkit::smart_ptr<Pdu> pdu, bool withoutServiceCenter, bool ignoreTimeZone);

    // Filled for SMS-DELIVER; SMS-SUBMIT and status reports fill the recipient instead.
    const TString<wchar_t>& GetSender() const { return m_sender; }
    const TString<wchar_t>& GetRecipient() const { return m_recipient; }
    MessageClass::Class GetClass() const { return m_class; }
    const TString<wchar_t>& GetText() const { return m_text; }
    // Comes from the concatenation element in the user data header, unlike GetMessageReference,
    // which returns the octet of a submit or status report.
    uint32_t GetReferenceNumber() const { return m_reference; }
    uint32_t GetNumberOfMessages() const { return m_parts; }
    uint32_t GetSequenceNumber() const { return m_sequence; }
    Toolkit::smart_ptr<Toolkit::DateTime> GetSMSCDate() const { return m_scTimeStamp; }
    // A number from 0 to 18 made by ReadStatus, not the status octet of the PDU.
    uint32_t GetStatus() const { return m_status; }
    Toolkit::smart_ptr<Toolkit::DateTime> GetDischargeTime() const { return m_dischargeTime; }
    bool IsSmsMultiPart() const { return m_reference != 0; }

    using PduCommon::GetAbsoluteValidityPeriod;
    using PduCommon::GetAddressPlan;
    using PduCommon::GetAddressType;
    using PduCommon::GetAlphabet;
    using PduCommon::GetDataCodingScheme;
    using PduCommon::GetMessageReference;
    using PduCommon::GetMessageType;
    using PduCommon::GetProtocolIdentifier;
    using PduCommon::GetRejectDuplicates;
    using PduCommon::GetRelativeValidityPeriod;
    using PduCommon::GetReplyPath;
    using PduCommon::GetServiceCenter;
    using PduCommon::GetServiceCenterPlan;
    using PduCommon::GetServiceCenterType;
    using PduCommon::GetStatusReportRequested;
    using PduCommon::GetUserDataHeaderIndicator;
    using PduCommon::GetUserDataLength;
    using PduCommon::GetValidityPeriodFormat;

    void ReadSmsType(uint8_t firstOctet);
    void ReadClass(uint8_t dcs);
    void ReadAlphabet(uint8_t dcs);
    void ReadStatus(uint8_t status);
    // Position after the field, or -1 when it runs past the PDU.
    int ReadNumber(const Pdu& pdu, int position, bool addressForm, TString<wchar_t>& number,
                   NumberingPlan::NPI& plan, TypeOfNumber::TON& type);
    // Position after the seven octets; -1, with out unchanged, unless those seven and one more
    // octet are present.
    int ReadTimeStamp(const Pdu& pdu, int position, bool ignoreZone, Toolkit::smart_ptr<Toolkit::DateTime>& out);

private:
    // Needs the alphabet, user data length and header indicator set first; available counts the
    // octets after the length octet.
    bool ReadUserData(const uint8_t* data, uint32_t available);
};

}  // namespace Encoding
