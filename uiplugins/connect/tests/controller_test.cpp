// The connection controller over the real device layer and connection
// library, with the scripted back-end loaded as the model's back-end.
#include <gtest/gtest.h>

#include <future>

#include "ConnectFixture.h"
#include "HeldJobs.h"

namespace ConnectUiTest {
namespace {

using Connection::ConnectionStatus;
using TestSupport::WaitFor;

constexpr unsigned long long kImei = 356938035643809ULL;

class ControllerTest : public ConnectFixture {
protected:
    void SetUp() override {
        ConnectFixture::SetUp();
        Controller()->AddListener(&m_window);
        m_listener = new StatusListener();
        Controller()->Register(m_listener.Get());
    }
    void TearDown() override {
        Controller()->Unregister(m_listener.Get());
        Controller()->RemoveListener(&m_window);
        ConnectFixture::TearDown();
    }
    // The posted events, as the GUI thread would handle them.
    std::vector<int> Posted() {
        m_window.Flush();
        return m_window.statuses;
    }
    bool WaitForHeard(int status) {
        return WaitFor([&] { return m_listener->Saw(status); }, std::chrono::seconds(20));
    }

    Flushing<StatusWindow> m_window;
    Toolkit::smart_ptr<StatusListener> m_listener;
};

TEST_F(ControllerTest, AConnectionGoesThroughItsStatusesToListenersAndWindows) {
    Plug();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    // While the job runs, a second attempt is refused.
    EXPECT_EQ(Connection::StatusBusy, Controller()->Connect(c_imei));
    EXPECT_TRUE(WaitFor([&] { return Controller()->GetStats(c_imei).IsValid(); }));

    EXPECT_EQ(Connection::StatusStarting, Controller()->Disconnect(c_imei, false));
    ASSERT_TRUE(WaitForHeard(Connection::StatusDisconnected));
    ASSERT_TRUE(WaitForStatus(Connection::StatusDisconnected));
    EXPECT_FALSE(Controller()->GetStats(c_imei).IsValid());

    // Statuses repeated while connected collapse; the order is the reported one,
    // the same for the windows (posted) and the listeners (called).
    auto distinct = [](std::vector<int> all) {
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    };
    const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(expected, distinct(m_listener->Statuses()));
    EXPECT_EQ(m_listener->Statuses(), Posted());
    // The controller was one listener of the module: one call per status.
    EXPECT_EQ(1, m_listener->Count(1));
}

TEST_F(ControllerTest, RefusalsAreResultCodes) {
    // Never reported.
    EXPECT_EQ(Connection::StatusDialError, Controller()->Connect(c_imei));
    EXPECT_EQ(Connection::StatusDialError, Controller()->Disconnect(c_imei, true));
    EXPECT_EQ(Connection::StatusDisconnected, Controller()->GetLastStatus(c_imei));
    EXPECT_FALSE(Controller()->GetStats(c_imei).IsValid());
    EXPECT_FALSE(Controller()->GetConnection(c_imei).IsValid());

    // Known, with a SIM whose operator has no profile: no default profile.
    m_imsi = 999991234567890ULL;
    Plug();
    EXPECT_FALSE(Profiles()->GetDefaultProfile(c_imei).IsValid());
    EXPECT_EQ(Connection::StatusAuthenticationError, Controller()->Connect(c_imei));
    // Nothing runs: nothing to end, at once or waiting.
    EXPECT_EQ(Connection::StatusStarting, Controller()->Disconnect(c_imei, false));
    EXPECT_EQ(Connection::StatusTerminated, Controller()->Disconnect(c_imei, true));
    EXPECT_TRUE(m_listener->Statuses().empty());
    EXPECT_TRUE(Posted().empty());
}

TEST_F(ControllerTest, AModemWithoutTheDataFeatureIsRefusedAndNeverConnectsOnItsOwn) {
    Settings()->EnableAutoConnect(true);
    Toolkit::smart_ptr<Devices::Device> device = Plug(0x10002);
    UseScript("1,2,3,4,w");
    EXPECT_EQ(Connection::StatusDialError, Controller()->Connect(c_imei));
    Network(*device, "Simnet", false);
    EXPECT_TRUE(m_listener->Statuses().empty());
}

TEST_F(ControllerTest, RoamingWithoutPermissionIsRefusedAsAStatusOnTheCallersThread) {
    Toolkit::smart_ptr<Devices::Device> device = Plug();
    UseScript("1,2,3,4,w");
    Network(*device, "Roamnet", true);
    EXPECT_EQ(Connection::StatusRoamingRefused, Controller()->Connect(c_imei));
    // Both reached before Connect returned.
    EXPECT_EQ(std::vector<int>{15}, m_listener->Statuses());
    EXPECT_EQ(std::vector<std::thread::id>{std::this_thread::get_id()}, m_listener->Threads());
    EXPECT_EQ(std::vector<int>{15}, Posted());
    EXPECT_EQ(Connection::StatusDisconnected, Controller()->GetLastStatus(c_imei));

    Settings()->EnableConnectionsInRoaming(true);
    EXPECT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
}

// Automatic connection: once per appearance, when "Auto" was on when the
// modem was found, the operator is known and roaming is allowed.
TEST_F(ControllerTest, AutomaticConnectionFollowsTheSettingTheOperatorAndRoaming) {
    struct Case {
        const char* name;
        bool autoOnWhenFound;
        bool autoOnLater;
        bool roaming;
        bool roamAllowed;
        bool connects;
    };
    const Case cases[] = {
        {"auto, home network", true, true, false, false, true},
        {"auto, roaming, not allowed", true, true, true, false, false},
        {"auto, roaming, allowed", true, true, true, true, true},
        {"auto switched on after the modem was found", false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings()->EnableAutoConnect(c.autoOnWhenFound);
        Settings()->EnableConnectionsInRoaming(c.roamAllowed);
        Toolkit::smart_ptr<Devices::Device> device = Plug();
        UseScript("1,2,3,4,w");
        // Found without an operator yet: nothing.
        EXPECT_EQ(Connection::StatusDisconnected, Controller()->GetLastStatus(c_imei));
        Settings()->EnableAutoConnect(c.autoOnLater);
        Network(*device, "Simnet", c.roaming);
        if (c.connects) {
            EXPECT_TRUE(WaitForStatus(Connection::StatusConnected));
            // A later update while connected starts nothing more.
            Network(*device, "Simnet Plus", c.roaming);
            EXPECT_EQ(1, m_listener->Count(0));
        } else {
            EXPECT_EQ(Connection::StatusDisconnected, Controller()->GetLastStatus(c_imei));
            EXPECT_FALSE(m_listener->Saw(0));
        }
        Unplug();
        // The entry goes once its connection has ended, on a thread of its own.
        EXPECT_TRUE(WaitFor([&] { return !Controller()->GetConnection(c_imei).IsValid(); }, std::chrono::seconds(20)));
        m_info = Toolkit::smart_ptr<NetworkInfo>();
        Controller()->Unregister(m_listener.Get());
        m_listener = new StatusListener();
        Controller()->Register(m_listener.Get());
    }
}

TEST_F(ControllerTest, AConnectionAskedForFirstSwitchesAutomaticConnectionOff) {
    Settings()->EnableAutoConnect(true);
    Toolkit::smart_ptr<Devices::Device> device = Plug();
    UseScript("1,2,3,4,w");
    // Asked for while roaming is not allowed: refused, and the request counts.
    Network(*device, "Roamnet", true);
    EXPECT_EQ(Connection::StatusRoamingRefused, Controller()->Connect(c_imei));
    Settings()->EnableConnectionsInRoaming(true);
    Network(*device, "Roamnet Plus", true);
    EXPECT_EQ(std::vector<int>{15}, m_listener->Statuses());
}

// While the modem's firmware is being updated, Connect is refused at once
// and automatic connection waits: nothing is queued behind the flash to dial
// once it has ended, and automatic connection stays on for the modem, which
// connects at the first update after the flash.
TEST_F(ControllerTest, WhileTheModemIsBeingUpdatedNothingIsQueuedToDialAfterIt) {
    Settings()->EnableAutoConnect(true);
    Toolkit::smart_ptr<Devices::Device> device = Plug();
    UseScript("1,2,3,4,w");
    Toolkit::smart_ptr<ConnectionTest::FlashJob> flash(new ConnectionTest::FlashJob());
    ASSERT_TRUE(device->AddUpdateOperation(flash.StaticCast<Devices::CommunicationJob>()));
    ASSERT_TRUE(WaitFor([&] { return flash->started.load(); }, std::chrono::seconds(20)));

    // The operator known: automatic connection would start now.
    Network(*device, "Simnet", false);
    flash->Release();
    flash->Wait();
    device->EndUpdate();
    // A job queued after the flash runs, and no connection ran before it.
    Toolkit::smart_ptr<ConnectionTest::MarkJob> mark(new ConnectionTest::MarkJob());
    ASSERT_TRUE(device->AddOperation(mark.StaticCast<Devices::CommunicationJob>(), true));
    ASSERT_TRUE(WaitFor([&] { return mark->ran.load(); }, std::chrono::seconds(20)))
        << "the channel is held: " << testing::PrintToString(m_listener->Statuses());
    EXPECT_TRUE(m_listener->Statuses().empty());
    // The next update connects.
    Network(*device, "Simnet Plus", false);
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    EXPECT_EQ(Connection::StatusStarting, Controller()->Disconnect(c_imei, true));

    // Asked for during a second update: refused as such, before any status.
    flash = new ConnectionTest::FlashJob();
    ASSERT_TRUE(device->AddUpdateOperation(flash.StaticCast<Devices::CommunicationJob>()));
    ASSERT_TRUE(WaitFor([&] { return flash->started.load(); }, std::chrono::seconds(20)));
    const size_t heard = m_listener->Statuses().size();
    EXPECT_EQ(Connection::StatusModemUpdating, Controller()->Connect(c_imei));
    flash->Release();
    flash->Wait();
    device->EndUpdate();
    mark = new ConnectionTest::MarkJob();
    ASSERT_TRUE(device->AddOperation(mark.StaticCast<Devices::CommunicationJob>(), true));
    ASSERT_TRUE(WaitFor([&] { return mark->ran.load(); }, std::chrono::seconds(20)));
    EXPECT_EQ(heard, m_listener->Statuses().size());
    EXPECT_EQ(Connection::StatusDisconnected, Controller()->GetLastStatus(c_imei));
}

TEST_F(ControllerTest, AListenerStopsAConnectionThroughTheCancelFlag) {
    Plug();
    UseScript("1,2,3,4,w");
    m_listener->cancelAt = 2;
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForHeard(Connection::StatusDisconnected));
    EXPECT_FALSE(m_listener->Saw(Connection::StatusConnected));
}

TEST_F(ControllerTest, ListenersAreRegisteredOnce) {
    Controller()->Register(m_listener.Get());
    StatusListener stranger;
    Controller()->Unregister(&stranger);
    Toolkit::smart_ptr<Devices::Device> device = Plug();
    Network(*device, "Roamnet", true);
    UseScript("1");
    Controller()->Connect(c_imei);
    EXPECT_EQ(std::vector<int>{15}, m_listener->Statuses());
}

// A modem lost while connected is hung up first. Its last statuses reach
// listeners that ask the controller about the modem meanwhile: the map is
// not locked while the connection ends.
TEST_F(ControllerTest, ALostModemIsHungUpWhileListenersStillReachTheController) {
    Plug();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));

