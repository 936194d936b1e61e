/*
 * Identifies a device by sending it AT identity commands over a transport that IChecker::Check has
 * already opened. OpenEngine puts the AT protocol on top of that transport, the commands are sent
 * in turn and keep their replies, and the values are then copied into the fields of the base
 * class. The protocol is closed here and the transport afterwards by Check.
 */
#include "ATChecker.h"

#include "toolkit/UTF8.h"

namespace Detection {

ATChecker::ATChecker()
    : IChecker(DiscoveryControl::c_nATChecker, PortProtocolAT),
      m_protocol(new ComCore::ATProtocol(
          Toolkit::smart_ptr<ComCore::ATProtocolConfiguration>(new ComCore::ATProtocolConfiguration))),
      m_cmdSerialNumber(new ComCore::ATCommand("AT+CGSN", "^(\\+CGSN:\\s*)?([^\\d]*)(?<result>[0-9]+)", 0, 0,
                                               true, false, true, false)),
      m_cmdManufacturer(
          new ComCore::ATCommand("AT+CGMI", "^(\\+CGMI:\\s*)?(?<result>.*)$", 0, 0, true, false, true, false)),
      // Only the model's first reply line must match.
      m_cmdModel(
          new ComCore::ATCommand("AT+CGMM", "^(\\+CGMM:\\s*)?(?<result>.*)$", 0, 0, true, false, true, true)) {}

// Replies are stored in the command objects, so probes running at the same time each need a
// checker with its own commands and protocol.
Toolkit::smart_ptr<IChecker> ATChecker::Create() const { return Toolkit::smart_ptr<IChecker>(new ATChecker); }

bool ATChecker::OpenEngine(Toolkit::smart_ptr<ComCore::ITransport> transport) {
    m_protocol->SetParent(transport);
    return m_protocol->Open();
}

// The pattern skips a non-digit prefix: "IMEI: 123456789012345" gives 123456789012345, which fits
// in 64 bits.
void ATChecker::ReadIMEI(TString<char>& value) {
    m_cmdSerialNumber->GetReply().GetParam("result", value);
    unsigned long long imei = 0;
    Toolkit::StringConvert::ToUint64(value, imei);
    m_imei = imei;
}

bool ATChecker::DoCheck(Toolkit::smart_ptr<ComCore::ITransport> transport) {
    if (!OpenEngine(transport)) return false;
    // The chain stops at the first command that fails, and the identity fields are then left as
    // they were, with no partial result.
    bool ok = m_protocol->SendCommand(*m_cmdSerialNumber) && m_protocol->SendCommand(*m_cmdManufacturer) &&
              m_protocol->SendCommand(*m_cmdModel);
    if (ok) {
        TString<char> value;
        ReadIMEI(value);
        m_cmdManufacturer->GetReply().GetParam("result", value);
        m_manufacturer = Toolkit::UTF8::ToUNICODE(value);
        m_cmdModel->GetReply().GetParam("result", value);
        m_model = Toolkit::UTF8::ToUNICODE(value);
    }
    m_protocol->Close();
    return ok;
}

// Reads the serial number alone; manufacturer and model keep their earlier values.
bool ATChecker::DoQuickCheck(Toolkit::smart_ptr<ComCore::ITransport> transport) {
    if (!OpenEngine(transport)) return false;
    bool ok = m_protocol->SendCommand(*m_cmdSerialNumber);
    if (ok) {
        TString<char> value;
        ReadIMEI(value);
    }
    m_protocol->Close();
    return ok;
}

}  // namespace Detection
