// Data dragged onto a window from outside (or from another window), and the target a control
// registers with its window to take it. The window reports enter, move, leave and drop.
#pragma once

#include "platform/Geometry.h"
#include "platform/Messages.h"
#include "platform/SysTypes.h"

#include <vector>

namespace velin {

enum TDropEffect { deNone, deCopy, deMove, deLink };

struct TDropData {
    bool HasText = false;
    UnicodeString Text;
    std::vector<UnicodeString> Files; // local file paths
    bool Empty() const noexcept { return !HasText && Files.empty(); }
    bool operator==(const TDropData&) const = default;
};

class TDropTarget {
public:
    virtual ~TDropTarget() = default;
    // The drag is over client point `point` (entering: its first report in this window); the answer
    // is what a drop there would do, deNone refusing it.
    virtual TDropEffect DragOver(const TDropData& data, TPoint point, TShiftState shift, bool entering) = 0;
    // The drag left the window, or was cancelled, without a drop.
    virtual void DragLeave() = 0;
    // The data is dropped at `point`; the answer is what was done.
    virtual TDropEffect Drop(const TDropData& data, TPoint point, TShiftState shift) = 0;
};

} // namespace velin
