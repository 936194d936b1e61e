/*
 * Tests the serial transport against a pseudo-terminal, whose master end plays the modem, and the
 * NDIS and null transports directly. The serial tests share a fixture that builds a transport on
 * the pty's path and wraps reads and writes for strings. Opens are counted: only the first one and
 * the last close reach the device, and cancellation and line settings depend on that. Stream
 * logging is a switch shared by the whole process, so a guard object turns it off at the end of a
 * scope. Several tests use a second thread to feed, drain, cancel or unplug the line while the
 * main thread is blocked.
 */
#include <gtest/gtest.h>

#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "LogCapture.h"
#include "Pty.h"
#include "atcore/NdisTransport.h"
#include "atcore/SerialTransport.h"
#include "testsupport/TestEnv.h"

using namespace ComCore;
using Clock = std::chrono::steady_clock;

namespace {

// The destructor also runs when an ASSERT leaves the test early, so logging cannot leak into the
// next test. It sets the switch to off and does not restore an earlier value.
struct StreamLogs {
    explicit StreamLogs(bool on) { ITransport::EnableStreamLogs(on); }
    ~StreamLogs() { ITransport::EnableStreamLogs(false); }
};

long long ElapsedMs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Builds the expected line independently of the transport: 16 hex columns of three characters,
// three blanks, then the text. Four bytes give 12 characters of hex and 36 blanks of padding, 48
// in total, so the text column starts at the same place as on a full line.
std::wstring ExpectedLogLine(const std::wstring& path, bool write, const std::string& bytes) {
    std::wstring s = L"[" + path + L"] " + (write ? L" > " : L" < ");
    const wchar_t* hex = L"0123456789abcdef";
    // The unsigned type matters: with a signed char, 0xE9 would be negative and the shift would
    // give an index outside the digits.
    for (unsigned char b : bytes) {
        s += hex[b >> 4];
        s += hex[b & 15];
        s += L' ';
    }
    // Takes at most 16 bytes; with more, the unsigned subtraction would wrap round to a huge
    // length.
    s += std::wstring(3 * (16 - bytes.size()), L' ');
    s += L"   ";
    for (unsigned char b : bytes) s += b < 0x20 ? L'.' : static_cast<wchar_t>(b);
    return s;
}

class SerialFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    Toolkit::smart_ptr<ITransport> Make(const SerialTransportConfiguration& c = Pty::Config()) {
        return SerialTransport::CreateInstance(pty.Path(), c);
    }
    // Cuts the result to the count reported by the transport, also when the read fails, so callers
    // can check partial data after a time-out.
    bool ReadBytes(ITransport& t, std::string& out, unsigned n, unsigned timeout = 2000) {
        std::string buf(n, '\0');
        unsigned count = 0;
        bool ok = t.Read(reinterpret_cast<unsigned char*>(&buf[0]), n, count, timeout);
        out = buf.substr(0, count);
        return ok;
    }
    bool WriteText(ITransport& t, const std::string& s, unsigned timeout = 2000) {
        return t.Write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()), timeout);
    }
    Pty pty;
};

}  // namespace

TEST_F(SerialFixture, StreamLogLinesHaveTheFixedLayout) {
    LogCapture log;
    StreamLogs on(true);
    auto t = Make();
    ASSERT_TRUE(t->Open());

    // 20 bytes: one full line at once, the last 4 wait for the direction change.
    const std::string twenty = "AT+CMGS=\"0123456\"\r\n\x01";
    ASSERT_TRUE(WriteText(*t, twenty));
    auto lines = log.Messages(L"FlushLog");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], ExpectedLogLine(pty.Path(), true, twenty.substr(0, 16)));

    ASSERT_TRUE(pty.Send("A\xe9"));
    std::string got;
    // Reads only one of the two bytes. That is enough to change direction and flush the four
    // pending written bytes, while 'A' itself stays pending and shares a line with the next byte.
    ASSERT_TRUE(ReadBytes(*t, got, 1));
    lines = log.Messages(L"FlushLog");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], ExpectedLogLine(pty.Path(), true, twenty.substr(16)));
    EXPECT_NE(lines[1].find(L"   \"..."), std::wstring::npos);  // CR, LF and 0x01 as dots

    ASSERT_TRUE(ReadBytes(*t, got, 1));
    ASSERT_TRUE(WriteText(*t, "X"));  // direction change flushes the two read bytes
    lines = log.Messages(L"FlushLog");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], ExpectedLogLine(pty.Path(), false, "A\xe9"));
    EXPECT_NE(lines[2].find(L"   A\u00e9"), std::wstring::npos);
    t->Close();
}

