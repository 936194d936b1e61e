// The rig's name service, tried on machines whose resolvers differ: one that
// refuses every name at once, one that never answers, one that answers every
// name (tools/demorig/machine_resolver.py on a network namespace of its own).
#include <netdb.h>
#include <arpa/inet.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/NameService.h"
#include "testsupport/TestEnv.h"

namespace {

using Manner = TestSupport::MachineResolver::Manner;
const Manner kManners[] = {Manner::Refuse, Manner::Hang, Manner::Answer};

// What an IPv4 lookup of `name` gives: its first address, or "unknown".
std::string Resolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return "unknown";
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

// `body` in a child on a machine whose resolver has `manner`; what it
// reports, or why the machine could not be made.
std::string OnMachine(Manner manner, const std::function<std::string(TestSupport::MachineResolver&)>& body) {
    TestSupport::TempDir dir("machine");
    const std::string report = dir / "report";
    const pid_t child = TestSupport::Spawn([&] {
        TestSupport::MachineResolver resolver(manner);
        std::string why;
        TestSupport::WriteFile(report, resolver.Enter(&why) ? body(resolver) : "no machine: " + why);
        return 0;
    });
    const int rc = TestSupport::Join(child, std::chrono::seconds(120));
    return rc == 0 ? TestSupport::ReadFile(report) : "the child ended with " + std::to_string(rc);
}

// Laid, the service gives its own names and no other, whatever the machine's
// resolver does, and never asks it; names added later hold too.
TEST(NameService, OnEveryMachineOnlyItsOwnNamesResolveAndTheMachineIsNotAsked) {
    for (Manner manner : kManners) {
        SCOPED_TRACE(TestSupport::MachineResolver::Name(manner));
        const std::string report = OnMachine(manner, [](TestSupport::MachineResolver& resolver) {
            std::string out = "machine: " + Resolve("www.example.com") + "\n";
            const size_t asked = resolver.Queries().size();
            out += "machine asked: " + std::string(asked > 0 ? "yes" : "no") + "\n";
            TestSupport::NameService names;
            std::string why;
            if (!names.Add("web.test.example", "10.64.64.65", &why)) return "not added: " + why;
            if (!names.Lay(&why)) return "not laid: " + why;
            if (!names.Add("late.test.example", "10.1.2.3", &why)) return "not added: " + why;
            out += "in force: " + std::string(TestSupport::NameService::InForce() ? "yes" : "no") + "\n";
            for (const char* name : {"www.example.com", "no-such-host.invalid", "web.test.example",
                                     "late.test.example", "localhost"})
                out += std::string(name) + ": " + Resolve(name) + "\n";
            out += "asked again: " + std::to_string(resolver.Queries().size() - asked) + "\n";
            return out;
        });
        // The machine is what it says: its resolver was asked, and answered
        // only where it answers everything.
        EXPECT_NE(std::string::npos,
                  report.find(std::string("machine: ") + (manner == Manner::Answer ? "127.0.0.1" : "unknown") +
                              "\nmachine asked: yes\n"))
            << report;
        EXPECT_NE(std::string::npos,
                  report.find("in force: yes\n"
                              "www.example.com: unknown\n"
                              "no-such-host.invalid: unknown\n"
                              "web.test.example: 10.64.64.65\n"
                              "late.test.example: 10.1.2.3\n"
                              "localhost: 127.0.0.1\n"
                              "asked again: 0\n"))
            << report;
    }
}

TEST(NameService, RefusesWhatAHostsFileCannotHold) {
    TestSupport::NameService names;
    std::string why;
    EXPECT_FALSE(names.Add("", "10.0.0.1", &why));
    EXPECT_FALSE(names.Add("two words", "10.0.0.1", &why));
    EXPECT_NE(std::string::npos, why.find("two words")) << why;
    EXPECT_FALSE(names.Add("web#host", "10.0.0.1", &why));
    EXPECT_FALSE(names.Add("web.example", "10.0.0", &why));
    EXPECT_NE(std::string::npos, why.find("10.0.0")) << why;
    EXPECT_TRUE(names.Add("web.example", "::1", &why)) << why;
}

// Every test program resolves through the rig's names: on a machine that
// answers every name, a test program started there does not see it.
TEST(TestMain, ATestProgramAsksTheRigsNamesAndNeverTheMachine) {
    const std::string report = OnMachine(Manner::Answer, [](TestSupport::MachineResolver& resolver) {
        std::string out = "machine: " + Resolve("www.example.com") + "\n";
        const size_t asked = resolver.Queries().size();
        FILE* p = popen("LEAVER_MODE=names '" LEAVER_PATH "' 2>&1", "r");
        if (!p) return std::string("no leaver");
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int status = pclose(p);
        out += "leaver status: " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
        out += "asked by the leaver: " + std::to_string(resolver.Queries().size() - asked) + "\n";
        return out;
    });
    EXPECT_NE(std::string::npos, report.find("machine: 127.0.0.1\n")) << report;
    EXPECT_NE(std::string::npos, report.find("names in force: yes\n")) << report;
    EXPECT_NE(std::string::npos, report.find("www.example.com: unknown\n")) << report;
    EXPECT_NE(std::string::npos, report.find("leaver status: 0\nasked by the leaver: 0\n")) << report;
}

}  // namespace
