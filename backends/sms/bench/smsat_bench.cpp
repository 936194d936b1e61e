// Reading full memories through the AT SMS store over the simulated modem:
// SIM 50 and device 250 messages, a third of them in two parts, read in list
// mode and index by index, each with its time and its number of AT commands,
// next to a bare listing of the same memories through an AT engine.
//
//   smsat_bench [runs]     (default 3)

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "atcore/ATProtocol.h"
#include "handset/Device.h"
#include "handset/DriverManager.h"
#include "testsupport/ModemSim.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "textmsg/SmsAdapter.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

using Clock = std::chrono::steady_clock;
using Toolkit::smart_ptr;

TString<wchar_t> Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The vector is taken by value so that sorting leaves the caller's run order alone: main still
// prints the first run with ms.front(). An even count yields the upper of the two middle values,
// so four runs give v[2], and an empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Fills in a port entry by hand so that a device or transport can be opened on the simulator's
// path. The locker holds the port until the function returns, so nobody who takes the same lock
// sees it half described. Timeouts are in milliseconds.
void SetPort(unsigned short id, const std::string& path, Detection::Features features, uint8_t group) {
    Detection::PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
    smart_ptr<Detection::Port> port = locker.GetPort();
    port->status.present = true;
    port->status.devicePath = Wide(path);
    port->info.transport = Detection::TransportSerial;
    port->info.protocol = Detection::PortProtocolAT;
    port->info.serialConfiguration.speeds = {ComCore::SerialSpeed115200};
    port->info.serialConfiguration.readtotaltimeoutconstant = 2000;
    port->info.serialConfiguration.writetotaltimeoutconstant = 1000;
    port->info.features = features;
    port->info.multiplexgroup = group;
    port->info.protocolevents = false;
}