TEST_F(SerialFixture, StreamLogOffLeavesNothingPending) {
    LogCapture log;
    auto t = Make();
    ASSERT_TRUE(t->Open());
    ASSERT_TRUE(WriteText(*t, "AT\r"));
    {
        StreamLogs on(true);
        ASSERT_TRUE(WriteText(*t, "B"));
    }
    t->Close();
    // Drops the transport so that its destruction, like the close before it, gets a chance to
    // write out the pending byte; neither may do so with logging off.
    t = Toolkit::smart_ptr<ITransport>();
    // Only "B" was ever pending; it stays pending while logs are off.
    EXPECT_TRUE(log.Messages(L"FlushLog").empty());
}

TEST_F(SerialFixture, StreamLogMasksSecretsInWritesAndTheirEcho) {
    LogCapture log;
    StreamLogs on(true);
    auto t = Make();
    ASSERT_TRUE(t->Open());
    t->SetStreamSecrets({"1234"});
    const std::string cmd = "AT+CPIN=\"1234\"\r";
    ASSERT_TRUE(WriteText(*t, cmd));
    // Masking concerns the log alone; the modem must get the real PIN.
    EXPECT_EQ(pty.Receive(cmd.size()), cmd);
    // The echo comes back one byte at a time, with the PIN across a line break.
    const std::string echo = "\r\nAAAAAAAAAAAAA1234\r\n";
    // CR, LF and 13 letters fill 15 places, so the '1' ends the first 16-byte log line and "234"
    // starts the next. The secret has to be recognised across both lines and across single-byte
    // reads.
    ASSERT_TRUE(pty.Send(echo));
    for (size_t i = 0; i < echo.size(); ++i) {
        std::string b;
        ASSERT_TRUE(ReadBytes(*t, b, 1));
    }
    t->ClearStreamSecrets();
    ASSERT_TRUE(WriteText(*t, "1234"));  // no longer a secret
    t->Close();
    // Releasing the transport while logging is on gets the last, still incomplete line into the
    // log before it is examined.
    t = Toolkit::smart_ptr<ITransport>();

    std::wstring all;
    for (const auto& l : log.Messages(L"FlushLog")) all += l + L"\n";
    // Equal first and last positions mean that the digits do not occur a second time.
    EXPECT_EQ(all.find(L"31 32 33 34"), all.rfind(L"31 32 33 34")) << all;  // only the last write
    EXPECT_EQ(all.find(L"\"1234"), std::wstring::npos) << all;
    // Four asterisks followed by the closing quote: the masked PIN in the written command.
    EXPECT_NE(all.find(L"2a 2a 2a 2a 22"), std::wstring::npos) << all;
    // An 'A' followed by '1' in the text column would be the start of the PIN showing at the end
    // of the echo's first line.
    EXPECT_EQ(all.find(L"A1"), std::wstring::npos) << all;
}

TEST_F(SerialFixture, NestedOpensShareTheDevice) {
    auto t = Make();
    EXPECT_TRUE(t->Close());  // never opened: true, error untouched
    EXPECT_EQ(t->GetLastError().GetError(), NoError);
    ASSERT_TRUE(t->Open());
    ASSERT_TRUE(t->Open());
    EXPECT_EQ(t->GetOpenCount(), 2);
    EXPECT_TRUE(t->Close());
    ASSERT_TRUE(WriteText(*t, "x"));  // still open
    EXPECT_TRUE(t->Close());
    EXPECT_EQ(t->GetOpenCount(), 0);
    EXPECT_FALSE(WriteText(*t, "x"));
    EXPECT_EQ(t->GetLastError().GetError(), NotOpen);
    std::string got;
    EXPECT_FALSE(ReadBytes(*t, got, 1));
    EXPECT_EQ(t->GetLastError().GetError(), NotOpen);
}

