// The clocks the benchmarks read: wall-clock durations in milliseconds, and the processor time of
// the calling thread beside them.
#pragma once

#include <chrono>
#include <ctime>

namespace velin::bench {

inline double Milliseconds(std::chrono::steady_clock::duration D) {
    return std::chrono::duration<double, std::milli>(D).count();
}

// The processor time of this thread: on a loaded machine the wall-clock wait also holds the time
// the thread waited for a processor, which the work did not cause.
inline double ThreadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace velin::bench
