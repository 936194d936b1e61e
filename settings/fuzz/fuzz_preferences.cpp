// The program's stores ("configuration.cvf", the message and profile stores)
// are preferences files a crash, a full disk or another program may leave
// broken. Each input rewrites cells of a store made by the program itself
// ("@T.C.R text" lines, see RowMutations.h); the store is then opened, read
// through every typed getter, and its first entry deleted.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "RowMutations.h"
#include "settings/Dictionary.h"
#include "toolkit/UTF8.h"

namespace {

using Preferences::Dictionary;

struct Setup {
    std::string path;
    std::string base;
};

// A store as the program writes one: nested dictionaries, every value type.
const Setup& Prepare() {
    static const Setup setup = [] {
        Setup s;
        s.path = FuzzRows::PrivateFolder("prefs") + "/store.cvf";
        const std::string made = s.path + ".base";
        {
            auto root = Dictionary::Open(Toolkit::UTF8::ToUNICODE(TString<char>(made)), "Root", true);
            if (!root.IsValid()) abort();
            root->Set("count", 3);
            root->Set("enabled", true);
            root->Set("name", L"Simnet 3G");
            auto device = root->Set("ME");
            device->Set("1", 17);
            device->Set("text", "Hello");
            auto nested = device->Set("DT");
            nested->Set("2", L"\u00e9t\u00e9");
            root->Set("SM208011234567890")->Set("5", false);
        }
        s.base = FuzzRows::ReadAll(made);
        if (s.base.empty()) abort();
        return s;
    }();
    return setup;
}

// Walks what the getters give, down a bounded depth (the walk is the
// fuzzer's, not the program's).
void Walk(const Toolkit::smart_ptr<Dictionary>& dictionary, int depth) {
    if (!dictionary.IsValid() || depth > 6) return;
    std::set<TString<char>> keys;
    dictionary->GetAllKeys(keys);
    for (const auto& key : keys) {
        Preferences::ValueTypes type;
        int number = 0;
        bool flag = false;
        TString<char> narrow;
        TString<wchar_t> wide;
        dictionary->Get(key, type, number);
        dictionary->Get(key, number);
        dictionary->Get(key, flag);
        dictionary->Get(key, narrow);
        dictionary->Get(key, wide);
        dictionary->ContainsKey(key);
        if (dictionary->GetType(key) == Preferences::TypeDictionary) Walk(dictionary->Get(key), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Setup& s = Prepare();
    FuzzRows::Apply(s.path, s.base, data, size);
    auto root = Dictionary::Open(Toolkit::UTF8::ToUNICODE(TString<char>(s.path)), "Root", false);
    if (!root.IsValid()) return 0;
    Walk(root, 0);
    std::set<TString<char>> keys;
    root->GetAllKeys(keys);
    for (const auto& key : keys) root->Delete(key);
    root->Set("count", 4);
    return 0;
}
