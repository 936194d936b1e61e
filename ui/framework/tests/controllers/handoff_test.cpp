// The PIN and PUK hand-off between device requests and the screens.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "skinui/SecurityCodeHandOff.h"

namespace {

using UIKit::SecurityCodeHandOff;
const unsigned long long A = 356938035643809ULL;
const unsigned long long B = 490154203237518ULL;

TEST(SecurityCodeHandOff, OneScreenPerRequestAndTheCodeOnceForThatDevice) {
    SecurityCodeHandOff handOff;
    EXPECT_TRUE(handOff.OnRequest(A, SecurityCodeHandOff::Pin).showScreen);
    for (int i = 0; i < 5; ++i) {
        SecurityCodeHandOff::Answer again = handOff.OnRequest(A, SecurityCodeHandOff::Pin);
        EXPECT_FALSE(again.showScreen);
        EXPECT_FALSE(again.take);
    }
    // Another device's request is not hidden behind A's screen.
    EXPECT_TRUE(handOff.OnRequest(B, SecurityCodeHandOff::Pin).showScreen);

    EXPECT_TRUE(handOff.ProvidePin(A, "1234"));
    EXPECT_FALSE(handOff.OnRequest(B, SecurityCodeHandOff::Pin).take) << "A's code must not reach B";
    SecurityCodeHandOff::Answer taken = handOff.OnRequest(A, SecurityCodeHandOff::Pin);
    EXPECT_TRUE(taken.take);
    EXPECT_EQ("1234", std::string(taken.code));
    EXPECT_FALSE(handOff.IsOutstanding(A));
    EXPECT_TRUE(handOff.IsOutstanding(B));

    // Refused by the modem: the next request asks the user again, never replays.
    SecurityCodeHandOff::Answer next = handOff.OnRequest(A, SecurityCodeHandOff::Pin);
    EXPECT_TRUE(next.showScreen);
    EXPECT_FALSE(next.take);
    EXPECT_EQ("1234", std::string(handOff.GetPin(A)));
}

TEST(SecurityCodeHandOff, ACodeGivenWithoutARequestIsKeptButNeverReplayed) {
    SecurityCodeHandOff handOff;
    // A PIN change or the PIN-request setting hands its PIN over.
    EXPECT_FALSE(handOff.ProvidePin(A, "4321"));
    EXPECT_EQ("4321", std::string(handOff.GetPin(A)));
    SecurityCodeHandOff::Answer first = handOff.OnRequest(A, SecurityCodeHandOff::Pin);
    EXPECT_FALSE(first.take);
    EXPECT_TRUE(first.showScreen);
    // A PIN does not answer a PUK request.
    EXPECT_TRUE(handOff.OnRequest(B, SecurityCodeHandOff::Puk).showScreen);
    EXPECT_FALSE(handOff.ProvidePin(B, "0000"));
    EXPECT_FALSE(handOff.OnRequest(B, SecurityCodeHandOff::Puk).take);
}

TEST(SecurityCodeHandOff, PukAndNewPinTravelTogether) {
    SecurityCodeHandOff handOff;
    EXPECT_TRUE(handOff.OnRequest(A, SecurityCodeHandOff::Puk).showScreen);
    EXPECT_TRUE(handOff.ProvidePuk(A, "12345678", "9999"));
    SecurityCodeHandOff::Answer taken = handOff.OnRequest(A, SecurityCodeHandOff::Puk);
    ASSERT_TRUE(taken.take);
    EXPECT_EQ("12345678", std::string(taken.code));
    EXPECT_EQ("9999", std::string(taken.newPin));
    EXPECT_EQ("12345678", std::string(handOff.GetPuk(A)));
    EXPECT_EQ("9999", std::string(handOff.GetPin(A)));
}

TEST(SecurityCodeHandOff, CancelGivesAnEmptyCodeThenTheScreenAgain) {
    SecurityCodeHandOff handOff;
    handOff.OnRequest(A, SecurityCodeHandOff::Pin);
    EXPECT_TRUE(handOff.ProvidePin(A, ""));
    SecurityCodeHandOff::Answer empty = handOff.OnRequest(A, SecurityCodeHandOff::Pin);
    EXPECT_TRUE(empty.take);
    EXPECT_TRUE(empty.code.empty());
    EXPECT_TRUE(handOff.OnRequest(A, SecurityCodeHandOff::Pin).showScreen);
}

TEST(SecurityCodeHandOff, AWithdrawnRequestDropsWhatWasProvided) {
    SecurityCodeHandOff handOff;
    handOff.OnRequest(A, SecurityCodeHandOff::Pin);
    EXPECT_TRUE(handOff.IsAwaitingUser(A));
    handOff.ProvidePin(A, "1234");
    EXPECT_TRUE(handOff.IsOutstanding(A));
    EXPECT_FALSE(handOff.IsAwaitingUser(A)) << "answered: the screen is no longer waiting";
    handOff.OnCancelled(A);
    EXPECT_FALSE(handOff.IsOutstanding(A));
    SecurityCodeHandOff::Answer later = handOff.OnRequest(A, SecurityCodeHandOff::Pin);
    EXPECT_FALSE(later.take);
    EXPECT_TRUE(later.showScreen);
    // The SIM moving from PIN to PUK asks for the PUK screen at once.
    EXPECT_TRUE(handOff.OnRequest(A, SecurityCodeHandOff::Puk).showScreen);
}



// Stopping waits for the devices' requests to be given up: the wait ends
// when the last one is withdrawn or taken, from the device layer's thread,
// not at a slice's end, and not at all when none is outstanding.
TEST(SecurityCodeHandOff, TheWaitForNoRequestWakesWhenTheLastGoes) {
    const struct {
        const char* what;
        std::function<void(SecurityCodeHandOff&)> end;
    } cases[] = {
        {"withdrawn", [](SecurityCodeHandOff& h) { h.OnCancelled(A); }},
        {"answered and taken",
         [](SecurityCodeHandOff& h) {
             h.ProvidePin(A, "1234");
             h.OnRequest(A, SecurityCodeHandOff::Pin);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SecurityCodeHandOff handOff;
        EXPECT_TRUE(handOff.WaitNoneOutstanding(std::chrono::milliseconds(0)));
        ASSERT_TRUE(handOff.OnRequest(A, SecurityCodeHandOff::Pin).showScreen);
        ASSERT_TRUE(handOff.OnRequest(B, SecurityCodeHandOff::Puk).showScreen);
        handOff.OnCancelled(B);
        EXPECT_FALSE(handOff.WaitNoneOutstanding(std::chrono::milliseconds(50))) << "A still waits";
        std::promise<void> waiting;
        std::thread device([&] {
            waiting.get_future().wait();
            c.end(handOff);
        });
        const auto start = std::chrono::steady_clock::now();
        waiting.set_value();
        EXPECT_TRUE(handOff.WaitNoneOutstanding(std::chrono::seconds(60)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        device.join();
    }
}

}  // namespace
