// SMS PDU encoding and decoding throughput, in PDUs per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "encoding/PduDecoder.h"
#include "encoding/PduEncoder.h"

using namespace Encoding;
using Pdus = std::vector<Toolkit::smart_ptr<Pdu>>;

namespace {

// 76 characters, all in the GSM default alphabet, so the text fits the 160 septets of a single
// message.
TString<wchar_t> SevenBitSingle() { return L"Meeting moved to 14:30 in room B2. Bring the Q3 figures & the draft, thanks!"; }

// Chinese characters have no GSM 7-bit form, which forces UCS-2; the text stays well below the 70
// characters of a single message.
TString<wchar_t> Ucs2Single() { return L"会议改到下午两点半，在二楼会议室。请带上第三季度的数据和草稿，谢谢！"; }

// About 740 septets with escapes: exactly five parts.
TString<wchar_t> SevenBitFiveParts() {
    // The loop stops after 13 sentences of 57 characters, 741 in all. The brackets and the euro
    // sign take two septets each, making 780, more than the 765 that five parts of 153 hold, so
    // the end is trimmed.
    TString<wchar_t> text;
    while (text.size() < 700) text += L"The quick brown fox jumps over the lazy dog [42] for 5€. ";
    PduEncoder counter(MessageTypeIndicator::SmsSubmit);
    while (counter.GetPduCount(text) > 5) text.pop_back();
    return text;
}

Pdus Encode(const TString<wchar_t>& text) {
    PduEncoder encoder(MessageTypeIndicator::SmsSubmit);
    encoder.SetRecipient(L"+46708251358");
    encoder.SetValidityPeriod(ValidityPeriod::Maximum);
    encoder.SetText(text);
    Pdus pdus;
    encoder.Encode(pdus);
    return pdus;
}

// A new encoder per message, as the messages library does.
void EncodeBench(benchmark::State& state, TString<wchar_t> text) {
    // Counts PDUs rather than messages, so that single and multi-part texts can be compared by
    // rate.
    size_t produced = 0;
    for (auto _ : state) {
        Pdus pdus = Encode(text);
        produced += pdus.size();
        // Marks the result as used, so the optimizer can't drop the work being measured.
        benchmark::DoNotOptimize(pdus.data());
    }
    state.counters["PDUs"] = static_cast<double>(produced) / static_cast<double>(state.iterations());
    // kIsRate makes the library divide the total by the measured time.
    state.counters["PDUs/s"] = benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
}

// A new decoder per PDU, as every caller does.
void DecodeBench(benchmark::State& state, TString<wchar_t> text) {
    // Encoded once ahead of the timed loop, so only decoding is measured.
    const Pdus pdus = Encode(text);
    size_t decoded = 0;
    for (auto _ : state) {
        for (const auto& pdu : pdus) {
            PduDecoder decoder;
            benchmark::DoNotOptimize(decoder.Decode(pdu, false, false));
            // One iteration decodes the whole message, so the five-part text adds 5 here each
            // time.
            ++decoded;
        }
    }
    state.counters["PDUs"] = static_cast<double>(pdus.size());
    state.counters["PDUs/s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}

}  // namespace

// The text argument is evaluated before the benchmark's loop starts, so building it isn't timed.
BENCHMARK_CAPTURE(EncodeBench, seven_bit_single, SevenBitSingle());
BENCHMARK_CAPTURE(EncodeBench, ucs2_single, Ucs2Single());
BENCHMARK_CAPTURE(EncodeBench, seven_bit_5_parts, SevenBitFiveParts());
BENCHMARK_CAPTURE(DecodeBench, seven_bit_single, SevenBitSingle());
BENCHMARK_CAPTURE(DecodeBench, ucs2_single, Ucs2Single());
BENCHMARK_CAPTURE(DecodeBench, seven_bit_5_parts, SevenBitFiveParts());

BENCHMARK_MAIN();
