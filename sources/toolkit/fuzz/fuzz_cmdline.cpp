// The command-line tokeniser and parser on arbitrary text.
#include <cstdint>
#include <vector>

#include "toolkit/CmdLineParser.h"

using namespace Toolkit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TString<wchar_t> line;
    // Bytes from 0x80 up are shifted by 0x100, so 0x80 becomes 0x180 and 0xFF becomes 0x1FF; ASCII
    // keeps its value.
    for (size_t i = 0; i < size; ++i) line.push_back(static_cast<wchar_t>(data[i] < 0x80 ? data[i] : data[i] + 0x100));
    std::vector<TString<wchar_t>> tokens;
    CmdLineParser::Tokenize(line, tokens);
    size_t total = 0;
    for (const auto& t : tokens) total += t.size();
    // Tokenizing may drop characters but must not add any.
    if (total > line.size()) __builtin_trap();

    CmdLineParser parser(line);
    smart_ptr<CmdLineOption> a(new CmdLineOption(TString<wchar_t>(L"a"), true));
    smart_ptr<CmdLineOption> run(new CmdLineSwitch(TString<wchar_t>(L"run")));
    parser.AddOption(a);
    parser.AddOption(run);
    bool ok = parser.Parse();
    // The result must follow this option alone; whether run was given does not count.
    if (ok != a->IsDefined()) __builtin_trap();
    return 0;
}
