#pragma once

#include <map>
#include <vector>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Toolkit {

// A declared option, written on the command line as "-" and its name.
class CmdLineOption {
public:
    CmdLineOption(const TString<wchar_t>& name, bool mandatory);
    virtual ~CmdLineOption() = default;

    const TString<wchar_t>& GetName() const { return m_name; }
    bool IsDefined() const { return m_defined; }
    bool IsMandatory() const { return m_mandatory; }
    const TString<wchar_t>& GetValue() const { return m_value; }
    void SetDefined() { m_defined = true; }
    void SetValue(const TString<wchar_t>& value) { m_value = value; }

private:
    TString<wchar_t> m_name;
    TString<wchar_t> m_value;
    bool m_defined = false;
    bool m_mandatory;
};

// An option that never takes a value.
class CmdLineSwitch : public CmdLineOption {
public:
    explicit CmdLineSwitch(const TString<wchar_t>& name) : CmdLineOption(name, false) {}
    ~CmdLineSwitch() override = default;
};

class CmdLineParser {
public:
    static const TString<wchar_t> c_strSeparators;   // blank and tab
    static const TString<wchar_t> c_strIdentifiers;  // "-"
    static const TString<wchar_t> c_strDelimiters;   // the double quote

    CmdLineParser(int argc, const wchar_t** argv);
    CmdLineParser(int argc, const char** argv);
    explicit CmdLineParser(const TString<wchar_t>& line);
    explicit CmdLineParser(const TString<char>& line);

    bool AddOption(smart_ptr<CmdLineOption> option);
    bool Parse();

    // Splits at blanks and tabs; a token opened by a double quote runs to the
    // next one (no escapes). An unclosed quote drops itself and the rest.
    static void Tokenize(const TString<wchar_t>& line, std::vector<TString<wchar_t>>& tokens);

private:
    std::map<TString<wchar_t>, smart_ptr<CmdLineOption>> m_options;
    std::vector<TString<wchar_t>> m_tokens;
};

}  // namespace Toolkit
