// The device-connection controller behind the real device layer and discovery,
// with simulated modems on a fake machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "DetectionFixture.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "handset/DriverManager.h"
#include "portscan/DiscoveryControl.h"
#include "skinui/DCControler.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/ModemSim.h"
#include "toolkit/LibModule.h"

using namespace DetectionTest;
using TestSupport::WaitFor;
using UIKit::DCControler;

namespace {

// The first is what a simulated modem reports unless told otherwise; SetUp gives the second to the
// other modem, so that the two can be told apart.
const unsigned long long kImei = 356938035643809ULL;
const unsigned long long kOtherImei = 490154203237518ULL;

// One event as a window received it.
struct Seen {
    wxEventType type;
    // 0 when a sequence request carries no device parameter; a device event keeps whatever number
    // it came with.
    unsigned long long imei;
    int id;                      // sequence requests
    int step;                    // initialisation progress
    // Whether the handler ran on the thread that created the recorder.
    bool guiThread;
    // Filled for sequence requests only, and empty for device events.
    Toolkit::smart_ptr<UIKit::IStateParameter> parameter;
};

// A window registered with the controller; its queue is emptied by Pump on
// the test's own thread, which stands for the GUI thread.
class Recorder : public wxEvtHandler {
public:
    // The constructing thread is taken as the GUI thread, so a recorder has to be created on the
    // thread that will pump it.
    Recorder() : m_gui(std::this_thread::get_id()) {
        for (auto type : {DCControler::EVT_DEVICE_FOUND, DCControler::EVT_DEVICE_LOST, DCControler::EVT_DEVICE_UPDATED,
                          DCControler::EVT_DEVICE_INFO, DCControler::EVT_DEVICE_GHOST_FOUND,
                          DCControler::EVT_DEVICE_GHOST_LOST, DCControler::EVT_DEVICE_PIN_REQUESTED,
                          DCControler::EVT_DEVICE_PUK_REQUESTED, DCControler::EVT_DEVICE_PIN_PUK_CANCELLED})
            Bind(type, &Recorder::OnDevice, this);
        // Goes to the same handler as the types above, which recognises it by its class and keeps
        // its step.
        Bind(DCControler::EVT_DEVICE_INIT_PROGRESS, &Recorder::OnDevice, this);
        Bind(DCControler::EVT_SEQUENCE_DO_EVENT, &Recorder::OnSequence, this);
        Bind(DCControler::EVT_SEQUENCE_PREVIOUS_SEQUENCE, [this](wxCommandEvent&) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_stepsBack;
        });
    }
    // The requests to go back to the previous sequence.
    int StepsBack() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stepsBack;
    }
    // Handlers run inside this call, so the queries below know only what has been pumped so far.
    void Pump() {
        if (wxAppConsole* app = wxAppConsole::GetInstance()) app->ProcessPendingEvents();
    }
    // Returns a copy, so a test can keep iterators into it while later events arrive.
    std::vector<Seen> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    // Both the type and the number must match. An imei of 0 finds the events that name no device,
    // such as the information sent before a modem is plugged in.
    size_t Count(wxEventType type, unsigned long long imei) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count_if(m_seen.begin(), m_seen.end(),
                             [&](const Seen& s) { return s.type == type && s.imei == imei; });
    }
    std::vector<Seen> Sequences(int id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Seen> out;
        for (const Seen& s : m_seen)
            if (s.type == DCControler::EVT_SEQUENCE_DO_EVENT && s.id == id) out.push_back(s);
        return out;
    }
    bool HasStep(unsigned long long imei, int step) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_seen.begin(), m_seen.end(), [&](const Seen& s) {
            return s.type == DCControler::EVT_DEVICE_INIT_PROGRESS && s.imei == imei && s.step == step;
        });
    }
    // Also true when nothing was received, so it says something only after a test has waited for
    // events.
    bool AllOnGuiThread() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::all_of(m_seen.begin(), m_seen.end(), [](const Seen& s) { return s.guiThread; });
    }