TEST_F(SerialFixture, OpenFailuresAreLogged) {
    LogCapture log;
    auto c = Pty::Config();
    // The device itself exists; the empty speed list alone makes this open fail.
    c.speeds.clear();
    auto t = Make(c);
    EXPECT_FALSE(t->Open());
    EXPECT_TRUE(log.Contains(L"open port failed: " + pty.Path()));

    TestSupport::TempDir dir;
    auto missing = SerialTransport::CreateInstance(Toolkit::UTF8::ToUNICODE(dir / "ttyNONE"), Pty::Config());
    EXPECT_FALSE(missing->Open());
    EXPECT_EQ(missing->GetLastError().GetError(), OpenFailed);
    // The internal error carries errno. The log shows it in brackets after the transport's own
    // code, and ENOENT is 2 on Linux.
    EXPECT_EQ(missing->GetLastError().GetInternalError(), ENOENT);
    EXPECT_TRUE(log.Contains(L"Unable to open port : " + Toolkit::UTF8::ToUNICODE(dir / "ttyNONE")));
    EXPECT_TRUE(log.Contains(L"error: 7(2)"));
}

TEST_F(SerialFixture, CancellationHoldsUntilARealOpen) {
    auto t = Make();
    ASSERT_TRUE(t->Open());
    ASSERT_TRUE(t->Open());
    t->CancelIO();
    EXPECT_TRUE(t->IsIOCanceled());
    EXPECT_FALSE(WriteText(*t, "x"));
    EXPECT_EQ(t->GetLastError().GetError(), Canceled);
    std::string got;
    EXPECT_FALSE(ReadBytes(*t, got, 1));
    EXPECT_EQ(t->GetLastError().GetError(), Canceled);

    // Held twice: close and reopen do not reach the device, it stays cancelled.
    t->Close();
    // The count goes from 1 to 2, so the device is not opened anew and the cancel flag stays. Only
    // after the two closes below does an open start from 0 and clear it.
    ASSERT_TRUE(t->Open());
    EXPECT_TRUE(t->IsIOCanceled());
    t->Close();
    t->Close();
    ASSERT_TRUE(t->Open());
    EXPECT_FALSE(t->IsIOCanceled());
    EXPECT_TRUE(WriteText(*t, "x"));
    t->Close();
}

TEST_F(SerialFixture, CancelFromAnotherThreadEndsAWaitingRead) {
    auto t = Make();
    ASSERT_TRUE(t->Open());
    std::thread canceller([&] {
        // Gives the main thread time to block in the read, so that a waiting read is cancelled and
        // not one about to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t->CancelIO();
    });
    std::string got;
    // EXPECT and not ASSERT: returning before join() would destroy a joinable thread, which
    // terminates the process. The 60 s limit keeps a time-out from being mistaken for the
    // cancellation.
    EXPECT_FALSE(ReadBytes(*t, got, 1, 60000));
    canceller.join();
    EXPECT_EQ(t->GetLastError().GetError(), Canceled);
    t->Close();
}

TEST_F(SerialFixture, ReadCollectsExactlyTheLengthAcrossChunks) {
    auto t = Make();
    ASSERT_TRUE(t->Open());
    std::thread writer([&] {
        pty.Send("OK");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.Send("\r\nNEXT");
    });
    std::string got;
    // The first two bytes do not satisfy the read, so it waits through the 150 ms gap. It then
    // takes only CR and LF of the second chunk and leaves "NEXT" queued for the following read.
    EXPECT_TRUE(ReadBytes(*t, got, 4, 3000));
    writer.join();
    EXPECT_EQ(got, "OK\r\n");
    EXPECT_TRUE(ReadBytes(*t, got, 4));
    EXPECT_EQ(got, "NEXT");
    t->Close();
}

TEST_F(SerialFixture, ReadTimesOutWithPartialData) {
    auto t = Make();
    ASSERT_TRUE(t->Open());
    ASSERT_TRUE(pty.Send("AB"));
    auto start = Clock::now();
    std::string got;
    // Two of the five bytes are there, so the read fails with Timeout but still hands over "AB"
    // through its count.
    EXPECT_FALSE(ReadBytes(*t, got, 5, 250));
    EXPECT_GE(ElapsedMs(start), 150);  // the slice with data ends early
    EXPECT_EQ(t->GetLastError().GetError(), Timeout);
    EXPECT_EQ(got, "AB");
    t->Close();
}

TEST_F(SerialFixture, HangUpEndsAReadAtOnce) {
    auto t = Make();
    ASSERT_TRUE(t->Open());
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pty.CloseMaster();
    });
    auto start = Clock::now();
    std::string got;
    EXPECT_FALSE(ReadBytes(*t, got, 1, 30000));
    unplug.join();
    // Far below the 30 s time-out of the read, so only noticing the hang-up can end it in time,
    // even on a slow machine.
    EXPECT_LT(ElapsedMs(start), 10000);
    EXPECT_EQ(t->GetLastError().GetError(), SystemError);
    // The transport still counts as open here, so the failure is SystemError and not NotOpen.
    EXPECT_FALSE(WriteText(*t, "AT\r"));
    EXPECT_EQ(t->GetLastError().GetError(), SystemError);
    t->Close();
}

