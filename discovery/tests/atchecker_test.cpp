/*
 * Tests the AT checker of the real serial plug-in against a simulated modem. SetUp loads the
 * library, calls its factory and takes the one checker prototype; Probe makes a fresh checker from
 * it and runs it over a serial transport to the simulator. The tests then compare what the checker
 * read with the commands the simulator received.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "DetectionFixture.h"
#include "atcore/SerialTransport.h"
#include "portscan/Plugin.h"
#include "testsupport/ModemSim.h"

using namespace Detection;
using namespace DetectionTest;

namespace {

// The AT checker prototype taken from the real serial discovery plug-in.
class ATCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_library = dlopen((TestSupport::PluginsDir() + "/SerialDiscovery.plugin").c_str(), RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(nullptr, m_library) << dlerror();
        auto factory = reinterpret_cast<GetDiscoveryPluginFunction>(dlsym(m_library, "GetDiscoveryPlugin"));
        ASSERT_NE(nullptr, factory);
        // The factory takes a variable here; 0 is the same argument the plug-in manager's loader
        // passes.
        int argument = 0;
        ASSERT_TRUE(factory(m_plugin, argument));
        m_plugin->GetCheckers(m_checkers);
        ASSERT_EQ(1u, m_checkers.size());
        EXPECT_EQ(PortProtocolAT, m_checkers[0]->GetProtocol());
        EXPECT_EQ(0x10000u, m_checkers[0]->GetConfiguration());
        ASSERT_TRUE(m_sim.Start());
    }
    void TearDown() override {
        // The code of these objects lies in the library, so they must go before dlclose unmaps it.
        // Checkers held by a test body are already gone, as its locals end before TearDown.
        m_checkers.clear();
        m_plugin = Toolkit::smart_ptr<DiscoveryPlugin>();
        // Null when dlopen failed: the assertion ends SetUp early, but TearDown still runs.
        if (m_library) dlclose(m_library);
    }
    Toolkit::smart_ptr<ComCore::ITransport> Transport() {
        ComCore::SerialTransportConfiguration c;
        c.override = true;
        c.speeds = {ComCore::SerialSpeed115200};
        c.readtotaltimeoutconstant = 1000;
        return ComCore::SerialTransport::CreateInstance(Wide(m_sim.Path()), c);
    }
    bool Probe(Toolkit::smart_ptr<IChecker>& checker, bool quick = false) {
        // The new checker replaces the caller's handle even if the check then fails, so tests can
        // look at what a failed probe left behind.
        checker = m_checkers[0]->Create();
        return checker->Check(Transport(), quick);
    }

    void* m_library = nullptr;
    Toolkit::smart_ptr<DiscoveryPlugin> m_plugin;
    std::vector<Toolkit::smart_ptr<IChecker>> m_checkers;
    TestSupport::ModemSim m_sim;
};

}  // namespace

TEST_F(ATCheckerTest, ReadsSerialNumberManufacturerAndModel) {
    Toolkit::smart_ptr<IChecker> checker;
    ASSERT_TRUE(Probe(checker));
    EXPECT_EQ(356938035643809ULL, checker->GetIMEI());
    EXPECT_EQ(W(L"ACME"), checker->GetManufacturer());
    EXPECT_EQ(W(L"UM3G"), checker->GetModel());
    std::vector<std::string> expected = {"AT+CGSN", "AT+CGMI", "AT+CGMM"};
    // Comparing the whole list also fixes the order and shows that no further command was sent.
    EXPECT_EQ(expected, m_sim.Commands());
    // The prototype itself never probed and holds nothing.
    EXPECT_EQ(0u, m_checkers[0]->GetIMEI());
}

TEST_F(ATCheckerTest, PrefixesAndTextBeforeTheDigitsAreDropped) {
    // One control request is one line.
    ASSERT_TRUE(m_sim.AddRules(
        R"([{"match": "^AT\\+CGSN$", "reply": ["+CGSN: \"490154203237518\""], "final": "OK"},)"
        R"( {"match": "^AT\\+CGMI$", "reply": ["+CGMI: Some Maker Ltd"], "final": "OK"},)"
        R"( {"match": "^AT\\+CGMM$", "reply": ["+CGMM: X1 Stick", "rev B"], "final": "OK"}])"));
    Toolkit::smart_ptr<IChecker> checker;
    ASSERT_TRUE(Probe(checker));
    // The reply was +CGSN: "490154203237518"; the prefix and the quotes must not reach the number.
    EXPECT_EQ(490154203237518ULL, checker->GetIMEI());
    EXPECT_EQ(W(L"Some Maker Ltd"), checker->GetManufacturer());
    EXPECT_EQ(W(L"X1 Stick"), checker->GetModel());  // only the first model line counts
}

TEST_F(ATCheckerTest, ErrorOrSilenceFailsAndStopsAtTheFirstCommand) {
    // The rule applies once, so the quick probe at the end gets the usual serial number again.
    ASSERT_TRUE(m_sim.AddRules(R"([{"match": "^AT\\+CGSN$", "final": "ERROR", "times": 1}])"));
    Toolkit::smart_ptr<IChecker> checker;
    EXPECT_FALSE(Probe(checker));
    EXPECT_EQ(0u, checker->GetIMEI());
    std::vector<std::string> expected = {"AT+CGSN"};
    // A single entry shows that the maker and model were not asked for after the error.
    EXPECT_EQ(expected, m_sim.Commands());

    ASSERT_TRUE(m_sim.SetSilent(true));
    EXPECT_FALSE(Probe(checker));
    ASSERT_TRUE(m_sim.SetSilent(false));
    ASSERT_TRUE(Probe(checker, true));  // the quick probe: serial number only
    EXPECT_EQ(356938035643809ULL, checker->GetIMEI());
    // The checker is new for this probe, so an empty model means it was not read, not that an old
    // value was cleared.
    EXPECT_TRUE(checker->GetModel().empty());
}

TEST_F(ATCheckerTest, NoTransportOrOneThatDoesNotOpenIsNotProbed) {
    Toolkit::smart_ptr<IChecker> checker = m_checkers[0]->Create();
    // An empty handle must give a plain false, just like the transport below that cannot open its
    // path.
    EXPECT_FALSE(checker->Check(Toolkit::smart_ptr<ComCore::ITransport>(), false));
    ComCore::SerialTransportConfiguration c;
    c.speeds = {ComCore::SerialSpeed115200};
    EXPECT_FALSE(checker->Check(ComCore::SerialTransport::CreateInstance(L"/nonexistent/tty", c), false));
    EXPECT_TRUE(m_sim.Commands().empty());
}
