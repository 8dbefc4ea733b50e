// The slabs, the depot they are shared through and the per-thread caches behind SmallBlockAllocate.
#include "platform/SmallBlocks.h"

#include <algorithm>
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

constexpr size_t kSlabBytes = size_t(64)
                              << 10; // also the slabs' alignment: a block finds its slab by masking
constexpr size_t kGrain = 16;
constexpr unsigned kClasses = vesSmallBlockMax / kGrain; // class c holds blocks of (c + 1) * 16 bytes
constexpr int kCacheSize = 64;                           // blocks a thread keeps at hand per class
constexpr int kBatch = 32; // blocks moved between a thread and the depot at once

// Under AddressSanitizer a block is poisoned while it is not handed out, so that a use after
// release is reported as it would be for the heap; a block handed out is usable only up to the size
// asked for, the rest of its class size staying poisoned, so that an overrun is reported too.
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
    void* Free;     // blocks given back, linked through their first word
    uint32_t Live;  // blocks out of the depot (handed out or kept by a thread)
    uint32_t Bump;  // offset of the first block never handed out since the slab was fresh
    uint32_t Block; // bytes per block
    bool Listed;    // in the list of slabs with room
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
        if (Slab->Next != nullptr)
            Slab->Next->Prev = Slab;
        else
            D.RoomTail[Class] = Slab;
        D.Room[Class] = Slab;
    } else {
        Slab->Next = nullptr;
        Slab->Prev = D.RoomTail[Class];
        if (Slab->Prev != nullptr)
            Slab->Prev->Next = Slab;
        else
            D.Room[Class] = Slab;
        D.RoomTail[Class] = Slab;
    }
}

void Unlink(TDepot& D, unsigned Class, TSlab* Slab) noexcept {
    Slab->Listed = false;
    if (Slab->Prev != nullptr)
        Slab->Prev->Next = Slab->Next;
    else
        D.Room[Class] = Slab->Next;
    if (Slab->Next != nullptr)
        Slab->Next->Prev = Slab->Prev;
    else
        D.RoomTail[Class] = Slab->Prev;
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

// The slab to take blocks of Class from (locked): the head of those with room, else the spare, else
// a new one. Raises std::bad_alloc when no slab can be had.
TSlab* SlabWithRoom(TDepot& D, unsigned Class) {
    TSlab* slab = D.Room[Class];
    if (slab != nullptr) return slab;
    if (D.Spare[Class] != nullptr) {
        slab = D.Spare[Class];
        D.Spare[Class] = nullptr;
    } else {
        slab = NewSlab(D, Class);
    }
    Link(D, Class, slab, true);
    return slab;
}

// Up to Want blocks of Class out of the depot (locked) into Out, in the order they are to be used:
// given-back blocks first, then fresh ones in address order. Returns how many; raises
// std::bad_alloc only when not even one can be had.
int TakeLocked(TDepot& D, unsigned Class, void** Out, int Want) {
    int count = 0;
    while (count < Want) {
        TSlab* slab;
        try {
            slab = SlabWithRoom(D, Class);
        } catch (const std::bad_alloc&) {
            if (count == 0) throw;
            break;
        }
        const int first = count;
        while (count < Want && slab->Free != nullptr) {
            void* block = slab->Free;
            Unpoison(block, sizeof(void*));
            std::memcpy(&slab->Free, block, sizeof(void*));
            Poison(block, sizeof(void*));
            Out[count++] = block;
        }
        const int fresh = std::min(Want - count, int((kSlabBytes - slab->Bump) / slab->Block));
        char* next = reinterpret_cast<char*>(slab) + slab->Bump;
        for (int i = 0; i < fresh; ++i, next += slab->Block) Out[count++] = next;
        slab->Bump += uint32_t(fresh) * slab->Block;
        slab->Live += uint32_t(count - first);
        if (Full(slab)) Unlink(D, Class, slab);
    }
    D.InUse += size_t(count);
    return count;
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
    bool Ready;      // Registered and not Gone: blocks may be kept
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
        cache.Ready = false;
    }
};
thread_local TCacheFlusher tFlusher;

void Register(TThreadCache& Cache) noexcept {
    [[maybe_unused]] TCacheFlusher* flusher = &tFlusher; // constructs it, so that it runs at the thread's end
    Cache.Registered = true;
    Cache.Ready = !Cache.Gone;
}

// Fills the empty cache of Class with up to kBatch blocks; returns how many (at least one).
int Refill(TThreadCache& Cache, unsigned Class) {
    TDepot& depot = Depot();
    void* taken[kBatch];
    int count;
    {
        std::lock_guard<std::mutex> lock(depot.Lock);
        count = TakeLocked(depot, Class, taken, kBatch);
    }
    // Handed out from the top: the first block taken goes first.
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

namespace {

// SmallBlockAllocate when the thread has no block of Class at hand. Out of line, so that the
// common path stays a few instructions.
[[gnu::noinline]] void* AllocateSlow(unsigned Class, [[maybe_unused]] size_t Bytes) {
    TThreadCache& cache = tCache;
    if (!cache.Registered) Register(cache);
    void* block;
    if (cache.Gone) {
        TDepot& depot = Depot();
        std::lock_guard<std::mutex> lock(depot.Lock);
        TakeLocked(depot, Class, &block, 1);
    } else {
        const int count = Refill(cache, Class) - 1;
        block = cache.Blocks[Class][count];
        cache.Count[Class] = count;
    }
    Unpoison(block, Bytes);
    return block;
}

} // namespace

void* SmallBlockAllocate(size_t Bytes) {
    if (Bytes > vesSmallBlockMax) [[unlikely]]
        return ::operator new(Bytes);
    const unsigned c = ClassOf(Bytes);
    TThreadCache& cache = tCache;
    const int count = cache.Count[c];
    if (count == 0) [[unlikely]]
        return AllocateSlow(c, Bytes);
    cache.Count[c] = count - 1;
    void* block = cache.Blocks[c][count - 1];
    Unpoison(block, Bytes);
    return block;
}

namespace {

// SmallBlockRelease when the thread's cache of Class is full or not ready.
[[gnu::noinline]] void ReleaseSlow(void* Block, unsigned Class) noexcept {
    TThreadCache& cache = tCache;
    if (!cache.Registered) Register(cache);
    if (cache.Gone) {
        TDepot& depot = Depot();
        std::lock_guard<std::mutex> lock(depot.Lock);
        GiveBackLocked(depot, Class, Block);
        return;
    }
    if (cache.Count[Class] == kCacheSize) Flush(cache, Class);
    cache.Blocks[Class][cache.Count[Class]++] = Block;
}

} // namespace

void SmallBlockRelease(void* Block, size_t Bytes) noexcept {
    if (Block == nullptr) return;
    if (Bytes > vesSmallBlockMax) [[unlikely]] {
        ::operator delete(Block);
        return;
    }
    const unsigned c = ClassOf(Bytes);
    Poison(Block, BlockBytes(c));
    TThreadCache& cache = tCache;
    const int count = cache.Count[c];
    if (!cache.Ready || count == kCacheSize) [[unlikely]] {
        ReleaseSlow(Block, c);
        return;
    }
    cache.Blocks[c][count] = Block;
    cache.Count[c] = count + 1;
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
