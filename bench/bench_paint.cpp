// What a user waits for on screen: one character typed into a large highlighted document and the
// invalidated lines repainted on a live headless editor showing 120 x 50 characters; the same in
// one long paragraph, with word wrap on and off; and a full screen painted in the middle of the
// document.
#include "bench/BenchClock.h"
#include "bench/HighlightCorpus.h"
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDevice.h"
#include "headless/HeadlessWindowHost.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace velin;
using namespace velin::bench;

namespace {

constexpr int kColumns = 120;
constexpr int kRows = 50;

// A live editor showing kColumns x kRows characters of the headless font.
headless::THeadlessWindowHost& ShowEditor(TVelinEdit& Edit, bool WordWrap) {
    Edit.SetUpdateMode(umOnNeed);
    Edit.SetWordWrap(WordWrap);
    Edit.SetScrollTime(0);
    auto& host = headless::HeadlessHost(Edit);
    const int32_t frame = Edit.Width() - Edit.ClientWidth();
    Edit.SetBounds(0, 0, kColumns * Edit.SpaceWidth() + Edit.LeftMargin() + Edit.RightMargin() + frame,
                   kRows * Edit.LineHeightRT() + frame);
    // The headless device keeps a record of its calls for tests; a window on screen keeps none, so
    // the record stays short here and its upkeep does not pass for the editor's work.
    if (auto* device = dynamic_cast<headless::THeadlessDevice*>(&Edit.LineBitmap()->Device()))
        device->SetRecordLimit(1024);
    return host;
}

// Caret to Pos, scrolled into view, the screen painted once.
void PlaceAndPaint(TVelinEdit& Edit, headless::THeadlessWindowHost& Host, int32_t Pos) {
    for (TVelinNavigator* nav : Edit.INavigators()) nav->Invalidate();
    Edit.SetSelStart(Pos);
    Edit.ScrollInView();
    Host.Paint();
}

// Types Count characters at the caret through the character message, each with the repaint it
// invalidated; the median and the worst wait, in wall-clock time and in the thread's processor time.
void TypeAndReport(benchmark::State& state, TVelinEdit& Edit, headless::THeadlessWindowHost& Host,
                   int Count) {
    std::vector<double> waits, cpu;
    waits.reserve(size_t(Count));
    cpu.reserve(size_t(Count));
    Host.SetFocus();
    const int paintsBefore = Host.PaintCount();
    for (auto _ : state) {
        waits.clear();
        cpu.clear();
        for (int i = 0; i < Count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMilliseconds();
            // As a host delivers a typed key: the character handler edits, brings the caret into
            // view and repaints what the edit invalidated at once.
            Host.Send(KeyMessage(WM_CHAR, u'x'));
            Host.Update();
            waits.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
            cpu.push_back(ThreadCpuMilliseconds() - cpuStart);
            Host.ClearLog();
        }
    }
    state.counters["paints"] = double(Host.PaintCount() - paintsBefore);
    std::sort(waits.begin(), waits.end());
    state.counters["median_ms"] = waits.empty() ? 0 : waits[waits.size() / 2];
    state.counters["worst_ms"] = waits.empty() ? 0 : waits.back();
    std::sort(cpu.begin(), cpu.end());
    state.counters["median_cpu_ms"] = cpu.empty() ? 0 : cpu[cpu.size() / 2];
    state.counters["worst_cpu_ms"] = cpu.empty() ? 0 : cpu.back();
}

void BM_Keystroke(benchmark::State& state) {
    const size_t target = bench::Smoke() ? 200'000 : size_t(state.range(0)) * 1'000'000;
    bool headers = false;
    const std::string text = bench::Corpus(target, headers);
    headless::InstallHeadlessBackEnd().Reset();
    TVelinEdit edit(nullptr);
    bench::SetUpLists(edit);
    test::LoadParagraphs(*edit.IParList(), bench::Paragraphs(text));
    edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
    auto& host = ShowEditor(edit, false);
    PlaceAndPaint(edit, host, edit.CharCount() / 2);
    TypeAndReport(state, edit, host, bench::Smoke() ? 20 : 1000);
    state.counters["text_MB"] = double(text.size()) / 1e6;
    state.counters["headers"] = headers ? 1 : 0;
}
BENCHMARK(BM_Keystroke)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_KeystrokeLongLine(benchmark::State& state) {
    const int32_t length = bench::Smoke() ? 100'000 : 10'000'000;
    headless::InstallHeadlessBackEnd().Reset();
    TVelinEdit edit(nullptr);
    UnicodeString par;
    par.reserve(size_t(length));
    static const char16_t* const words[] = {u"alpha ", u"beta ", u"gamma ", u"delta ", u"int ", u"x; "};
    for (size_t i = 0; par.size() < size_t(length); ++i) par += words[i % 6];
    test::LoadParagraphs(*edit.IParList(), {par});
    auto& host = ShowEditor(edit, state.range(0) != 0);
    PlaceAndPaint(edit, host, edit.CharCount() / 2);
    TypeAndReport(state, edit, host, bench::Smoke() ? 5 : 50);
    state.counters["word_wrap"] = double(state.range(0));
}
BENCHMARK(BM_KeystrokeLongLine)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PaintScreen(benchmark::State& state) {
    bool headers = false;
    const std::string text = bench::Corpus(bench::Smoke() ? 200'000 : 100'000'000, headers);
    headless::InstallHeadlessBackEnd().Reset();
    TVelinEdit edit(nullptr);
    bench::SetUpLists(edit);
    test::LoadParagraphs(*edit.IParList(), bench::Paragraphs(text));
    auto& host = ShowEditor(edit, false);
    PlaceAndPaint(edit, host, edit.CharCount() / 2);
    for (auto _ : state) {
        edit.Invalidate();
        host.Update();
    }
    state.counters["headers"] = headers ? 1 : 0;
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond);

} // namespace