TEST_F(SerialFixture, WriteSendsEverythingOrFailsWithinItsTimeout) {
    auto t = Make();
    ASSERT_TRUE(t->Open());
    // 262144 bytes, far more than a pty queues, so the write cannot finish unless somebody reads
    // the other end.
    const std::string big(256 * 1024, 'z');

    // Nobody reads: the queue fills and the write gives up after its time-out.
    auto start = Clock::now();
    EXPECT_FALSE(WriteText(*t, big, 300));
    EXPECT_EQ(t->GetLastError().GetError(), Timeout);
    EXPECT_LT(ElapsedMs(start), 10000);
    // Throws away what the failed write left in the queue; otherwise those bytes would reach the
    // reader below ahead of the second transfer.
    tcflush(pty.Master(), TCIOFLUSH);
    t->Close();

    // A reader drains the far end: every byte arrives, in order.
    ASSERT_TRUE(t->Open());
    std::string received;
    // Has to run alongside the write, which depends on the queue being emptied.
    std::thread reader([&] { received = pty.Receive(big.size(), 5000); });
    EXPECT_TRUE(WriteText(*t, big, 20000));
    // The join must come before the string is examined, since the other thread writes to it until
    // then.
    reader.join();
    EXPECT_EQ(received.size(), big.size());
    EXPECT_EQ(received, big);
    t->Close();
}

TEST_F(SerialFixture, OutputSuspendedByAnEarlierHolderIsResumed) {
    auto t = Make();
    ASSERT_TRUE(t->Open());
    ASSERT_TRUE(t->Close());
    // Suspends output on the terminal itself, and that state outlasts the transport's close. If
    // the next open did not resume it, the write would be queued and nothing would reach the
    // master.
    tcflow(pty.Slave(), TCOOFF);
    ASSERT_TRUE(t->Open());
    ASSERT_TRUE(WriteText(*t, "AT\r"));
    EXPECT_EQ(pty.Receive(3, 3000), "AT\r");
    t->Close();
}

TEST_F(SerialFixture, CloseRestoresTheLineSettings) {
    termios before{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    // Sets the two flags that raw use has to clear, so both the change during the open and the
    // restoring afterwards become visible.
    before.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);

    auto t = Make();
    ASSERT_TRUE(t->Open());
    termios during{};
    tcgetattr(pty.Slave(), &during);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_NE(during.c_cflag & CREAD, 0u);
    ASSERT_TRUE(t->Close());
    EXPECT_EQ(t->GetLastError().GetError(), NoError);
    termios after{};
    tcgetattr(pty.Slave(), &after);
    // The cast matches the unsigned type of the flags and avoids a comparison between signed and
    // unsigned.
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
}

TEST_F(SerialFixture, WithoutOverrideTheLineIsLeftAloneButOpens) {
    termios before{};
    tcgetattr(pty.Slave(), &before);
    auto t = Make(Pty::Config(false));
    ASSERT_TRUE(t->Open());  // the modem-control ioctls fail on a pty; that is fine
    termios during{};
    tcgetattr(pty.Slave(), &during);
    // Both flag words must equal the earlier snapshot: without the override, opening must not
    // touch them.
    EXPECT_EQ(during.c_cflag, before.c_cflag);
    EXPECT_EQ(during.c_lflag, before.c_lflag);
    ASSERT_TRUE(WriteText(*t, "AT\r"));
    EXPECT_EQ(pty.Receive(3), "AT\r");
    t->Close();
}

TEST_F(SerialFixture, TurnaroundDelaySeparatesWriteAndRead) {
    auto c = Pty::Config();
    c.readwritedelay = 400;
    auto t = Make(c);
    ASSERT_TRUE(t->Open());
    // The input is queued before the write, so the read has nothing to wait for except the
    // turnaround delay.
    ASSERT_TRUE(pty.Send("12"));
    ASSERT_TRUE(WriteText(*t, "x"));
    // The clock starts after the write has returned, when part of the 400 ms may already be gone;
    // the limit of 300 leaves room for that.
    auto start = Clock::now();
    std::string got;
    ASSERT_TRUE(ReadBytes(*t, got, 1));
    EXPECT_GE(ElapsedMs(start), 300);  // waited out the turnaround
    t->Close();
}

