// Throughput of the value encoding: writing and reading keyword-list-like data (a string and nine
// integers per entry), and skipping it value by value.
#include "platform/Filer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace velin;

namespace {

// The variable only has to be set; its value is not looked at.
int EntryCount() {
    return std::getenv("VELIN_BENCH_SMOKE") ? 2000 : 200000;
}

// Fixes the layout that BM_ReadValues repeats by hand: a string, a list begin, then for each entry
// a string and nine integers, then a list end. A change here needs the same change there.
void WriteEntries(TStream& stream, int count) {
    TWriter writer(stream, 1024);
    writer.WriteString(u"Extended keywords");
    writer.WriteListBegin();
    for (int i = 0; i < count; ++i) {
        // Entries 0, 7, 14 and so on have a name with a non-ASCII letter, so both kinds of string
        // are measured.
        writer.WriteString(i % 7 == 0 ? u"caf\u00e9_keyword" : u"keyword_number");
        writer.WriteInteger(2 | 128);
        writer.WriteInteger(i % 16);
        writer.WriteInteger(i);
        writer.WriteInteger(-1);
        writer.WriteInteger(0x1FFFFFFF);
        writer.WriteInteger(-16777211);
        // Three more integers after the six above make the nine per entry.
        for (int k = 0; k < 3; ++k) writer.WriteInteger(k);
    }
    writer.WriteListEnd();
}

void BM_WriteValues(benchmark::State& state) {
    const int count = EntryCount();
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new stream each round, so the growth of its memory is part of the time.
        TMemoryStream stream;
        WriteEntries(stream, count);
        bytes += stream.Size();
        benchmark::DoNotOptimize(stream.Memory());
    }
    // bytes is already summed over the rounds and must not be multiplied by the iterations.
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteValues)->Unit(benchmark::kMillisecond);

void BM_ReadValues(benchmark::State& state) {
    TMemoryStream stream;
    WriteEntries(stream, EntryCount());
    int64_t bytes = 0;
    for (auto _ : state) {
        stream.SetPosition(0);
        // A new reader each round, made after the rewind, so that nothing buffered from the last
        // round is left.
        TReader reader(stream, 1024);
        reader.ReadString();
        reader.ReadListBegin();
        int64_t sum = 0;
        while (!reader.EndOfList()) {
            sum += int64_t(reader.ReadString().size());
            // Must match the nine integers written, or EndOfList would be asked in the middle of
            // an entry.
            for (int k = 0; k < 9; ++k) sum += reader.ReadInteger();
        }
        reader.ReadListEnd();
        // Using the sum keeps the compiler from dropping the reads.
        benchmark::DoNotOptimize(sum);
        bytes += stream.Size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadValues)->Unit(benchmark::kMillisecond);

void BM_SkipValues(benchmark::State& state) {
    TMemoryStream stream;
    WriteEntries(stream, EntryCount());
    int64_t bytes = 0;
    for (auto _ : state) {
        stream.SetPosition(0);
        // The loop below knows nothing of the layout; it skips value after value until nothing
        // remains, the leading string included.
        TReader reader(stream, 1024);
        while (reader.Remaining() > 0) reader.SkipValue();
        bytes += stream.Size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SkipValues)->Unit(benchmark::kMillisecond);

} // namespace
