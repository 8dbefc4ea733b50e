// What the Qt window costs on screen: a full window (120 x 50 characters of DejaVu Sans Mono) of
// highlighted C++ in the middle of a large document, painted by the editor through the Qt window
// into its backing image, at device pixel ratios 1 and 2. Runs on the offscreen platform unless
// another is asked for.
#include "bench/HighlightCorpus.h"
#include "editor/VelinEdit.h"
#include "qt/QtBackEnd.h"
#include "tests/testlib/TextBuilder.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

using namespace velin;

// Memory the system's font configuration library keeps for the life of the process is not a leak
// of ours (read by LeakSanitizer in sanitizer builds, ignored elsewhere).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

qt::TQtBackEnd& QtBackEnd() {
    static int argc = 1;
    static char name[] = "bench_qt_paint";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv); // kept to the end of the process
    (void)app;
    return qt::InstallQtBackEnd();
}

void BM_QtPaintScreen(benchmark::State& state) {
    const double ratio = double(state.range(0));
    bool headers = false;
    const std::string text = bench::Corpus(bench::Smoke() ? 200'000 : 20'000'000, headers);
    qt::TQtBackEnd& backEnd = QtBackEnd();
    backEnd.QtGraphics().SetBitmapPixelRatio(ratio);
    {
        TVelinEdit edit(nullptr);
        edit.SetUpdateMode(umOnNeed);
        edit.SetWordWrap(false);
        edit.SetScrollTime(0);
        edit.Font().SetName(u"DejaVu Sans Mono");
        edit.Font().SetHeight(-13);
        bench::SetUpLists(edit);
        test::LoadParagraphs(*edit.IParList(), bench::Paragraphs(text));
        qt::TQtWindowHost& host = qt::QtHost(edit);
        host.Surface().SetPixelRatio(ratio);
        const int32_t frame = edit.Width() - edit.ClientWidth();
        edit.SetBounds(0, 0, 120 * edit.SpaceWidth() + edit.LeftMargin() + edit.RightMargin() + frame,
                       50 * edit.LineHeightRT() + frame);
        // The screen's paragraphs highlighted, as the formatting schedule leaves them.
        const int32_t middle = edit.ParagraphCount() / 2;
        edit.DoDynParse(std::max(0, middle - 100), std::min(edit.ParagraphCount() - 1, middle + 100), false);
        TVelinNavigator nav(&edit);
        nav.setParNb(middle);
        edit.SetSelStart(nav.Pos());
        edit.ScrollInView();
        host.Invalidate(nullptr, false);
        host.PaintInvalid();
        for (auto _ : state) {
            host.Invalidate(nullptr, false);
            host.PaintInvalid();
        }
        state.counters["width_px"] = host.Surface().Image().width();
        state.counters["height_px"] = host.Surface().Image().height();
    }
    backEnd.QtGraphics().SetBitmapPixelRatio(0);
    state.counters["headers"] = headers ? 1 : 0;
}
BENCHMARK(BM_QtPaintScreen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
