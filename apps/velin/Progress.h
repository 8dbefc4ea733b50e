// A progress bar on standard error for the files of one run, drawn only when standard error is a
// terminal and once the work has taken long enough to need one.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velin::app {

class TProgressBar {
public:
    // Weights: one per file (its size in bytes, say); Enabled false draws nothing ever.
    TProgressBar(std::vector<int64_t> Weights, bool Enabled);
    ~TProgressBar();
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    bool Enabled() const noexcept { return fEnabled; }
    // File's work is done up to Fraction (0 .. 1; never goes back). From any thread.
    void Set(size_t File, double Fraction);
    // Removes the bar from the terminal.
    void Finish();

private:
    void Draw(std::chrono::steady_clock::time_point Now);

    const bool fEnabled;
    std::mutex fLock;
    std::vector<int64_t> fWeights; // at least 1 each
    std::vector<double> fDone;
    double fTotal = 0;
    std::chrono::steady_clock::time_point fStart;
    std::chrono::steady_clock::time_point fLastDraw;
    bool fShown = false;
    bool fFinished = false; // nothing is drawn after Finish
};

} // namespace velin::app
