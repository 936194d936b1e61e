// The firmware controller and its two jobs on a device over the simulated
// modem, with the stand-in flasher library loaded from a plug-ins folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "ChannelFixture.h"
#include "FirmwareControler.h"
#include "handset/Device.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

using namespace HandsetTest;
using UIFirmwareUpgrade::FirmwareControler;
using UIFirmwareUpgrade::FirmwareErrorEvent;
using UIFirmwareUpgrade::FirmwareEvent;

namespace {

// The two sets differ only in bit 0x200 (0x1020B - 0x1000B), so a test that swaps them changes
// nothing but the flashing capability.
const Detection::Features kFlashPort = 0x1020B;   // AT, dial-up, SIM phonebook, SMS, flashing
const Detection::Features kPlainPort = 0x1000B;

// What the controller posted, in order: "available <file>", "none", "end", "error <code>".
class Sink : public wxEvtHandler {
public:
    Sink() {
        Bind(FirmwareControler::EVT_FIRMWARE_AVAILABLE,
             [this](FirmwareEvent& e) { seen.push_back("available " + std::string(e.GetData())); });
        Bind(FirmwareControler::EVT_FIRMWARE_NOAVAILABLE, [this](FirmwareEvent&) { seen.push_back("none"); });
        Bind(FirmwareControler::EVT_FIRMWARE_PROGRESS_END, [this](FirmwareEvent&) { seen.push_back("end"); });
        Bind(FirmwareControler::EVT_FIRMWARE_PROGRESS_ERROR,
             [this](FirmwareErrorEvent& e) { seen.push_back("error " + std::to_string(e.GetErrorCode())); });
    }
    // Delivers what is queued, as the main loop would.
    static void Drain() { wxAppConsole::GetInstance()->ProcessPendingEvents(); }
    // ... until `count` events arrived.
    bool WaitFor(size_t count) {
        // The queue is drained inside the condition, because the handlers above fill `seen` only
        // when pending events are processed. At least `count` events end the wait; the tests then
        // compare the whole list, which exposes a surplus one.
        return TestSupport::WaitFor([&] {
            Drain();
            return seen.size() >= count;
        }, std::chrono::milliseconds(30000));
    }
    std::vector<std::string> seen;
};

// How many of this process's descriptors lead to `path`.
int Descriptors(const std::string& path) {
    char wanted[PATH_MAX];
    if (realpath(path.c_str(), wanted) == nullptr) return -1;
    DIR* dir = opendir("/proc/self/fd");
    int held = 0;
    while (dirent* e = readdir(dir)) {
        char target[PATH_MAX];
        // readlink writes no terminating zero, so the string below is built from the returned
        // length.
        ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
        // The entries "." and ".." are directories, for which readlink fails with -1, so they are
        // not counted.
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == wanted) ++held;
    }
    closedir(dir);
    return held;
}

