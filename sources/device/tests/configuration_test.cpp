// Settings groups and the AT command table, loaded from bags of rows.
#include <gtest/gtest.h>

#include <vector>

#include "handset/ATCmdSettings.h"
#include "handset/ChameleonData.h"
#include "handset/DeviceConfigException.h"
#include "handset/Parameters.h"
#include "handset/Settings.h"
#include "HandsetFixture.h"

using namespace Devices;
using HandsetTest::W;
using Toolkit::smart_ptr;

namespace {

// Insert refuses a key the bag already holds, and its result is dropped here, so putting a key
// twice silently keeps the first value. A test that needs another value must start from a new bag.
void Put(DeviceSettingsDataBag& bag, const char* key, unsigned int value) {
    bag.Insert(key, smart_ptr<ChameleonData>(new ChameleonData(value)));
}
void Put(DeviceSettingsDataBag& bag, const char* key, const char* text) {
    // The text is wrapped in a TString first because a bare char pointer converts to bool ahead of
    // any class type.
    bag.Insert(key, smart_ptr<ChameleonData>(new ChameleonData(TString<char>(text))));
}
// Has a name of its own because a bool overload of Put would make calls with a plain int, such as
// Put(bag, "SignalLevel0", 10), ambiguous between bool and unsigned int.
void PutBool(DeviceSettingsDataBag& bag, const char* key, bool value) {
    bag.Insert(key, smart_ptr<ChameleonData>(new ChameleonData(value)));
}

// The keys InfoSettings cannot do without.
DeviceSettingsDataBag InfoBag(unsigned int refresh = 5000) {
    DeviceSettingsDataBag bag;
    Put(bag, "Refresh", refresh);
    Put(bag, "SignalLevel0", 10);
    Put(bag, "SignalLevel1", 20);
    Put(bag, "SignalLevel2", 30);
    Put(bag, "SignalLevel3", 40);
    Put(bag, "SignalError", 99);
    return bag;
}

// Gives the message of the configuration error that loading raises, or an empty text when loading
// succeeds, so a comparison with an expected message also fails if nothing was thrown. The
// exception travels as a smart_ptr, so the handle is what has to be caught; other exceptions pass
// through and fail the test.
TString<char> ConfigError(ISettings& group, const DeviceSettingsDataBag& bag) {
    try {
        group.LoadFromDataBag(bag);
    } catch (smart_ptr<DeviceConfigException>& e) {
        return e->message();
    }
    return "";
}

}  // namespace

