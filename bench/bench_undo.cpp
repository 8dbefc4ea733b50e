// Undo on a live headless editor holding 100 MB of highlighted C++ headers: select all and delete,
// then undo that deletion, each timed (after a first such cycle, reported on its own); the undo
// record's memory per byte of the document as a counter.
#include "bench/BenchClock.h"
#include "bench/HighlightCorpus.h"
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDispatcher.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace velin;
using namespace velin::bench;

namespace {

void BM_UndoSelectAllDelete(benchmark::State& state) {
    const size_t target = Smoke() ? 300'000 : 100'000'000;
    std::string text = HeaderCorpus(std::min<size_t>(target, 20'000'000));
    if (text.empty()) text = GeneratedCorpus(std::min<size_t>(target, 20'000'000));
    const std::string unit = text;
    while (text.size() < target) text.append(unit, 0, std::min(unit.size(), target - text.size()));
    const std::vector<UnicodeString> pars = Paragraphs(text);

    headless::InstallHeadlessBackEnd().Reset();
    {
        headless::THeadlessDispatcher dispatcher;
        TGuiDispatcherScope scope{dispatcher};
        auto edit = std::make_unique<TVelinEdit>(nullptr);
        SetUpLists(*edit);
        edit->SetBounds(0, 0, 800, 600);
        edit->HandleNeeded();
        edit->SetUndoMaxSpace(0);
        test::LoadParagraphs(*edit->IParList(), pars);
        TParagraphsList& list = *edit->IParList();
        list.fModStartLine = list.fTrueLineCount;
        list.fModStartPar = list.Count();
        list.fModStopPar = -1;
        list.fModLinesOffset = 0;
        for (TVelinNavigator* nav : edit->INavigators()) {
            nav->Invalidate();
            nav->SetPos(0);
        }
        // As after background formatting has gone through a document that has been open a while:
        // both highlighting passes done, the start shown.
        edit->UpdateDynAttributes(0, edit->ParagraphCount() - 1);
        edit->FormatNow(0, edit->DisplayLines(), false, true);
        const int32_t chars = edit->CharCount();
        const UnicodeString head = edit->GetTextPart(0, 4096);

        struct TCycle {
            double SelectMs = 0, DeleteMs = 0, UndoMs = 0, DeleteCpuMs = 0, UndoCpuMs = 0, RecordBytes = 0;
        };
        // Select all and delete (selecting timed on its own as well), then undo; the thread's
        // processor time beside the wall-clock waits.
        auto cycle = [&] {
            TCycle c;
            edit->ClearUndo();
            const double cpu0 = ThreadCpuMilliseconds();
            const auto t0 = std::chrono::steady_clock::now();
            edit->SelectAll();
            const auto ts = std::chrono::steady_clock::now();
            edit->SetSelTextBuf(nullptr);
            const auto t1 = std::chrono::steady_clock::now();
            const double cpu1 = ThreadCpuMilliseconds();
            c.RecordBytes =
                double(edit->UndoTotalSize()) * 2 + double(edit->UndoCount()) * sizeof(TUndoEntry);
            const double cpu2 = ThreadCpuMilliseconds();
            const auto t2 = std::chrono::steady_clock::now();
            edit->Undo();
            const auto t3 = std::chrono::steady_clock::now();
            c.UndoCpuMs = ThreadCpuMilliseconds() - cpu2;
            c.DeleteCpuMs = cpu1 - cpu0;
            c.SelectMs = Milliseconds(ts - t0);
            c.DeleteMs = Milliseconds(t1 - t0);
            c.UndoMs = Milliseconds(t3 - t2);
            if (edit->CharCount() != chars || edit->GetTextPart(0, 4096) != head)
                throw std::runtime_error("undo did not restore the text");
            return c;
        };
        // The first cycle is the first time the process asks for the memory of a second copy of the
        // document (the record) and of the restored text: reported on its own, the timed cycle follows.
        const TCycle first = cycle();
        TCycle timed;
        for (auto _ : state) {
            timed = cycle();
            state.SetIterationTime((timed.DeleteMs + timed.UndoMs) / 1e3);
        }
        const double deleteMs = timed.DeleteMs, selectMs = timed.SelectMs, undoMs = timed.UndoMs;
        const double recordBytes = timed.RecordBytes;
        state.counters["first_select_all_delete_ms"] = first.DeleteMs;
        state.counters["first_undo_ms"] = first.UndoMs;
        state.counters["select_all_delete_cpu_ms"] = timed.DeleteCpuMs;
        state.counters["undo_cpu_ms"] = timed.UndoCpuMs;
        state.counters["select_all_delete_ms"] = deleteMs;
        // Of which selecting (the caret goes to the end, whose paragraph is laid out).
        state.counters["select_all_ms"] = selectMs;
        state.counters["undo_ms"] = undoMs;
        state.counters["undo_bytes_per_text_byte"] = recordBytes / double(text.size());
        state.counters["text_MB"] = double(text.size()) / 1e6;
        state.counters["paragraphs"] = double(edit->ParagraphCount());
        edit.reset();
    }
    headless::InstallHeadlessBackEnd().Reset();
}
BENCHMARK(BM_UndoSelectAllDelete)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
