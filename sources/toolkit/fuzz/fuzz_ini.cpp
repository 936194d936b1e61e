// Reads an arbitrary file as an INI file (settings files a user or an update
// may leave broken): parsing and every lookup must end, never crash, and the
// lookups must agree with each other.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "toolkit/IniFile.h"
#include "toolkit/UTF8.h"

using namespace Toolkit;

namespace {

const std::string& FuzzFile() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-ini-" + std::to_string(getpid()) + ".ini";
    }();
    return path;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz_ini: %s\n", what);
        abort();
    }
}

// The bracketed names of the input, as the reader may have taken them.
std::set<TString<wchar_t>> Candidates(const uint8_t* data, size_t size) {
    std::set<TString<wchar_t>> names{L"", L"General"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t open = text.find('[');
    while (open != std::string::npos && names.size() < 64) {
        size_t close = text.find(']', open);
        if (close == std::string::npos) break;
        names.insert(UTF8::ToUNICODE(TString<char>(text.substr(open + 1, close - open - 1))));
        open = text.find('[', close);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(FuzzFile().c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    IniFile ini(UTF8::ToUNICODE(TString<char>(FuzzFile())));
    Check(ini.IsOk(), "an existing file did not parse");
    const TString<wchar_t> fallback(L"\x1F\x1Fnone");
    size_t total = 0;
    for (const auto& section : Candidates(data, size)) {
        std::vector<TString<wchar_t>> keys;
        ini.GetKeyList(section, keys);
        if (!ini.HasSection(section)) Check(keys.empty(), "keys of a missing section");
        for (const auto& key : keys) {
            Check(ini.HasValue(section, key), "listed key without a value");
            const TString<wchar_t>& value = ini.GetValue(section, key, fallback);
            Check(&value != &fallback, "listed key answered with the default");
            total += key.size() + value.size();
            ini.GetUint32(section, key, 7);
            ini.GetInt32(section, key, -7);
            ini.GetBool(section, key, true);
        }
        Check(ini.GetUint32(section, L"\x1F missing", 7) == 7, "default of a missing key");
    }
    Check(total <= size * 4, "more text than the file holds");
    unlink(FuzzFile().c_str());
    return 0;
}