// Gives each test its own resources folder with a flasher link and two firmware files, a new
// controller, and a sink listening to it.
class FirmwareControlerTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        // Environment variables last for the whole process, so a result or hold left by another
        // test is removed before the flasher can read it.
        unsetenv("MODEMFLASHER_RESULT");
        unsetenv("MODEMFLASHER_HOLD");
        setenv("MODEMFLASHER_STEP_MS", "1", 1);
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(Wide(m_res.Path()));
        mkdir((m_res / "plugins").c_str(), 0700);
        mkdir((m_res / "firmwares").c_str(), 0700);
        UseFlasher(MD_FLASHER_PATH);
        TestSupport::WriteFile(m_res / "firmwares/UM3G_11.609.00.00.00.fw", "image\n");
        // A second model's file makes the check choose by name instead of taking the only one
        // there.
        TestSupport::WriteFile(m_res / "firmwares/OTHER_1.0.fw", "image\n");
        FirmwareControler::CreateInstance();
        m_controler = FirmwareControler::GetInstance();
        m_controler->AddListener(&m_sink);
    }
    void TearDown() override {
        // The sink is a member that dies after this function, so it leaves the listener list
        // first. The device and the fixture's own controller pointer go before ReleaseInstance, so
        // the fixture holds no reference when the instance is released.
        m_controler->RemoveListener(&m_sink);
        m_device.reset();
        m_controler = Toolkit::smart_ptr<FirmwareControler>();
        FirmwareControler::ReleaseInstance();
        unsetenv("MODEMFLASHER_STEP_MS");
        unsetenv("MODEMFLASHER_RESULT");
        unsetenv("MODEMFLASHER_HOLD");
        ChannelFixture::TearDown();
    }

    // Which library sits in the plug-ins folder under the flasher's name (none for "").
    void UseFlasher(const std::string& library) {
        std::string link = m_res / "plugins/modemflasher.plugin";
        // symlink fails when the name exists, so the old link goes first. unlink removes only the
        // link and leaves the library it points to; its failure on the first call, with no link
        // yet, does not matter.
        unlink(link.c_str());
        if (!library.empty()) {
            ASSERT_EQ(0, symlink(library.c_str(), link.c_str()));
        }
    }

    // Sets up the simulated port and the device's channel with the same features, so both sides
    // agree on whether flashing is possible. A second call replaces the fixture's device.
    Toolkit::smart_ptr<Devices::Device> MakeDevice(Detection::Features features) {
        SetPort(1, 1, features, 0, true);
        m_device.reset(new Toolkit::smart_ptr<Devices::Device>(
            new Devices::Device(L"ACME", L"UM3G", 356938035643809ULL, m_parameters)));
        (*m_device)->AddPortToCommunicationChannel(1, features);
        return *m_device;
    }

    std::string FirmwareFile() const { return m_res / "firmwares/UM3G_11.609.00.00.00.fw"; }

    TestSupport::TempDir m_res{"fwres"};
    Sink m_sink;
    Toolkit::smart_ptr<FirmwareControler> m_controler;
    std::unique_ptr<Toolkit::smart_ptr<Devices::Device>> m_device;
};

TEST_F(FirmwareControlerTest, TheVersionReplyPicksTheShippedFile) {
    auto device = MakeDevice(kFlashPort);
    m_controler->CheckFirmware(device);
    ASSERT_TRUE(m_sink.WaitFor(1));
    // The full path is compared: the UM3G reply must select the UM3G file and not OTHER_1.0. The
    // count then shows that one check sends the version command once.
    EXPECT_EQ(std::vector<std::string>{"available " + FirmwareFile()}, m_sink.seen);
    EXPECT_EQ(1u, Count(1, "AT%IFWR"));
}

