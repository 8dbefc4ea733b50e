// The slabs, the depot they are shared through and the per-thread caches behind SmallBlockAllocate.
#include "platform/SmallBlocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define VELIN_SMALL_BLOCKS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELIN_SMALL_BLOCKS_ASAN 1
#endif
#endif
#if defined(VELIN_SMALL_BLOCKS_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace velin {

namespace {

constexpr size_t kSlabBytes = size_t(64) << 10; // also the slabs' alignment: a block finds its slab by masking
constexpr size_t kGrain = 16;
constexpr unsigned kClasses = vesSmallBlockMax / kGrain; // class c holds blocks of (c + 1) * 16 bytes
constexpr int kCacheSize = 32; // blocks a thread keeps at hand per class
constexpr int kBatch = 16;     // blocks moved between a thread and the depot at once

// Under AddressSanitizer a block is poisoned while it is not handed out, so that a use after
// release is reported as it would be for the heap.
inline void Poison([[maybe_unused]] void* Block, [[maybe_unused]] size_t Bytes) noexcept {
#if defined(VELIN_SMALL_BLOCKS_ASAN)
    ASAN_POISON_MEMORY_REGION(Block, Bytes);
#endif
}
inline void Unpoison([[maybe_unused]] void* Block, [[maybe_unused]] size_t Bytes) noexcept {
#if defined(VELIN_SMALL_BLOCKS_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(Block, Bytes);
#endif
}

constexpr unsigned ClassOf(size_t Bytes) noexcept {
    return Bytes == 0 ? 0 : unsigned((Bytes - 1) / kGrain);
}
constexpr uint32_t BlockBytes(unsigned Class) noexcept {
    return uint32_t((Class + 1) * kGrain);
}

// The head of a slab; its blocks follow from kHeader on. Changed only under the depot's lock.
struct TSlab {
    TSlab* Prev; // in its class's list of slabs with room
    TSlab* Next;
    void* Free;        // blocks given back, linked through their first word
    uint32_t Live;     // blocks out of the depot (handed out or kept by a thread)
    uint32_t Bump;     // offset of the first block never handed out since the slab was fresh
    uint32_t Block;    // bytes per block
    bool Listed;       // in the list of slabs with room
};
constexpr size_t kHeader = 64;
static_assert(sizeof(TSlab) <= kHeader);

struct TDepot {
    std::mutex Lock;
    // Per class: the slabs with room, taken from at the head; a slab that gains room after being full
    // goes to the tail, so that the head one fills up first.
    TSlab* Room[kClasses] = {};
    TSlab* RoomTail[kClasses] = {};
    // Per class: one slab with no block in use, kept so that a block taken and given back over and over
    // at a slab's edge does not create and free a slab each time.
    TSlab* Spare[kClasses] = {};
    size_t InUse = 0;
    size_t Bytes = 0;
};

// Never destroyed: threads may give blocks back while the process exits.
TDepot& Depot() {
    static TDepot* depot = new TDepot;
    return *depot;
}

inline TSlab* SlabOf(void* Block) noexcept {
    return reinterpret_cast<TSlab*>(reinterpret_cast<uintptr_t>(Block) & ~uintptr_t(kSlabBytes - 1));
}

void Link(TDepot& D, unsigned Class, TSlab* Slab, bool AtHead) noexcept {
    Slab->Listed = true;
    if (AtHead) {
        Slab->Prev = nullptr;
        Slab->Next = D.Room[Class];
        if (Slab->Next != nullptr) Slab->Next->Prev = Slab;
        else D.RoomTail[Class] = Slab;
        D.Room[Class] = Slab;
    } else {
        Slab->Next = nullptr;
        Slab->Prev = D.RoomTail[Class];
        if (Slab->Prev != nullptr) Slab->Prev->Next = Slab;
        else D.Room[Class] = Slab;
        D.RoomTail[Class] = Slab;
    }
}

void Unlink(TDepot& D, unsigned Class, TSlab* Slab) noexcept {
    Slab->Listed = false;
    if (Slab->Prev != nullptr) Slab->Prev->Next = Slab->Next;
    else D.Room[Class] = Slab->Next;
    if (Slab->Next != nullptr) Slab->Next->Prev = Slab->Prev;
    else D.RoomTail[Class] = Slab->Prev;
    Slab->Prev = Slab->Next = nullptr;
}

// A slab as fresh: nothing handed out, every block after the bump offset.
void Reset(TSlab* Slab, unsigned Class) noexcept {
    Slab->Prev = Slab->Next = nullptr;
    Slab->Free = nullptr;
    Slab->Live = 0;
    Slab->Bump = kHeader;
    Slab->Block = BlockBytes(Class);
    Slab->Listed = false;
}

TSlab* NewSlab(TDepot& D, unsigned Class) {
    void* memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (memory == nullptr) throw std::bad_alloc();
    auto* slab = static_cast<TSlab*>(memory);
    Reset(slab, Class);
    Poison(static_cast<char*>(memory) + kHeader, kSlabBytes - kHeader);
    D.Bytes += kSlabBytes;
    return slab;
}

void FreeSlab(TDepot& D, TSlab* Slab) noexcept {
    Unpoison(Slab, kSlabBytes);
    D.Bytes -= kSlabBytes;
    std::free(Slab);
}

inline bool Full(const TSlab* Slab) noexcept {
    return Slab->Free == nullptr && Slab->Bump + Slab->Block > kSlabBytes;
}

// One block of Class out of the depot (locked). Raises std::bad_alloc when no slab can be had.
void* TakeLocked(TDepot& D, unsigned Class) {
    TSlab* slab = D.Room[Class];
    if (slab == nullptr) {
        if (D.Spare[Class] != nullptr) {
            slab = D.Spare[Class];
            D.Spare[Class] = nullptr;
        } else {
            slab = NewSlab(D, Class);
        }
        Link(D, Class, slab, true);
    }
    void* block;
    if (slab->Free != nullptr) {
        block = slab->Free;
        Unpoison(block, sizeof(void*));
        std::memcpy(&slab->Free, block, sizeof(void*));
        Poison(block, sizeof(void*));
    } else {
        block = reinterpret_cast<char*>(slab) + slab->Bump;
        slab->Bump += slab->Block;
    }
    ++slab->Live;
    ++D.InUse;
    if (Full(slab)) Unlink(D, Class, slab);
    return block;
}

// Block (poisoned) back into its slab (locked).
void GiveBackLocked(TDepot& D, unsigned Class, void* Block) noexcept {
    TSlab* slab = SlabOf(Block);
    Unpoison(Block, sizeof(void*));
    std::memcpy(Block, &slab->Free, sizeof(void*));
    Poison(Block, sizeof(void*));
    slab->Free = Block;
    --slab->Live;
    --D.InUse;
    if (slab->Live == 0) {
        if (slab->Listed) Unlink(D, Class, slab);
        if (D.Spare[Class] == nullptr) {
            Reset(slab, Class); // handed out in address order again
            D.Spare[Class] = slab;
        } else {
            FreeSlab(D, slab);
        }
    } else if (!slab->Listed) {
        Link(D, Class, slab, false);
    }
}

// A thread's blocks at hand. Zero-initialised and without a destructor, so that it stays usable
// while the thread's other objects are destroyed; the flusher below empties it at the thread's end.
struct TThreadCache {
    void* Blocks[kClasses][kCacheSize];
    int Count[kClasses];
    bool Registered; // the flusher is constructed for this thread
    bool Gone;       // the flusher has run: blocks go straight to the depot
};
thread_local TThreadCache tCache;

struct TCacheFlusher {
    ~TCacheFlusher() {
        TThreadCache& cache = tCache;
        TDepot& depot = Depot();
        std::lock_guard<std::mutex> lock(depot.Lock);
        for (unsigned c = 0; c < kClasses; ++c) {
            for (int i = 0; i < cache.Count[c]; ++i) GiveBackLocked(depot, c, cache.Blocks[c][i]);
            cache.Count[c] = 0;
        }
        cache.Gone = true;
    }
};
thread_local TCacheFlusher tFlusher;

void Register(TThreadCache& Cache) noexcept {
    [[maybe_unused]] TCacheFlusher* flusher = &tFlusher; // constructs it, so that it runs at the thread's end
    Cache.Registered = true;
}

// Fills the empty cache of Class with up to kBatch blocks; returns how many (at least one).
int Refill(TThreadCache& Cache, unsigned Class) {
    TDepot& depot = Depot();
    void* taken[kBatch];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(depot.Lock);
        try {
            for (; count < kBatch; ++count) taken[count] = TakeLocked(depot, Class);
        } catch (const std::bad_alloc&) {
            if (count == 0) throw;
        }
    }
    // Handed out from the top: the first block taken goes first, so fresh blocks go in address order.
    for (int i = 0; i < count; ++i) Cache.Blocks[Class][count - 1 - i] = taken[i];
    return count;
}

