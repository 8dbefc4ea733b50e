// The editor's undo records: the stored form and the view handed out by UndoList(i).
#pragma once

#include "platform/SysTypes.h"

#include <cstdint>
#include <memory>

namespace velin {

// What UndoList(i) shows of a record. UndoText points into the stored record and stays valid until
// the undo list changes.
struct TUndoRecord {
    int32_t UndoStart = 0;              // where the replacement starts
    int32_t UndoStop = 0;               // where the text it inserted ends
    int32_t LockCount = 0;              // update-lock depth it was made at (0: none)
    const WideChar* UndoText = nullptr; // the text it removed, 0-terminated
};

// One stored replacement. Invariants: 0 <= UndoStart <= UndoStop; Text holds TextLength units
// without a 0, then a 0 (null only while TextLength is 0). Its size, in 16-bit units, is what the
// stream stores: the text, the terminator and 12 units of header.
struct TUndoEntry {
    int32_t UndoStart = 0;
    int32_t UndoStop = 0;
    int32_t LockCount = 0;
    int32_t TextLength = 0;
    std::unique_ptr<WideChar[]> Text;

    static constexpr int64_t HeaderUnits = 12;
    int64_t Size() const noexcept { return int64_t(TextLength) + HeaderUnits + 1; }
    const WideChar* TextOrEmpty() const noexcept { return Text ? Text.get() : u""; }
};

} // namespace velin
