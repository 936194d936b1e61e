// The one-line operator scan reply (3GPP TS 27.007 +COPS=?) read into operators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OperatorList.h"

using Devices::Operator;
using Devices::ParseOperatorList;

namespace {

// The operator-data pattern of the sample models' command table.
const char* const c_itemPattern =
    R"x(^(?<status>\d+),"(?<name>[^"]*)","(?<short>[^"]*)","(?<code>[^"]*)"(,(?<act>\d+))?$)x";

struct Expected {
    unsigned status;
    std::string name, shortName, code;
    int act;
};

bool operator==(const Expected& e, const Operator& o) {
    return static_cast<unsigned>(o.GetStatus()) == e.status && o.GetName() == e.name &&
           o.GetShortName() == e.shortName && o.GetCode() == e.code && static_cast<int>(o.GetPlmnMode()) == e.act;
}

std::string Describe(const std::vector<Toolkit::smart_ptr<Operator> >& list) {
    std::string text;
    for (const auto& o : list)
        text += "(" + std::to_string(o->GetStatus()) + ",\"" + o->GetName() + "\",\"" + o->GetShortName() + "\",\"" +
                o->GetCode() + "\"," + std::to_string(o->GetPlmnMode()) + ")";
    return text;
}

void ExpectList(const char* reply, const std::vector<Toolkit::smart_ptr<Operator> >& list,
                const std::vector<Expected>& expected) {
    ASSERT_EQ(expected.size(), list.size()) << reply << " gave " << Describe(list);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i] == *list[i]) << reply << " item " << i << " gave " << Describe(list);
}

TEST(OperatorList, RepliesOfTheScanGiveTheirOperatorsInTheModemsOrder) {
    const struct {
        const char* reply;
        std::vector<Expected> operators;
    } cases[] = {
        // Status, long, short, numeric and access technology, then the ranges
        // of the modes and formats the modem supports.
        {R"x(+COPS: (2,"Simnet","SIMNET","20801",2),(1,"Othernet","OTHER","20802",0),,(0-4),(0-2))x",
         {{2, "Simnet", "SIMNET", "20801", 2}, {1, "Othernet", "OTHER", "20802", 0}}},
        // A modem without access technology.
        {R"x(+COPS: (2,"Simnet","SIMNET","20801"),(3,"Barred","BAR","20803"),,(0-4),(0-2))x",
         {{2, "Simnet", "SIMNET", "20801", -1}, {3, "Barred", "BAR", "20803", -1}}},
        // With and without it in one list; a six-digit code; E-UTRAN.
        {R"x(+COPS: (0,"Far","FAR","310410",7),(1,"Near","NR","20810"))x",
         {{0, "Far", "FAR", "310410", 7}, {1, "Near", "NR", "20810", -1}}},
        // Commas inside the quoted names belong to the names.
        {R"x(+COPS: (2,"Net, Inc.","N,I","20801",2),,(0-4),(0-2))x", {{2, "Net, Inc.", "N,I", "20801", 2}}},
        // Empty names are names.
        {R"x(+COPS: (1,"","","20815",2))x", {{1, "", "", "20815", 2}}},
        // No operator in sight.
        {"+COPS: ,,(0-4),(0-2)", {}},
        {"+COPS: ", {}},
        {"", {}},
        // An empty item and items of another shape add nothing.
        {R"x(+COPS: (),(2,"A","a","20801",2),(x),(2,"B"),(2,"C","c","20803",9),,(0-4),(0-2))x",
         {{2, "A", "a", "20801", 2}, {2, "C", "c", "20803", 9}}},
        // Garbage.
        {"ERROR", {}},
        {"+COPS: 2,\"Simnet\",\"SIMNET\",\"20801\",2", {}},
        {R"x(+COPS: (2,Simnet,SIMNET,20801,2))x", {}},
        {R"x(+COPS: (-1,"A","a","20801",2))x", {}},
        // Cut short: what was whole stays, the rest is dropped and the scan
        // does not start over.
        {R"x(+COPS: (2,"A","a","20801",2),(1,"B","b","208)x", {{2, "A", "a", "20801", 2}}},
        {R"x(+COPS: (2,"A","a","20801",2),(1,"B","b","20802",)x", {{2, "A", "a", "20801", 2}}},
        {R"x(+COPS: (2,"A","a")x", {}},
        {"+COPS: (", {}},
        // An unclosed item swallows the next one.
        {R"x(+COPS: (1,"B","b","20802",2,(2,"A","a","20801",2))x", {}},
    };
    const Toolkit::RegExp pattern{TString<char>(c_itemPattern)};
    for (const auto& c : cases) ExpectList(c.reply, ParseOperatorList(c.reply, pattern), c.operators);
}

// A model whose pattern lacks a group: the operator still comes, with the
// group's default.
TEST(OperatorList, GroupsThePatternLacksTakeTheirDefaults) {
    const Toolkit::RegExp pattern{TString<char>(R"x(^\d+,"(?<name>[^"]*)")x")};
    const char* reply = R"x(+COPS: (3,"Only"),,(0-4),(0-2))x";
    ExpectList(reply, ParseOperatorList(reply, pattern), {{0, "Only", "", "", -1}});
}

}  // namespace
