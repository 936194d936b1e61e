#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class TempDir;

// The names a test, or a program on the demo rig, resolves: a hosts file of
// its own and nothing else. The machine's resolver (its name servers, a
// caching daemon, a resolver service reached over a socket) is never asked,
// so a name resolves, or fails at once, the same on every machine, with or
// without a network. Known: localhost, the machine's own name, and what
// Add() gives.
class NameService {
public:
    NameService();
    ~NameService();
    NameService(const NameService&) = delete;
    NameService& operator=(const NameService&) = delete;

    // `name` resolves to `address` (IPv4 or IPv6). False, with `why`, for a
    // name or an address a hosts file cannot hold.
    bool Add(const std::string& name, const std::string& address, std::string* why = nullptr);

    // Inside a private mount namespace (what a forked child of FakeSysfs or
    // DialRig is in): the service laid over the machine's (/etc/hosts, the
    // hosts line of /etc/nsswitch.conf, /etc/resolv.conf, the caching
    // daemon's socket hidden). Names added later hold at once. False, with
    // `why`, when something could not be laid.
    bool Lay(std::string* why = nullptr);

    // Whether this process resolves through a laid service.
    static bool InForce();

private:
    void WriteHosts() const;

    std::unique_ptr<TempDir> m_dir;
    std::vector<std::pair<std::string, std::string>> m_names;
    std::vector<std::string> m_laid;  // the mount points, while this process holds them
    pid_t m_layer = 0;
};

// A machine's resolver as a test meets it, for trying code on machines that
// differ (tools/demorig/machine_resolver.py): a name server on 127.0.0.1
// that refuses every query at once, never answers, or answers every name
// with 127.0.0.1 (a web server on its port 80 with `web`).
class MachineResolver {
public:
    enum class Manner { Refuse, Hang, Answer };
    static const char* Name(Manner manner);

    explicit MachineResolver(Manner manner, bool web = false);
    ~MachineResolver();
    MachineResolver(const MachineResolver&) = delete;
    MachineResolver& operator=(const MachineResolver&) = delete;

    // In a forked child (a test's Spawn): private mount and network
    // namespaces with loopback up, the machine's files laid as a machine
    // that asks this name server has them, and the server started. False,
    // with `why`, when any of it failed.
    bool Enter(std::string* why = nullptr);
    // The names the server has been asked for so far, one per query.
    std::vector<std::string> Queries();

private:
    Manner m_manner;
    bool m_web;
    std::unique_ptr<TempDir> m_dir;
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_partial;
    std::vector<std::string> m_queries;
};

// Brings the loopback interface up: it is down in a new network namespace,
// and a connection to an address of the namespace's own interfaces goes
// through it.
bool LoopbackUp();

}  // namespace TestSupport
