// Large, long-lived blocks of memory, such as the text of a loaded document. Small blocks come from
// the heap; large ones are mapped straight from the system and, where the system offers it, backed
// by huge pages, so that first touching a large text costs one fault per 2 MB instead of one per
// page. Contents are not initialised.
#pragma once

#include <cstddef>

namespace velin {

// A block of at least Bytes bytes (Bytes > 0), aligned for any type. Raises std::bad_alloc.
void* BulkAllocate(size_t Bytes);
// As BulkAllocate, with every byte 0.
void* BulkAllocateZeroed(size_t Bytes);
// Frees a block from BulkAllocate or BulkAllocateZeroed; Bytes is the size it was asked for. nullptr is
// allowed.
void BulkRelease(void* Block, size_t Bytes) noexcept;
// Gives back what a block holds beyond its first Keep bytes (Keep <= Bytes), where that can be
// done in place; the block does not move. Returns the size to pass to BulkRelease from now on.
size_t BulkShrink(void* Block, size_t Bytes, size_t Keep) noexcept;
// Bytes of the blocks currently mapped from the system (the heap's blocks are the heap's).
size_t BulkBytesMapped() noexcept;
// A hint for memory about to be written in full: its pages are made present at once, which costs
// far less than taking them one fault at a time on first touch. Contents are unchanged; where the
// host cannot, nothing happens.
void PrepareForWriting(void* Begin, size_t Bytes) noexcept;

} // namespace velin
