// FindTxt through a 100 MB document (the highlighting corpus cycled) for a word that does not
// occur: the whole text is searched, matching case (argument 1) or ignoring it (argument 0).
// Bytes processed are the document's characters, one byte each as in its source files.
#include "bench/HighlightCorpus.h"
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace velin;
using namespace velin::bench;

namespace {

struct TFindDocument {
    std::unique_ptr<TVelinEdit> Edit;
    int64_t Chars = 0;

    explicit TFindDocument(size_t Target) {
        headless::InstallHeadlessBackEnd().Reset();
        bool headers = false;
        std::string text = Corpus(std::min<size_t>(Target, 20'000'000), headers);
        const std::string unit = text;
        while (text.size() < Target) text.append(unit, 0, std::min(unit.size(), Target - text.size()));
        std::vector<UnicodeString> pars = Paragraphs(text);
        text.clear();
        text.shrink_to_fit();
        Edit = std::make_unique<TVelinEdit>(nullptr);
        Edit->SetUpdateMode(umOnNeed);
        test::LoadParagraphs(*Edit->IParList(), pars);
        for (TVelinNavigator* nav : Edit->INavigators()) {
            nav->Invalidate();
            nav->SetPos(0);
        }
        for (const UnicodeString& par : pars) Chars += int64_t(par.size());
    }
};

TFindDocument& Document() {
    static TFindDocument doc(Smoke() ? 1'000'000 : 100'000'000);
    return doc;
}

void BM_FindCorpus(benchmark::State& state) {
    TFindDocument& doc = Document();
    const bool matchCase = state.range(0) != 0;
    for (auto _ : state) {
        doc.Edit->SetSelStart(0);
        const bool found = doc.Edit->FindTxt(u"Xylophonic", true, matchCase, false, false);
        benchmark::DoNotOptimize(found);
        if (found) state.SkipWithError("the word occurs in the corpus");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.Chars);
    state.SetLabel(matchCase ? "match case" : "ignore case");
}

} // namespace

BENCHMARK(BM_FindCorpus)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
