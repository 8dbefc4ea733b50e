// Scopes the editor's own code holds around its work; not part of the editor's interface.
#pragma once

#include "support/EditBase.h"

#include <cstdint>

namespace velin {

// A temporary update lock on an editor's lock count: edits meanwhile only widen the modified
// range, and leaving the scope (also by an exception) completes nothing.
class TTempLock {
public:
    explicit TTempLock(int32_t& Count) noexcept : fCount(Count) { ++fCount; }
    ~TTempLock() { --fCount; }
    TTempLock(const TTempLock&) = delete;
    TTempLock& operator=(const TTempLock&) = delete;

private:
    int32_t& fCount;
};

// An editor's update lock (BeginUpdate .. EndUpdate) held however the scope ends; the last EndUpdate
// completes what was modified meanwhile.
class TUpdateScope {
public:
    explicit TUpdateScope(TCustomVelinEditBase& Edit) : fEdit(Edit) { fEdit.BeginUpdate(); }
    ~TUpdateScope() { fEdit.EndUpdate(); }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    TCustomVelinEditBase& fEdit;
};

} // namespace velin