// Two uppercase hex digits, with the third char of the buffer for the terminator. The mask keeps
// values to one octet: 300 is 0x12C and comes out as 2C.
std::string Byte(unsigned v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// An SMS-DELIVER in the GSM alphabet (one character a septet, unpacked
// digits only), with a concatenation header for a part of a longer message.
std::string Deliver(unsigned n, unsigned reference, unsigned total, unsigned sequence) {
    std::string text = "Message " + std::to_string(n) + " part " + std::to_string(sequence);
    // A total of 0 means a message of one part and leaves the header out. Reference 1, part 1 of
    // 2, gives 050003010201.
    std::string header = total ? "050003" + Byte(reference) + Byte(total) + Byte(sequence) : "";
    // 8-bit data keeps the bench free of septet packing.
    std::string body;
    for (char c : text) body += Byte(static_cast<unsigned char>(c));
    // The octet before the user data counts header and body together, and two hex digits make one
    // octet. "Message 2 part 1" has 16 characters, so with the 6 octets of header the length is
    // 22, written 16 in hex. The first octet differs between 44 and 04 because a PDU with a header
    // has to announce it.
    return "00" + std::string(total ? "44" : "04") + "039121F3" + "00" + "04" + "80503141409080" +
           Byte(static_cast<unsigned>((header.size() + body.size()) / 2)) + header + body;
}

// Fills a memory with `count` cells: every third message in two parts.
void Fill(TestSupport::ModemSim& sim, const std::string& memory, unsigned count, unsigned& reference,
          unsigned& messages, unsigned& multi) {
    // Cells are numbered from 1, and n starts again at 0 for each memory, so the SIM and the
    // device hold messages with the same texts.
    unsigned index = 1;
    // The loop ends on cells, not on messages: three messages take four cells. 50 cells hold 38
    // messages, 12 of them in two parts; 250 cells hold 188, with 62 in two parts.
    for (unsigned n = 0; index <= count; ++n) {
        ++messages;
        // A message in two parts needs two free cells. When only the last one is left, a single
        // message fills it, so the memory ends with exactly `count` cells used.
        if (n % 3 == 2 && index + 1 <= count) {
            // The caller keeps the reference across both memories, so no two long messages share
            // one. It reaches 74 here and still fits the single octet that Deliver writes.
            ++reference;
            ++multi;
            sim.StoreSmsPdu(memory, static_cast<int>(index++), 1, Deliver(n, reference, 2, 1));
            sim.StoreSmsPdu(memory, static_cast<int>(index++), 1, Deliver(n, reference, 2, 2));
        } else {
            sim.StoreSmsPdu(memory, static_cast<int>(index++), 1, Deliver(n, 0, 0, 0));
        }
    }
}

// Returns how many commands the simulator logged on a port since the last call, and empties that
// log. A call whose result is dropped therefore serves as a reset. Commands are counted by the
// quote and AT that open each one in the JSON reply, which the caller can also get as raw text.
size_t Commands(TestSupport::ModemSim& sim, int port, std::string* text = nullptr) {
    std::string reply = sim.Control("{\"op\":\"commands\",\"port\":" + std::to_string(port) + ",\"clear\":true}");
    if (text) *text = reply;
    size_t n = 0;
    for (size_t at = reply.find("\"AT"); at != std::string::npos; at = reply.find("\"AT", at + 1)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned runs = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 3;
    TestSupport::ScopedHome home;
    wxInitializer wx;
    TestSupport::ScopedPaths paths;
    Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(TestSupport::ConfigDir()));
    const std::string plugins = TestSupport::PluginsDir();
    // The resources path is the parent of the plugins directory: the last component is cut off at
    // its slash.
    Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(Wide(plugins.substr(0, plugins.rfind('/'))));
    Devices::DriverManager::CreateInstance();
    smart_ptr<Devices::Parameters> listMode = Devices::DriverManager::GetInstance()->Find(L"ACME", L"UM3G");
    smart_ptr<Devices::Parameters> singleMode = Devices::DriverManager::GetInstance()->Find(L"ACME", L"UM3G-X2");
    if (!listMode.IsValid() || !singleMode.IsValid()) {
        std::fprintf(stderr, "the sample models are missing from %s\n", TestSupport::ConfigDir().c_str());
        return 1;
    }
    Detection::PortManager::CreateInstance();
    // A failed command or import sets this to 1 but lets the bench go on, so the figures are still
    // printed and the exit code tells of the failure.
    int result = 0;
    {
        TestSupport::ModemSim::Options options;
        options.secondPort = true;
        TestSupport::ModemSim sim(options);
        // The SIM gets exactly the 50 cells that Fill uses, while the device keeps 5 of its 255
        // free. The capacities are set before any PDU is stored.
        if (!sim.Start() || !sim.Set("sms_capacity", "{\"SM\":50,\"ME\":255}")) {
            std::fprintf(stderr, "the simulated modem did not start\n");
            return 1;
        }
        unsigned reference = 0, messages = 0, multi = 0;
        Fill(sim, "SM", 50, reference, messages, multi);
        Fill(sim, "ME", 250, reference, messages, multi);
        SetPort(1, sim.Path(), 0x1000B, 0);
        SetPort(2, sim.Path2(), 0x10000, 1);

        // The same listing, bare, through an AT engine on the second port; one
        // before each import run of the list mode, so that both see the same load.
        smart_ptr<ComCore::ITransport> transport;
        {
            Detection::PortLocker locker(2, Toolkit::INFINITE_TIMEOUT);
            transport = locker.GetPort()->GetTransport();
        }
        // The bare engine takes its protocol settings from the list mode's parameters, so the
        // comparison is not skewed by different settings.
        ComCore::ATProtocol bare(listMode->GetCommunicationSettings().GetATProtocolConfiguration());
        bare.SetParent(transport);
        if (!bare.Open()) {
            std::fprintf(stderr, "the second port did not open\n");
            return 1;
        }
        std::vector<double> bareMs;
        size_t bareLines = 0;
        // Each call adds one time to bareMs but starts bareLines again from 0, so the summary
        // shows the lines of the last listing, not a sum over the runs.
        auto bareListing = [&] {
            const Clock::time_point start = Clock::now();
            bareLines = 0;
            // Selecting and listing each of the two memories makes the 4 commands that the summary
            // names as a fixed number.
            for (const char* memory : {"SM", "ME"}) {
                smart_ptr<ComCore::ATCommand> select = listMode->GetAtCmdSettings().GetCommand(Devices::SetSmsMemory);
                select->SetParam("mem", memory);
                smart_ptr<ComCore::ATCommand> all = listMode->GetAtCmdSettings().GetCommand(Devices::GetAllPdu);
                if (!bare.SendCommand(*select) || !bare.SendCommand(*all)) result = 1;
                bareLines += all->GetReplies().size();
            }
            // The time is taken before the log of port 2 is emptied, which keeps the control call
            // out of the measurement.
            bareMs.push_back(Ms(Clock::now() - start));
            Commands(sim, 2);
        };

        struct Mode {
            const char* name;
            smart_ptr<Devices::Parameters> parameters;
            std::vector<double> ms;
            std::string sent;
            size_t commands = 0;
            size_t messages = 0;
        } modes[] = {{"list mode (AT+CMGL=4 per memory)", listMode, {}}, {"single mode (AT+CMGR per index)", singleMode, {}}};
        for (Mode& mode : modes) {
            // Both modes create the device with the same names and number; only the parameter set
            // differs, and with it the way the memories are read.
            smart_ptr<Devices::Device> device(new Devices::Device(L"ACME", L"UM3G", 356938035643809ULL, mode.parameters));
            if (!device->Init(1)) {
                std::fprintf(stderr, "the device did not take its port\n");
                return 1;
            }
            smart_ptr<Messages::SmsAdapter> store = Messages::SmsAdapter::CreateInstance(device, false);
            unsigned long long used = 0, max = 0;
            // The store counts stored PDUs, not messages: 50 + 250 gives 300, although they make
            // up only 226 messages. Any other count means the memories were not filled or read as
            // planned, and times would mean nothing.
            if (!store.IsValid() || store->GetDataCount(Messages::PDU_MEMORY_NONE, used, max) != 0 || used != 300) {
                std::fprintf(stderr, "the SMS store did not start (%llu messages)\n", used);
                return 1;
            }
            for (unsigned run = 0; run < runs; ++run) {
                // The loop variable is a reference, so comparing addresses finds the first mode.
                // The second mode is set against the same bare times.
                if (&mode == &modes[0]) bareListing();
                // Drops what start-up or an earlier run logged on port 1, before the clock starts,
                // so that only the import's own commands are counted.
                Commands(sim, 1);
                // This vector hides the outer counter of the same name, which holds the number of
                // messages stored by Fill.
                std::vector<smart_ptr<Messages::Sms>> messages;
                const Clock::time_point start = Clock::now();
                const uint32_t code = store->Import(messages);
                mode.ms.push_back(Ms(Clock::now() - start));
                // Count and text are overwritten by each run, so the summary shows those of the
                // last one, while the times of all runs are kept.
                mode.commands = Commands(sim, 1, &mode.sent);
                mode.messages = messages.size();
                if (code != 0) {
                    std::printf("%s: import failed with 0x%08X\n", mode.name, code);
                    result = 1;
                }
            }
        }

        bare.Close();

        std::printf("SIM 50 + device 250 stored PDUs: %u messages, %u of them in two parts; %u runs, medians:\n",
                    messages, multi, runs);
        std::printf("  bare AT+CMGL=4 of both memories: %.1f ms, 4 commands, %zu reply lines\n", Median(bareMs),
                    bareLines);
        for (const Mode& mode : modes) {
            std::printf("  import, %s: %.1f ms (first run %.1f ms), %zu AT commands, %zu messages (%.2fx the bare listing)\n",
                        mode.name, Median(mode.ms), mode.ms.front(), mode.commands, mode.messages,
                        Median(mode.ms) / Median(bareMs));
            // The raw log is printed only when it is short; a mode that sends a command for each
            // index would flood the output.
            if (mode.commands < 20) std::printf("    %s\n", mode.sent.c_str());
        }
    }
    // The block above has ended, so the simulator, the bare engine and its transport are gone
    // before the managers are released.
    Detection::PortManager::ReleaseInstance();
    Devices::DriverManager::ReleaseInstance();
    return result;
}
