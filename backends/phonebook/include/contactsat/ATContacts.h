#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "atcore/ATCommand.h"
#include "atcore/ATProtocol.h"
#include "handset/ATCmdSettings.h"
#include "handset/Parameters.h"
#include "phonebook/DeviceContactAdapter.h"
#include "phonebook/DialString.h"

namespace Contacts {

// The limits of the phonebook storage, as its limits query reports them.
struct ATContactsCaps {
    uint32_t m_MinIndex = 0;
    uint32_t m_MaxIndex = 0;
    uint32_t m_MaxNumberLength = 0;  // bytes of the number's text
    uint32_t m_MaxNameLength = 0;
    uint32_t m_GroupLength = 0;       // 0: no groups
    uint32_t m_SecondTextLength = 0;  // 0: no second text (nor second number)
    uint32_t m_EmailLength = 0;       // 0: no e-mail
};

// The SIM phonebook over AT commands: one job per store operation.
class DeviceSimContactsAdapter : public DeviceContactAdapter {
public:
    explicit DeviceSimContactsAdapter(Devices::Device& device);
    ~DeviceSimContactsAdapter() override;

    const ATContactsCaps& GetLimits() const { return m_Caps; }
    // Whether the last import read every entry: only then is an index missing
    // from the used indexes known to be free.
    bool IsBookComplete() const { return m_bookComplete; }

protected:
    Data::DataAdapterError DoImport(Records& records) override;
    Data::DataAdapterError DoExport(const Records& records) override;
    Data::DataAdapterError DoClear() override;
    Data::DataAdapterError DoClear(const Records& records) override;
    Data::DataAdapterError DoUpdate(const UpdateList& pairs) override;
    Data::DataAdapterError DoGetDataCount(unsigned long long& used, unsigned long long& total) override;
    Data::DataAdapterError InitializeAdapter() override;

private:
    ATContactsCaps m_Caps;
    std::atomic<bool> m_bookComplete{false};
};

// The frame of the phonebook jobs: the job's own AT engine, the model's
// commands, the storage and character set selection, and the final state.
class ATContactsOperation : public DeviceContactAdapterOperation {
public:
    ATContactsOperation(const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                        const ATContactsCaps& caps, bool isSim);
    ~ATContactsOperation() override;

    Detection::Features GetFeatures() const override;

protected:
    Toolkit::smart_ptr<ComCore::ATCommand> Command(Devices::ATCmdId id) const;
    // "mem" of the storage selection; false when the model refuses the value.
    bool SetMemory(ComCore::ATCommand& command) const;
    const TString<char>& Encoding() const;
    bool UseUCS2() const;
    bool Send(ComCore::ATCommand& command) { return m_Protocol->SendCommand(command); }
    // The protocol's last error was the read failure (no reply at all).
    bool LastSendTimedOut() const;
    // The state as the error code: complete 0, partial, cancelled; others
    // leave the code as set.
    void StateToErrorCode();
    // A progress call with the state set to running; false when cancelled.
    bool Progress(unsigned int first, unsigned int last, unsigned int position,
                  const Toolkit::smart_ptr<Contact>& contact);
    void Fail(Data::DataAdapterError code, const Toolkit::smart_ptr<Contact>& contact);
    // Starts the progress and opens the port; when the port does not open, the
    // progress ends with a communication failure and false is returned.
    bool BeginOnOpenPort();

    const Devices::Parameters& m_Parameters;
    const ATContactsCaps& m_Caps;
    Toolkit::smart_ptr<ComCore::ATProtocol> m_Protocol;
    bool m_IsSim;
};

class ATContactsInit : public ATContactsOperation {
public:
    ATContactsInit(const Devices::Parameters& parameters, DeviceContactAdapter& adapter, ATContactsCaps& caps,
                   bool isSim);
    void DoOperation() override;

private:
    ATContactsCaps& m_Limits;
};

class ATContactsImport : public ATContactsOperation {
public:
    ATContactsImport(std::vector<Toolkit::smart_ptr<Contact>>& contacts, const Devices::Parameters& parameters,
                     DeviceContactAdapter& adapter, const ATContactsCaps& caps, bool isSim);
    void DoOperation() override;
    // The contact of one entry line; null when it lacks a name, a number or
    // an index. The index of every line that has one is kept as used.
    Toolkit::smart_ptr<Contact> Extract(const ComCore::ATReply& reply);

private:
    // The same for a line in the given character set; bad is set, with a log
    // line, for a line that is no entry, has an index beyond 16 bits, or texts
    // that cannot be read whole.
    Toolkit::smart_ptr<Contact> Extract(const ComCore::ATReply& reply, bool ucs2, bool& bad);
    // A line a GSM reading may have cut: no entry, or quotes out of place.
    static bool IsSuspect(const ComCore::ATReply& line, bool ucs2);
    bool SwitchCharset(const TString<char>& encoding);

