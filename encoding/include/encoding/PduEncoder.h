#pragma once

#include <cstdint>
#include <vector>

#include "encoding/Pdu.h"
#include "encoding/PduCommon.h"
#include "toolkit/SmartPtr.h"

namespace Encoding {

struct ValidityPeriod {
    enum TP_VP_Period : uint32_t {
        OneHour = 0,
        TwoHours = 1,
        SixHours = 2,
        TwelveHours = 3,
        OneDay = 4,
        OneWeek = 5,
        Maximum = 6,  // 63 weeks
    };
};

// Turns an outgoing text into SMS-SUBMIT PDUs, split into concatenated parts.
class PduEncoder : private PduCommon {
public:
    static const uint32_t MAX_7BITDATA_LEN = 160;
    static const uint32_t MAX_GSM_LEN_WITH_HEADER = 153;
    static const uint32_t MAX_DATA_LEN = 140;
    static const uint32_t MAX_DATA_LEN_WITH_HEADER = 134;
    static const uint32_t USER_DATA_HEADER_SIZE = 6;
    static const uint32_t _7BITDATA_HEADER_SIZE = 7;
    // Longest address of 3GPP TS 23.040 (TP-DA, TP-OA).
    static const uint32_t MAX_ADDRESS_DIGITS = 20;
    // Parts one concatenation header can number.
    static const uint32_t MAX_PARTS = 255;

    explicit PduEncoder(MessageTypeIndicator::TP_MTI_Type type);
    ~PduEncoder() override;

    static Toolkit::smart_ptr<PduEncoder> CreateInstance();

    void SetText(const TString<wchar_t>& text);
    void SetText(const TString<wchar_t>& text, Alphabet::Encoding alphabet);
    void SetRecipient(const TString<wchar_t>& number);
    void SetSmsc(const TString<wchar_t>& number, bool plus);
    void SetClass(MessageClass::Class messageClass);
    void SetSmSType(MessageTypeIndicator::TP_MTI_Type type);
    void SetValidityPeriod(uint32_t octet);
    void SetValidityPeriod(ValidityPeriod::TP_VP_Period period);
    void SetRequireStatusReport(bool value);
    void SetReject_Duplicates(bool value);
    void SetReplyPath(bool value);
    void SetMessageReference(uint32_t reference);
    void SetHeader(uint32_t reference, uint32_t total, uint32_t sequence);
    void RemoveHeader();
    bool IsHeaderPresent() const;

    bool FindTable(TranslateTable::TT table) const;
    void ClearTranslateTable();
    void AddTranslateTable(TranslateTable::TT table);

    // Parts the text needs: 7-bit parts hold at most 153 septets and never cut an
    // escape pair; UCS2 parts hold at most 67 UTF-16 units and never cut a surrogate pair.
    uint32_t GetPduCount(const TString<wchar_t>& text);
    // One PDU per part; 0 when nothing can be encoded.
    uint32_t Encode(std::vector<Toolkit::smart_ptr<Pdu>>& pdus);

    // UTF-16BE bytes of `count` characters from `start`.
    static bool GetSubString(const TString<wchar_t>& text, uint32_t start, uint32_t count, std::vector<uint8_t>& out);
    // Type-of-address octet and semi-octets; false for an empty number.
    static bool EncodeNumber(const TString<wchar_t>& number, bool plus, std::vector<uint8_t>& out,
                             TypeOfNumber::TON& type);

    using PduCommon::GetAlphabet;
    using PduCommon::GsmCharSet;
    uint32_t GetPartMaximum() const { return m_partMax; }
    uint32_t GetReferenceNumber() const { return m_reference; }
    uint32_t GetNumberOfMessages() const { return m_parts; }
    uint32_t GetSequenceNumber() const { return m_sequence; }

private:
    Toolkit::smart_ptr<Pdu> BuildPdu(uint32_t part, const std::vector<uint8_t>& userData, uint32_t udUnits);
    void WriteAddress(Pdu& pdu, const TString<wchar_t>& number);

    std::vector<uint8_t> m_smscAddress;
    bool m_smscPlus = false;
    uint32_t m_partMax = 0;
    std::vector<uint8_t> m_gsmBytes;
    uint8_t m_referenceCounter;
    std::vector<uint8_t> m_userData;
    // Where each part starts: GSM byte offsets (7-bit) or character offsets (UCS2), plus the end.
    std::vector<uint32_t> m_boundaries;
};

}  // namespace Encoding
