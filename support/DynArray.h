// TDynArray2: a chunked array of fixed-size records whose addresses never change while it grows.
#pragma once

#include "platform/Classes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velin {

// Record i lives in chunk i / ElementsPerBuffer at byte (i % ElementsPerBuffer) * ElementSpace.
// Growing appends chunks and never moves a record; only lowering the capacity frees chunks, and
// never one that holds a record in use (Count <= Capacity always). Records are raw bytes: the
// array neither constructs nor releases what they hold.
//
// A derived class may defer work on whole chunks (see CompleteChunk). Such work covers only the
// records in use: this class settles a chunk before handing out a pointer into it (GetPointer) and
// every chunk whose records come into or go out of use (SetCount, Add), so that a chunk without a
// record in use never carries deferred work. The chunk index is that of the slot, so a settled
// record stays settled until the derived class defers again.
class TDynArray2 : public TPersistent {
public:
    // ElementSpace >= ElementSize, a multiple of the records' alignment; ElementsPerBuffer >= 1.
    TDynArray2(int16_t ElementSize, int16_t ElementSpace, int16_t ElementsPerBuffer);
    ~TDynArray2() override;

    // Pointer to record i, with any deferred work on its chunk done; raises EListError unless
    // 0 <= i < Count.
    void* GetPointer(int32_t Index) const {
        if (Index < 0 || Index >= fCount) RaiseIndexError();
        SettleChunk(Index / fElementsPerBuffer);
        return RecordAt(Index);
    }

    int32_t Capacity() const noexcept { return fCapacity; }
    // Makes the chunk count (n - 1) / ElementsPerBuffer + 1 (at least 1, and enough for Count),
    // appending or freeing chunks at the end. New chunks are zero-filled. Out of memory leaves the
    // array as it was.
    void SetCapacity(int32_t NewCapacity);
    int32_t Count() const noexcept { return fCount; }
    // A negative count counts as 0; grows the capacity when needed, never frees chunks.
    void SetCount(int32_t NewCount);
    int16_t ElementSize() const noexcept { return fElementSize; }
    int16_t ElementSpace() const noexcept { return fElementSpace; }
    int16_t ElementsPerBuffer() const noexcept { return fElementsPerBuffer; }
    int32_t ChunkCount() const noexcept { return int32_t(fList.size()); }

    // Appends a copy of ElementSize bytes from Item; returns its index.
    int32_t Add(const void* Item) {
        // The common case inline: room in a settled chunk that already holds records.
        if (fCount < fCapacity && fCount % fElementsPerBuffer != 0 &&
            fCount / fElementsPerBuffer < fUnsettledFrom) {
            std::memcpy(RecordAt(fCount), Item, size_t(fElementSize));
            return fCount++;
        }
        return AddToNewChunk(Item);
    }

protected:
    // Add for the first record of a chunk, a chunk that may carry deferred work, or a full array.
    int32_t AddToNewChunk(const void* Item);

    // Record i without the index check; i must lie below Capacity.
    std::byte* RecordAt(int32_t Index) const noexcept {
        return fList[size_t(Index / fElementsPerBuffer)] +
               size_t(Index % fElementsPerBuffer) * size_t(fElementSpace);
    }
    size_t ChunkBytes() const noexcept { return size_t(fElementSpace) * size_t(fElementsPerBuffer); }

    // Completes the deferred work of chunk Chunk, if it may carry any.
    void SettleChunk(int32_t Chunk) const noexcept {
        if (Chunk >= fUnsettledFrom) CompleteChunk(Chunk);
    }
    // Does the work deferred on chunk Chunk (below ChunkCount) for its records in use, and forgets
    // it. Called only for chunks at or after fUnsettledFrom.
    virtual void CompleteChunk(int32_t Chunk) const noexcept;

    int16_t fElementSize;
    int16_t fElementSpace;
    std::vector<std::byte*> fList; // the chunks, each ChunkBytes() long (see NewChunk)
    int32_t fCount = 0;
    int32_t fCapacity = 0; // chunks * fElementsPerBuffer
    int16_t fElementsPerBuffer;
    // Chunks below this index carry no deferred work; a derived class lowers it when it defers.
    mutable int32_t fUnsettledFrom = INT32_MAX;

private:
    [[noreturn]] static void RaiseIndexError();

    // Chunk memory. The first chunks, up to a few megabytes, are heap blocks of their own; the
    // ones after them are cut from slabs of several megabytes (BulkAllocateZeroed), slab k
    // holding chunks SlabFirstChunk(k) .. + fSlabChunks - 1, so that a large list is made of huge
    // pages and fresh chunks need no zeroing. Chunks come and go at the end only, so the chunks in
    // use of the last slab are a prefix of it.
    struct TChunkSlab {
        std::byte* Data;
        int32_t Touched; // chunks of the slab handed out at some time (the rest is still zero)
    };
    std::byte* NewChunk(); // chunk number ChunkCount(), zero-filled
    void FreeLastChunk() noexcept;
    size_t SlabBytes() const noexcept { return size_t(fSlabChunks) * ChunkBytes(); }

    int32_t fOwnChunks;  // chunks below this number are heap blocks of their own
    int32_t fSlabChunks; // chunks per slab
    std::vector<TChunkSlab> fSlabs;
};

} // namespace velin
