// Chunk management of TDynArray2.
#include "support/DynArray.h"

#include <algorithm>
#include <cstring>

namespace velin {

TDynArray2::TDynArray2(int16_t ElementSize, int16_t ElementSpace, int16_t ElementsPerBuffer)
    : fElementSize(ElementSize), fElementSpace(std::max(ElementSpace, ElementSize)),
      fElementsPerBuffer(std::max<int16_t>(ElementsPerBuffer, 1)) {}

TDynArray2::~TDynArray2() {
    for (std::byte* chunk : fList) delete[] chunk;
}

void* TDynArray2::GetPointer(int32_t Index) const {
    if (Index < 0 || Index >= fCount) throw EListError();
    SettleChunk(Index / fElementsPerBuffer);
    return RecordAt(Index);
}

void TDynArray2::CompleteChunk(int32_t) const noexcept {}

void TDynArray2::SetCapacity(int32_t NewCapacity) {
    NewCapacity = std::max(NewCapacity, fCount);
    // Truncating division: a capacity of 0 (or below) keeps one chunk.
    const int64_t chunks = std::max<int64_t>((int64_t(NewCapacity) - 1) / fElementsPerBuffer + 1, 1);
    if (chunks * fElementsPerBuffer > INT32_MAX) throw EListError(u"List capacity out of bounds");
    const size_t wanted = size_t(chunks);
    if (wanted < fList.size()) {
        while (fList.size() > wanted) {
            delete[] fList.back();
            fList.pop_back();
        }
    } else if (wanted > fList.size()) {
        const size_t before = fList.size();
        try {
            fList.reserve(wanted);
            while (fList.size() < wanted) fList.push_back(new std::byte[ChunkBytes()]());
        } catch (...) {
            while (fList.size() > before) {
                delete[] fList.back();
                fList.pop_back();
            }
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
        for (int32_t c = NewCount / fElementsPerBuffer; c <= (fCount - 1) / fElementsPerBuffer; ++c) SettleChunk(c);
    }
    fCount = NewCount;
}

int32_t TDynArray2::Add(const void* Item) {
    if (fCount == INT32_MAX) throw EListError(u"List capacity out of bounds");
    SetCount(fCount + 1);
    std::memcpy(RecordAt(fCount - 1), Item, size_t(fElementSize));
    return fCount - 1;
}

} // namespace velin