// Gives the kBatch blocks kept longest back to the depot.
void Flush(TThreadCache& Cache, unsigned Class) noexcept {
    TDepot& depot = Depot();
    void** blocks = Cache.Blocks[Class];
    {
        std::lock_guard<std::mutex> lock(depot.Lock);
        for (int i = 0; i < kBatch; ++i) GiveBackLocked(depot, Class, blocks[i]);
    }
    std::memmove(blocks, blocks + kBatch, size_t(Cache.Count[Class] - kBatch) * sizeof(void*));
    Cache.Count[Class] -= kBatch;
}

} // namespace

void* SmallBlockAllocate(size_t Bytes) {
    if (Bytes > vesSmallBlockMax) return ::operator new(Bytes);
    const unsigned c = ClassOf(Bytes);
    TThreadCache& cache = tCache;
    int count = cache.Count[c];
    if (count == 0) {
        if (!cache.Registered) Register(cache);
        if (cache.Gone) {
            TDepot& depot = Depot();
            void* block;
            {
                std::lock_guard<std::mutex> lock(depot.Lock);
                block = TakeLocked(depot, c);
            }
            Unpoison(block, BlockBytes(c));
            return block;
        }
        count = Refill(cache, c);
    }
    void* block = cache.Blocks[c][--count];
    cache.Count[c] = count;
    Unpoison(block, BlockBytes(c));
    return block;
}

void SmallBlockRelease(void* Block, size_t Bytes) noexcept {
    if (Block == nullptr) return;
    if (Bytes > vesSmallBlockMax) {
        ::operator delete(Block);
        return;
    }
    const unsigned c = ClassOf(Bytes);
    Poison(Block, BlockBytes(c));
    TThreadCache& cache = tCache;
    if (!cache.Registered) Register(cache);
    if (cache.Gone) {
        TDepot& depot = Depot();
        std::lock_guard<std::mutex> lock(depot.Lock);
        GiveBackLocked(depot, c, Block);
        return;
    }
    if (cache.Count[c] == kCacheSize) Flush(cache, c);
    cache.Blocks[c][cache.Count[c]++] = Block;
}

size_t SmallBlocksInUse() noexcept {
    size_t kept = 0;
    for (int count : tCache.Count) kept += size_t(count);
    TDepot& depot = Depot();
    std::lock_guard<std::mutex> lock(depot.Lock);
    return depot.InUse - kept;
}

size_t SmallBlockBytesHeld() noexcept {
    TDepot& depot = Depot();
    std::lock_guard<std::mutex> lock(depot.Lock);
    return depot.Bytes;
}

} // namespace velin
