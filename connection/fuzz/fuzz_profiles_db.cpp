// The operator database is outside input (a data update replaces it): each
// input rewrites cells of the sample "profils.db" ("@T.C.R text" lines, see
// RowMutations.h); the file is then read through every query the screens
// make. The first other line is the IMSI, the next the country code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RowMutations.h"
#include "connmgr/SQLProfilesAdapter.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

struct Setup {
    std::string db;
    std::string base;
};

const Setup& Prepare() {
    static const Setup setup = [] {
        Setup s;
        const std::string dir = FuzzRows::PrivateFolder("profiles");
        s.db = dir + "/profils.db";
        s.base = FuzzRows::ReadAll(MD_FUZZ_PROFILES_DB);
        if (s.base.empty()) abort();
        Toolkit::PathManager::CreateInstance();
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(Toolkit::UTF8::ToUNICODE(TString<char>(dir)));
        return s;
    }();
    return setup;
}

TString<wchar_t> Wide(const std::string& text) { return Toolkit::UTF8::ToUNICODE(TString<char>(text)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Setup& s = Prepare();
    const std::vector<std::string> rest = FuzzRows::Apply(s.db, s.base, data, size);
    const unsigned long long imsi = rest.empty() ? 208011234567890ULL : std::strtoull(rest[0].c_str(), nullptr, 10);
    Connection::SQLProfilesAdapter adapter;
    Connection::ProfileList profiles;
    adapter.GetProfiles(imsi, profiles);
    std::vector<TString<wchar_t>> countries;
    adapter.GetCountries(countries);
    if (rest.size() > 1) countries.push_back(Wide(rest[1]));
    for (const auto& country : countries) {
        std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>> operators;
        adapter.GetOperators(country, operators);
        for (const auto& op : operators) {
            Connection::ProfileList list;
            adapter.GetProfiles(country, op.second, list);
        }
    }
    return 0;
}
