// The tick counter over the steady clock, or a replacement source.
#include "platform/Clock.h"

#include <chrono>

namespace velin {

namespace {
std::function<uint32_t()>& Source() {
    static std::function<uint32_t()> source;
    return source;
}
} // namespace

uint32_t GetTickCount() noexcept {
    auto& source = Source();
    if (source) return source();
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetTickSource(std::function<uint32_t()> Src) {
    Source() = std::move(Src);
}

} // namespace velin
