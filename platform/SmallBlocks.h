// Small blocks (up to 512 bytes) for records that are made and freed by the hundred thousand, such as
// the paragraphs' extended records and attribute runs. Blocks carry no header: the caller passes
// back the size it asked for. Each thread keeps a few free blocks of every size at hand, so taking
// and giving back one is a handful of instructions; the rest live in 64 KB slabs shared by all
// threads, a slab going back to the heap once none of its blocks is in use. Blocks come out of a
// fresh slab in address order, so records made one after another lie one after another.
// Thread-safe: a block may be given back on another thread than the one it came from.
#pragma once

#include <cstddef>
#include <new>

namespace velin {

// Largest size served from the slabs; larger requests go to the heap (operator new).
constexpr size_t vesSmallBlockMax = 512;

// A block of at least Bytes bytes, aligned to 16. Raises std::bad_alloc. Only the Bytes asked for
// may be used: under AddressSanitizer a write past them is reported.
void* SmallBlockAllocate(size_t Bytes);
// Gives back a block from SmallBlockAllocate(Bytes); nullptr is allowed.
void SmallBlockRelease(void* Block, size_t Bytes) noexcept;

// Blocks taken and not given back, over all threads (the blocks another thread keeps at hand count
// as in use). For leak checks and memory figures.
size_t SmallBlocksInUse() noexcept;
// Bytes of the slabs currently held, in use or not.
size_t SmallBlockBytesHeld() noexcept;

// A standard allocator over the small blocks, for containers of small elements.
template <class T>
struct TSmallBlockAllocator {
    static_assert(alignof(T) <= 16, "small blocks are aligned to 16");
    using value_type = T;
    TSmallBlockAllocator() noexcept = default;
    template <class U>
    TSmallBlockAllocator(const TSmallBlockAllocator<U>&) noexcept {}
    T* allocate(size_t Count) {
        if (Count > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(SmallBlockAllocate(Count * sizeof(T)));
    }
    void deallocate(T* Block, size_t Count) noexcept { SmallBlockRelease(Block, Count * sizeof(T)); }
    template <class U>
    bool operator==(const TSmallBlockAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace velin