private:
    void OnDevice(UIKit::DeviceEvent& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the initialisation event has a step. For the others the cast gives null and -1 is
        // stored, which keeps them apart from a real step 0.
        auto* init = dynamic_cast<UIKit::DeviceInitEvent*>(&e);
        m_seen.push_back({e.GetEventType(), e.GetIMEI(), 0, init ? static_cast<int>(init->GetStep()) : -1,
                          std::this_thread::get_id() == m_gui, {}});
    }
    void OnSequence(UIKit::SequenceDoEventEvent& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The parameter may be of another kind or absent; the cast then gives an invalid pointer
        // and the number becomes 0.
        auto device = e.GetParameters().DynamicCast<UIKit::DeviceNameParameter>();
        m_seen.push_back({e.GetEventType(), device.IsValid() ? device->GetIMEI() : 0, e.GetId(), -1,
                          std::this_thread::get_id() == m_gui, e.GetParameters()});
    }

    std::thread::id m_gui;
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
    int m_stepsBack = 0;
};

// A job that ignores its cancellation: it holds its channel until the test lets it go.
class StuckJob : public Devices::CommunicationJob {
public:
    StuckJob() : CommunicationJob(0) {}
    Detection::Features GetFeatures() const override { return Devices::ATCommunicationJob::c_atFeature; }
    // Announces that it runs, then waits without looking at its cancellation. The predicate also
    // covers a Release that came first: the wait then ends at once.
    void DoOperation() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_running = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    // m_running is never reset, so this means "has started" and stays true after the job's end.
    // The limit makes a job that never starts fail the test.
    bool WaitRunning() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_running; });
    }
    // Stays in force once given. One condition variable serves both the job and WaitRunning, hence
    // notify_all.
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_released = false;
};

// The controller's stop on a thread of its own, so that a stop held for
// good fails the test instead of hanging it.
class StopOnAThread {
public:
    // The thread is the last member to be initialised: it uses the promise, and the future has
    // been taken from it by then. The controller must outlive this object.
    explicit StopOnAThread(DCControler& controler)
        : m_done(m_stopped.get_future()), m_closing([this, &controler] {
              controler.Stop();
              m_stopped.set_value();
          }) {}
    // Joins on early returns as well, because destroying a thread that is still joinable would
    // terminate the process.
    ~StopOnAThread() { Join(); }
    // Only looks: on a timeout the stop goes on, and the test can release what holds it and then
    // call Join.
    bool EndsWithin(std::chrono::seconds limit) { return m_done.wait_for(limit) == std::future_status::ready; }
    // May be called again, as the destructor does after a test's own call.
    void Join() {
        if (m_closing.joinable()) m_closing.join();
    }

private:
    // Keep this order of declaration, since members are initialised in it: promise, future, then
    // the thread that fulfils the promise.
    std::promise<void> m_stopped;
    std::future<void> m_done;
    std::thread m_closing;
};

// Two ports, because Found counts a device as complete only with both.
TestSupport::ModemSim::Options TwoPorts() {
    TestSupport::ModemSim::Options o;
    o.secondPort = true;
    return o;
}

