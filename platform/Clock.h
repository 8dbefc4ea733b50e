// The millisecond tick counter: 32 bits, wrapping, injectable for tests.
#pragma once

#include <cstdint>
#include <functional>

namespace velin {

// Milliseconds since an arbitrary start, wrapping at 2^32 (about 49.7 days).
uint32_t GetTickCount() noexcept;

// Elapsed milliseconds from Earlier to Later, correct across one wrap of the counter.
inline uint32_t TickDiff(uint32_t Earlier, uint32_t Later) noexcept {
    return Later - Earlier;
}
// True when Now has reached Due, across one wrap (the two are less than 2^31 ms apart).
inline bool TickReached(uint32_t Now, uint32_t Due) noexcept {
    return int32_t(Now - Due) >= 0;
}

// Replaces the clock (a back end's or a test's); an empty function restores the system clock.
// Not thread-safe against concurrent reads: set it before threads start.
void SetTickSource(std::function<uint32_t()> Source);

} // namespace velin