    class Asking : public Connection::ConnectionEvent {
    public:
        void OnConnectionProgress(ConnectionStatus status, bool&) override {
            if (status == Connection::StatusDisconnecting)
                asked = static_cast<int>(UIIConnect::ICControler::GetInstance()->GetLastStatus(kImei));
        }
        std::atomic<int> asked{-1};
    } asking;
    Controller()->Register(&asking);
    auto lost = std::async(std::launch::async, [this] { Unplug(); });
    ASSERT_EQ(std::future_status::ready, lost.wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(WaitForHeard(Connection::StatusDisconnected));
    Controller()->Unregister(&asking);
    EXPECT_EQ(Connection::StatusDisconnecting, asking.asked.load());
    EXPECT_TRUE(m_listener->Saw(Connection::StatusDisconnecting));
    EXPECT_TRUE(WaitFor([&] { return !Controller()->GetConnection(c_imei).IsValid(); }, std::chrono::seconds(20)));
    EXPECT_EQ(Connection::StatusDisconnected, Controller()->GetLastStatus(c_imei));
}

// A listener that holds the hang-up ("disconnecting") until released.
class HoldingTheHangUp : public Connection::ConnectionEvent {
public:
    void OnConnectionProgress(ConnectionStatus status, bool&) override {
        if (status != Connection::StatusDisconnecting) return;
        held = true;
        released.wait_for(std::chrono::seconds(60));
    }
    std::atomic<bool> held{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

// The loss of a connected modem is announced without waiting for its call to
// end: the rest of the program (the device panel) hears of it at once. Here
// the call's end is held back by a listener until the loss has gone through.
TEST_F(ControllerTest, ALostModemIsAnnouncedBeforeItsCallHasEnded) {
    Plug();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));

