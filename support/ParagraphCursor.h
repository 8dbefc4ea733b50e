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

} // namespace velin
