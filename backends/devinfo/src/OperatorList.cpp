/*
 * Turns the text of an operator scan reply into Operator objects in a single forward pass.
 * Parentheses alone delimit the items, and the caller's pattern decides which of them are
 * operators, so the reply's prefix and separators are never examined.
 */
#include "OperatorList.h"

namespace Devices {

std::vector<Toolkit::smart_ptr<Operator> > ParseOperatorList(const TString<char>& reply,
                                                              const Toolkit::RegExp& itemPattern) {
    std::vector<Toolkit::smart_ptr<Operator> > list;
    size_t from = 0;
    while (from < reply.size()) {
        const size_t open = reply.find('(', from);
        if (open == TString<char>::npos) break;
        const size_t close = reply.find(')', open + 1);
        // An unclosed item ends the scan; it never starts over.
        if (close == TString<char>::npos) break;
        const TString<char> item(reply.substr(open + 1, close - open - 1));
        // Moving on before the checks below lets each of them skip the item without reading it
        // again. For "+COPS: ()", open is 7 and close 8, so the item is empty and the scan resumes
        // at 9.
        from = close + 1;
        if (item.empty()) continue;
        Toolkit::smart_ptr<Toolkit::MatchResult> match = itemPattern.Match(item);
        if (!match.IsValid() || !match->Success()) continue;
        // A group the pattern lacks reads as empty text, just like one that matched nothing.
        auto group = [&match](const char* name) {
            Toolkit::smart_ptr<Toolkit::Group> found = (*match)[TString<char>(name)];
            return found.IsValid() ? found->Value() : TString<char>();
        };
        unsigned status = 0;
        Toolkit::StringConvert::ToUint32(group("status"), status);
        const TString<char> act = group("act");
        unsigned technology = 0;
        Toolkit::StringConvert::ToUint32(act, technology);
        // The text is tested rather than the number because 0 is a technology of its own: "0"
        // gives 0, while empty text gives -1.
        const int32_t plmn = act.empty() ? -1 : static_cast<int32_t>(technology);
        list.push_back(Toolkit::smart_ptr<Operator>(new Operator(group("name"), group("short"), group("code"),
                                                                 static_cast<OperatorStatus>(status),
                                                                 static_cast<PLMN>(plmn))));
    }
    return list;
}

}  // namespace Devices