    HoldingTheHangUp holding;
    Controller()->Register(&holding);
    auto lost = std::async(std::launch::async, [this] { Unplug(); });
    const bool announced = lost.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const bool held = WaitFor([&] { return holding.held.load(); }, std::chrono::seconds(30));
    const bool stillEnding = held && !m_listener->Saw(Connection::StatusDisconnected);
    const bool gone = !Devices::DeviceManager::GetInstance()->GetDevice(c_imei).IsValid();
    holding.release.set_value();
    lost.wait();
    EXPECT_TRUE(announced) << "the loss waited for the call's end";
    EXPECT_TRUE(stillEnding);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(WaitForHeard(Connection::StatusDisconnected));
    EXPECT_TRUE(WaitFor([&] { return !Controller()->GetConnection(c_imei).IsValid(); }, std::chrono::seconds(20)));
    Controller()->Unregister(&holding);
}

// Found again while its old call still ends, the modem gets a connection of
// its own: the old one, held back, does not take the new one's place.
TEST_F(ControllerTest, AModemFoundAgainWhileItsOldCallEndsHasANewConnection) {
    Plug();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    const Toolkit::smart_ptr<Connection::ConnectionModule> old = Controller()->GetConnection(c_imei);

    HoldingTheHangUp holding;
    Controller()->Register(&holding);
    auto lost = std::async(std::launch::async, [this] { Unplug(); });
    const bool announced = lost.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (announced) Plug();
    const Toolkit::smart_ptr<Connection::ConnectionModule> fresh = Controller()->GetConnection(c_imei);
    holding.release.set_value();
    lost.wait();
    ASSERT_TRUE(announced);
    ASSERT_TRUE(fresh.IsValid());
    EXPECT_NE(old.Get(), fresh.Get());
    EXPECT_TRUE(WaitForHeard(Connection::StatusDisconnected));
    // The old call's end leaves the new entry alone.
    EXPECT_TRUE(WaitFor([&] { return old->GetLastStatus() == Connection::StatusDisconnected; },
                        std::chrono::seconds(20)));
    EXPECT_EQ(fresh.Get(), Controller()->GetConnection(c_imei).Get());
    Controller()->Unregister(&holding);
}

TEST_F(ControllerTest, StoppingEndsEveryConnection) {
    Plug();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    Controller()->Stop();
    EXPECT_TRUE(m_listener->Saw(Connection::StatusDisconnected));
    EXPECT_FALSE(Controller()->GetConnection(c_imei).IsValid());
}

}  // namespace
}  // namespace ConnectUiTest
