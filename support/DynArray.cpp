// Chunk management of TDynArray2.
#include "support/DynArray.h"

#include "platform/BulkMemory.h"

#include <algorithm>
#include <cstring>

namespace velin {

namespace {
// Heap blocks of their own take the chunks up to this many bytes; slabs come after.
constexpr size_t kOwnChunkBytes = size_t(4) << 20;
// A slab holds as many whole chunks as fit this (at least one): a multiple of the huge-page size.
constexpr size_t kSlabBytes = size_t(8) << 20;
} // namespace

TDynArray2::TDynArray2(int16_t ElementSize, int16_t ElementSpace, int16_t ElementsPerBuffer)
    : fElementSize(ElementSize), fElementSpace(std::max(ElementSpace, ElementSize)),
      fElementsPerBuffer(std::max<int16_t>(ElementsPerBuffer, 1)) {
    const size_t chunk = std::max<size_t>(ChunkBytes(), 1);
    fOwnChunks = int32_t((kOwnChunkBytes + chunk - 1) / chunk);
    fSlabChunks = int32_t(std::max<size_t>(kSlabBytes / chunk, 1));
}

TDynArray2::~TDynArray2() {
    while (!fList.empty()) FreeLastChunk();
}

std::byte* TDynArray2::NewChunk() {
    const int32_t index = int32_t(fList.size());
    if (index < fOwnChunks) return new std::byte[ChunkBytes()]();
    const size_t slab = size_t((index - fOwnChunks) / fSlabChunks);
    const int32_t within = (index - fOwnChunks) % fSlabChunks;
    if (slab == fSlabs.size()) {
        fSlabs.reserve(slab + 1);
        fSlabs.push_back(TChunkSlab{static_cast<std::byte*>(BulkAllocateZeroed(SlabBytes())), 0});
    }
    TChunkSlab& s = fSlabs[slab];
    std::byte* chunk = s.Data + size_t(within) * ChunkBytes();
    if (within < s.Touched)
        std::memset(chunk, 0, ChunkBytes()); // handed out before and given back since
    else
        s.Touched = within + 1;
    return chunk;
}

void TDynArray2::FreeLastChunk() noexcept {
    const int32_t index = int32_t(fList.size()) - 1;
    if (index < fOwnChunks) {
        delete[] fList.back();
    } else if ((index - fOwnChunks) % fSlabChunks == 0) {
        BulkRelease(fSlabs.back().Data, SlabBytes());
        fSlabs.pop_back();
    }
    fList.pop_back();
}

void TDynArray2::RaiseIndexError() {
    throw EListError();
}

void TDynArray2::CompleteChunk(int32_t) const noexcept {}

void TDynArray2::SetCapacity(int32_t NewCapacity) {
    NewCapacity = std::max(NewCapacity, fCount);
    // Truncating division: a capacity of 0 (or below) keeps one chunk.
    const int64_t chunks = std::max<int64_t>((int64_t(NewCapacity) - 1) / fElementsPerBuffer + 1, 1);
    if (chunks * fElementsPerBuffer > INT32_MAX) throw EListError(u"List capacity out of bounds");
    const size_t wanted = size_t(chunks);
    if (wanted < fList.size()) {
        while (fList.size() > wanted) FreeLastChunk();
    } else if (wanted > fList.size()) {
        const size_t before = fList.size();
        try {
            fList.reserve(wanted);
            while (fList.size() < wanted) fList.push_back(NewChunk()); // capacity reserved above
        } catch (...) {
            while (fList.size() > before) FreeLastChunk();
            throw;
        }
    }
    fCapacity = int32_t(fList.size()) * fElementsPerBuffer;
}

void TDynArray2::SetCount(int32_t NewCount) {
    if (NewCount < 0) NewCount = 0;
    if (NewCount > fCapacity) SetCapacity(NewCount);
    // Growing: the chunk where the new records start is settled while they are not yet in use, so
    // its deferred work cannot reach them. Shrinking: every chunk losing records is settled, so that
    // no chunk left without records in use carries work.
    if (NewCount > fCount) {
        if (fCount < fCapacity) SettleChunk(fCount / fElementsPerBuffer);
    } else if (NewCount < fCount) {
        for (int32_t c = NewCount / fElementsPerBuffer; c <= (fCount - 1) / fElementsPerBuffer; ++c)
            SettleChunk(c);
    }
    fCount = NewCount;
}

int32_t TDynArray2::AddToNewChunk(const void* Item) {
    if (fCount == INT32_MAX) throw EListError(u"List capacity out of bounds");
    SetCount(fCount + 1);
    std::memcpy(RecordAt(fCount - 1), Item, size_t(fElementSize));
    return fCount - 1;
}

} // namespace velin