// ---- NDIS-style and null transports ----

TEST(NdisTransport, LoopbackIsUpWithCountersAndNamesMatchInAnyCase) {
    // The kernel calls the interface "lo"; the upper-case name must find it as well.
    auto t = NdisTransport::CreateInstance(L"LO");
    ASSERT_TRUE(t->Open());
    unsigned char record[16];
    // The filler shows which bytes were really written: a first byte of 1 can only come from the
    // read. The record stays 12 bytes long even though the buffer holds 16.
    std::memset(record, 0xEE, sizeof(record));
    unsigned count = 0;
    ASSERT_TRUE(t->Read(record, sizeof(record), count, 0));
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(t->GetLastError().GetError(), NoError);
    t->Close();
}

TEST(NdisTransport, MissingInterfaceGivesAnEmptyRecord) {
    auto t = NdisTransport::CreateInstance(L"nosuchif0");
    unsigned char record[12];
    std::memset(record, 0xEE, sizeof(record));
    unsigned count = 0;
    // Succeeds without an Open() and for an interface that does not exist; the state byte and both
    // counters are then zero.
    ASSERT_TRUE(t->Read(record, 12, count, 0));
    uint32_t rx = 1, tx = 1;
    // The received count sits at offset 4 and the sent count at offset 8, each 32 bits wide.
    // Copying avoids unaligned access to the byte buffer.
    std::memcpy(&rx, record + 4, 4);
    std::memcpy(&tx, record + 8, 4);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(tx, 0u);
}

TEST(NdisTransport, RefusesSmallBuffersWritesAndCancelledReads) {
    auto t = NdisTransport::CreateInstance(L"lo");
    ASSERT_TRUE(t->Open());
    unsigned char record[12] = {};
    unsigned count = 0;
    // One byte short of the 12-byte record: the read is refused, not cut off.
    EXPECT_FALSE(t->Read(record, 11, count, 0));
    EXPECT_EQ(t->GetLastError().GetError(), BufferTooSmall);
    EXPECT_FALSE(t->Write(record, 1, 0));
    EXPECT_EQ(t->GetLastError().GetError(), NotSupported);
    t->CancelIO();
    EXPECT_FALSE(t->Read(record, 12, count, 0));
    EXPECT_EQ(t->GetLastError().GetError(), Canceled);
    ASSERT_TRUE(t->Open());  // nested: still cancelled
    EXPECT_TRUE(t->IsIOCanceled());
    t->Close();
    t->Close();
    ASSERT_TRUE(t->Open());
    EXPECT_TRUE(t->Read(record, 12, count, 0));
    t->Close();
}

TEST(NullTransport, OpensButRefusesTransfersWithoutAnError) {
    NullTransport t(L"/dev/null-port");
    EXPECT_TRUE(t.Open());
    unsigned char b[4] = {};
    unsigned count = 7;
    EXPECT_FALSE(t.Read(b, 4, count, 0));
    EXPECT_FALSE(t.Write(b, 4, 0));
    // Callers must go by the return value here, since the refused transfers leave no error behind.
    EXPECT_EQ(t.GetLastError().GetError(), NoError);
    EXPECT_TRUE(t.Close());
}

// A program started by any means (a browser, an installer) must not keep the
// modem's tty open for its whole life.
TEST_F(SerialFixture, TtyIsNotInheritedByStartedPrograms) {
    Toolkit::smart_ptr<ITransport> t = Make();
    ASSERT_TRUE(t->Open());
    char real[PATH_MAX];
    // Resolves symbolic links, because the descriptor entries under /proc show the real device
    // path.
    ASSERT_NE(nullptr, realpath(Toolkit::UTF8::ToUTF8(pty.Path()).c_str(), real));
    const std::string seen = TestSupport::DescriptorsOfAStartedProgram();
    ASSERT_NE(std::string::npos, seen.find("/proc/")) << seen;  // the listing itself worked
    // The line end is part of the search, so that /dev/pts/1 does not match /dev/pts/10. The
    // fixture's own slave descriptor names the same device, so it must be closed on exec too for
    // this to hold.
    EXPECT_EQ(std::string::npos, seen.find(std::string(real) + "\n")) << seen;
    t->Close();
}
