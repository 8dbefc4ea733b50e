// Display conversions and text output on long lines: DisplayX at the end of a long unwrapped
// line, the click conversion on a screen-wide line, and PutText of a long line scrolled far right.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace velin;

namespace {

bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

UnicodeString LongLine(int32_t Length) {
    UnicodeString s;
    for (int32_t i = 0; i < Length; ++i)
        s.push_back(i % 9 == 8 ? u' ' : (i % 50 == 7 ? u'\t' : WideChar(u'a' + i % 26)));
    return s;
}

// One editor with one long line, laid out as one unwrapped line; attributes every 100 characters.
struct LongLineEdit {
    TVelinEdit edit{nullptr};
    explicit LongLineEdit(int32_t Length) {
        headless::InstallHeadlessBackEnd();
        edit.SetWordWrap(false);
        edit.UpdateFontDependantFields();
        TParagraphsList& list = *edit.IParList();
        test::LoadParagraphs(list, {LongLine(Length)});
        for (int32_t o = 0; o < Length; o += 100) {
            test::AddAttribute(list, 0, o);
            list.ParPointers(0)->ParExtra->DynCodes.back().DynStyle = uint8_t(vesDynActive | ((o / 100) % 2));
        }
    }
};

void BM_DisplayXAtLineEnd(benchmark::State& state) {
    const int32_t length = int32_t(state.range(0));
    LongLineEdit fixture(length);
    TVelinNavigator nav(&fixture.edit);
    for (auto _ : state) {
        nav.SetPos(length);
        benchmark::DoNotOptimize(nav.DisplayX());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length * int64_t(sizeof(WideChar)));
}
BENCHMARK(BM_DisplayXAtLineEnd)->Arg(1000)->Arg(100000);

void BM_ClickOnScreenWideLine(benchmark::State& state) {
    LongLineEdit fixture(200);
    TVelinNavigator nav(&fixture.edit);
    int32_t x = 0;
    for (auto _ : state) {
        nav.SetPos(0);
        nav.SetDisplayX(x);
        x = (x + 37) % 1000;
        benchmark::DoNotOptimize(nav.Pos());
    }
}
BENCHMARK(BM_ClickOnScreenWideLine);

void BM_PutTextScrolledFarRight(benchmark::State& state) {
    headless::InstallHeadlessBackEnd();
    const int32_t length = Smoke() ? 20000 : int32_t(state.range(0));
    const UnicodeString text = LongLine(length);
    headless::THeadlessDevice dc(1000, 20);
    dc.SetTextAlign(TA_BASELINE | TA_UPDATECP);
    for (auto _ : state) {
        dc.ClearRecord();
        dc.ClearTextRuns();
        TPoint p{-int32_t(int64_t(length) * 5 / 2), 15}; // the middle of the line at the left edge
        PutText(dc, p, text.data(), length, 3276, 1000, false, 5, false);
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length * int64_t(sizeof(WideChar)));
}
BENCHMARK(BM_PutTextScrolledFarRight)->Arg(1000000);

} // namespace
