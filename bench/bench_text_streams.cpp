// Loading and saving a large plain text: the paragraph list on a UTF-16 stream, and the editor's
// adapter on UTF-8 bytes. Reports bytes per second and the heap the loaded text takes.
#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"
#include "platform/BulkMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <string>

using namespace velin;

namespace {

bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

// Memory in use: the heap's blocks, those it mapped and the large text blocks mapped directly.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + BulkBytesMapped();
}

// 2,000,000 lines of words, 0..96 characters each (48 on average) ended by CR LF: about 100 MB of
// ASCII text.
const std::string& AsciiText() {
    static const std::string text = [] {
        const int lines = Smoke() ? 20000 : 2000000;
        std::mt19937 rng(7);
        std::string t;
        t.reserve(size_t(lines) * 50);
        for (int i = 0; i < lines; ++i) {
            const int length = int(rng() % 97);
            for (int k = 0; k < length; ++k) t.push_back(rng() % 6 == 0 ? ' ' : char('a' + rng() % 26));
            t += "\r\n";
        }
        return t;
    }();
    return text;
}

double TextMB() {
    return double(AsciiText().size()) / 1e6;
}

void Fill(TMemoryStream& Stream, const void* Data, size_t Count) {
    Stream.SetSize(0);
    Stream.WriteBuffer(Data, int64_t(Count));
    Stream.SetPosition(0);
}

TMemoryStream& Utf16Input() {
    static TMemoryStream stream;
    if (stream.Size() == 0) {
        const std::string& a = AsciiText();
        std::u16string wide(a.begin(), a.end());
        Fill(stream, wide.data(), wide.size() * 2);
    }
    return stream;
}

TMemoryStream& Utf8Input() {
    static TMemoryStream stream;
    if (stream.Size() == 0) Fill(stream, AsciiText().data(), AsciiText().size());
    return stream;
}

// The highest heap figure seen at the progress reports of one load, and the figure after it.
struct THeapWatch {
    size_t Before = HeapInUse();
    size_t Peak = Before;
    TNotifyEvent Sampler() {
        return [this](TObject*) { Peak = std::max(Peak, HeapInUse()); };
    }
    void Report(benchmark::State& state, const char* What) {
        const size_t after = HeapInUse();
        Peak = std::max(Peak, after);
        state.counters[std::string(What) + "_peak_bytes_per_text_byte"] =
            double(Peak - Before) / (TextMB() * 1e6);
        state.counters[std::string(What) + "_loaded_bytes_per_text_byte"] =
            double(after - Before) / (TextMB() * 1e6);
    }
};

void BM_LoadFromStream(benchmark::State& state) {
    const bool utf8 = state.range(0) == 1;
    TMemoryStream& input = utf8 ? Utf8Input() : Utf16Input();
    for (auto _ : state) {
        state.PauseTiming();
        auto edit = std::make_unique<TVelinEdit>(nullptr);
        edit->Clear();
        input.SetPosition(0);
        state.ResumeTiming();
        if (utf8)
            edit->Lines()->LoadFromStream(input);
        else
            edit->LoadFromStream(input, false);
        benchmark::DoNotOptimize(edit->CharCount());
        state.PauseTiming();
        edit.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input.Size());
    state.SetLabel(utf8 ? "UTF-8 through the adapter" : "UTF-16 stream");

    // Memory, measured on one more load outside the timing, sampled at the progress reports.
    THeapWatch watch;
    auto edit = std::make_unique<TVelinEdit>(nullptr);
    edit->SetProgressInterval(1);
    edit->OnProgress = watch.Sampler();
    input.SetPosition(0);
    if (utf8)
        edit->Lines()->LoadFromStream(input);
    else
        edit->LoadFromStream(input, false);
    watch.Report(state, "heap");
    state.counters["paragraphs"] = edit->ParagraphCount();
}
BENCHMARK(BM_LoadFromStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveToStream(benchmark::State& state) {
    const bool utf8 = state.range(0) == 1;
    TVelinEdit edit(nullptr);
    TMemoryStream& input = Utf16Input();
    input.SetPosition(0);
    edit.LoadFromStream(input, false);
    TMemoryStream out;
    out.SetSize(input.Size() + 16); // the output's memory is touched once, before timing
    int64_t written = 0;
    for (auto _ : state) {
        out.SetPosition(0);
        if (utf8)
            edit.Lines()->SaveToStream(out, TEncoding::Default());
        else
            edit.SaveToStream(out, false);
        written = out.Position();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * written);
    state.SetLabel(utf8 ? "UTF-8 through the adapter" : "UTF-16 stream");
    state.counters["text_MB"] = TextMB();
}
BENCHMARK(BM_SaveToStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
