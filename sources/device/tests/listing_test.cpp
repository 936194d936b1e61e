// Listings read as rows with the sample model's own reply patterns: what makes
// a listing whole, and what breaks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handset/DriverManager.h"
#include "handset/Listing.h"
#include "HandsetFixture.h"
#include "toolkit/UTF8.h"

using namespace Devices;
using Toolkit::smart_ptr;

namespace {

using Lines = std::vector<std::string>;

// The strings have 36 and 40 hex digits, so 18 and 20 octets. The lengths 17 and 19 in the headers
// below leave out the leading 00 octet, the service centre's length field, which is not counted in
// a PDU's length.
const char* kPdu1 = "0004039121F3000880503141409080040061";
const char* kPdu2 = "0004039121F30008805031414090800400620063";

class ListingTest : public HandsetTest::PathsFixture {
protected:
    void SetUp() override {
        DriverManager::CreateInstance();
        // The reply patterns come from this model's entry. A model that is not found ends the
        // set-up here and the test body is skipped, so the tests use m_model without checking it.
        m_model = DriverManager::GetInstance()->Find(L"ACME", L"UM3G");
        ASSERT_TRUE(m_model.IsValid());
    }
    void TearDown() override { DriverManager::ReleaseInstance(); }

    // The command's answer as the engine hands it on: these lines, matched
    // against its pattern.
    smart_ptr<ComCore::ATCommand> Answer(ATCmdId id, const Lines& lines) {
        // The tests ask for the same id several times, so they depend on a command that comes
        // without the lines of an earlier answer.
        smart_ptr<ComCore::ATCommand> command = m_model->GetAtCmdSettings().GetCommand(id);
        EXPECT_TRUE(command.IsValid());
        for (const std::string& line : lines) command->AddLine(line);
        return command;
    }