// Each row spoils one condition of a successful check. In the first, the modem reports
// 11.609.00.00.00, the very version in the shipped file's name, so there is nothing newer to
// offer.
TEST_F(FirmwareControlerTest, EveryFailureOfTheCheckEndsInNoFirmware) {
    const struct {
        const char* what;
        const char* firmware;   // the modem's reply lines, as JSON
        bool files;
        bool library;
    } cases[] = {
        {"already at the shipped version", R"(["%IFWR: UM3G", "11.609.00.00.00"])", true, true},
        {"another model", R"(["%IFWR: XK9"])", true, true},
        {"the modem refuses the command", "null", true, true},
        {"no flasher library", R"(["%IFWR: UM3G"])", true, false},
        {"no firmware file", R"(["%IFWR: UM3G"])", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so that waiting for one event means this row's event.
        m_sink.seen.clear();
        ASSERT_TRUE(m_sim->Set("firmware", c.firmware));
        // The files are not put back afterwards, so the row without them has to stay last; a row
        // added after it would find no firmware either.
        if (!c.files) {
            TestSupport::RemoveTree(m_res / "firmwares");
            mkdir((m_res / "firmwares").c_str(), 0700);
        }
        // Linked again for every row, because the row without a library removes the link.
        UseFlasher(c.library ? MD_FLASHER_PATH : "");
        auto device = MakeDevice(kFlashPort);
        m_controler->CheckFirmware(device);
        ASSERT_TRUE(m_sink.WaitFor(1));
        EXPECT_EQ(std::vector<std::string>{"none"}, m_sink.seen);
    }
}

// A background check that finds no flashing port must leave the modem unmarked, or later
// notifications would skip it. The two direct calls are then expected to leave two errors with
// code 100 and no version command on the port.
TEST_F(FirmwareControlerTest, AModemWithoutAFlashingPortIsNeverAsked) {
    auto device = MakeDevice(kPlainPort);
    m_controler->AsyncCheckFirmware(device);
    EXPECT_FALSE(m_controler->IsSynchroOK(device->GetImei()));   // the next notification tries again
    m_controler->CheckFirmware(device);
    m_controler->UpdateFirmware(device, FirmwareFile());
    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_EQ((std::vector<std::string>{"error 100", "error 100"}), m_sink.seen);
    EXPECT_EQ(0u, Count(1, "AT%IFWR"));
    EXPECT_FALSE(device->IsBeingUpdated()) << "an update no channel took leaves the modem usable";
}

TEST_F(FirmwareControlerTest, ABackgroundCheckRunsOncePerArrival) {
    auto device = MakeDevice(kFlashPort);
    m_controler->AsyncCheckFirmware(device);
    // The modem is already marked by the first call, so this one must add neither an event nor a
    // command.
    m_controler->AsyncCheckFirmware(device);
    ASSERT_TRUE(m_sink.WaitFor(1));
    EXPECT_TRUE(m_controler->IsSynchroOK(device->GetImei()));

    // The loss does two things: it clears the mark kept for this IMEI and posts "none". With the
    // check before and the one after, that makes three events but only two version commands.
    m_controler->OnDeviceLost(*device);
    EXPECT_FALSE(m_controler->IsSynchroOK(device->GetImei()));
    m_controler->AsyncCheckFirmware(device);
    ASSERT_TRUE(m_sink.WaitFor(3));
    EXPECT_EQ((std::vector<std::string>{"available " + FirmwareFile(), "none", "available " + FirmwareFile()}),
              m_sink.seen);
    EXPECT_EQ(2u, Count(1, "AT%IFWR"));
}

TEST_F(FirmwareControlerTest, ThePortIsFreeDuringTheFlashingAndTakenBackAfter) {
    auto device = MakeDevice(kFlashPort);
    // The flasher pauses for as long as this file exists, which keeps the flashing at a known
    // point while the test looks at the port.
    std::string hold = m_res / "hold";
    TestSupport::WriteFile(hold, "");
    setenv("MODEMFLASHER_HOLD", hold.c_str(), 1);

    // Values that no real progress has, so an untouched result can be told from a reported 0.
    int phase = -1, percent = -1;
    m_controler->GetProgress(phase, percent);   // no update yet: untouched
    EXPECT_EQ(-1, phase);
    EXPECT_EQ(-1, percent);

    // UpdateFirmware returns only when the flashing is over, so it runs on a thread of its own
    // while this one watches.
    auto flashing = std::async(std::launch::async, [&] { m_controler->UpdateFirmware(device, FirmwareFile()); });
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        m_controler->GetProgress(phase, percent);
        // Phase 3 at 50 percent is where the held flasher stays, so the checks below cannot race
        // with its end.
        return phase == 3 && percent == 50;
    }, std::chrono::milliseconds(30000)));
    EXPECT_TRUE(m_controler->IsUpdating());
    // The device says so to the rest of the program (a connection is refused meanwhile).
    EXPECT_TRUE(device->IsBeingUpdated());
    // Only the flasher's own descriptor: it refuses to start while the channel holds the port.
    EXPECT_EQ(1, Descriptors(m_sim->Path()));
    EXPECT_EQ(1u, Count(1, "AT"));   // the flasher's own greeting through the freed port

    // Lets the flasher finish. Waiting on the future next ensures that the update call has
    // returned before the flags are read.
    unlink(hold.c_str());
    flashing.get();
    EXPECT_FALSE(m_controler->IsUpdating());
    EXPECT_FALSE(device->IsBeingUpdated());
    ASSERT_TRUE(m_sink.WaitFor(1));
    EXPECT_EQ(std::vector<std::string>{"end"}, m_sink.seen);
    m_controler->GetProgress(phase, percent);
    // The last progress stays readable after the end instead of going back to the start.
    EXPECT_EQ(4, phase);
    EXPECT_EQ(100, percent);

    // The channel speaks through the port again.
    m_controler->CheckFirmware(device);
    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_EQ("available " + FirmwareFile(), m_sink.seen[1]);
}

