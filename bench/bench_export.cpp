// Export throughput: the whole highlighted corpus of BM_HighlightCorpus written as HTML and as
// RTF to a stream, and the memory the export takes on top of the editor while it runs (heap
// blocks counted by this program's allocation functions; the stream only counts the bytes).
#include "bench/HighlightCorpus.h"
#include "output/VelinToFormat.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// Usable bytes of the blocks now held through the operators below; gPeak is the highest value
// since it was last reset.
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

// Asks for at least one byte, since malloc(0) may return null and that would be taken for a
// failure.
void* Counted(size_t Bytes) {
    void* p = std::malloc(Bytes == 0 ? 1 : Bytes);
    if (p == nullptr) throw std::bad_alloc();
    // fetch_add returns the old total, so the size is added again to get the total with this
    // block. Relaxed order is enough, as the counters guard no other data.
    const int64_t live = gLive.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                         int64_t(malloc_usable_size(p));
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak. With live 120 and peak 100, another thread storing 130 first
    // makes the exchange fail, peak becomes 130 and the loop ends.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

// Subtracts the same usable size that Counted added, so the two cancel out. It has to be asked for
// before the block is freed.
void Uncounted(void* p) noexcept {
    if (p == nullptr) return;
    gLive.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

// These replace the program's global operators, so they must stay outside any namespace. New and
// delete have to be replaced together, because Uncounted takes off what Counted put on.
void* operator new(size_t Bytes) {
    return Counted(Bytes);
}
void* operator new[](size_t Bytes) {
    return Counted(Bytes);
}
void operator delete(void* p) noexcept {
    Uncounted(p);
}
void operator delete[](void* p) noexcept {
    Uncounted(p);
}
// The size passed in is ignored: it is the requested size, while the counter holds usable sizes.
void operator delete(void* p, size_t) noexcept {
    Uncounted(p);
}
void operator delete[](void* p, size_t) noexcept {
    Uncounted(p);
}

using namespace velin;

namespace {

// Discards what is written, counting it.
class TCountingStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* Buffer, int64_t Count) override {
        fBytes += Count;
        // The test keeps an empty write from reading the byte before Buffer.
        if (Count > 0) fLast = static_cast<const uint8_t*>(Buffer)[Count - 1];
        return Count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return fBytes; }
    int64_t Bytes() const noexcept { return fBytes; }
    uint8_t Last() const noexcept { return fLast; }

private:
    int64_t fBytes = 0;
    uint8_t fLast = 0;
};

template <class Exporter>
void ExportCorpus(benchmark::State& state, bool Utf8) {
    bool headers = false;
    const std::string text = bench::Corpus(bench::Smoke() ? 200'000 : 20'000'000, headers);
    TVelinEdit edit(nullptr);
    bench::SetUpLists(edit);
    edit.IParList()->SetStaticFormat(true);
    test::LoadParagraphs(*edit.IParList(), bench::Paragraphs(text));
    // Highlighting is done once, ahead of the timed loop, so that only the export is measured.
    edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
    Exporter exporter(nullptr);
    exporter.SetVelinEdit(&edit);
    int64_t written = 0;
    int64_t extra = 0;
    for (auto _ : state) {
        TCountingStream out;
        const int64_t before = gLive.load();
        // Starting the peak at the present total makes the difference below the export's own rise,
        // never negative. The editor and its text are already in before.
        gPeak.store(before);
        exporter.SaveToStream(out, Utf8, false);
        // Keeps the worst round.
        extra = std::max(extra, gPeak.load() - before);
        written = out.Bytes();
        benchmark::DoNotOptimize(out.Last());
    }
    // Megabytes of source text, not of output: 2,000,000 extra bytes for a 20 MB text are reported
    // as 100,000 per MB.
    const double megabytes = double(text.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["extra_bytes_per_MB"] = double(extra) / megabytes;
    state.counters["output_MB"] = double(written) / 1e6;
    state.counters["text_MB"] = megabytes;
    state.counters["headers"] = headers ? 1 : 0;
}

void BM_ExportHtml(benchmark::State& state) {
    ExportCorpus<TVelinToHTML>(state, true);
}
BENCHMARK(BM_ExportHtml)->Unit(benchmark::kMillisecond);

void BM_ExportRtf(benchmark::State& state) {
    ExportCorpus<TVelinToRTF>(state, false);
}
BENCHMARK(BM_ExportRtf)->Unit(benchmark::kMillisecond);

} // namespace