    smart_ptr<Parameters> m_model;
};

struct ListingCase {
    const char* what;
    ATCmdId command;
    Lines lines;
    // Both bounds are inclusive: two rows pass with fewest = 2, and with most = 1 one message
    // passes while two break the reading.
    size_t fewest, most;
    bool whole;
    std::vector<std::string> ids;  // the "id" (or "status") of each row's header, when whole
};

TEST_F(ListingTest, RowsPairByWhatTheirLinesAre) {
    const std::string p1 = kPdu1, p2 = kPdu2;
    // The largest size_t, which serves as no upper limit.
    const size_t any = static_cast<size_t>(-1);
    const ListingCase cases[] = {
        {"two whole rows", GetAllPdu, {"+CMGL: 1,1,,17", p1, "+CMGL: 4,0,,19", p2}, 2, any, true, {"1", "4"}},
        {"an empty listing", GetAllPdu, {}, 0, any, true, {}},
        {"more rows than counted (one arrived since)", GetAllPdu, {"+CMGL: 1,1,,17", p1, "+CMGL: 4,0,,19", p2}, 1,
         any, true, {"1", "4"}},
        {"a header without its PDU inside", GetAllPdu, {"+CMGL: 1,1,,17", "+CMGL: 4,0,,19", p2}, 0, any, false, {}},
        {"a header without its PDU at the end", GetAllPdu, {"+CMGL: 1,1,,17", p1, "+CMGL: 4,0,,19"}, 0, any, false,
         {}},
        {"a PDU without its header", GetAllPdu, {p1, "+CMGL: 4,0,,19", p2}, 0, any, false, {}},
        {"two PDUs to one header", GetAllPdu, {"+CMGL: 1,1,,17", p1, p2}, 0, any, false, {}},
        {"a line of no row", GetAllPdu, {"+CMGL: 1,1,,17", p1, "+CMGL: 4,0", p2}, 0, any, false, {}},
        {"a row fewer than counted", GetAllPdu, {"+CMGL: 4,0,,19", p2}, 2, any, false, {}},
        {"a message read whole", GetSinglePdu, {"+CMGR: 1,,17", p1}, 0, 1, true, {"1"}},
        {"an empty index answered with OK alone", GetSinglePdu, {}, 0, 1, true, {}},
        {"a read without its PDU", GetSinglePdu, {"+CMGR: 1,,17"}, 0, 1, false, {}},
        {"a read of two messages", GetSinglePdu, {"+CMGR: 1,,17", p1, "+CMGR: 0,,19", p2}, 0, 1, false, {}},
        // One line a row: a line the pattern misses is a row that cannot be read.
        {"phonebook entries", CPBR_S, {R"(+CPBR: 1,"+331",145,"Ann")", R"(+CPBR: 3,"3",129,"Cy")"}, 2, any, true,
         {"1", "3"}},
        {"a phonebook row unreadable", CPBR_S, {R"(+CPBR: 1,"+331",145,"Ann")", "+CPBR: 2"}, 2, any, true, {"1", ""}},
        {"a phonebook entry fewer than counted", CPBR_S, {R"(+CPBR: 3,"3",129,"Cy")"}, 2, any, false, {}},
        // Not the listing's own: an echo cut short, a notice handed on.
        {"a foreign line among phonebook rows", CPBR_S,
         {R"(+CPBR: 1,"+331",145,"Ann")", "A", R"(+CPBR: 3,"3",129,"Cy")"}, 0, any, false, {}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const bool rows = c.command == CPBR_S;  // one line a row
        // An empty second name makes each line a row of its own; with "data" a row is a header
        // line followed by its PDU line.
        Listing listing(rows ? "id" : "status", rows ? "" : "data");
        smart_ptr<ComCore::ATCommand> answer = Answer(c.command, c.lines);
        EXPECT_EQ(c.whole, listing.Read(*answer, c.fewest, c.most))
            << Toolkit::UTF8::ToUTF8(listing.GetFault());
        EXPECT_EQ(c.whole, listing.GetFault().empty());
        std::vector<std::string> ids;
        for (const Listing::Row& row : listing.GetRows()) {
            TString<char> id;
            // The result is left unchecked because a row may be unreadable: "+CPBR: 2" counts
            // towards the two rows expected and its id stays empty, which gives {"1", ""}. The
            // +CMGR header carries no index, so its status identifies the row instead.
            row.header->GetParam(c.command == GetSinglePdu ? "status" : "id", id);
            ids.push_back(id.c_str());
            EXPECT_EQ(rows, !row.data.IsValid());
            TString<char> data;
            if (!rows) {
                EXPECT_TRUE(row.data->GetParam("data", data) && !data.empty());
            }
        }
        // A broken listing leaves no rows at all, not even those read before the fault, so its
        // expected ids are empty.
        EXPECT_EQ(c.ids, ids);
    }
}

// The name is what follows AT, up to the first '=' or '?'. A bare AT, and text that is no AT
// command, give an empty name.
TEST_F(ListingTest, TheNameOfACommandIsWhatItsLinesCarry) {
    EXPECT_EQ("+CPBR", Listing::NameOf("AT+CPBR={minindex},{maxindex}"));
    EXPECT_EQ("+CMGL", Listing::NameOf("AT+CMGL=4"));
    EXPECT_EQ("+CPBS", Listing::NameOf("AT+CPBS?"));
    EXPECT_EQ("+CGMR", Listing::NameOf("AT+CGMR"));
    EXPECT_EQ("", Listing::NameOf("{data}\x1A"));
    EXPECT_EQ("", Listing::NameOf("AT"));
}

// A reading after a broken one starts afresh.
TEST_F(ListingTest, AReadingForgetsTheOneBefore) {
    // One Listing takes three answers in turn: a header alone, a whole message, a PDU alone. The
    // second must give exactly one row, and the third must drop that row as well as fail.
    Listing listing("status", "data");
    EXPECT_FALSE(listing.Read(*Answer(GetAllPdu, {"+CMGL: 1,1,,17"})));
    EXPECT_TRUE(listing.Read(*Answer(GetAllPdu, {"+CMGL: 1,1,,17", kPdu1})));
    EXPECT_TRUE(listing.GetFault().empty());
    EXPECT_EQ(1u, listing.GetRows().size());
    EXPECT_FALSE(listing.Read(*Answer(GetAllPdu, {kPdu1})));
    EXPECT_TRUE(listing.GetRows().empty());
}

}  // namespace