// The last update job keeps its library loaded, so each library gets a test of its own.
TEST_F(FirmwareControlerTest, AFailingFlashReportsTheLibrarysCodeAndGivesThePortBack) {
    // Makes the flasher return 5, which must arrive unchanged in the error event; the screen turns
    // it into the download error text.
    setenv("MODEMFLASHER_RESULT", "5", 1);
    auto device = MakeDevice(kFlashPort);
    m_controler->UpdateFirmware(device, FirmwareFile());
    ASSERT_TRUE(m_sink.WaitFor(1));
    EXPECT_EQ(std::vector<std::string>{"error 5"}, m_sink.seen);
    EXPECT_FALSE(device->IsBeingUpdated());
    // A new check needs the port, so its success shows that the channel got the port back after
    // the failure.
    m_controler->CheckFirmware(device);
    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_EQ("available " + FirmwareFile(), m_sink.seen[1]);
}

TEST_F(FirmwareControlerTest, ALibraryWithoutUpdaterReportsZeroAndGivesThePortBack) {
    UseFlasher(MD_FLASHER_NO_UPDATER_PATH);
    auto device = MakeDevice(kFlashPort);
    m_controler->UpdateFirmware(device, FirmwareFile());
    ASSERT_TRUE(m_sink.WaitFor(1));
    // The code is 0 here, unlike the 100 of a library that does not load at all. Both end in the
    // screen's general error text.
    EXPECT_EQ(std::vector<std::string>{"error 0"}, m_sink.seen);
    m_controler->CheckFirmware(device);
    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_EQ("available " + FirmwareFile(), m_sink.seen[1]);
}

TEST_F(FirmwareControlerTest, ALibraryThatDoesNotLoadIsReportedOnce) {
    UseFlasher("");
    TestSupport::ScopedCaptureLogger log;
    auto device = MakeDevice(kFlashPort);
    m_controler->UpdateFirmware(device, FirmwareFile());
    // Polling after the failure must neither move the phase nor try the load again, which would
    // post a further error each time.
    for (int i = 0; i < 5; ++i) {
        int phase = 0, percent = 0;
        m_controler->GetProgress(phase, percent);   // as the screen's timer does
        EXPECT_EQ(0, phase);
    }
    ASSERT_TRUE(m_sink.WaitFor(1));
    // Delivers anything still queued after the first event, so that a second error would show up
    // in the comparison below.
    Sink::Drain();
    EXPECT_EQ(std::vector<std::string>{"error 100"}, m_sink.seen);
    EXPECT_TRUE(log->Has(L"Unable to Load firmware.plugin"));
    EXPECT_EQ(0u, Count(1, "AT"));   // the port was never handed over
}

}  // namespace

// A stop while a flashing is held (a deactivation, the close) waits for it
// within the close's bound, says so in the log, and leaves it running.
TEST_F(FirmwareControlerTest, StopDuringAHeldFlashingEndsWithinItsBoundAndSaysSo) {
    auto device = MakeDevice(kFlashPort);
    std::string hold = m_res / "hold";
    TestSupport::WriteFile(hold, "");
    setenv("MODEMFLASHER_HOLD", hold.c_str(), 1);
    auto flashing = std::async(std::launch::async, [&] { m_controler->UpdateFirmware(device, FirmwareFile()); });
    int phase = -1, percent = -1;
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        m_controler->GetProgress(phase, percent);
        return phase == 3;
    }, std::chrono::milliseconds(30000)));

    // Capturing starts once the flashing is held, so the message looked for comes from the stop or
    // later.
    TestSupport::ScopedCaptureLogger log;
    // Stop blocks too, so it gets its own thread, and the test can measure it against a limit of
    // 60 seconds.
    auto stopping = std::async(std::launch::async, [&] { m_controler->Stop(); });
    // The flashing is held for as long as the hold file exists: the stop
    // ends while it still is.
    const bool stopped = stopping.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Read before the hold file goes, because afterwards the flashing may end at any moment and
    // the answer would say nothing about the stop.
    const bool stillFlashing = m_controler->IsUpdating();
    // Must come before both waits: the flashing cannot end while the file exists, and
    // flashing.get() would never return. The expectations follow the waits, so a failed one leaves
    // no thread running.
    unlink(hold.c_str());
    stopping.get();
    flashing.get();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(stillFlashing) << "the flashing ended before the stop";
    EXPECT_TRUE(log->Has(L"UpdaterOperation still runs")) << Toolkit::UTF8::ToUTF8(log->Text());
    EXPECT_FALSE(m_controler->IsUpdating());
}