TEST(ChameleonData, EachReaderGetsTheValueInItsOwnKind) {
    DeviceSettingsDataBag bag;
    PutBool(bag, "flag", true);
    Put(bag, "number", 7u);
    bag.Insert("signed", smart_ptr<ChameleonData>(new ChameleonData(-2)));
    Put(bag, "text", "caf\xC3\xA9");

    // Each target starts with a value that differs from the first one expected in it, so a read
    // that left it untouched would show.
    bool b = false;
    unsigned int n = 99;
    TString<char> t = "x";
    W w;
    EXPECT_TRUE(bag.TrySetUint32("flag", n));
    EXPECT_EQ(1u, n);
    EXPECT_TRUE(bag.TrySetBool("number", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(bag.TrySetUint32("signed", n));
    // The signed value keeps its bits: -2 read as 32 bits unsigned is 4294967294.
    EXPECT_EQ(0xFFFFFFFEu, n);
    // A text row has no number: read as one it is 0, as a flag false.
    EXPECT_TRUE(bag.TrySetUint32("text", n));
    EXPECT_EQ(0u, n);
    EXPECT_TRUE(bag.TrySetBool("text", b));
    EXPECT_FALSE(b);
    // The result tells that the key is present, not that the kind fits: a number read as text
    // succeeds, and overwrites the target with an empty text rather than "7".
    EXPECT_TRUE(bag.TrySetString("number", t));
    EXPECT_EQ("", t);
    // Reading as a wide string decodes the stored UTF-8: the two bytes C3 A9 become the one
    // character U+00E9.
    EXPECT_TRUE(bag.TrySetUString("text", w));
    EXPECT_EQ(W(L"caf\u00e9"), w);
}

TEST(ChameleonData, AbsentKeysLeaveTheTargetAloneOrThrowWhenRequired) {
    DeviceSettingsDataBag bag;
    EXPECT_TRUE(bag.Insert("Key", smart_ptr<ChameleonData>(new ChameleonData(1u))));
    EXPECT_FALSE(bag.Insert("Key", smart_ptr<ChameleonData>(new ChameleonData(2u))));  // the first row wins
    EXPECT_EQ(1u, bag.GetUint32("Key"));

    unsigned int n = 42;
    EXPECT_FALSE(bag.TrySetUint32("key", n));  // keys are case-sensitive
    EXPECT_EQ(42u, n);
    // Caught by hand rather than with EXPECT_THROW, because the message and the function name
    // carried by the exception are checked too.
    try {
        bag.GetUint32("Refresh");
        FAIL() << "no exception";
    } catch (smart_ptr<DeviceConfigException>& e) {
        EXPECT_EQ("'Refresh' #decType data is not present!", e->message());
        EXPECT_EQ("Throw", e->function());
    }
    TString<char> text = "kept";
    // The Set form is for required keys: it throws where the TrySet form returns false, and it
    // leaves the target as it was.
    EXPECT_THROW(bag.SetString("Missing", text), smart_ptr<DeviceConfigException>);
    EXPECT_EQ("kept", text);
}

// What the option word of each command gives the built command.
struct OptionCase {
    const char* name;
    bool present;
    unsigned int word;
    unsigned int read, write;
    bool waitReply, waitOk, multiline;
    unsigned int retryDelay, retryCount;
};

// As the cases show, the top byte of the word is the read time-out and the next one the write
// time-out, both in steps of 100 ms. In the low half, 0x8000 waits for a reply, 0x4000 for OK,
// 0x2000 for several lines, and 0x1000 turns the read time-out into seconds. Below these flags
// come eight bits of retry delay, in steps of 100 ms, and four bits of retry count.
class OptionWord : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionWord, IsUnpackedIntoTheCommand) {
    const OptionCase& c = GetParam();
    DeviceSettingsDataBag bag;
    Put(bag, "CSQ_CMD", "AT+CSQ");
    // A missing row is not the same as a word without flags: with no row the command waits for a
    // reply and OK, while 0x05030012, which has none of the wait flags, waits for neither.
    if (c.present) Put(bag, "CSQ_EXT", c.word);
    ATCmdSettings table;
    // The name is the prefix of the row keys (CSQ gives CSQ_CMD and CSQ_EXT), while the id is what
    // GetCommand looks up later.
    table.InsertATCommand(bag, "CSQ", CSQ);
    smart_ptr<ComCore::ATCommand> command = table.GetCommand(CSQ);
    ASSERT_TRUE(command.IsValid());
    EXPECT_EQ(c.read, command->GetReadTimeout());
    EXPECT_EQ(c.write, command->GetWriteTimeout());
    EXPECT_EQ(c.waitReply, command->WaitReply());
    EXPECT_EQ(c.waitOk, command->WaitOkReply());
    EXPECT_EQ(c.multiline, command->WaitMultilineReply());
    EXPECT_EQ(c.retryDelay, command->GetRetryDelay());
    EXPECT_EQ(c.retryCount, command->GetRetryCount());
}

// Worked through for 0x1400C0A3: 0x14 is 20, so reading may take 2000 ms; the write byte is 0; 0xC
// sets the reply and OK flags; 0x0A is 10, so retries are 1000 ms apart; the last digit allows 3
// of them. With every bit set the read byte counts seconds, giving 255000 ms, while the write
// time-out and the retry delay stay at 255 steps of 100 ms, which is 25500.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionWord,
    ::testing::Values(
        // absent: a reply line and OK, port default time-outs, no retry
        OptionCase{"absent", false, 0, 0, 0, true, true, false, 0, 0},
        OptionCase{"timeouts_and_retry", true, 0x05030012, 500, 300, false, false, false, 100, 2},
        OptionCase{"read_in_seconds", true, 0x05031012, 5000, 300, false, false, false, 100, 2},
        OptionCase{"multiline_query", true, 0x1400E000, 2000, 0, true, true, true, 0, 0},
        OptionCase{"prompt_only", true, 0x32008000, 5000, 0, true, false, false, 0, 0},
        OptionCase{"retries_one_second_apart", true, 0x1400C0A3, 2000, 0, true, true, false, 1000, 3},
        OptionCase{"every_bit", true, 0xFFFFFFFF, 255000, 25500, true, true, true, 25500, 15}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(ATCmdSettings, RetryErrorsAreReadOnlyWithARetryCount) {
    DeviceSettingsDataBag bag;
    Put(bag, "CPIN_Q_CMD", "AT+CPIN?");
    // The last digit gives a retry count of 3, and that is what makes the _ARE row below count.
    Put(bag, "CPIN_Q_EXT", 0xC0A3u);
    // The list is split at commas and empty pieces are dropped, so the leading, doubled and
    // trailing commas leave just two texts. The blank inside "SIM busy" stays.
    Put(bag, "CPIN_Q_ARE", ",+CME ERROR: 14,,SIM busy,");
    Put(bag, "CIMI_CMD", "AT+CIMI");
    Put(bag, "CIMI_ARE", "+CME ERROR: 14");  // no retry count: ignored
    ATCmdSettings table;
    table.InsertATCommand(bag, "CPIN_Q", CPIN_Q);
    table.InsertATCommand(bag, "CIMI", CIMI);

    smart_ptr<ATCmdParameters> cpin = table.GetCommands().at(CPIN_Q);
    EXPECT_EQ((std::vector<TString<char>>{"+CME ERROR: 14", "SIM busy"}), cpin->retryErrors);
    smart_ptr<ComCore::ATCommand> command = table.GetCommand(CPIN_Q);
    EXPECT_TRUE(command->IsErrorSupported("+CME ERROR: 14"));
    EXPECT_FALSE(command->IsErrorSupported("+CME ERROR: 10"));

    EXPECT_TRUE(table.GetCommands().at(CIMI)->retryErrors.empty());
    EXPECT_EQ(0u, table.GetCommand(CIMI)->GetRetryCount());
    EXPECT_FALSE(table.GetCommand(CIMI)->IsErrorSupported("+CME ERROR: 14"));
}

TEST(ATCmdSettings, GetCommandGivesAFreshCommandOrNothing) {
    DeviceSettingsDataBag bag;
    Put(bag, "CSQ_CMD", "AT+CSQ");
    Put(bag, "CSQ_REP", "^\\+CSQ: (?<rssi>\\d+),(?<ber>\\d+)$");
    // An empty command text is accepted when loaded and makes GetCommand return an empty handle. A
    // missing _CMD row is different: it makes InsertATCommand throw.
    Put(bag, "CBC_Q_CMD", "");  // the model lacks it
    Put(bag, "AT_CMD", "AT");
    ATCmdSettings table;
    table.InsertATCommand(bag, "CSQ", CSQ);
    table.InsertATCommand(bag, "CBC_Q", CBC_Q);
    table.InsertATCommand(bag, "AT", AT);

    EXPECT_FALSE(table.GetCommand(CBC_Q).IsValid());
    EXPECT_FALSE(table.GetCommand(CIND_Q).IsValid());  // never loaded

    smart_ptr<ComCore::ATCommand> first = table.GetCommand(CSQ);
    smart_ptr<ComCore::ATCommand> second = table.GetCommand(CSQ);
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    // Commands collect reply lines, so two jobs sharing one object would mix their answers; every
    // call here must build its own.
    EXPECT_NE(first.Get(), second.Get());
    first->AddLine("+CSQ: 17,99");
    EXPECT_TRUE(first->IsReplyMatching());
    TString<char> rssi;
    EXPECT_TRUE(first->GetReply().GetParam("rssi", rssi));
    EXPECT_EQ("17", rssi);
    EXPECT_FALSE(second->HasReply());  // a job's command is its own

    // Without "_REP" there is no pattern: any reply, even none, is accepted.
    smart_ptr<ComCore::ATCommand> at = table.GetCommand(AT);
    EXPECT_TRUE(at->IsReplyMatching());
    // With a pattern, every collected line must match it.
    first->AddLine("garbage");
    // The command now holds two lines; the first still matches, but the second one is enough to
    // fail the whole reply.
    EXPECT_FALSE(first->IsReplyMatching());
}

TEST(ATCmdSettings, ExtendedRepliesAreSharedAndRequired) {
    DeviceSettingsDataBag bag;
    Put(bag, "ExtRepSimPin", "^SIM PIN$");
    ATCmdSettings table;
    table.InsertExtendedReply(bag, "ExtRepSimPin", ExtRepSimPin);
    smart_ptr<Toolkit::RegExp> pattern = table.GetExtendedReplyPattern(ExtRepSimPin);
    ASSERT_TRUE(pattern.IsValid());
    // Unlike commands, the pattern is handed out as the same object on each call, so a change made
    // through one handle would be seen by the other.
    EXPECT_EQ(pattern.Get(), table.GetExtendedReplyPattern(ExtRepSimPin).Get());
    EXPECT_TRUE(pattern->IsMatch(TString<char>("SIM PIN")));
    // The closing "$" is what keeps "SIM PIN2" from being taken for "SIM PIN".
    EXPECT_FALSE(pattern->IsMatch(TString<char>("SIM PIN2")));
    // Asking for a pattern that was not inserted gives an empty handle; only inserting one whose
    // row is missing throws, as checked next.
    EXPECT_FALSE(table.GetExtendedReplyPattern(ExtRepSimPuk).IsValid());

    EXPECT_THROW(table.InsertExtendedReply(bag, "ExtRepSimPuk", ExtRepSimPuk), smart_ptr<DeviceConfigException>);
    EXPECT_THROW(table.InsertATCommand(bag, "CSQ", CSQ), smart_ptr<DeviceConfigException>);
}

// Loading stops at the first missing _CMD row, so the expected key depends on the order in which
// the table loads its commands. Putting another command first changes this message.
TEST(ATCmdSettings, AnEmptyTableNamesTheFirstCommandItLoads) {
    ATCmdSettings table;
    EXPECT_EQ("'CREG_Q_CMD' #decType data is not present!", ConfigError(table, DeviceSettingsDataBag()));
}

struct DialCase {
    const wchar_t* dial;
    unsigned int context;
    const wchar_t* expected;
};

// The placeholder is found by its "{" alone, and four characters are cut whatever they are: in
// "*99***{cn}#" the piece "{cn}" gives way to "1". In "a{bcd}{efg}" the cut takes "{bcd", so the
// first "}" survives behind the 12.
TEST(ConnectionSettings, DialPlaceholderIsReplacedByTheContext) {
    const DialCase cases[] = {
        {L"*99***{cn}#", 1, L"*99***1#"},
        {L"*99#", 3, L"*99#"},                  // no placeholder
        {L"a{bcd}{efg}", 12, L"a12}{efg}"},     // "{" and three characters; the second "{" stays
        {L"*99***{c", 2, L"*99***2"},           // cut short by the end: nothing read past it
        {L"*99***{", 2, L"*99***2"},
        {L"", 5, L""},
    };
    for (const DialCase& c : cases) {
        DeviceSettingsDataBag bag;
        bag.Insert("Dial", smart_ptr<ChameleonData>(new ChameleonData(Toolkit::UTF8::ToUTF8(W(c.dial)))));
        // The stored context differs from the context of each case, so a GetDialNumber that used
        // it instead of its argument would be noticed.
        Put(bag, "Context", 4u);
        ConnectionSettings settings;
        settings.LoadFromDataBag(bag);
        // The old content must be replaced, not appended to, even when the dial text is empty.
        W out = L"stale";
        settings.GetDialNumber(out, c.context);
        EXPECT_EQ(W(c.expected), out) << Toolkit::UTF8::ToUTF8(W(c.dial));
    }
    DeviceSettingsDataBag bag;
    Put(bag, "Dial", "*99***{cn}#");
    Put(bag, "Context", 4u);
    ConnectionSettings settings;
    settings.LoadFromDataBag(bag);
    W out;
    // Without an argument the context comes from the bag, here 4.
    settings.GetDefaultDialNumber(out);
    EXPECT_EQ(W(L"*99***4#"), out);
}

TEST(ConnectionSettings, DefaultsAndPluginPairs) {
    DeviceSettingsDataBag bag;
    Put(bag, "PluginLib", "Dial.plugin");
    Put(bag, "NdisPluginLib", "Ndis.plugin");
    ConnectionSettings settings;
    settings.LoadFromDataBag(bag);
    EXPECT_EQ(0u, settings.GetContext());
    // The flag picks the row: true reads PluginLib, false reads NdisPluginLib. A missing entry row
    // gives an empty text instead of an error.
    EXPECT_EQ(W(L"Dial.plugin"), settings.GetPluginLib(true));
    EXPECT_EQ(W(L"Ndis.plugin"), settings.GetPluginLib(false));
    EXPECT_EQ(W(), settings.GetPluginEntry(true));
}

// The strength is 25 for each threshold the value lies strictly above: 21 is above 10 and 20,
// which gives 50, while 20 itself still gives 25. The error value 99 gives 0 although it lies
// above all four thresholds.
TEST(CustomSignalStrength, ThresholdsGiveQuarters) {
    CustomSignalStrength signal(10, 20, 30, 40, 99);
    const unsigned int cases[][2] = {{0, 0},   {5, 0},   {10, 0},  {11, 25},  {20, 25},  {21, 50},
                                     {30, 50}, {31, 75}, {40, 75}, {41, 100}, {98, 100}, {99, 0}};
    for (const auto& c : cases) EXPECT_EQ(c[1], signal.GetSignalStrength(c[0])) << c[0];
}

TEST(InfoSettings, NetworkTypeTextsFirstKeyWins) {
    DeviceSettingsDataBag bag = InfoBag();
    // The texts are split at ";" without trimming, and empty pieces are not mapped, which is why
    // looking up an empty text below finds nothing. "both" is listed for two types and stays with
    // GSM.
    Put(bag, "NetworkTypeGsm", "GSM;;both; x ");
    Put(bag, "NetworkTypeEdge", ";both;EDGE;");
    Put(bag, "NetworkTypeHSDPA", "HSDPA");
    InfoSettings info;
    info.LoadFromDataBag(bag);
    EXPECT_EQ(NetworkTypeGsm, info.GetNetworkTypeFromMapping("GSM"));
    EXPECT_EQ(NetworkTypeGsm, info.GetNetworkTypeFromMapping("both"));
    EXPECT_EQ(NetworkTypeEdge, info.GetNetworkTypeFromMapping("EDGE"));
    EXPECT_EQ(NetworkTypeHsdpa, info.GetNetworkTypeFromMapping("HSDPA"));
    EXPECT_EQ(NetworkTypeGsm, info.GetNetworkTypeFromMapping(" x "));  // blanks are part of a text
    EXPECT_EQ(NetworkTypeUnknown, info.GetNetworkTypeFromMapping("x"));
    EXPECT_EQ(NetworkTypeUnknown, info.GetNetworkTypeFromMapping("gsm"));
    EXPECT_EQ(NetworkTypeUnknown, info.GetNetworkTypeFromMapping(""));
}

// A refresh token makes the period ten times as long, 5000 becoming 50000; the expression alone
// changes nothing.
TEST(InfoSettings, RefreshPeriodAndTokenAreKeptApart) {
    struct Case {
        const char* regex;
        const char* token;
        unsigned int period;
        const char* expectedToken;
    } cases[] = {
        {nullptr, nullptr, 5000, ""},
        {nullptr, "CIEV", 50000, "CIEV"},
        // An expression without a token is no token and does not slow the period.
        {"^\\+CIEV: (?<ind>\\d+)", nullptr, 5000, ""},
        {"^\\+CIEV: (?<ind>\\d+)", "CIEV", 50000, "CIEV"},
    };
    for (const Case& c : cases) {
        DeviceSettingsDataBag bag = InfoBag(5000);
        // A null in the case means that the row is left out altogether, not that it is put as an
        // empty text.
        if (c.regex) Put(bag, "RefreshRegex", c.regex);
        if (c.token) Put(bag, "RefreshToken", c.token);
        InfoSettings info;
        info.LoadFromDataBag(bag);
        EXPECT_EQ(c.period, info.GetRefreshFrequency());
        EXPECT_EQ(c.expectedToken, info.GetRefreshToken());
        // The handle is valid even without a RefreshRegex row; the expression then has an empty
        // pattern.
        ASSERT_TRUE(info.GetRefreshRegex().IsValid());
        EXPECT_EQ(c.regex ? c.regex : "", info.GetRefreshRegex()->GetPattern());
    }
}

TEST(InfoSettings, ModeMapsHoldTheModesTheModelNames) {
    InfoSettings none;
    none.LoadFromDataBag(InfoBag());
    EXPECT_FALSE(none.HasNetworkModeSupport());
    EXPECT_FALSE(none.HasNetworkSelectionSupport());

    DeviceSettingsDataBag bag = InfoBag();
    Put(bag, "NetworkModeFull", 1u);
    // The suffix matters: a plain 0 converts equally well to unsigned int and to a char pointer,
    // so the call to Put would not compile.
    Put(bag, "NetworkModeDetach", 0u);
    Put(bag, "NetworkSelectionModeAutomatic", 29u);
    Put(bag, "NetworkSelectionMode2G", 12u);
    InfoSettings partial;
    partial.LoadFromDataBag(bag);
    EXPECT_TRUE(partial.HasNetworkModeSupport());
    // A mode is in the map because its row exists, whatever the value: Detach is kept with 0.
    EXPECT_EQ((InfoSettings::NetworkModeMap{{NetworkModeFull, 1}, {NetworkModeDetach, 0}}),
              partial.GetNetworkModeMapping());
    // Selection support needs both sets of rows; adding the acquisition values below is what turns
    // it on.
    EXPECT_FALSE(partial.HasNetworkSelectionSupport());  // no acquisition values

    Put(bag, "NetworkAcquisitionModeAutomatic", 29u);
    Put(bag, "NetworkAcquisitionMode2G", 12u);
    InfoSettings full;
    full.LoadFromDataBag(bag);
    EXPECT_TRUE(full.HasNetworkSelectionSupport());
    EXPECT_EQ((InfoSettings::NetworkAcquisitionMap{{NetworkAcquisitionAutomatic, 29}, {NetworkAcquisition2G, 12}}),
              full.GetNetworkAcquisitionMapping());
}

TEST(InfoSettings, RefreshAndSignalKeysAreRequired) {
    InfoSettings empty;
    EXPECT_EQ("'Refresh' #decType data is not present!", ConfigError(empty, DeviceSettingsDataBag()));

    DeviceSettingsDataBag bag = InfoBag();
    DeviceSettingsDataBag noError;
    // Copies every required key but SignalError. The message then has to name that key, which also
    // shows that the five copied ones were accepted.
    for (const char* key : {"Refresh", "SignalLevel0", "SignalLevel1", "SignalLevel2", "SignalLevel3"}) {
        unsigned int v = 0;
        bag.TrySetUint32(key, v);
        Put(noError, key, v);
    }
    InfoSettings info;
    EXPECT_EQ("'SignalError' #decType data is not present!", ConfigError(info, noError));

    InfoSettings complete;
    complete.LoadFromDataBag(bag);
    ASSERT_TRUE(complete.GetCustomSignalLevel().IsValid());
    // 35 is above 10, 20 and 30 but not above 40, so three quarters are reached.
    EXPECT_EQ(75u, complete.GetCustomSignalLevel()->GetSignalStrength(35));
}

TEST(DeviceSettings, DefaultsWhenTheModelSaysNothing) {
    DeviceSettings settings;
    // None of this group's keys is required: an empty bag loads without throwing and leaves the
    // defaults.
    settings.LoadFromDataBag(DeviceSettingsDataBag());
    EXPECT_FALSE(settings.IsMultiplex());
    EXPECT_EQ(0u, settings.GetFeatures());
    EXPECT_EQ(1u, settings.GetMinNumberOfPorts());
    EXPECT_EQ(3u, settings.GetCheckDeviceReadyRetryCount());
    EXPECT_EQ(1000u, settings.GetCheckDeviceReadyRetryWait());
    EXPECT_EQ("", settings.GetSimMemoryName());

    DeviceSettingsDataBag bag;
    PutBool(bag, "Multiplex", true);
    Put(bag, "Features", 0x1000Bu);
    Put(bag, "MinPort", 2u);
    Put(bag, "SimMem", "SM");
    DeviceSettings filled;
    filled.LoadFromDataBag(bag);
    EXPECT_TRUE(filled.IsMultiplex());
    EXPECT_EQ(0x1000Bu, filled.GetFeatures());
    EXPECT_EQ(2u, filled.GetMinNumberOfPorts());
    EXPECT_EQ("SM", filled.GetSimMemoryName());
}

TEST(ContactsAndMessagesSettings, EncodingsAndDefaults) {
    DeviceSettingsDataBag bag;
    PutBool(bag, "SimUseUCS2", true);
    ContactsSettings contacts;
    contacts.LoadFromDataBag(bag);
    EXPECT_EQ("UCS2", contacts.GetSimContactsEncoding());
    // The UCS2 flag of the SIM does not carry over to the device's own phonebook, which keeps the
    // default.
    EXPECT_EQ("GSM", contacts.GetDeviceContactsEncoding());

    MessagesSettings messages;
    messages.LoadFromDataBag(DeviceSettingsDataBag());
    EXPECT_EQ(1000u, messages.GetAsyncProcessingPeriodicity());
    EXPECT_EQ(1u, messages.GetBaseIndexForSimMemory());
    EXPECT_EQ(1u, messages.GetBaseIndexForDeviceMemory());
    EXPECT_FALSE(messages.UseSinglePduRetrieval());

    CommunicationSettings communication;
    communication.LoadFromDataBag(DeviceSettingsDataBag());
    EXPECT_EQ(3000u, communication.GetPortAccessTimeout());
    EXPECT_EQ(1000u, communication.GetProtocolEventsPoolingPeriod());
    // The protocol configuration object exists even when no row describes it.
    EXPECT_TRUE(communication.GetATProtocolConfiguration().IsValid());
}

TEST(Parameters, GroupsAreLoadedInOrderAndShareTheTypedObjects) {
    Parameters parameters;
    std::vector<SettingId> order;
    // The order is that of iteration, and the offsets used further down rely on it: a group added
    // or moved shifts them.
    for (auto& group : parameters) order.push_back(group.first);
    EXPECT_EQ((std::vector<SettingId>{SettingDevice, SettingATCommands, SettingCommunication, SettingMessages,
                                      SettingConnection, SettingContacts, SettingInfo}),
              order);
    auto it = parameters.begin();
    // Offset 1 is SettingATCommands and offset 6 SettingInfo. Both sides are compared as ISettings
    // pointers, which proves that the typed getter and the list refer to one object, so that
    // loading through the list fills what the getter returns.
    EXPECT_EQ(static_cast<const ISettings*>(&parameters.GetAtCmdSettings()), (it + 1)->second.Get());
    EXPECT_EQ(static_cast<const ISettings*>(&parameters.GetInfoSettings()), (it + 6)->second.Get());
    EXPECT_NE((it + 0)->second.Get(), (it + 6)->second.Get());  // group 11 twice, two objects
}
