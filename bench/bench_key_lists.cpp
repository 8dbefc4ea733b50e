// Loading keyword and start-stop key lists from their stream and text formats: a full keyword list
// of distinct words, and start-stop lists from a typical size to the largest allowed.
#include "platform/Strings.h"
#include "platform/SysUtils.h"
#include "support/KeywordList.h"
#include "support/StartStopKeyList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace velin;

namespace {

bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

void FillKeywords(TKeywordList& list, int count) {
    // Lives until the function returns, so it spans every AddKeyWord call below.
    TStringsUpdate update(list);
    // The index keeps the words distinct, while 1 + i % 5 cycles through 1 to 5: i = 4 gives 5 and
    // i = 5 gives 1 again.
    for (int i = 0; i < count; ++i)
        list.AddKeyWord(u"keyword_" + IntToStr(i), {woWholeWordsOnly}, {vfsBold}, 1 + i % 5, crDefault,
                        clNone, clWindow);
}

// Start keys differ by index and share the stop key ">"; the last argument alternates, true for
// even indexes and false for odd ones.
void FillStartStop(TStartStopKeyList& list, int count) {
    for (int i = 0; i < count; ++i)
        list.AddStartStopKey(u"<tag" + IntToStr(i), u">", {woWholeWordsOnly}, {}, 1, crDefault, clNone,
                             clNone, i % 2 == 0);
}

// Accepts any list type with a WriteData that takes a TWriter. The writer is destroyed on return,
// before a caller reads the stream, and the position is left for the caller to rewind.
template <class List>
void WriteTo(TMemoryStream& stream, const List& list) {
    TWriter writer(stream, 1024);
    list.WriteData(writer);
}

void BM_KeywordListReadData(benchmark::State& state) {
    TKeywordList source;
    FillKeywords(source, Smoke() ? 1000 : veMaxListKeys);
    TMemoryStream stream;
    WriteTo(stream, source);
    int64_t bytes = 0;
    for (auto _ : state) {
        stream.SetPosition(0);
        // A new list per iteration keeps entries of the previous pass out of the measurement; its
        // construction and destruction count towards the time.
        TKeywordList list;
        TReader reader(stream, 1024);
        list.ReadData(reader);
        bytes += stream.Size();
        benchmark::DoNotOptimize(list.LongestKeyword());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_KeywordListReadData)->Unit(benchmark::kMillisecond);

void BM_KeywordListLoadIniStrings(benchmark::State& state) {
    TKeywordList source;
    FillKeywords(source, Smoke() ? 1000 : veMaxListKeys);
    TStringList lines;
    source.SaveToIniStrings(&lines);
    int64_t bytes = 0;
    // Sizes the input once, outside the timed loop: two bytes per UTF-16 unit, line breaks not
    // counted, so a line of 10 units adds 20.
    for (const UnicodeString& line : SplitTextLines(lines.Text())) bytes += int64_t(line.size() * 2);
    int64_t total = 0;
    for (auto _ : state) {
        TKeywordList list;
        list.LoadFromIniStrings(&lines);
        total += bytes;
        benchmark::DoNotOptimize(list.LongestKeyword());
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_KeywordListLoadIniStrings)->Unit(benchmark::kMillisecond);

void BM_StartStopListReadData(benchmark::State& state) {
    TStartStopKeyList source;
    FillStartStop(source, int(state.range(0)));
    TMemoryStream stream;
    WriteTo(stream, source);
    int64_t bytes = 0;
    for (auto _ : state) {
        stream.SetPosition(0);
        TStartStopKeyList list;
        TReader reader(stream, 1024);
        list.ReadData(reader);
        bytes += stream.Size();
        benchmark::DoNotOptimize(list.LongestStartKey());
    }
    state.SetBytesProcessed(bytes);
}
// These arguments are evaluated while static objects are initialised, before main runs, so the
// smoke variable must already be in the environment when the process starts. The sizes are then
// 50, 200 and 400 entries instead of 50, 2000 and 32000.
BENCHMARK(BM_StartStopListReadData)
    ->Arg(50)
    ->Arg(Smoke() ? 200 : 2000)
    ->Arg(Smoke() ? 400 : 32000)
    ->Unit(benchmark::kMicrosecond);

void BM_StartStopListLoadIniStrings(benchmark::State& state) {
    TStartStopKeyList source;
    FillStartStop(source, int(state.range(0)));
    TStringList lines;
    source.SaveToIniStrings(&lines);
    int64_t bytes = 0;
    // Counts the stored strings as they are, without joining and splitting them as the keyword
    // benchmark does.
    for (int i = 0; i < lines.Count(); ++i) bytes += int64_t(lines.Strings(i).size() * 2);
    int64_t total = 0;
    for (auto _ : state) {
        TStartStopKeyList list;
        list.LoadFromIniStrings(&lines);
        total += bytes;
        benchmark::DoNotOptimize(list.LongestStartKey());
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_StartStopListLoadIniStrings)
    ->Arg(Smoke() ? 200 : 2000)
    ->Arg(Smoke() ? 400 : 32000)
    ->Unit(benchmark::kMillisecond);

} // namespace
