// Reading a full SIM phonebook of 250 entries with UCS2 names through the
// back-end's plug-in, in range mode and one index at a time, next to a bare
// range read of the same entries through the AT engine in the same run.
// Prints figures (the job's own time, and the caller's, which includes the
// wait for the job's end); asserts only that each reading read everything.
//
//   contactsat_bench [rounds]     (default 3)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "handset/CommunicationJob.h"
#include "SimPhonebookFixture.h"

using namespace PhonebookTest;

namespace {

using Clock = std::chrono::steady_clock;
int g_rounds = 3;

// One range read of the model's command, as a job of its own.
class BareRead : public Devices::ATCommunicationJob {
public:
    explicit BareRead(const Devices::Parameters& parameters)
        : ATCommunicationJob(parameters.GetCommunicationSettings(), 0x10002, 0), m_parameters(parameters) {}
    void DoOperation() override {
        start = Clock::now();
        Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
        if (!protocol->Open()) return;
        Toolkit::smart_ptr<ComCore::ATCommand> range = m_parameters.GetAtCmdSettings().GetCommand(Devices::CPBR_S);
        range->SetParam("minindex", "1");
        range->SetParam("maxindex", "250");
        if (protocol->SendCommand(*range)) lines = range->GetReplies().size();
        protocol->Close();
        end = Clock::now();
    }
    size_t lines = 0;
    Clock::time_point start, end;

private:
    const Devices::Parameters& m_parameters;
};

std::string FullBook() {
    std::ostringstream out;
    out << "[";
    for (int i = 1; i <= 250; ++i) {
        // Six characters outside the GSM alphabet: the longest UCS2 name of 14 octets.
        out << (i > 1 ? "," : "") << "{\"index\": " << i << ", \"number\": \"+3361234" << 1000 + i
            << "\", \"text\": \"\\u540d\\u524d" << 1000 + i << "\"}";
    }
    return out.str() + "]";
}

// The job's own time: from its progress begin to its progress end, on the
// channel's thread.
class JobTime : public Data::IDataProgression<Contact> {
public:
    void OnProgressBegin() override { start = Clock::now(); }
    void OnProgressEnd(Data::DataProgressionState) override { end = Clock::now(); }
    double Ms() const { return std::chrono::duration<double, std::milli>(end - start).count(); }
    Clock::time_point start, end;
};

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class ReadBench : public SimPhonebookFixture {
protected:
    // The job's time and the caller's (which adds the wait for the job's end).
    std::pair<double, double> Import(Contacts_& contacts) {
        Toolkit::smart_ptr<JobTime> time(new JobTime);
        Store().AddListener(time.StaticCast<Data::IDataProgression<Contact>>());
        const auto start = Clock::now();
        Store().Import(contacts);
        const double caller = Ms(start, Clock::now());
        Store().RemoveListener(time.StaticCast<Data::IDataProgression<Contact>>());
        return {time->Ms(), caller};
    }
    size_t Commands() { return Phonebook().size(); }
};

TEST_F(ReadBench, FullBookOfUcs2Names) {
    for (bool single : {false, true}) {
        Setup setup;
        setup.ucs2 = true;
        setup.single = single;
        setup.phonebook = FullBook();
        Start(setup);
        ASSERT_TRUE(Store().GetCaps().IsValid());
        Commands();
        double best = 1e12, bestCaller = 1e12, bare = 1e12, bareCaller = 1e12;
        size_t commands = 0;
        for (int round = 0; round < g_rounds; ++round) {
            Contacts_ contacts;
            const std::pair<double, double> took = Import(contacts);
            best = std::min(best, took.first);
            bestCaller = std::min(bestCaller, took.second);
            commands = Commands();
            ASSERT_EQ(250u, contacts.size());
            if (!single) {
                Toolkit::smart_ptr<BareRead> job(new BareRead(*m_parameters));
                const auto start = Clock::now();
                ASSERT_TRUE(m_device->AddOperation(job.StaticCast<Devices::CommunicationJob>(), true));
                job->Wait();
                bareCaller = std::min(bareCaller, Ms(start, Clock::now()));
                bare = std::min(bare, Ms(job->start, job->end));
                ASSERT_EQ(250u, job->lines);
                Commands();
            }
        }
        std::printf("%-10s import of 250 UCS2 entries: job %8.1f ms, caller %8.1f ms, %zu phonebook commands\n",
                    single ? "one-index" : "range", best, bestCaller, commands);
        if (!single)
            std::printf("%-10s bare AT+CPBR=1,250 job:      job %8.1f ms, caller %8.1f ms (import / bare = %.2f)\n",
                        "range", bare, bareCaller, best / bare);
        TearDown();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_rounds = std::max(1, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
