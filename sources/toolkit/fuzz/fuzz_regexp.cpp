// AT reply patterns against arbitrary subjects (modem bytes need not be
// UTF-8), and arbitrary patterns against a fixed reply: a result or a
// RegExpException handle, never a crash or a hang.
#include <cstdint>
#include <string>

#include "toolkit/RegExp.h"

using namespace Toolkit;

namespace {

// The patterns are built once, on the first call. The modulo lets any byte pick one of the five: 7
// gives index 2.
const RegExp& Pattern(unsigned i) {
    static const RegExp patterns[] = {
        RegExp(TString<char>("^(\\+CGSN:\\s*)?([^\\d]*)(?<result>[0-9]+)")),
        RegExp(TString<char>("^(\\+CGMI:\\s*)?(?<result>.*)$")),
        RegExp(TString<char>("^ERROR$|^\\+CM[ES] ERROR: (?<result>.*)$")),
        RegExp(TString<char>("(\\w+)=(\\w*)")),
        RegExp(TString<char>("a|b*")),
    };
    return patterns[i % (sizeof patterns / sizeof patterns[0])];
}

}  // namespace

// The first byte picks the pattern and the rest is the subject. With its top bit set, the rest is
// also tried as a pattern: 0x82 is 130, which picks index 0 and runs both parts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const TString<char> subject(reinterpret_cast<const char*>(data + 1), size - 1);
    const RegExp& re = Pattern(data[0]);
    try {
        smart_ptr<MatchResult> m = re.Match(subject);
        for (unsigned short i = 0; i < m->Count(); ++i) (void)(*m)[i]->UValue();
        (void)(*m)[TString<char>("result")];
        (void)re.IsMatch(subject);
        (void)re.Replace(TString<char>("<>"), subject);
        // The map stays empty, so this replaces with no mapped strings at all.
        RegExp::ReplacementMappedStrings map;
        (void)re.Replace(map, subject);
        (void)re.Replace(std::vector<TString<char>>{TString<char>("x"), TString<char>("")}, subject);
    } catch (smart_ptr<RegExpException>&) {
    }
    // A separate try block, so an exception above does not skip this part. The constructor sits
    // inside it because arbitrary text may be no valid pattern.
    if (data[0] & 0x80) {
        try {
            RegExp custom(subject);
            smart_ptr<MatchResult> m = custom.Match(TString<char>("+CSQ: 17,99\r\nOK"));
            (void)custom.Replace(TString<char>("z"), TString<char>("+CSQ: 17,99"));
        } catch (smart_ptr<RegExpException>&) {
        }
    }
    return 0;
}
