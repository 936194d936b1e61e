/*
 * Sorts the reply lines of an AT command into rows, either one line to a row or a header line
 * followed by its data line. Read walks the lines in order, and the first that does not fit ends
 * it through Broken, which drops the rows gathered so far and keeps the reason. After a false
 * result there are therefore no rows, and after a true one their number lies within the caller's
 * limits.
 */
#include "handset/Listing.h"

#include <string>

#include "toolkit/UTF8.h"

namespace Devices {

namespace {
TString<wchar_t> DecimalText(size_t n) { return Toolkit::UTF8::ToUNICODE(TString<char>(std::to_string(n))); }
}  // namespace

Listing::Listing(const TString<char>& header, const TString<char>& data) : m_header(header), m_data(data) {}

// A group that is present but empty counts as missing, so Read can tell header and data lines
// apart by which group holds text.
bool Listing::Has(const Toolkit::smart_ptr<ComCore::ATReply>& line, const TString<char>& group) const {
    TString<char> value;
    // Matched once, on the line itself: its groups are read from it after.
    return line.Get()->IsReplyMatching() && line->GetParam(group, value) && !value.empty();
}

bool Listing::Broken(const TString<wchar_t>& why) {
    m_rows.clear();
    m_fault = why;
    return false;
}

// "AT+CPIN?" and "AT+CPIN=1" both give "+CPIN"; a bare "AT" or a text without the prefix gives an
// empty name.
TString<char> Listing::NameOf(const TString<char>& command) {
    if (command.size() < 3 || (command.compare(0, 2, "AT") != 0 && command.compare(0, 2, "at") != 0))
        return TString<char>();
    const size_t end = command.find_first_of("=?", 2);
    return TString<char>(command.substr(2, end == TString<char>::npos ? TString<char>::npos : end - 2));
}

bool Listing::Read(const ComCore::ATCommand& command, size_t fewest, size_t most) {
    m_rows.clear();
    m_fault.clear();
    const ComCore::ATCommand::Replies& lines = command.GetReplies();
    // Without a command name this is just ":", which is why the size is tested before a line is
    // compared with it.
    const TString<char> name = NameOf(command.GetCommand()) + ":";
    for (size_t i = 0; i < lines.size(); ++i) {
        const Toolkit::smart_ptr<ComCore::ATReply>& line = lines[i];
        auto where = [&] {
            return L"line " + DecimalText(i + 1) + L" (" + Toolkit::UTF8::ToUNICODE(line->GetReply()) + L")";
        };
        if (m_data.empty()) {
            // Matched here, so that its groups can be read after.
            const bool named = name.size() > 1 && line->GetReply().compare(0, name.size(), name) == 0;
            if (!line.Get()->IsReplyMatching() && !named) return Broken(L"a line of no row at " + where());
            m_rows.push_back({line, Toolkit::smart_ptr<ComCore::ATReply>()});
            continue;
        }
        if (Has(line, m_data)) return Broken(L"a data line without its header at " + where());
        if (!Has(line, m_header)) return Broken(L"a line of no row at " + where());
        if (i + 1 >= lines.size() || !Has(lines[i + 1], m_data))
            return Broken(L"a header without its data line at " + where());
        m_rows.push_back({line, lines[i + 1]});
        ++i;
    }
    if (m_rows.size() < fewest)
        return Broken(DecimalText(m_rows.size()) + L" rows where the modem counts " + DecimalText(fewest));
    if (m_rows.size() > most)
        return Broken(DecimalText(m_rows.size()) + L" rows where " + DecimalText(most) + L" at most belong");
    return true;
}

}  // namespace Devices
