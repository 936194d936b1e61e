/*
 * Turns a command line into settings on registered options. The constructors fill the token list,
 * either from an argument array or by splitting one line, and the options have to be added before
 * Parse walks that list. Parse marks the options it finds and hands over their values; its result
 * only tells whether the mandatory ones were present.
 */
#include "toolkit/CmdLineParser.h"

#include "toolkit/UTF8.h"

namespace Toolkit {

const TString<wchar_t> CmdLineParser::c_strSeparators(L" \t");
const TString<wchar_t> CmdLineParser::c_strIdentifiers(L"-");
const TString<wchar_t> CmdLineParser::c_strDelimiters(L"\"");

CmdLineOption::CmdLineOption(const TString<wchar_t>& name, bool mandatory) : m_name(name), m_mandatory(mandatory) {
    m_name.ToLower();
}

CmdLineParser::CmdLineParser(int argc, const wchar_t** argv) {
    for (int i = 0; i < argc && argv; ++i) m_tokens.push_back(TString<wchar_t>(argv[i]));
}

CmdLineParser::CmdLineParser(int argc, const char** argv) {
    for (int i = 0; i < argc && argv; ++i) m_tokens.push_back(UTF8::ToUNICODE(TString<char>(argv[i])));
}

CmdLineParser::CmdLineParser(const TString<wchar_t>& line) { Tokenize(line, m_tokens); }

CmdLineParser::CmdLineParser(const TString<char>& line) { Tokenize(UTF8::ToUNICODE(line), m_tokens); }

bool CmdLineParser::AddOption(smart_ptr<CmdLineOption> option) {
    if (!option.IsValid()) return false;
    // The first option registered under a name stays; a second one with the same name is refused
    // with false.
    return m_options.insert(std::make_pair(option->GetName(), option)).second;
}

bool CmdLineParser::Parse() {
    smart_ptr<CmdLineOption> current;
    for (const auto& token : m_tokens) {
        if (!token.empty() && c_strIdentifiers.find(token[0]) != TString<wchar_t>::npos) {
            auto it = m_options.find(TString<wchar_t>(token.substr(1)));
            if (it != m_options.end()) {
                it->second->SetDefined();
                current = it->second;
            } else {
                // Forgetting the current option here keeps the value of an unknown option from
                // going to the known one before it.
                current = smart_ptr<CmdLineOption>();
            }
        } else if (current.IsValid()) {
            current->SetValue(token);
            // An option takes one value at most, so further plain tokens are skipped until the
            // next known option.
            current = smart_ptr<CmdLineOption>();
        }
    }
    for (const auto& entry : m_options) {
        if (entry.second->IsMandatory() && !entry.second->IsDefined()) return false;
    }
    return true;
}

void CmdLineParser::Tokenize(const TString<wchar_t>& line, std::vector<TString<wchar_t>>& tokens) {
    using size_type = TString<wchar_t>::size_type;
    const auto npos = TString<wchar_t>::npos;
    tokens.clear();
    size_type start = line.find_first_not_of(c_strSeparators);
    size_type end = start == npos ? npos : line.find_first_of(c_strSeparators, start);
    while (start != npos && start < line.size()) {
        if (line[start] != c_strDelimiters[0]) {
            tokens.push_back(TString<wchar_t>(line.substr(start, end == npos ? npos : end - start)));
        } else {
            size_type close = line.find(c_strDelimiters[0], start + 1);
            // An unclosed quote ends the split: earlier tokens stay, the rest of the line is
            // dropped.
            if (close == npos) return;
            tokens.push_back(TString<wchar_t>(line.substr(start + 1, close - start - 1)));
            // The end found before may be a blank inside the quotes. In -a "b c" d it is 5, and
            // moving it to 8, past the closing quote, lets the scan go on at d.
            end = close + 1;
        }
        start = end == npos ? npos : line.find_first_not_of(c_strSeparators, end);
        end = start == npos ? npos : line.find_first_of(c_strSeparators, start);
    }
}

}  // namespace Toolkit
