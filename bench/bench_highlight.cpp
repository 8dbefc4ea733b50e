// Highlighting throughput: the start-stop and keyword passes over a large C++ text (the
// compiler's own standard-library headers, about 20 MB; a generated text where they are missing)
// with the keywords of a C-like language and four start-stop keys, and the memory the attributes
// add per MB of text; small passes in two editors with lists of their own taken in turn, against
// the same passes in one editor.
#include "bench/HighlightCorpus.h"
#include "editor/VelinEdit.h"
#include "platform/SmallBlocks.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <unordered_set>

using namespace velin;
using bench::GeneratedCorpus;
using bench::Paragraphs;
using bench::SetUpLists;

namespace {

// Bytes a record of Bytes takes where it is kept: a small block rounded to 16, or a heap block
// with its header.
size_t StoredBytes(size_t Bytes) {
    return Bytes == 0 ? 0 : Bytes <= vesSmallBlockMax ? (Bytes + 15) / 16 * 16 : Bytes + 16;
}

// Bytes held by the paragraphs' attributes: the extended records, the runs and the start records
// (a shared one counted once).
size_t AttributeBytes(const TParagraphsList& List) {
    size_t bytes = 0;
    std::unordered_set<const DynInfoRec*> starts;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& p = *List.ParPointers(i);
        if (!p.ParState.Contains(vepHasExtra)) continue;
        bytes += StoredBytes(sizeof(ParExtraInfo)) +
                 StoredBytes(p.ParExtra->DynCodes.capacity() * sizeof(DynInfoRec));
        if (p.ParExtra->StartDynAttrib != &DefaultDynInfo && starts.insert(p.ParExtra->StartDynAttrib).second)
            bytes += sizeof(DynInfoRec) + 16; // a heap block with its header
    }
    return bytes;
}

// Threads: the editor's KeywordThreads (0: its default, as the processor offers).
void HighlightCorpus(benchmark::State& state, int Threads) {
    bool headers = false;
    const std::string text = bench::Corpus(bench::Smoke() ? 200'000 : 20'000'000, headers);
    const std::vector<UnicodeString> pars = Paragraphs(text);
    TVelinEdit edit(nullptr);
    edit.SetKeywordThreads(Threads);
    SetUpLists(edit);
    test::LoadParagraphs(*edit.IParList(), pars);
    const int32_t last = edit.ParagraphCount() - 1;
    const size_t before = AttributeBytes(*edit.IParList());
    for (auto _ : state) {
        // Each round highlights a freshly loaded text, so the attributes' memory is allocated anew.
        state.PauseTiming();
        test::LoadParagraphs(*edit.IParList(), pars);
        edit.ReApplyKeywords();
        state.ResumeTiming();
        edit.DoDynParse(0, last, false);
        benchmark::ClobberMemory();
    }
    const double megabytes = double(text.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["attr_bytes_per_MB"] = double(AttributeBytes(*edit.IParList()) - before) / megabytes;
    state.counters["text_MB"] = megabytes;
    state.counters["headers"] = headers ? 1 : 0;
}
void BM_HighlightCorpus(benchmark::State& state) {
    HighlightCorpus(state, 0);
}
BENCHMARK(BM_HighlightCorpus)->Unit(benchmark::kMillisecond);

// The same on the calling thread alone.
void BM_HighlightCorpusOneThread(benchmark::State& state) {
    HighlightCorpus(state, 1);
}
BENCHMARK(BM_HighlightCorpusOneThread)->Unit(benchmark::kMillisecond);

// A small pass, as after typing: both passes over a few lines of C-like text in Edit.
struct TSmallPass {
    TVelinEdit Edit{nullptr};
    std::vector<UnicodeString> Pars;

    explicit TSmallPass(size_t Skip) {
        Edit.SetKeywordThreads(1);
        SetUpLists(Edit, Skip);
        std::string text = GeneratedCorpus(600);
        Pars = Paragraphs(text);
        test::LoadParagraphs(*Edit.IParList(), Pars);
    }
    size_t Bytes() const {
        size_t units = 0;
        for (const UnicodeString& par : Pars) units += par.size() + 1;
        return units;
    }
    void Run() {
        Edit.ReApplyKeywords();
        Edit.DoDynParse(0, Edit.ParagraphCount() - 1, false);
    }
};

// Editors: 1, the same editor twice a round; 2, two editors with different lists in turn, which
// costs the same when each keeps its keyword tables.
void SmallPasses(benchmark::State& state, int Editors) {
    TSmallPass first(0), second(3);
    TSmallPass& other = Editors == 1 ? first : second;
    for (auto _ : state) {
        first.Run();
        other.Run();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(first.Bytes() + other.Bytes()));
}
void BM_HighlightOneEditor(benchmark::State& state) {
    SmallPasses(state, 1);
}
BENCHMARK(BM_HighlightOneEditor)->Unit(benchmark::kMicrosecond);

void BM_HighlightAlternatingEditors(benchmark::State& state) {
    SmallPasses(state, 2);
}
BENCHMARK(BM_HighlightAlternatingEditors)->Unit(benchmark::kMicrosecond);

} // namespace