// Puts two simulated modems on the fake machine. Both are in the sysfs tree from the start, but
// their device nodes appear only with Plug, so a test decides when a modem arrives or leaves.
class DCControlerEndToEnd : public FakeMachineFixture {
protected:
    DCControlerEndToEnd() : m_sim(TwoPorts()), m_other(TwoPorts()) {}
    void SetUp() override {
        FakeMachineFixture::SetUp();
        // A fatal assertion inside the base SetUp returns only from that function, so its failure
        // has to be looked for here.
        if (HasFatalFailure()) return;
        // Set before the controller is started, and removed in TearDown so that later tests do not
        // inherit it.
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "1500,400", 1);
        ASSERT_TRUE(m_sim.Start());
        ASSERT_TRUE(m_other.Start());
        // The value is given with its quotes, as the simulator's other text settings are. Without
        // a number of its own this modem could not be told from the first.
        ASSERT_TRUE(m_other.Set("imei", "\"" + std::to_string(kOtherImei) + "\""));
        AddModem("1-1", m_sim, "ttyACM0", "ttyACM1");
        AddModem("1-2", m_other, "ttyACM2", "ttyACM3");
    }
    void TearDown() override {
        unsetenv("MOBILEDASH_CHECK_PERIODS_MS");
        FakeMachineFixture::TearDown();
    }
    // Writes the simulator's real device numbers into the fake tree, so that the entry for a tty
    // agrees with the node Plug links under the same name. The two ttys are placed on interfaces 0
    // and 2 of one USB device.
    void AddModem(const std::string& usb, TestSupport::ModemSim& sim, const char* tty1, const char* tty2) {
        unsigned major = 0, minor = 0, major2 = 0, minor2 = 0;
        ASSERT_TRUE(TestSupport::DeviceNumbers(sim.Slave(), major, minor));
        ASSERT_TRUE(TestSupport::DeviceNumbers(sim.Slave2(), major2, minor2));
        m_sysfs.AddUsbDevice(usb, 0xABCD, 0x1234);
        m_sysfs.AddUsbTty(usb, 0, tty1, major, minor);
        m_sysfs.AddUsbTty(usb, 2, tty2, major2, minor2);
    }
    // The ports appear one after the other, so discovery may meet the modem with only the first of
    // them.
    void Plug(TestSupport::ModemSim& sim, const char* tty1, const char* tty2) {
        m_dev.Link(tty1, sim.Slave());
        m_dev.Link(tty2, sim.Slave2());
    }
    void Unplug(const char* tty1, const char* tty2) {
        m_dev.Remove(tty1);
        m_dev.Remove(tty2);
    }
    // Requires both ports, so a test does not go on while the second is still being taken in.
    bool Found(unsigned long long imei) {
        Toolkit::smart_ptr<Devices::Device> device = DCControler::GetInstance()->GetDevice(imei);
        return device.IsValid() && device->GetPorts().size() == 2;
    }
    // Runs `body` with the fake tree as /sys, every module initialised (the UI
    // library's included) and the controller started with a window registered.
    void InNamespace(const std::function<void(Recorder&)>& body) {
        // The body runs in a child, and its failures reach the parent through the return code. A
        // fatal assertion in the body leaves only the body: the stop and the release below still
        // take place.
        int rc = m_sysfs.RunWithSysfs([&] {
            Toolkit::LibModuleManager::GetInstance()->Initialize(false);
            UsePaths();
            {
                // The inner block ends the recorder and the controller's handle before the modules
                // are released.
                Recorder recorder;
                Toolkit::smart_ptr<DCControler> controler = DCControler::GetInstance();
                EXPECT_TRUE(controler.IsValid());
                // Registered before the start, so that the first events are not missed.
                controler->AddListener(&recorder);
                controler->Start();
                body(recorder);
                // Some bodies have already stopped the controller, so this can be a second stop.
                controler->Stop();
                controler->RemoveListener(&recorder);
            }
            Toolkit::LibModuleManager::GetInstance()->Release(false);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(0, rc) << "failures reported by the child above";
    }
    // Pumps the window's queue until `condition` holds.
    static bool PumpUntil(Recorder& recorder, const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // Pumps before each check, so the condition sees what was posted up to then. It must run
        // on the thread that created the recorder.
        return WaitFor(
            [&] {
                recorder.Pump();
                return condition();
            },
            limit);
    }

    TestSupport::ModemSim m_sim;
    TestSupport::ModemSim m_other;
};

TEST_F(DCControlerEndToEnd, PluggedModemIsSelectedAndItsEventsReachTheWindowOnTheGuiThread) {
    InNamespace([&](Recorder& recorder) {
        auto controler = DCControler::GetInstance();
        // The information event without a device shows that the controller is running before the
        // modem is plugged in.
        ASSERT_TRUE(PumpUntil(recorder, [&] { return recorder.Count(DCControler::EVT_DEVICE_INFO, 0) == 1; }));
        Plug(m_sim, "ttyACM0", "ttyACM1");
        ASSERT_TRUE(PumpUntil(recorder, [&] { return recorder.Count(DCControler::EVT_DEVICE_INFO, kImei) >= 1; }));
        ASSERT_TRUE(controler->GetSelectedDevice().IsValid());
        EXPECT_EQ(kImei, controler->GetSelectedDevice()->GetImei());
        EXPECT_EQ(1u, recorder.Count(DCControler::EVT_DEVICE_FOUND, kImei));
        // Found comes before its information, and the init steps are reported.
        std::vector<Seen> events = recorder.Events();
        auto found = std::find_if(events.begin(), events.end(), [](const Seen& s) {
            return s.type == DCControler::EVT_DEVICE_FOUND;
        });
        // Searches from `found` onwards, so information that came earlier would not count. Had
        // nothing been found, the range would be empty and the check below would fail.
        auto info = std::find_if(found, events.end(), [](const Seen& s) {
            return s.type == DCControler::EVT_DEVICE_INFO && s.imei == kImei;
        });
        EXPECT_NE(events.end(), info);
        EXPECT_GE(recorder.Count(DCControler::EVT_DEVICE_INIT_PROGRESS, kImei), 2u);
        EXPECT_TRUE(recorder.AllOnGuiThread());

        Unplug("ttyACM0", "ttyACM1");
        ASSERT_TRUE(PumpUntil(recorder, [&] { return recorder.Count(DCControler::EVT_DEVICE_LOST, kImei) == 1; }));
        // The loss clears the selection as well as the device list.
        EXPECT_FALSE(controler->GetSelectedDevice().IsValid());
        EXPECT_FALSE(controler->GetDevice(kImei).IsValid());
        EXPECT_TRUE(recorder.AllOnGuiThread());
    });
}

TEST_F(DCControlerEndToEnd, LosingTheOtherModemKeepsTheSelection) {
    InNamespace([&](Recorder& recorder) {
        auto controler = DCControler::GetInstance();
        Plug(m_other, "ttyACM2", "ttyACM3");
        ASSERT_TRUE(PumpUntil(recorder, [&] { return Found(kOtherImei); }));
        Plug(m_sim, "ttyACM0", "ttyACM1");
        // The modem plugged in last takes over the selection, and the rest of the test depends on
        // it.
        ASSERT_TRUE(PumpUntil(recorder, [&] { return Found(kImei) && controler->IsSelectedDevice(kImei); }));

        Unplug("ttyACM2", "ttyACM3");
        // Asks the device list and not the window: the loss of an unselected modem is not passed
        // on, so waiting for its event would time out.
        ASSERT_TRUE(PumpUntil(recorder, [&] { return !controler->GetDevice(kOtherImei).IsValid(); }));
        // Delivers whatever is still queued; otherwise the count of 0 below could merely mean that
        // the event had not been handled yet.
        recorder.Pump();
        EXPECT_TRUE(controler->IsSelectedDevice(kImei)) << "the remaining modem must stay selected";
        // The lost modem's events are filtered out, since another is selected.
        EXPECT_EQ(0u, recorder.Count(DCControler::EVT_DEVICE_LOST, kOtherImei));
        EXPECT_FALSE(controler->CanDispatchDeviceEvent(kOtherImei));

        Unplug("ttyACM0", "ttyACM1");
        ASSERT_TRUE(PumpUntil(recorder, [&] { return recorder.Count(DCControler::EVT_DEVICE_LOST, kImei) == 1; }));
        EXPECT_FALSE(controler->GetSelectedDevice().IsValid());
    });
}

TEST_F(DCControlerEndToEnd, PinFromTheScreenReachesThatModemOnce) {
    ASSERT_TRUE(m_sim.Set("sim", "\"pin\""));
    InNamespace([&](Recorder& recorder) {
        auto controler = DCControler::GetInstance();
        // Given before any request, and for another device: neither may be sent.
        controler->ProvidePINCode(kImei, "0000");
        Plug(m_sim, "ttyACM0", "ttyACM1");
        // Waits for three requests, so that the single screen expected next is proof that repeats
        // open no further ones.
        ASSERT_TRUE(PumpUntil(recorder, [&] { return recorder.Count(DCControler::EVT_DEVICE_PIN_REQUESTED, kImei) >= 3; }));
        std::vector<Seen> screens = recorder.Sequences(DCControler::c_nPinCodeState);
        ASSERT_EQ(1u, screens.size()) << "one PIN screen however often the device asks";
        auto parameter = screens[0].parameter.DynamicCast<UIKit::SecurityCodeRequiredParameter>();
        ASSERT_TRUE(parameter.IsValid());
        EXPECT_EQ(kImei, parameter->GetIMEI());
        EXPECT_EQ(Devices::SimPin, parameter->GetSecurityCode());
        EXPECT_EQ(3u, parameter->GetRetryCount());
        EXPECT_FALSE(parameter->IsPreviousUnlockFailed());

        controler->ProvidePINCode(kOtherImei, "1234");
        // Two more requests give a wrongly kept code the chance to be used: after 3 requests the
        // wait goes on to 5, and the SIM must still be locked.
        const size_t asked = recorder.Count(DCControler::EVT_DEVICE_PIN_REQUESTED, kImei);
        ASSERT_TRUE(PumpUntil(recorder, [&] {
            return recorder.Count(DCControler::EVT_DEVICE_PIN_REQUESTED, kImei) >= asked + 2;
        }));
        EXPECT_EQ("\"pin\"", m_sim.Get("sim")) << "another device's code was taken";

        controler->ProvidePINCode(kImei, "1234");
        // The modem is selected only once its SIM is unlocked, so the simulator's state and
        // commands can be read after this.
        ASSERT_TRUE(PumpUntil(recorder, [&] { return controler->IsSelectedDevice(kImei); }));
        EXPECT_EQ("\"ready\"", m_sim.Get("sim"));
        // Adds 1 for a line that carries the code. A second try with the same code would make it 2
        // and, on a real SIM, use up an attempt.
        size_t sent = 0;
        for (const std::string& line : m_sim.Commands()) {
            EXPECT_EQ(std::string::npos, line.find("0000")) << line;
            sent += line.find("+CPIN=\"1234\"") != std::string::npos;
        }
        EXPECT_EQ(1u, sent);
        EXPECT_EQ(1u, recorder.Sequences(DCControler::c_nPinCodeState).size());
        EXPECT_TRUE(recorder.AllOnGuiThread());

        // Nothing of it was written to disk.
        TString<wchar_t> file = controler->GetConfigurationFile();
        std::string contents = TestSupport::ReadFile(Toolkit::UTF8::ToUTF8(file));
        EXPECT_EQ(std::string::npos, contents.find("1234"));
    });
}

// A withdrawn request takes the flow back from its entry screen, but only
// while that screen waits: once the user answered (OK or Cancel), the screen
// went back by itself and a second step would leave the screen below too.
TEST_F(DCControlerEndToEnd, AWithdrawnRequestStepsBackOnlyFromAScreenStillWaiting) {
    InNamespace([&](Recorder& recorder) {
        auto controler = DCControler::GetInstance();
        auto parameters = Devices::DriverManager::GetInstance()->Find(L"ACME", L"UM3G");
        ASSERT_TRUE(parameters.IsValid());
        // Made by hand, with no modem plugged in: the test calls the controller's callbacks itself
        // and so decides when a request is made or withdrawn.
        Devices::Device device(L"ACME", L"UM3G", kImei, parameters);
        // An empty answer stands for Cancel, while a null one means that ProvidePINCode is not
        // called at all.
        struct Case {
            const char* what;
            const char* answer;  // nullptr: none
            int stepsBack;
        } cases[] = {
            {"not answered", nullptr, 1},
            {"OK given", "1234", 0},
            {"cancelled", "", 0},
        };
        for (const Case& c : cases) {
            TString<char> pin;
            bool previousFailed = false, abort = false;
            // The recorder keeps the screens of earlier cases, so the wait is for one more than
            // before: 1, then 2, then 3.
            const size_t screens = recorder.Sequences(DCControler::c_nPinCodeState).size();
            // Returns without waiting for the user; the answer, if there is one, is given
            // afterwards on this same thread.
            controler->OnPinCodeRequested(device, Devices::SimPin, 3, pin, previousFailed, abort);
            ASSERT_TRUE(PumpUntil(recorder, [&] {
                return recorder.Sequences(DCControler::c_nPinCodeState).size() == screens + 1;
            })) << c.what;
            if (c.answer) controler->ProvidePINCode(kImei, c.answer);
            // Read after the answer and just before the withdrawal, so that the difference shows
            // the steps back caused by the withdrawal alone.
            const int before = recorder.StepsBack();
            controler->OnPinPukCodeRequestCancelled(device);
            recorder.Pump();
            EXPECT_EQ(c.stepsBack, recorder.StepsBack() - before) << c.what;
        }
    });
}

TEST_F(DCControlerEndToEnd, StopGivesUpAPendingRequest) {
    ASSERT_TRUE(m_sim.Set("sim", "\"pin\""));
    InNamespace([&](Recorder& recorder) {
        auto controler = DCControler::GetInstance();
        Plug(m_sim, "ttyACM0", "ttyACM1");
        ASSERT_TRUE(PumpUntil(recorder, [&] { return recorder.Sequences(DCControler::c_nPinCodeState).size() == 1; }));
        // The request waiting for the user ends with the program: withdrawn
        // by the device layer as discovery stops, or given up at its next turn.
        controler->Stop();
        // The last events were posted during the stop and still have to be delivered.
        recorder.Pump();
        EXPECT_TRUE(recorder.Count(DCControler::EVT_DEVICE_PIN_PUK_CANCELLED, kImei) == 1 ||
                    recorder.HasStep(kImei, Devices::InitErrorSimPin));
        EXPECT_FALSE(controler->GetDevice(kImei).IsValid());
        for (const std::string& line : m_sim.Commands()) EXPECT_EQ(std::string::npos, line.find("+CPIN=")) << line;

        // Whatever asks after the stop is told to give up, and gets no code.
        auto parameters = Devices::DriverManager::GetInstance()->Find(L"ACME", L"UM3G");
        ASSERT_TRUE(parameters.IsValid());
        Devices::Device device(L"ACME", L"UM3G", kImei, parameters);
        // Offered for the very device that asks next, so the empty codes below show that a stopped
        // controller does not hand it out.
        controler->ProvidePINCode(kImei, "1234");
        TString<char> pin, puk, newPin;
        bool previousFailed = false, abort = false;
        controler->OnPinCodeRequested(device, Devices::SimPin, 3, pin, previousFailed, abort);
        EXPECT_TRUE(abort);
        EXPECT_TRUE(pin.empty());
        // Reset, or the true left by the first request would let the next check pass by itself.
        abort = false;
        controler->OnPukCodeRequested(device, Devices::SimPuk, 10, puk, newPin, previousFailed, abort);
        EXPECT_TRUE(abort);
        EXPECT_TRUE(puk.empty() && newPin.empty());
        // Counted before the pump, so a screen posted by the two late requests would show as a
        // difference.
        const size_t screens = recorder.Sequences(DCControler::c_nPinCodeState).size();
        recorder.Pump();
        EXPECT_EQ(screens, recorder.Sequences(DCControler::c_nPinCodeState).size());
        EXPECT_TRUE(recorder.Sequences(DCControler::c_nPukCodeState).empty());
        EXPECT_EQ("\"pin\"", m_sim.Get("sim"));
    });
}

TEST_F(DCControlerEndToEnd, StopEndsWhileALostPortsJobIgnoresItsCancellationAndSaysWhichJob) {
    InNamespace([&](Recorder& recorder) {
        auto controler = DCControler::GetInstance();
        Plug(m_sim, "ttyACM0", "ttyACM1");
        ASSERT_TRUE(PumpUntil(recorder, [&] { return Found(kImei); }));
        Toolkit::smart_ptr<StuckJob> job(new StuckJob());
        ASSERT_TRUE(controler->GetDevice(kImei)->AddOperation(job.StaticCast<Devices::CommunicationJob>(), true));
        // The job must be inside its wait before the stop begins; one still queued might be
        // dropped without holding anything up.
        ASSERT_TRUE(job->WaitRunning());

        // Captures from here on, so the message looked for below comes from the stop.
        TestSupport::ScopedCaptureLogger log;
        StopOnAThread closing(*controler);
        // Stop gives up on the job instead of waiting for it for good.
        const bool ended = closing.EndsWithin(std::chrono::seconds(60));
        // A plain expectation on purpose: the test has to reach the release below even after a
        // failure, or the join would wait for a job nobody lets go.
        EXPECT_TRUE(ended);
        // Tells the program that code the job may still be running must stay loaded.
        EXPECT_FALSE(controler->AreLostPortsRetired());
        EXPECT_TRUE(log->Has(L"StuckJob still runs on a lost port")) << Narrow(log->Text());
        EXPECT_FALSE(controler->GetDevice(kImei).IsValid());

        // Let go, the job ends and its retirement with it, as the process would.
        job->Release();
        closing.Join();
        auto manager = Devices::DeviceManager::GetInstance();
        // Retirement goes on in the background after the stop has given up on it, so its end is
        // waited for separately.
        EXPECT_TRUE(WaitFor([&] { return !manager->IsRetiring(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(job->HasOperationEnded());
    });
}

TEST_F(DCControlerEndToEnd, StopWaitsForALostPortsJobThatEndsWhenCancelled) {
    InNamespace([&](Recorder& recorder) {
        auto controler = DCControler::GetInstance();
        Plug(m_sim, "ttyACM0", "ttyACM1");
        ASSERT_TRUE(PumpUntil(recorder, [&] { return Found(kImei); }));
        // A job that ends on its cancellation, a little after it.
        class CancellableJob : public Devices::CommunicationJob {
        public:
            CancellableJob() : CommunicationJob(0) {}
            Detection::Features GetFeatures() const override { return Devices::ATCommunicationJob::c_atFeature; }
            // The extra 200 ms after the cancellation matter: a stop that only cancelled and did
            // not wait would return with `ended` still false.
            void DoOperation() override {
                running = true;
                while (!IsOperationCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ended = true;
            }
            // Both flags are written on the job's thread and read by the test, hence atomic.
            std::atomic<bool> running{false};
            std::atomic<bool> ended{false};
        };
        Toolkit::smart_ptr<CancellableJob> job(new CancellableJob());
        ASSERT_TRUE(controler->GetDevice(kImei)->AddOperation(job.StaticCast<Devices::CommunicationJob>(), true));
        // A job that had not started could not show whether the stop waits for running ones.
        ASSERT_TRUE(WaitFor([&] { return job->running.load(); }, std::chrono::seconds(30)));
        controler->Stop();
        // Its code may go now: the job is over.
        EXPECT_TRUE(controler->AreLostPortsRetired());
        EXPECT_TRUE(job->ended);
        // Its channel has let it go: the last handle is the test's.
        EXPECT_EQ(1u, job.UseCount());
    });
}

// A modem's initialisation that does not heed the stop (a back-end's set-up
// stuck on the modem) holds the stop no longer than its bound: it is named,
// and the program must end without the teardown that would join its thread.
TEST_F(DCControlerEndToEnd, StopEndsWhileAnInitialisationHoldsOnAndSaysWhichPort) {
    // Uses StuckJob merely as a gate: DoOperation is called directly on the initialising thread
    // and the job is never queued.
    class HoldingInitializer : public Devices::DeviceInitializer {
    public:
        explicit HoldingInitializer(StuckJob& hold)
            : DeviceInitializer(Devices::ATCommunicationJob::c_atFeature, Devices::InitDeviceInfo,
                                Devices::InitErrorSimLost, false),
              m_hold(hold) {}
        bool Initialize(Devices::Device& device) override {
            Devices::Device::Unlocked unlocked(device);
            m_hold.DoOperation();
            return true;
        }

    private:
        // Only a reference, so the gate must live until the initialising thread has ended; the
        // test waits for that before its handle goes.
        StuckJob& m_hold;
    };
    InNamespace([&](Recorder&) {
        auto controler = DCControler::GetInstance();
        Toolkit::smart_ptr<StuckJob> hold(new StuckJob());
        // In place before the modem is plugged in, so that its initialisation gets this one
        // holding step.
        Devices::DeviceManager::GetInstance()->SetInitializersFactory([&](Devices::Device&) {
            return std::vector<Toolkit::smart_ptr<Devices::DeviceInitializer>>{
                Toolkit::smart_ptr<Devices::DeviceInitializer>(new HoldingInitializer(*hold))};
        });
        Plug(m_sim, "ttyACM0", "ttyACM1");
        ASSERT_TRUE(hold->WaitRunning());

        StopOnAThread closing(*controler);
        const bool ended = closing.EndsWithin(std::chrono::seconds(60));
        EXPECT_TRUE(ended);
        EXPECT_FALSE(controler->AreLostPortsRetired());
        const std::vector<std::string> left = controler->GetLeftRunning();
        // Fatal, because the lines below read the first element. By now the stop has normally
        // ended, so leaving early does not block in the join.
        ASSERT_EQ(1u, left.size());
        // rfind with position 0 can match only at the start, so a result of 0 means the text
        // begins with these words.
        EXPECT_EQ(0u, left.front().rfind("the initialisation of port ", 0)) << left.front();
        EXPECT_NE(std::string::npos, left.front().find(" still runs")) << left.front();

        // Let go, the initialisation ends, withdrawn: its thread is joined
        // (before the hold it ran in goes), and no device is made.
        hold->Release();
        closing.Join();
        std::vector<std::string> running;
        // Returns true only if the intake ended within the limit, that is, once the released
        // thread is really over.
        EXPECT_TRUE(Devices::DeviceManager::GetInstance()->StopIntake(std::chrono::seconds(60), running));
        EXPECT_FALSE(controler->GetDevice(kImei).IsValid());
    });
}

// A lost device's hand-over that waits (a listener of the device layer, as
// an SMS store waiting for its jobs) holds discovery's thread: the stop ends
// within its bound all the same, says so, and keeps the plug-ins' code.
TEST_F(DCControlerEndToEnd, StopEndsWhileDiscoveryWaitsInALostDevicesHandOver) {
    // Blocks the thread that reports the loss until released. Both flags stay set once set, so a
    // release that comes early is not lost.
    class HoldingListener : public Devices::DeviceEvent {
    public:
        void OnDeviceLost(Devices::Device&) override {
            std::unique_lock<std::mutex> lock(mutex);
            held = true;
            changed.notify_all();
            // A generous limit ends a broken test.
            changed.wait_for(lock, std::chrono::seconds(120), [this] { return released; });
        }
        void Release() {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    InNamespace([&](Recorder& recorder) {
        auto controler = DCControler::GetInstance();
        Plug(m_sim, "ttyACM0", "ttyACM1");
        ASSERT_TRUE(PumpUntil(recorder, [&] { return Found(kImei); }));
        Toolkit::smart_ptr<HoldingListener> listener(new HoldingListener());
        // Registered once the device is complete. No unplugging follows: it is the stop itself
        // that makes the device lost and so enters the listener.
        controler->Register(listener.StaticCast<Devices::DeviceEvent>());

        TestSupport::ScopedCaptureLogger log;
        StopOnAThread closing(*controler);
        // The 60 seconds are well under the listener's own limit of 120, so a stop that ends in
        // time cannot owe it to the listener giving up.
        const bool ended = closing.EndsWithin(std::chrono::seconds(60));
        bool stillHeld = false;
        {
            // Kept to a block of its own: Release locks the same mutex, and calling it with the
            // lock still held would deadlock.
            std::lock_guard<std::mutex> lock(listener->mutex);
            stillHeld = listener->held && !listener->released;
        }
        EXPECT_TRUE(ended);
        // Guards the test itself: had the loss not been reported yet, a quick stop would prove
        // nothing.
        EXPECT_TRUE(stillHeld) << "the hand-over was not under way during the stop";
        EXPECT_FALSE(controler->AreLostPortsRetired());
        EXPECT_TRUE(log->Has(L"discovery still stops")) << Narrow(log->Text());

        // Let go, discovery's stop ends by itself; the controller's end joins it.
        listener->Release();
        closing.Join();
        // Done only after the join, when the stop no longer runs beside it.
        controler->Unregister(listener.StaticCast<Devices::DeviceEvent>());
    });
}

}  // namespace
