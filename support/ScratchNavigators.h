// The five scratch navigators of a thread, shared by its highlighting passes and paragraph layout.
#pragma once

#include "support/Navigator.h"

namespace velin {

// The scratch navigators, one set per thread, are created detached on first use there and freed
// when the thread ends. They are never registered with an editor, so edits do not adjust them: a
// user attaches them for the length of one call (TveScratchAttach) and must not keep positions
// across calls. Calls on one thread that use them must not overlap; each user keeps to its own
// slots so that one pass can call another:
//   0, 1  paragraph layout (the Start and Stop it hands to the keyword pass)
//   2, 4  the start-stop pass: the scan position and the limit it hands to the highlighter's hooks
//   3     free
// The keyword pass works on offsets and needs none.
constexpr int vesScratchNavCount = 5;

// Slot Index (0 .. vesScratchNavCount - 1; anything else raises EListError).
TVelinNavigator& vesScratchNav(int Index);

// Attaches scratch navigators to an editor for a scope and detaches them on every exit. Attaching
// and detaching both drop the caches, so a navigator never reads a paragraph of another text or
// one freed since its last use.
class TveScratchAttach {
public:
    TveScratchAttach(TCustomVelinEditBase& Edit, std::initializer_list<int> Slots);
    ~TveScratchAttach();
    TveScratchAttach(const TveScratchAttach&) = delete;
    TveScratchAttach& operator=(const TveScratchAttach&) = delete;

    TVelinNavigator& operator[](int Slot) const { return vesScratchNav(Slot); }

private:
    int fSlots[vesScratchNavCount];
    int fCount = 0;
};

} // namespace velin
