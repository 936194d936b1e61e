#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/NameService.h"
#include "testsupport/TestEnv.h"

namespace TestSupport {

// Runs the real wvdial against the simulated modem on a machine whose kernel
// has no PPP. Run() forks a child with private mount and network namespaces
// in which:
//   - /usr/sbin/pppd is tools/dialrig/pppd-standin.py, which logs pppd's
//     progress for a link and makes the link a real interface (a veth pair
//     named after the first free "pppN"), so /proc/net/dev has its counters;
//   - /etc/ppp is an empty private copy (wvdial writes the secrets files);
//   - /var/lock is private (wvdial's lock file is named after the device's
//     base name, the same for every simulated modem);
//   - programs started from the child get the pty modem status lines
//     (tools/dialrig/ptycarrier.c preloaded) that a pseudo-terminal lacks;
//     with Options::modemControl the carrier is the simulated modem's own:
//     up during its data call, down after a DTR drop (speed B0) hangs up.
// The simulated modem is started by the test's own thread before Run().
class DialRig {
public:
    enum class Pppd { Up, AuthFail };
    struct Options {
        Pppd pppd = Pppd::Up;
        bool hideWvdial = false;   // /usr/bin is empty inside: no wvdial
        std::string wvdial;        // a program put in wvdial's place; empty: the real one
        std::string modemControl;  // the simulated modem's control socket; empty: carrier always up
    };

    DialRig();

    // Root with namespaces, wvdial installed and the rig built.
    static bool Available(std::string* why = nullptr);

    // The body's result is the child's exit code; -1 when the child could
    // not set the namespaces up.
    int Run(const std::function<int()>& body, const Options& options) const;

    // The same set-up applied to the calling process itself, for a program
    // that starts the dialler's users as its own children (the demo rig).
    // False when the namespaces or the mounts could not be made.
    bool Enter(const Options& options) const;
    // What programs started inside need in their environment (the preload
    // library and the stand-in's mode), as Run() sets it for its child.
    static std::vector<std::pair<std::string, std::string>> Environment(const Options& options);

    // Inside Run() or Enter(): sends `packets` UDP packets of `size` bytes each way
    // through the link `name` (in from its peer end, out to the peer) so that
    // its kernel counters grow. False when the interface is not there.
    static bool SendThrough(const std::string& name, unsigned packets, size_t size);

    // Inside Enter(): the web host `name` stands at the link's far end. The
    // name resolves to the far end's address in `names` (to be laid where
    // the programs run), loopback is brought up and a listener takes port 80
    // of this network namespace, so a connection to the host fails while no
    // link is up and succeeds once one is. The listener's descriptor (to be
    // drained with accept), or -1 with `why` set.
    int ServeWebHost(NameService& names, const std::string& name, std::string* why = nullptr) const;
    // The far end's address while a link is up.
    static const char* FarEnd();

private:
    TempDir m_dir;
};

}  // namespace TestSupport
