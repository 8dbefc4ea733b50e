// Heap or mapped blocks for BulkAllocate, and the write-ahead hint.
#include "platform/BulkMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace velin {

namespace {

// Blocks from this size on are mapped. Below it the heap is cheaper and wastes less.
constexpr size_t kMapFrom = size_t(4) << 20;
// Mapped blocks are whole, aligned multiples of the huge-page size, so that every page of the block
// can be a huge one.
constexpr size_t kHugePage = size_t(2) << 20;

std::atomic<size_t> gMapped{0};

size_t MappedSize(size_t Bytes) noexcept {
    return (Bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// A fresh mapping is zero already; the heap is asked to zero only when Zeroed.
void* Allocate(size_t Bytes, bool Zeroed) {
    if (Bytes == 0) Bytes = 1;
    if (Bytes < kMapFrom) {
        void* block = Zeroed ? std::calloc(1, Bytes) : std::malloc(Bytes);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    if (Bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    const size_t size = MappedSize(Bytes);
    // Mapped one huge page larger, then cut to an aligned start.
    void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = aligned + size;
    const uintptr_t end = start + size + kHugePage;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
#if defined(MADV_HUGEPAGE)
    // Only a hint: where huge pages are off, the block is made of ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    gMapped += size;
    return reinterpret_cast<void*>(aligned);
}

} // namespace

void* BulkAllocate(size_t Bytes) {
    return Allocate(Bytes, false);
}

void* BulkAllocateZeroed(size_t Bytes) {
    return Allocate(Bytes, true);
}

void BulkRelease(void* Block, size_t Bytes) noexcept {
    if (Block == nullptr) return;
    if (Bytes == 0) Bytes = 1;
    if (Bytes < kMapFrom) {
        std::free(Block);
        return;
    }
    munmap(Block, MappedSize(Bytes));
    gMapped -= MappedSize(Bytes);
}

size_t BulkShrink(void* Block, size_t Bytes, size_t Keep) noexcept {
    if (Block == nullptr || Bytes < kMapFrom) return Bytes; // the heap's blocks stay as they are
    // A mapped block stays at least kMapFrom long, so that BulkRelease still knows it is mapped.
    const size_t kept = std::max(Keep, kMapFrom);
    const size_t old = MappedSize(Bytes);
    const size_t now = MappedSize(kept);
    if (now >= old) return Bytes;
    munmap(static_cast<char*>(Block) + now, old - now);
    gMapped -= old - now;
    return kept;
}

size_t BulkBytesMapped() noexcept {
    return gMapped.load(std::memory_order_relaxed);
}

void PrepareForWriting(void* Begin, size_t Bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
    // Only whole pages: the neighbours of a heap block are left alone. Older kernels refuse the
    // advice, and then the pages come one fault at a time, as without it.
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(Begin) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(Begin) + Bytes) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)Begin;
    (void)Bytes;
#endif
}

} // namespace velin