    std::vector<Toolkit::smart_ptr<Contact>>& m_Contacts;
};

class ATContactsExport : public ATContactsOperation {
public:
    ATContactsExport(const std::vector<Toolkit::smart_ptr<Contact>>& contacts, const Devices::Parameters& parameters,
                     DeviceContactAdapter& adapter, const ATContactsCaps& caps, bool isSim, bool bookComplete);
    void DoOperation() override;

    // How a contact's fields fit the write command.
    enum PrepareResult {
        PREPARED = 0,
        NO_NUMBER,      // no telephone or empty full name
        BAD_NUMBER,     // a number that is no dial string, or longer than the phonebook keeps
        NEEDS_UCS2,     // a text whose GSM form the command cannot carry, or would cut
    };
    // Fills "id", "name", "tel", "type" and "ext" of the write command from
    // the contact, its texts in UCS2 or GSM form.
    PrepareResult PrepareWriteContactCommand(Toolkit::smart_ptr<ComCore::ATCommand> command,
                                             Toolkit::smart_ptr<Contact> contact, const TString<wchar_t>& id,
                                             bool useUCS2);

    // The number as a dial string (see CheckDialString): false when it is
    // none or has more digits than the phonebook keeps.
    static bool DialString(const TString<wchar_t>& number, uint32_t maxLength, TString<char>& out);
    static const char* NumberType(const TString<char>& number) { return !number.empty() && number[0] == '+' ? "145" : "129"; }

protected:
    // Selects the book and the job's character set before any write; false
    // when a command is missing (reported) or refused.
    bool SelectBookForWriting();
    // Writes the contact at the index: in the job's character set, or in
    // UCS2 for this one write when its texts need it. The result is 0, or the
    // code to report for the contact.
    Data::DataAdapterError WriteContact(const Toolkit::smart_ptr<Contact>& contact, const TString<wchar_t>& id,
                                        bool& charsetLost);
    // Whether the modem holds nothing at the index; false on a read failure.
    bool IsIndexEmpty(uint32_t index, bool& readFailed);

    const std::vector<Toolkit::smart_ptr<Contact>>& m_Contacts;
    Toolkit::smart_ptr<ComCore::ATCommand> m_Cscs;
    bool m_BookComplete;
};

class ATContactsUpdate : public ATContactsExport {
public:
    using Pairs = std::list<std::pair<Toolkit::smart_ptr<Contact>, Toolkit::smart_ptr<Contact>>>;

    ATContactsUpdate(const Pairs& changes, const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                     const ATContactsCaps& caps, bool isSim);
    void DoOperation() override;

private:
    std::vector<Toolkit::smart_ptr<Contact>> m_None;
    const Pairs& m_Changes;
};

class ATContactsClearList : public ATContactsOperation {
public:
    ATContactsClearList(const std::vector<Toolkit::smart_ptr<Contact>>& contacts, const Devices::Parameters& parameters,
                        DeviceContactAdapter& adapter, const ATContactsCaps& caps, bool isSim);
    void DoOperation() override;
    // Deletes the contact's entry; false, with nothing sent, for a contact
    // whose id is not a phonebook index.
    bool RemoveContact(Toolkit::smart_ptr<Contact> contact);

protected:
    const std::vector<Toolkit::smart_ptr<Contact>>& m_Contacts;
};

class ATContactsClearAll : public ATContactsClearList {
public:
    ATContactsClearAll(const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                       const ATContactsCaps& caps, bool isSim);
    void DoOperation() override;

private:
    std::vector<Toolkit::smart_ptr<Contact>> m_None;
};

class ATContactsCount : public ATContactsOperation {
public:
    ATContactsCount(unsigned long long& used, unsigned long long& total, const Devices::Parameters& parameters,
                    DeviceContactAdapter& adapter, const ATContactsCaps& caps, bool isSim);
    void DoOperation() override;

private:
    unsigned long long& m_Used;
    unsigned long long& m_Total;
};

// The highest phonebook index (27.007 indexes fit 16 bits).
const uint32_t c_maxIndex = 0xFFFF;

// A phonebook index as the modem writes it: decimal digits of a value up to
// c_maxIndex.
bool IsIndexText(const TString<wchar_t>& id);

}  // namespace Contacts
