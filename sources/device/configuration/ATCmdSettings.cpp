/*
 * Turns a model's settings rows into modem command descriptions and compiled reply expressions,
 * both kept by identifier. LoadFromDataBag walks the two key tables and fills the maps from a
 * DeviceSettingsDataBag; a missing mandatory key throws out of it and leaves the maps partly
 * filled. Afterwards GetCommand builds a ComCore::ATCommand from the stored parameters, and
 * GetExtendedReplyPattern hands out a stored expression. Before loading, both lookups give an
 * empty pointer.
 */
#include "handset/ATCmdSettings.h"

namespace Devices {

// Unpacks one 32-bit settings word, from the top: eight bits of read timeout, eight of write
// timeout, four flags, eight of retry delay and four of retry count. For example 0x0A05C012 gives
// a read timeout of 10, a write timeout of 5, WaitReply and WaitOkReply set, the other two flags
// clear, a retry delay of 1 and a retry count of 2.
ATCmdParameters::_data32_& ATCmdParameters::_data32_::operator=(unsigned int word) {
    readTimeout = (word >> 24) & 0xFF;
    writeTimeout = (word >> 16) & 0xFF;
    WaitReply = (word >> 15) & 1;
    WaitOkReply = (word >> 14) & 1;
    WaitMultilineReply = (word >> 13) & 1;
    inSeconds = (word >> 12) & 1;
    retryDelay = (word >> 4) & 0xFF;
    retryCount = word & 0xF;
    return *this;
}

// The assignment goes through the unpacking operator, so a new object already holds the default
// word's fields.
ATCmdParameters::ATCmdParameters() : options() { options = c_defaultOptions; }

namespace {

// The name is a stem, not a whole key: "CSQ" leads to the rows CSQ_CMD, CSQ_REP, CSQ_EXT and
// CSQ_ARE.
struct CommandKey {
    const char* name;
    ATCmdId id;
};

// The loading order; it decides only which key a model missing several is told about.
const CommandKey c_commandKeys[] = {
    {"CREG_Q", CREG_Q},
    {"CREG_S", CREG_S},
    {"COPS_Q", COPS_Q},
    {"CPIN_Q", CPIN_Q},
    {"CPIN_S", CPIN_S},
    {"CGDCONT_L", CGDCONT_L},
    {"CGDCONT_S", CGDCONT_S},
    {"CIMI", CIMI},
    {"CGMR", CGMR},
    {"CIND_Q", CIND_Q},
    {"CBC_Q", CBC_Q},
    {"CSQ", CSQ},
    {"ATE0Q0", ATE0Q0},
    {"CPBS_L", CPBS_L},
    {"CPBS_S", CPBS_S},
    {"CPBR_L", CPBR_L},
    {"CPBR_S", CPBR_S},
    {"CPBW_S", CPBW_S},
    {"DeletePhonebookEntry", DeletePhonebookEntry},
    {"CSCS_S", CSCS_S},
    {"CPBS_Q", CPBS_Q},
    {"CPBR_Q", CPBR_Q},
    {"SetPUKStatus", SetPUKStatus},
    {"SetPhSimStatus", SetPhSimStatus},
    {"SetPhNetStatus", SetPhNetStatus},
    {"SetPhNetSubStatus", SetPhNetSubStatus},
    {"SetPhSpStatus", SetPhSpStatus},
    {"SetPhCorpStatus", SetPhCorpStatus},
    {"SetPhFSimStatus", SetPhFSimStatus},
    {"ChangePinCode", ChangePinCode},
    {"CheckPinCodeRequest", CheckPinCodeRequest},
    {"EnablePinCode", EnablePinCode},
    {"GetRetryCount", GetRetryCount},
    {"AT", AT},
    {"GetOperatorsList", GetOperatorsList},
    {"SetAutomaticOperator", SetAutomaticOperator},
    {"SetOperatorManual", SetOperatorManual},
    {"SetOperatorFormat", SetOperatorFormat},
    {"GetNetworkMode", GetNetworkMode},
    {"SetNetworkMode", SetNetworkMode},
    {"GetNetworkSelectionMode", GetNetworkSelectionMode},
    {"SetNetworkSelectionMode", SetNetworkSelectionMode},
    {"GetNetworkType", GetNetworkType},
    {"SetSmsMemory", SetSmsMemory},
    {"GetSinglePdu", GetSinglePdu},
    {"GetAllPdu", GetAllPdu},
    {"WritePdu1", WritePdu1},
    {"WritePdu2", WritePdu2},
    {"SendStoredPdu", SendStoredPdu},
    {"SendPdu1", SendPdu1},
    {"SendPdu2", SendPdu2},
    {"DeletePdu", DeletePdu},
    {"EnableUnsolicitedSmsEvents", EnableUnsolicitedSmsEvents},
    {"DisableUnsolicitedSmsEvents", DisableUnsolicitedSmsEvents},
    {"CheckPhoneReady", CheckPhoneReady},
    {"SetNdisContext", SetNdisContext},
    {"ActivateNdisConnection", ActivateNdisConnection},
    {"GetSmsMemories", GetSmsMemories},
    {"ActivateUnsolDevInfo", ActivateUnsolDevInfo},
    {"RequestFacilityLockCapacities", RequestFacilityLockCapacities},
    {"CheckFacilityLockRequest", CheckFacilityLockRequest},
    {"SetCNTRLStatus", SetCNTRLStatus},
    {"SetSimCardStatus", SetSimCardStatus},
    {"SetBAOCStatus", SetBAOCStatus},
    {"SetBOICStatus", SetBOICStatus},
    {"SetBOICHCStatus", SetBOICHCStatus},
    {"SetBAICStatus", SetBAICStatus},
    {"SetBICRoamStatus", SetBICRoamStatus},
    {"SetNTStatus", SetNTStatus},
    {"SetNMStatus", SetNMStatus},
    {"SetNSStatus", SetNSStatus},
    {"SetNAStatus", SetNAStatus},
    {"SetABStatus", SetABStatus},
    {"SetAGStatus", SetAGStatus},
    {"SetACStatus", SetACStatus},
    {"SetFDStatus", SetFDStatus},
};

// Here the name is the complete row key, with no suffix added.
struct ReplyKey {
    const char* name;
    ATCmdExtendedReply id;
};

const ReplyKey c_replyKeys[] = {
    {"ExtRepSimPin", ExtRepSimPin},
    {"ExtRepSimPuk", ExtRepSimPuk},
    {"ExtRepPhSimPin", ExtRepPhSimPin},
    {"ExtRepPhFSimPin", ExtRepPhFSimPin},
    {"ExtRepPhFSimPuk", ExtRepPhFSimPuk},
    {"ExtRepSimPin2", ExtRepSimPin2},
    {"ExtRepSimPuk2", ExtRepSimPuk2},
    {"ExtRepPhNetPin", ExtRepPhNetPin},
    {"ExtRepPhNetPuk", ExtRepPhNetPuk},
    {"ExtRepPhNetSubPin", ExtRepPhNetSubPin},
    {"ExtRepPhNetSubPuk", ExtRepPhNetSubPuk},
    {"ExtRepPhSpPin", ExtRepPhSpPin},
    {"ExtRepPhSpPuk", ExtRepPhSpPuk},
    {"ExtRepPhCorpPin", ExtRepPhCorpPin},
    {"ExtRepPhCorpPuk", ExtRepPhCorpPuk},
    {"ExtRepSimBlocked", ExtRepSimBlocked},
    {"ExtRepOperatorData", ExtRepOperatorData},
    {"ExtRepSimReady", ExtRepSimReady},
};

// Both asserts count rows, so adding or dropping one stops the build until the number is changed
// too. They do not compare identifiers.
static_assert(sizeof(c_commandKeys) / sizeof(c_commandKeys[0]) == 76, "every command identifier is loaded");
static_assert(sizeof(c_replyKeys) / sizeof(c_replyKeys[0]) == 18, "every extended reply is loaded");

}  // namespace

// Commands load before replies, so a model lacking keys of both kinds is reported for a command.
void ATCmdSettings::LoadFromDataBag(const DeviceSettingsDataBag& bag) {
    for (const CommandKey& key : c_commandKeys) InsertATCommand(bag, key.name, key.id);
    for (const ReplyKey& key : c_replyKeys) InsertExtendedReply(bag, key.name, key.id);
}

// Only the _CMD row is mandatory. Without _REP the pattern is empty, without _EXT the default word
// applies, and without _ARE the list of retry errors stays empty.
void ATCmdSettings::InsertATCommand(const DeviceSettingsDataBag& bag, const TString<char>& name, ATCmdId id) {
    Toolkit::smart_ptr<ATCmdParameters> parameters(new ATCmdParameters());
    bag.SetString(name + "_CMD", parameters->command);
    if (!bag.TrySetString(name + "_REP", parameters->replyPattern)) parameters->replyPattern.clear();
    // The word passes through a plain integer because the bag writes to an unsigned int reference;
    // assigning it afterwards splits it into fields.
    unsigned int word = ATCmdParameters::c_defaultOptions;
    bag.TrySetUint32(name + "_EXT", word);
    parameters->options = word;
    TString<char> errors;
    // The error list matters only with retries, so the options must be unpacked before this test.
    if (parameters->options.retryCount != 0 && bag.TrySetString(name + "_ARE", errors))
        errors.GetTokens(",", parameters->retryErrors, true);
    m_commands.emplace(id, parameters);
}

// The row must exist, or SetString throws before anything is stored; each stored pointer therefore
// holds an expression.
void ATCmdSettings::InsertExtendedReply(const DeviceSettingsDataBag& bag, const TString<char>& name,
                                        ATCmdExtendedReply id) {
    TString<char> pattern;
    bag.SetString(name, pattern);
    m_replies.emplace(id, Toolkit::smart_ptr<Toolkit::RegExp>(new Toolkit::RegExp(pattern)));
}

// Gives an empty pointer when the identifier was not loaded or its command text is empty, so
// callers must test the result. A model can thus have the mandatory _CMD row and still offer no
// command.
Toolkit::smart_ptr<ComCore::ATCommand> ATCmdSettings::GetCommand(ATCmdId id) const {
    auto it = m_commands.find(id);
    if (it == m_commands.end() || !it->second.IsValid() || it->second->command.empty())
        return Toolkit::smart_ptr<ComCore::ATCommand>();
    const ATCmdParameters& p = *it->second;
    // Each call creates a new command, so callers do not share one. The three flags are passed in
    // a different order from their bits in the word: WaitOkReply, WaitMultilineReply, WaitReply.
    Toolkit::smart_ptr<ComCore::ATCommand> command(new ComCore::ATCommand(
        p.command, p.replyPattern, p.GetReadTimeout(), p.GetWriteTimeout(), p.options.WaitOkReply != 0,
        p.options.WaitMultilineReply != 0, p.options.WaitReply != 0, false));
    if (p.GetRetryCount() != 0) command->SetRetryOnErrorParameters(p.GetRetryCount(), p.GetRetryDelay(), p.retryErrors);
    return command;
}

// Callers share the stored expression itself; an identifier that was not loaded gives an empty
// pointer.
Toolkit::smart_ptr<Toolkit::RegExp> ATCmdSettings::GetExtendedReplyPattern(ATCmdExtendedReply id) const {
    auto it = m_replies.find(id);
    return it == m_replies.end() ? Toolkit::smart_ptr<Toolkit::RegExp>() : it->second;
}

}  // namespace Devices
