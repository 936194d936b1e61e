#pragma once

#include <cstddef>
#include <vector>

#include "atcore/ATCommand.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// The rows of a listing's answer: a header line and, in a listing that has
// them, the data line after it (a 27.005 message listing or read: "+CMGL:" or
// "+CMGR:" then the PDU; a 27.007 phonebook listing has one line a row). Every
// job that reads a listing takes its rows from here: whatever the engine
// handed on, a short or broken listing is never read as whole, and rows are
// paired by what their lines are, never by where they stand.
class Listing {
public:
    struct Row {
        Toolkit::smart_ptr<ComCore::ATReply> header;
        Toolkit::smart_ptr<ComCore::ATReply> data;  // null in a listing of one line a row
    };

    // `header`: a reply group only a header line gives; `data`: the group only
    // a data line gives, empty for a listing of one line a row.
    Listing(const TString<char>& header, const TString<char>& data);

    // Reads the command's answer as rows; false when the listing is broken: a
    // header without its data line, a data line without its header, a line
    // that belongs to no row, fewer rows than `fewest` (what the modem
    // counted) or more than `most`. In a listing of one line a row, a line the
    // pattern misses that carries the command's name ("+CPBR: 2") is a row
    // all the same, one that cannot be read. A broken listing gives no row.
    bool Read(const ComCore::ATCommand& command, size_t fewest = 0, size_t most = static_cast<size_t>(-1));

    const std::vector<Row>& GetRows() const { return m_rows; }
    // Why the last reading was broken, for the log.
    const TString<wchar_t>& GetFault() const { return m_fault; }

    // The name a command's answer lines carry: "+CPBR" of "AT+CPBR=1,250".
    static TString<char> NameOf(const TString<char>& command);

private:
    bool Has(const Toolkit::smart_ptr<ComCore::ATReply>& line, const TString<char>& group) const;
    bool Broken(const TString<wchar_t>& why);

    TString<char> m_header;
    TString<char> m_data;
    std::vector<Row> m_rows;
    TString<wchar_t> m_fault;
};

}  // namespace Devices
