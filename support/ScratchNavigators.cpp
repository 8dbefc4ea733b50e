// The module-level scratch navigators.
#include "support/ScratchNavigators.h"

#include "support/SupportErrors.h"

#include <array>
#include <memory>

namespace velin {

namespace {
std::array<std::unique_ptr<TVelinNavigator>, vesScratchNavCount>& Slots() {
    // One set per thread, so that editors on different threads never share one.
    thread_local std::array<std::unique_ptr<TVelinNavigator>, vesScratchNavCount> slots;
    return slots;
}
} // namespace

TVelinNavigator& vesScratchNav(int Index) {
    if (Index < 0 || Index >= vesScratchNavCount) throw EListError();
    std::unique_ptr<TVelinNavigator>& slot = Slots()[size_t(Index)];
    if (!slot) slot = std::make_unique<TVelinNavigator>(nullptr);
    return *slot;
}

TveScratchAttach::TveScratchAttach(TCustomVelinEditBase& Edit, std::initializer_list<int> Slots) {
    // Everything that can fail comes before the first navigator is attached.
    if (Slots.size() > size_t(vesScratchNavCount)) throw EListError();
    for (int slot : Slots) vesScratchNav(slot);
    for (int slot : Slots) {
        TVelinNavigator& nav = vesScratchNav(slot);
        nav.SetVEdit(&Edit);
        nav.SetPos(0);
        fSlots[fCount++] = slot;
    }
}

TveScratchAttach::~TveScratchAttach() {
    for (int i = 0; i < fCount; ++i) {
        TVelinNavigator& nav = vesScratchNav(fSlots[i]);
        nav.SetVEdit(nullptr);
        nav.SetPos(0);
    }
}

} // namespace velin
