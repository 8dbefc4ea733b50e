// What a user waits for in the Qt window: one key typed through a QTest key event in the middle of
// the highlighted 100 MB document, until the widget has repainted what the edit invalidated, on an
// editor window showing 120 x 50 characters of DejaVu Sans Mono. Runs on the offscreen platform
// unless another is asked for.
#include "bench/BenchClock.h"
#include "bench/HighlightCorpus.h"
#include "editor/VelinEdit.h"
#include "qt/QtBackEnd.h"
#include "tests/testlib/TextBuilder.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace velin;
using namespace velin::bench;

// Memory the system's font configuration library keeps for the life of the process is not a leak
// of ours (read by LeakSanitizer in sanitizer builds, ignored elsewhere).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

qt::TQtBackEnd& QtBackEnd() {
    static int argc = 1;
    static char name[] = "bench_qt_keystroke";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv); // kept to the end of the process
    (void)app;
    return qt::InstallQtBackEnd();
}

double Median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_QtKeystroke(benchmark::State& state) {
    const size_t target = bench::Smoke() ? 200'000 : 100'000'000;
    const int count = bench::Smoke() ? 20 : 1000;
    bool headers = false;
    const std::string text = bench::Corpus(target, headers);
    QtBackEnd();
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed);
    edit.SetWordWrap(false);
    edit.SetScrollTime(0);
    edit.Font().SetName(u"DejaVu Sans Mono");
    edit.Font().SetHeight(-13);
    bench::SetUpLists(edit);
    test::LoadParagraphs(*edit.IParList(), bench::Paragraphs(text));
    edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
    qt::TQtWindowHost& host = qt::QtHost(edit);
    const int32_t frame = edit.Width() - edit.ClientWidth();
    edit.SetBounds(0, 0, 120 * edit.SpaceWidth() + edit.LeftMargin() + edit.RightMargin() + frame,
                   50 * edit.LineHeightRT() + frame);
    QWidget* window = host.Widget();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        state.SkipWithError("the editor's window did not become active");
        return;
    }
    edit.SetFocus();
    QWidget* client = host.ClientWidget();
    edit.SetSelStart(edit.CharCount() / 2);
    edit.ScrollInView();
    QApplication::processEvents();
    host.Update();

    std::vector<double> waits, cpu;
    waits.reserve(size_t(count));
    cpu.reserve(size_t(count));
    int unpainted = 0;
    const int32_t charsBefore = edit.CharCount();
    for (auto _ : state) {
        waits.clear();
        cpu.clear();
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMilliseconds();
            // Key down, character and key up through the widget, then the repaint Qt was asked
            // for, delivered by the event loop into the widget.
            QTest::keyClick(client, Qt::Key_X);
            QApplication::processEvents();
            waits.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
            cpu.push_back(ThreadCpuMilliseconds() - cpuStart);
            if (!host.InvalidRegion().isEmpty()) ++unpainted;
        }
    }
    if (edit.CharCount() != charsBefore + count) {
        state.SkipWithError("the keys did not all reach the editor");
        return;
    }
    state.counters["median_ms"] = Median(waits);
    state.counters["worst_ms"] = waits.empty() ? 0 : waits.back();
    state.counters["median_cpu_ms"] = Median(cpu);
    state.counters["worst_cpu_ms"] = cpu.empty() ? 0 : cpu.back();
    // Keystrokes after which part of the window was still unpainted: 0 when the figures hold the
    // whole repaint.
    state.counters["unpainted"] = unpainted;
    state.counters["text_MB"] = double(text.size()) / 1e6;
    state.counters["headers"] = headers ? 1 : 0;
    state.counters["typed"] = double(count);
}
BENCHMARK(BM_QtKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
