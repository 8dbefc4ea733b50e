// The editor's undo records: the stored form and the view handed out by UndoList(i).
#pragma once

#include "platform/SysTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace velin {

// What UndoList(i) shows of a record. UndoText points into the stored record and stays valid until
// the undo list changes.
struct TUndoRecord {
    int32_t UndoStart = 0;              // where the replacement starts
    int32_t UndoStop = 0;               // where the text it inserted ends
    int32_t LockCount = 0;              // update-lock depth it was made at (0: none)
    const WideChar* UndoText = nullptr; // the text it removed, 0-terminated
};

// A record's text: std::malloc memory, which an undo or redo may give up to the paragraph list
// (TParagraphsList::TTextDonation) as the restored paragraphs' text.
struct TUndoTextFree {
    void operator()(WideChar* Text) const noexcept { std::free(Text); }
};
using TUndoText = std::unique_ptr<WideChar[], TUndoTextFree>;

// Room for Units units, contents not initialised. Raises std::bad_alloc.
inline TUndoText NewUndoText(size_t Units) {
    auto* text = static_cast<WideChar*>(std::malloc(Units * sizeof(WideChar)));
    if (text == nullptr) throw std::bad_alloc();
    return TUndoText(text);
}

// One stored replacement. Invariants: 0 <= UndoStart <= UndoStop; Text holds TextLength units
// without a 0, then a 0 (null only while TextLength is 0). Its size, in 16-bit units, is what the
// stream stores: the text, the terminator and 12 units of header.
struct TUndoEntry {
    int32_t UndoStart = 0;
    int32_t UndoStop = 0;
    int32_t LockCount = 0;
    int32_t TextLength = 0;
    TUndoText Text;

    static constexpr int64_t HeaderUnits = 12;
    int64_t Size() const noexcept { return int64_t(TextLength) + HeaderUnits + 1; }
    const WideChar* TextOrEmpty() const noexcept { return Text ? Text.get() : u""; }
};

} // namespace velin
