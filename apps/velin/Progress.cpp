// Drawing the progress bar.
#include "apps/velin/Progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace velin::app {

namespace {

// The bar appears after this long (VELIN_PROGRESS_DELAY milliseconds when set), and is redrawn at
// most this often.
std::chrono::milliseconds ShowAfter() {
    // The variable is read from the environment once, on the first call; a later change has no
    // effect.
    static const std::chrono::milliseconds delay = [] {
        const char* text = std::getenv("VELIN_PROGRESS_DELAY");
        char* end = nullptr;
        const long value = text != nullptr ? std::strtol(text, &end, 10) : -1;
        // "250" gives 250 ms. Unset, empty, negative or with trailing characters, as in "250ms",
        // it gives 400. The value check comes first, as end is still null when the variable is
        // unset.
        return std::chrono::milliseconds(value >= 0 && end != text && *end == '\0' ? value : 400);
    }();
    return delay;
}
constexpr auto RedrawEvery = std::chrono::milliseconds(100);
constexpr int BarWidth = 30;

} // namespace

// fDone takes its size from fWeights, so fWeights must stay declared before it.
TProgressBar::TProgressBar(std::vector<int64_t> Weights, bool Enabled)
    : fEnabled(Enabled), fWeights(std::move(Weights)), fDone(fWeights.size(), 0.0),
      fStart(std::chrono::steady_clock::now()), fLastDraw(fStart) {
    for (int64_t& w : fWeights) {
        // An empty file still counts as 1, so that finishing it moves the bar.
        w = std::max<int64_t>(w, 1);
        fTotal += double(w);
    }
}

TProgressBar::~TProgressBar() {
    Finish();
}

void TProgressBar::Set(size_t File, double Fraction) {
    // Read without the lock: neither fEnabled nor the size of fDone changes after construction.
    if (!fEnabled || File >= fDone.size()) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(fLock);
    // Must be taken before fDone is updated, or a completion would never be seen.
    const bool completes = fDone[File] < 1.0 && Fraction >= 1.0;
    fDone[File] = std::max(fDone[File], std::clamp(Fraction, 0.0, 1.0));
    // A file's completion is always shown; other steps at most every RedrawEvery.
    if (fFinished || now - fStart < ShowAfter() || (fShown && !completes && now - fLastDraw < RedrawEvery))
        return;
    Draw(now);
}

// The caller holds fLock.
void TProgressBar::Draw(std::chrono::steady_clock::time_point Now) {
    double done = 0;
    size_t finished = 0;
    for (size_t i = 0; i < fDone.size(); ++i) {
        done += fDone[i] * double(fWeights[i]);
        if (fDone[i] >= 1.0) ++finished;
    }
    const double fraction = fTotal > 0 ? done / fTotal : 1.0;
    // Rounded down, so the bar fills only when all is done. Weights 300 and 100 with the second
    // file half done give 350/400 = 0.875: 26 of 30 marks and 87%.
    const int filled = int(fraction * BarWidth);
    std::string line =
        "\r[" + std::string(size_t(filled), '#') + std::string(size_t(BarWidth - filled), '-') + "] ";
    char figures[64];
    std::snprintf(figures, sizeof figures, "%3d%%  %zu/%zu file%s", int(fraction * 100), finished,
                  fDone.size(), fDone.size() == 1 ? "" : "s");
    line += figures;
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    fShown = true;
    fLastDraw = Now;
}

void TProgressBar::Finish() {
    std::lock_guard<std::mutex> hold(fLock);
    // Set even when no bar is shown, so that a late Set cannot draw one.
    fFinished = true;
    if (!fShown) return;
    static const char clear[] = "\r\033[K";
    (void)!::write(STDERR_FILENO, clear, sizeof clear - 1);
    // A second call, such as the destructor's after an explicit Finish, writes nothing.
    fShown = false;
}

} // namespace velin::app
