// Reads arbitrary bytes as a culture's strings file, line by line through the
// file reader the pack loader uses, and checks what each line gave.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../src/StringsLine.h"
#include "toolkit/Files.h"
#include "toolkit/UTF8.h"

namespace {

const std::string& FuzzFile() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-strings-" + std::to_string(getpid()) + ".txt";
    }();
    return path;
}

void Check(const TString<wchar_t>& line) {
    TString<char> key;
    TString<wchar_t> text;
    if (!UIKit::ParseStringsLine(line, key, text)) return;
    for (char c : key) {
        bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) abort();
    }
    if (text.size() > line.size()) abort();   // "\n" pairs only ever shrink
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The line parser alone, on the bytes as UTF-8 and as they stand.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check(Toolkit::UTF8::ToUNICODE(TString<char>(bytes)));

    // Then as a file, as the loader reads an unpacked pack.
    FILE* f = fopen(FuzzFile().c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    Toolkit::TextFile file;
    if (file.Open(Toolkit::UTF8::ToUNICODE(TString<char>(FuzzFile())))) {
        for (TString<wchar_t> line = file.GetFirstLine(); !file.Eof(); line = file.GetNextLine()) Check(line);
        file.Close();
    }
    unlink(FuzzFile().c_str());
    return 0;
}
