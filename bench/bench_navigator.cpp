// Navigator costs over a large text: random positions, a forward walk, random display lines; and
// the memory a loaded paragraph takes.
#include "editor/VelinEdit.h"
#include "platform/StrBuf.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <random>

using namespace velin;

namespace {

bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

constexpr int32_t kMaxParLength = 80;

// One editor holding the benchmark text, loaded once: 1,000,000 paragraphs of 0..80 characters.
struct LoadedText {
    TVelinEdit edit{nullptr};
    int32_t paragraphs = Smoke() ? 20000 : 1000000;
    double heapBytesPerParagraph = 0;

    // Heap in use, mapped blocks (the large text buffer) included.
    static size_t HeapInUse() {
        // The fields of mallinfo2 are size_t, so totals beyond the int range of the older mallinfo
        // do not wrap.
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    // The members are initialised before this body runs, so the empty editor is already part of
    // the first reading and the difference holds only what loading the paragraphs added.
    LoadedText() {
        const size_t before = HeapInUse();
        test::LoadRandomParagraphs(*edit.IParList(), paragraphs, kMaxParLength, 1);
        const size_t after = HeapInUse();
        heapBytesPerParagraph = double(after - before) / paragraphs;
    }
    TParagraphsList& List() { return *edit.IParList(); }
};

// The first benchmark to call this pays for the load, ahead of its timed loop. The others share
// the same editor, so none of them may change its text.
LoadedText& Text() {
    static LoadedText text;
    return text;
}

void SetMemoryCounters(benchmark::State& state, LoadedText& text) {
    TParagraphsList& list = text.List();
    double textBytes = 0;
    for (const TTextBlock& b : list.fTextBlocks) textBytes += double(b.Units) * sizeof(WideChar);
    // Uses the capacity, not the count, so reserved but unfilled records are included: room for
    // 1,200,000 records of 50 bytes with 1,000,000 paragraphs would report 60 bytes per paragraph.
    const double recordBytes = double(list.Capacity()) * list.ElementSpace();
    state.counters["paragraphs"] = list.Count();
    state.counters["sizeof_ParInfo"] = sizeof(ParInfo);
    state.counters["record_bytes_per_par"] = recordBytes / list.Count();
    state.counters["text_bytes_per_par"] = textBytes / list.Count();
    state.counters["heap_bytes_per_par"] = text.heapBytesPerParagraph;
}

void BM_NavigatorRandomPos(benchmark::State& state) {
    LoadedText& text = Text();
    TVelinNavigator nav(&text.edit);
    std::mt19937 rng(2);
    // Positions are drawn beforehand to keep the random generator out of the timing. The size must
    // stay a power of two, because the loop wraps its index with a mask: 65536 & 65535 is 0.
    std::vector<int32_t> positions(1 << 16);
    // The + 1 admits the position behind the last character, so values run from 0 to fTextLen
    // inclusive. The fixed seed repeats the same sequence in every run.
    for (int32_t& p : positions) p = int32_t(rng() % uint32_t(text.List().fTextLen + 1));
    size_t i = 0;
    for (auto _ : state) {
        nav.SetPos(positions[i++ & (positions.size() - 1)]);
        benchmark::DoNotOptimize(nav.ParNumber());
    }
    state.SetItemsProcessed(state.iterations());
    SetMemoryCounters(state, text);
}
BENCHMARK(BM_NavigatorRandomPos);

// Reading the whole text one position at a time, as highlighters and exporters walk it.
void BM_NavigatorForwardWalk(benchmark::State& state) {
    LoadedText& text = Text();
    TVelinNavigator nav(&text.edit);
    // At full size a pass covers at most the first 4,000,000 positions; the end itself is not
    // visited.
    const int32_t end = Smoke() ? text.List().fTextLen : std::min(text.List().fTextLen, 4000000);
    for (auto _ : state) {
        nav.SetPos(0);
        uint32_t sum = 0;
        for (int32_t p = 0; p < end; ++p) {
            nav.SetPos(p);
            // The sum only makes the character reads observable; being unsigned, it may wrap
            // without undefined behaviour.
            sum += nav.Text();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(end) * int64_t(sizeof(WideChar)));
}
BENCHMARK(BM_NavigatorForwardWalk)->Unit(benchmark::kMillisecond);

void BM_NavigatorRandomVisibleLine(benchmark::State& state) {
    LoadedText& text = Text();
    TVelinNavigator nav(&text.edit);
    std::mt19937 rng(3);
    std::vector<int32_t> lines(1 << 16);
    // Line numbers start at 0, so there is no + 1 here: 100 lines give 0 to 99. The count must not
    // be zero, as it is the divisor.
    for (int32_t& l : lines) l = int32_t(rng() % uint32_t(text.List().fVisibleLineCount));
    size_t i = 0;
    for (auto _ : state) {
        nav.SetVisibleLineNumber(lines[i++ & (lines.size() - 1)]);
        benchmark::DoNotOptimize(nav.ParNumber());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NavigatorRandomVisibleLine);

} // namespace
