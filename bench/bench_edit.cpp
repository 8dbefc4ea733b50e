// Typing on a live headless editor in background mode over a highlighted C++ text: one character
// in the middle of 20 MB and 100 MB (the whole edit: replacement, re-highlight, layout of what is
// shown, Change), and "/*" typed at the top of 20 MB, which re-highlights only what is shown.
#include "bench/HighlightCorpus.h"
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDispatcher.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace velin;
using namespace velin::bench;

namespace {

bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

// The corpus cycled to Target bytes.
std::vector<UnicodeString> CorpusParagraphs(size_t Target) {
    std::string text = HeaderCorpus(std::min<size_t>(Target, 20'000'000));
    if (text.empty()) text = GeneratedCorpus(std::min<size_t>(Target, 20'000'000));
    const std::string unit = text;
    while (text.size() < Target) text.append(unit, 0, std::min(unit.size(), Target - text.size()));
    return Paragraphs(text);
}

// A live 800 x 600 editor in background mode holding Pars, highlighted through, with the display
// and the caret at paragraph AtPar.
struct TLiveEditor {
    headless::THeadlessDispatcher Dispatcher;
    TGuiDispatcherScope Scope{Dispatcher};
    std::unique_ptr<TVelinEdit> Edit;

    TLiveEditor(const std::vector<UnicodeString>& Pars, int32_t AtPar) {
        headless::InstallHeadlessBackEnd().Reset();
        Edit = std::make_unique<TVelinEdit>(nullptr);
        SetUpLists(*Edit);
        Edit->SetBounds(0, 0, 800, 600);
        Edit->HandleNeeded();
        test::LoadParagraphs(*Edit->IParList(), Pars);
        TParagraphsList& list = *Edit->IParList();
        // Loaded: nothing modified.
        list.fModStartLine = list.fTrueLineCount;
        list.fModStartPar = list.Count();
        list.fModStopPar = -1;
        list.fModLinesOffset = 0;
        for (TVelinNavigator* nav : Edit->INavigators()) {
            nav->Invalidate();
            nav->SetPos(0);
        }
        Edit->DoDynParse(0, Edit->ParagraphCount() - 1, false);
        AtPar = std::clamp(AtPar, 0, Edit->ParagraphCount() - 1);
        const int32_t line = Edit->IParList()->ParPointers(AtPar)->StartLine;
        Edit->DisplayStartNav()->SetVisibleLineNumber(line);
        Edit->SetTopOrigin(line * Edit->LineHeightRT());
        Edit->FormatNow(AtPar, AtPar + Edit->DisplayLines(), false, true);
    }
    ~TLiveEditor() {
        Edit.reset();
        headless::InstallHeadlessBackEnd().Reset();
    }
};

double Ms(std::chrono::steady_clock::duration D) {
    return std::chrono::duration<double, std::milli>(D).count();
}

void TypeCharMiddle(benchmark::State& state, size_t Bytes) {
    const size_t target = Smoke() ? 300'000 : Bytes;
    const int keystrokes = Smoke() ? 50 : 1000;
    const std::vector<UnicodeString> pars = CorpusParagraphs(target);
    const int32_t middle = int32_t(pars.size() / 2);
    TLiveEditor live(pars, middle);
    TVelinEdit& edit = *live.Edit;
    // Inside the middle paragraph (or the next one with text).
    int32_t par = middle;
    while (par + 1 < edit.ParagraphCount() && GetParLength(*edit.IParList()->ParPointers(par)) < 4) ++par;
    const ParInfo& p = *edit.IParList()->ParPointers(par);
    edit.SetSelStart(p.StartOffset + GetParLength(p) / 2);
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int k = 0; k < keystrokes; ++k) {
            const auto start = std::chrono::steady_clock::now();
            edit.SetSelText(u"x");
            times.push_back(Ms(std::chrono::steady_clock::now() - start));
            // Break the word now and then, so that typing is not always inside one identifier.
            if (k % 8 == 7) edit.SetSelText(u" ");
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["text_MB"] = double(target) / 1e6;
    state.counters["paragraphs"] = double(edit.ParagraphCount());
}

void BM_TypeCharMiddle(benchmark::State& state) {
    TypeCharMiddle(state, size_t(state.range(0)) * 1'000'000);
}
BENCHMARK(BM_TypeCharMiddle)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// "/*" at the top opens a comment over everything below: only what is shown is parsed at once.
void BM_OpenCommentTop(benchmark::State& state) {
    const size_t target = Smoke() ? 300'000 : 20'000'000;
    const std::vector<UnicodeString> pars = CorpusParagraphs(target);
    TLiveEditor live(pars, 0);
    TVelinEdit& edit = *live.Edit;
    std::vector<double> times;
    for (auto _ : state) {
        edit.SetSelStart(0);
        const auto start = std::chrono::steady_clock::now();
        edit.SetSelText(u"/*");
        const double ms = Ms(std::chrono::steady_clock::now() - start);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        edit.SetSelStart(0);
        edit.SetSelLength(2);
        edit.SetSelText(u"");
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
}
BENCHMARK(BM_OpenCommentTop)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
