// Discovery plug-ins for the manager's tests; TEST_PLUGIN_MODE picks the behaviour:
// 1 makes a plug-in, 2 refuses to, 3 exports no factory.
#include "portscan/Plugin.h"

namespace {

// A discoverer whose scan ends at once: Begin succeeds, and the first FindNext sets the port to 0
// and reports no find, leaving the status untouched.
class NoPorts : public Detection::IDiscoverer {
public:
    NoPorts() : IDiscoverer(0x100) {}
    bool Begin() override { return true; }
    bool FindNext(unsigned short* port, Detection::PortStatus*) override {
        *port = 0;
        return false;
    }
    bool End() override { return true; }
};

class Prototype : public Detection::IChecker {
public:
    // The tests' start masks are weighed against this bit: 0x30000 & 0x20000 is nonzero, 0x10000 &
    // 0x20000 is 0.
    Prototype() : IChecker(0x20000, Detection::PortProtocolAT) {}
    // Returns a separate object on each call, which lets the test tell a created checker from the
    // listed prototype.
    Toolkit::smart_ptr<Detection::IChecker> Create() const override {
        return Toolkit::smart_ptr<Detection::IChecker>(new Prototype);
    }

protected:
    bool DoCheck(Toolkit::smart_ptr<ComCore::ITransport>) override { return true; }
    bool DoQuickCheck(Toolkit::smart_ptr<ComCore::ITransport>) override { return true; }
};

class Plugin : public Detection::DiscoveryPlugin {
public:
    void GetDiscoverers(std::vector<Toolkit::smart_ptr<Detection::IDiscoverer>>& d) const override {
        d.push_back(Toolkit::smart_ptr<Detection::IDiscoverer>(new NoPorts));
    }
    void GetCheckers(std::vector<Toolkit::smart_ptr<Detection::IChecker>>& c) const override {
        c.push_back(Toolkit::smart_ptr<Detection::IChecker>(new Prototype));
    }
};

}  // namespace

#if TEST_PLUGIN_MODE != 3
// C linkage keeps the exported name unmangled, so it can be looked up as plain text. A refusal, by
// mode 2 or a nonzero argument, returns before plugin is assigned.
extern "C" bool GetDiscoveryPlugin(Toolkit::smart_ptr<Detection::DiscoveryPlugin>& plugin, int& argument) {
    if (TEST_PLUGIN_MODE == 2 || argument != 0) return false;
    plugin = new Plugin;
    return true;
}
#endif
