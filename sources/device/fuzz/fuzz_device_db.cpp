// Device database rows are outside input: an update or a user may leave the
// file broken. Each input rewrites cells of the sample database ("@T.C.R text"
// lines, see RowMutations.h), which is then read as the device layer reads
// it; the reply patterns of the model found are applied to the input's other
// lines, the first of which is also the model name looked up.
#include <cstdint>
#include <string>
#include <vector>

#include "RowMutations.h"
#include "handset/DeviceConfigException.h"
#include "handset/DriverManager.h"
#include "sqlwrap/DatabaseException.h"
#include "toolkit/PathManager.h"
#include "toolkit/RegExp.h"
#include "toolkit/UTF8.h"

namespace {

struct Setup {
    std::string db;
    std::string base;   // the sample database's bytes
};

const Setup& Prepare() {
    static const Setup setup = [] {
        Setup s;
        const std::string dir = FuzzRows::PrivateFolder("devdb");
        s.db = dir + "/devicesParameters.db";
        s.base = FuzzRows::ReadAll(MD_FUZZ_DEVICES_DB);
        if (s.base.empty()) abort();
        Toolkit::PathManager::CreateInstance();
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(Toolkit::UTF8::ToUNICODE(TString<char>(dir)));
        Devices::DriverManager::CreateInstance();
        return s;
    }();
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Setup& s = Prepare();
    const std::vector<std::string> replies = FuzzRows::Apply(s.db, s.base, data, size);
    const TString<wchar_t> model =
        replies.empty() ? TString<wchar_t>(L"UM3G") : Toolkit::UTF8::ToUNICODE(TString<char>(replies.front()));
    Toolkit::smart_ptr<Devices::Parameters> parameters;
    try {
        parameters = Devices::DriverManager::GetInstance()->Find(L"ACME", model);
    } catch (Toolkit::smart_ptr<DB::DatabaseException>&) {
        return 0;
    } catch (Toolkit::smart_ptr<Devices::DeviceConfigException>&) {
        return 0;
    }
    if (!parameters.IsValid()) return 0;
    const Devices::ATCmdSettings& commands = parameters->GetAtCmdSettings();
    for (uint32_t id = 0; id <= Devices::ExtRepOperatorData; ++id) {
        auto pattern = commands.GetExtendedReplyPattern(static_cast<Devices::ATCmdExtendedReply>(id));
        if (!pattern.IsValid()) continue;
        for (const std::string& reply : replies) {
            try {
                (void)pattern->IsMatch(TString<char>(reply));
            } catch (Toolkit::smart_ptr<Toolkit::RegExpException>&) {
                // A pattern that is no expression fails its match, and the command with it.
            }
        }
    }
    for (uint32_t id = 0; id < 76; ++id) (void)commands.GetCommand(static_cast<Devices::ATCmdId>(id));
    return 0;
}
