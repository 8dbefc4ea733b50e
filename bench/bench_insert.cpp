// Cost of text replacement in the middle of a large text: typing one character at a time, and a
// paragraph break inserted and removed again. The bytes reported are the paragraph records behind
// the caret, whose starts each edit shifts (typing only notes the shift on their chunks; a break
// moves them).
#include "editor/VelinEdit.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>

using namespace velin;

namespace {

bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

// An editor holding Paragraphs paragraphs of 0..80 random characters, built once per size.
TVelinEdit& TextOf(int32_t Paragraphs) {
    static std::map<int32_t, std::unique_ptr<TVelinEdit>> texts;
    std::unique_ptr<TVelinEdit>& edit = texts[Paragraphs];
    if (!edit) {
        edit = std::make_unique<TVelinEdit>(nullptr);
        test::LoadRandomParagraphs(*edit->IParList(), Paragraphs, 80, 4);
    }
    return *edit;
}

int32_t Size(const benchmark::State& state) {
    return Smoke() ? int32_t(state.range(0) / 50) : int32_t(state.range(0));
}

// The caret: the middle of the middle paragraph.
void PlaceInMiddle(TParagraphsList& list, TVelinNavigator& caret) {
    const int32_t par = list.Count() / 2;
    caret.SetParNumber(par);
    caret.SetParOffset(GetParLength(*list.ParPointers(par)) / 2);
}

void SetRecordBytes(benchmark::State& state, const TParagraphsList& list, int64_t editsPerIteration) {
    const int64_t behind = list.Count() - list.Count() / 2 - 1;
    state.SetBytesProcessed(state.iterations() * editsPerIteration * behind * int64_t(sizeof(ParInfo)));
    state.counters["paragraphs"] = double(list.Count());
}

// One character typed per iteration; every 256 characters the typed run is deleted again (one
// more edit), so that the paragraph stays short.
void BM_TypeInMiddle(benchmark::State& state) {
    TVelinEdit& edit = TextOf(Size(state));
    TParagraphsList& list = *edit.IParList();
    TVelinNavigator start(&edit), stop(&edit);
    PlaceInMiddle(list, start);
    const int32_t home = start.Pos();
    stop.Assign(start);
    int32_t lengthChange = 0, linesChange = 0, typed = 0;
    bool removed = false;
    for (auto _ : state) {
        list.InsertBuf(u"x", start, stop, false, true, lengthChange, linesChange, removed);
        start.Assign(stop); // the caret moves behind the character
        if (++typed == 256) {
            start.SetPos(home);
            list.InsertBuf(nullptr, start, stop, false, true, lengthChange, linesChange, removed);
            stop.Assign(start);
            typed = 0;
        }
    }
    if (typed > 0) {
        start.SetPos(home);
        list.InsertBuf(nullptr, start, stop, false, true, lengthChange, linesChange, removed);
    }
    state.SetItemsProcessed(state.iterations());
    SetRecordBytes(state, list, 1);
}
// 2,000,000 paragraphs put 1,000,000 behind the caret.
BENCHMARK(BM_TypeInMiddle)->Arg(100000)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMicrosecond);

// A paragraph break inserted at the caret and removed again: two edits that each move the records
// behind it by one place.
void BM_SplitJoinMiddle(benchmark::State& state) {
    TVelinEdit& edit = TextOf(Size(state));
    TParagraphsList& list = *edit.IParList();
    TVelinNavigator start(&edit), stop(&edit);
    int32_t lengthChange = 0, linesChange = 0;
    bool removed = false;
    for (auto _ : state) {
        PlaceInMiddle(list, start);
        stop.Assign(start);
        list.InsertBuf(u"\r\n", start, stop, false, true, lengthChange, linesChange, removed);
        list.InsertBuf(nullptr, start, stop, false, true, lengthChange, linesChange, removed);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    SetRecordBytes(state, list, 2);
}
BENCHMARK(BM_SplitJoinMiddle)->Arg(100000)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMicrosecond);

} // namespace
