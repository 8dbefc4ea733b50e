// The installed back end.
#include "platform/HostServices.h"

namespace velin {

namespace {
// One process-wide pointer serves all lookups; without a back end, HostBackEnd throws, whereas
// InstalledGraphicsService returns null.
THostBackEnd* gBackEnd = nullptr;
}

void SetHostBackEnd(THostBackEnd* backEnd) noexcept {
    gBackEnd = backEnd;
}

THostBackEnd* InstalledHostBackEnd() noexcept {
    return gBackEnd;
}

THostBackEnd& HostBackEnd() {
    if (gBackEnd == nullptr) throw EHostError(u"No host back end is installed");
    return *gBackEnd;
}

const TGraphicsService* InstalledGraphicsService() noexcept {
    return gBackEnd ? &gBackEnd->Graphics() : nullptr;
}

int32_t ScreenPixelsPerInch() noexcept {
    if (gBackEnd == nullptr) return 96;
    int32_t ppi = gBackEnd->Screen().PixelsPerInch();
    // A zero or negative density also becomes 96, so TFont can divide by it.
    return ppi > 0 ? ppi : 96;
}

} // namespace velin
