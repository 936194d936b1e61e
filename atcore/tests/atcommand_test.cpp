/*
 * Exercises how an ATCommand fills {name} placeholders, matches reply lines against a pattern with
 * named groups, counts down retries and masks secrets. Each test builds its own commands through
 * Make, so no command state passes between tests. Within a test the order matters: placeholders
 * are filled before the text is compared or masked, and IsReplyMatching runs before captured
 * groups are read from the replies.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "atcore/ATCommand.h"

using namespace ComCore;

namespace {
// Fixes the constructor arguments these tests don't vary. The default empty pattern accepts any
// reply.
ATCommand Make(const char* text, const char* pattern = "", bool firstOnly = false) {
    return ATCommand(text, pattern, 0, 0, true, false, true, firstOnly);
}
}  // namespace

TEST(ATCommand, SetParamReplacesEveryPlaceholderOnce) {
    ATCommand c = Make("AT+CMGR={index};+CMGD={index}");
    EXPECT_TRUE(c.SetParam("index", "5"));
    EXPECT_EQ(c.GetCommand(), "AT+CMGR=5;+CMGD=5");
    // No {index} is left after the first call, so this one returns false. That is not a refusal,
    // which is why HasRejectedParam stays false below.
    EXPECT_FALSE(c.SetParam("index", "6"));
    EXPECT_EQ(c.GetCommand(), "AT+CMGR=5;+CMGD=5");
    EXPECT_FALSE(c.HasRejectedParam());

    // The value contains its own placeholder. A replacement that rescanned the inserted text would
    // find {name} again and never finish.
    ATCommand self = Make("AT+CPBF=\"{name}\"");
    EXPECT_TRUE(self.SetParam("name", "{name}"));
    EXPECT_EQ(self.GetCommand(), "AT+CPBF=\"{name}\"");
}

TEST(ATCommand, ValuesThatWouldChangeTheCommandAreRefused) {
    struct Case {
        const char* text;
        const char* value;
        bool accepted;
    };
    // Whether a value is accepted depends on where its placeholder stands: ';' passes between
    // quotes but is refused in the bare AT+CMGR={v}. Quotes, backslashes, CR, LF, 0x1A and 0x1B
    // are refused. "abc\\x1A" holds a literal backslash followed by x1A, not the control byte.
    const Case cases[] = {
        {"AT+CPBW={i},\"{v}\"", "Anne-Marie O'Neil", true},
        {"AT+CPBW=1,\"{v}\"", "a; b, c", true},  // inside quotes ';' is text
        {"AT+CGDCONT=1,\"IP\",\"{v}\"", "internex.example", true},
        {"AT+CPIN=\"{v}\"", "1234\"\r\nAT+CFUN=0", false},
        {"AT+CPIN=\"{v}\"", "12\"34", false},
        {"AT+CMGR={v}", "1\r", false},
        {"AT+CMGR={v}", "1\nAT", false},
        {"AT+CMGR={v}", "1;+CMGD=1", false},
        {"AT+CMGS={v}", "12\x1a", false},
        {"AT+CMGS={v}", "12\x1b", false},
        {"AT+CPBW=1,\"{v}\"", "abc\\x1A", false},
        {"AT+CPBW=1,\"{v}\"", "back\\slash", false},
    };
    for (const auto& tc : cases) {
        LogCapture log;
        ATCommand c = Make(tc.text);
        // A refusal must leave the text untouched, with {v} still in place.
        const TString<char> before = c.GetCommand();
        bool replaced = c.SetParam("v", tc.value);
        EXPECT_EQ(replaced, tc.accepted) << tc.value;
        EXPECT_EQ(c.HasRejectedParam(), !tc.accepted) << tc.value;
        if (!tc.accepted) {
            EXPECT_EQ(c.GetCommand(), before);
            EXPECT_EQ(c.GetRejectedParam(), "{v}");
            EXPECT_TRUE(log.Contains(L"refused the value of {v}"));
            // The refused value itself is never written to the log.
            EXPECT_FALSE(log.MessageContains(L"1234")) << tc.value;
        }
    }
}

TEST(ATCommand, AParameterListAddsFieldsButNeverEndsOrChainsTheCommand) {
    struct Case {
        const char* value;
        bool accepted;
    };
    // The list is inserted after a closed quote, so it must bring its own commas and balanced
    // quotes. Separators within a quoted field are plain text, and an empty list simply removes
    // the placeholder.
    const Case cases[] = {
        {"", true},
        {",,,,,,0", true},
        {",\"Work\",\"+4420\",145,,,0", true},
        {",\"a;b, c\",,,\"note\",\"b.x.org\",0", true},
        {",\"Wo\"rk\"", false},         // a quote inside a text
        {",\"open", false},              // a text never closed
        {",1;+CFUN=0", false},            // a chained command
        {",\"a\"\r\nAT+CFUN=0", false},
        {",\"\x1a\"", false},
        {",\"\x7f\"", false},
        {"0", false},                     // each field comes after a comma
        {",\"a\"b", false},             // text after a closed quote
    };
    for (const auto& tc : cases) {
        LogCapture log;
        ATCommand c = Make("AT+CPBW={i},\"{t}\",129,\"{n}\"{ext}");
        const TString<char> before = c.GetCommand();
        EXPECT_EQ(tc.accepted, c.SetParamList("ext", tc.value)) << tc.value;
        EXPECT_EQ(!tc.accepted, c.HasRejectedParam()) << tc.value;
        // {ext} is five characters long and ends the text, so cutting five characters and
        // appending the value gives the expected command.
        if (tc.accepted)
            EXPECT_EQ(before.substr(0, before.size() - 5) + tc.value, c.GetCommand());
        else
            EXPECT_EQ(before, c.GetCommand());
    }
    // Inside quotes a list has no place.
    ATCommand quoted = Make("AT+X=\"{ext}\"");
    // The same ",1" would be a valid list outside quotes.
    EXPECT_FALSE(quoted.SetParamList("ext", ",1"));
}

TEST(ATCommand, RepliesMatchThePatternWithNamedGroups) {
    ATCommand none = Make("AT");
    EXPECT_TRUE(none.IsReplyMatching());
    none.AddLine("whatever");
    EXPECT_TRUE(none.IsReplyMatching());

    ATCommand c = Make("AT+CSQ", "^\\+CSQ: (?<rssi>\\d+),(?<ber>\\d+)$");
    EXPECT_FALSE(c.IsReplyMatching());  // a pattern and no replies
    c.AddLine("garbage");
    c.AddLine("+CSQ: 17,99");
    // One failing reply is enough to fail the whole match, even though the second line fits.
    EXPECT_FALSE(c.IsReplyMatching());
    TString<char> value = "unchanged";
    // The second reply was matched although the first failed.
    EXPECT_TRUE(c.GetReplies()[1]->GetParam("rssi", value));
    EXPECT_EQ(value, "17");
    // A failed lookup leaves the output argument alone, so value still holds "17".
    EXPECT_FALSE(c.GetReplies()[1]->GetParam("missing", value));
    EXPECT_EQ(value, "17");
    // GetReply returns the first reply, here "garbage", which captured nothing.
    EXPECT_FALSE(c.GetReply().GetParam("rssi", value));

    // With firstOnly set, the first reply alone decides the result. The prefix group is optional,
    // so "UM3G" lands whole in result. The pattern would also fit the error line, so the failed
    // lookup on the second reply shows it was never tried.
    ATCommand first = Make("AT+CGMM", "^(\\+CGMM:\\s*)?(?<result>.*)$", true);
    first.AddLine("UM3G");
    first.AddLine("+CME ERROR: 3");
    EXPECT_TRUE(first.IsReplyMatching());
    EXPECT_TRUE(first.GetReply().GetParam("result", value));
    EXPECT_EQ(value, "UM3G");
    EXPECT_FALSE(first.GetReplies()[1]->GetParam("result", value));  // never matched

    c.Clear();
    EXPECT_FALSE(c.HasReply());
}

TEST(ATCommand, ABadPatternIsLoggedAndDoesNotMatch) {
    LogCapture log;
    // The unbalanced parenthesis makes the expression invalid. The error must end as a false
    // result and a single log line, not as an exception reaching the caller.
    ATCommand c = Make("AT", "(unclosed");
    c.AddLine("OK");
    EXPECT_FALSE(c.IsReplyMatching());
    auto lines = log.Messages(L"IsReplyMatching");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix; the size check then requires some detail after it.
    EXPECT_EQ(lines[0].rfind(L"Error while parsing AT response", 0), 0u);
    EXPECT_GT(lines[0].size(), std::wstring(L"Error while parsing AT response").size());
}

TEST(ATCommand, RetryRuleCountsDownAndMatchesCaseSensitively) {
    ATCommand c = Make("AT+CPMS?");
    EXPECT_FALSE(c.IsErrorSupported("+CME ERROR: 14"));
    // An entry needs to occur only somewhere in the reply: "ERROR: 14" is found within "+CME
    // ERROR: 14".
    c.SetRetryOnErrorParameters(1, 250, {"ERROR: 14", "busy"});
    EXPECT_EQ(c.GetRetryDelay(), 250u);
    EXPECT_TRUE(c.IsErrorSupported("+CME ERROR: 14"));
    EXPECT_FALSE(c.IsErrorSupported("+CME ERROR: 15"));
    EXPECT_FALSE(c.IsErrorSupported("+CME ERROR: BUSY"));
    c.DecreaseRetryCount();
    // The count goes from 1 to 0 and must stay there; an unsigned count would otherwise wrap to a
    // huge value.
    c.DecreaseRetryCount();
    EXPECT_EQ(c.GetRetryCount(), 0u);
}

TEST(ATCommand, SecretsAreFoundAndMasked) {
    struct Case {
        const char* text;
        const char* masked;
    };
    // Each secret character becomes one asterisk, so the length is kept. Facility names such as
    // "SC" and the mode digit stay readable, and forms without a password come back unchanged.
    const Case cases[] = {
        {"AT+CPIN=\"1234\"", "AT+CPIN=\"****\""},
        {"AT+CPIN=\"87654321\",\"4321\"", "AT+CPIN=\"********\",\"****\""},
        {"at+cpin=1234", "at+cpin=****"},
        {"AT+CPWD=\"SC\",\"1111\",\"2222\"", "AT+CPWD=\"SC\",\"****\",\"****\""},
        {"AT+CPWD=\"SC\",\"1234\",\"123456\"", "AT+CPWD=\"SC\",\"****\",\"******\""},
        {"AT+CLCK=\"SC\",1,\"0000\"", "AT+CLCK=\"SC\",1,\"****\""},
        {"AT+CLCK=\"SC\",2", "AT+CLCK=\"SC\",2"},
        {"AT+CPIN?", "AT+CPIN?"},
        {"AT+CSQ", "AT+CSQ"},
    };
    for (const auto& tc : cases) {
        ATCommand c = Make(tc.text);
        EXPECT_EQ(c.MaskSecrets(c.GetCommand()), tc.masked) << tc.text;
    }

    // SetSecretParam records the value as a secret while filling it in. The appended carriage
    // return is not part of it and survives masking.
    ATCommand custom = Make("AT^UNLOCK={code}");
    EXPECT_TRUE(custom.SetSecretParam("code", "98765"));
    EXPECT_EQ(custom.MaskSecrets(custom.GetCommand() + "\r"), "AT^UNLOCK=*****\r");
    ASSERT_EQ(custom.GetSecrets().size(), 1u);

    // Plain SetParam is enough here, because the PIN is recognised from the command itself.
    // Masking also works on a longer line that includes the reply, whose error number stays
    // visible.
    ATCommand pin = Make("AT+CPIN=\"{pin}\"");
    EXPECT_TRUE(pin.SetParam("pin", "2468"));
    EXPECT_EQ(pin.MaskSecrets("AT+CPIN=\"2468\"\r -> +CME ERROR: 16"), "AT+CPIN=\"****\"\r -> +CME ERROR: 16");
}
