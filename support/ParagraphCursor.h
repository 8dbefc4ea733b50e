// Reading a paragraph list's records in order a chunk at a time, for the passes over many paragraphs.
#pragma once

#include "support/ParagraphsList.h"

#include <cstddef>
#include <cstdint>

namespace velin {

// Hands out paragraph records like ParPointers. When Index is next to the index asked for before
// (either side) and lies in the same chunk, the record is reached by the chunked array's spacing,
// without the lookup (its division and checks); the first record asked for in each chunk goes
// through ParPointers, which settles the chunk. Nothing may insert, remove or shift paragraphs
// while a cursor is in use.
class TveParCursor {
public:
    explicit TveParCursor(const TParagraphsList& List) noexcept
        : fList(List), fPerChunk(List.ElementsPerBuffer()), fSpace(std::ptrdiff_t(List.ElementSpace())) {}

    ParInfo* At(int32_t Index) const {
        if (Index == fIndex + 1 && fInChunk + 1 < fPerChunk && Index < fList.Count()) {
            fRecord += fSpace;
            ++fInChunk;
        } else if (Index == fIndex - 1 && fInChunk > 0) {
            fRecord -= fSpace;
            --fInChunk;
        } else {
            fRecord = reinterpret_cast<std::byte*>(fList.ParPointers(Index));
            fInChunk = Index % fPerChunk;
        }
        fIndex = Index;
        return reinterpret_cast<ParInfo*>(fRecord);
    }

private:
    const TParagraphsList& fList;
    int32_t fPerChunk;
    std::ptrdiff_t fSpace;
    mutable std::byte* fRecord = nullptr;
    mutable int32_t fIndex = -2;  // the index asked for last; -2 before the first
    mutable int32_t fInChunk = 0; // its place in its chunk
};

// A cursor for a walk through the records up to Last in order that reads each paragraph's extended
// record: the extended records Ahead paragraphs further on are fetched into the cache while the
// current ones are handled, so that their memory is not waited for one paragraph at a time. The
// same rule as for TveParCursor holds.
class TveParWalk {
public:
    static constexpr int32_t Ahead = 32;

    TveParWalk(const TParagraphsList& List, int32_t Last) noexcept : fHere(List), fAhead(List), fLast(Last) {}

    ParInfo* At(int32_t Index) const {
        if (Index + Ahead <= fLast) Prefetch(*fAhead.At(Index + Ahead));
        return fHere.At(Index);
    }

private:
    // Both cache lines of the 128-byte record: the length on the first, the attributes on the second.
    static void Prefetch(const ParInfo& Par) noexcept {
        if (!Par.ParState.Contains(vepHasExtra)) return;
        const auto* record = reinterpret_cast<const char*>(Par.ParExtra);
        __builtin_prefetch(record);
        __builtin_prefetch(record + 64);
    }

    TveParCursor fHere;
    TveParCursor fAhead;
    int32_t fLast;
};

} // namespace velin
