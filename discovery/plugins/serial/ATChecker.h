/*
 * Declares the AT implementation of IChecker, which keeps one protocol engine and three reusable
 * commands for its lifetime.
 */
#pragma once

#include "atcore/ATCommand.h"
#include "atcore/ATProtocol.h"
#include "portscan/Plugin.h"

namespace Detection {

// Identifies an AT port by its serial number, manufacturer and model.
class ATChecker : public IChecker {
public:
    ATChecker();

    Toolkit::smart_ptr<IChecker> Create() const override;

protected:
    bool DoCheck(Toolkit::smart_ptr<ComCore::ITransport> transport) override;
    bool DoQuickCheck(Toolkit::smart_ptr<ComCore::ITransport> transport) override;

private:
    bool OpenEngine(Toolkit::smart_ptr<ComCore::ITransport> transport);
    void ReadIMEI(TString<char>& value);

    // This hides IChecker::m_protocol, which holds the PortProtocol value. GetProtocol still
    // returns the base field, while code in this class sees the engine.
    Toolkit::smart_ptr<ComCore::ATProtocol> m_protocol;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdSerialNumber;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdManufacturer;
    Toolkit::smart_ptr<ComCore::ATCommand> m_cmdModel;
};

}  // namespace Detection
