// The capacity-remembering string buffer allocator.
#include "platform/StrBuf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace velin {

namespace {
// The capacity sits in front of the text, in a header that keeps the text suitably aligned.
struct alignas(std::max_align_t) BufHeader {
    size_t capacity;
};

} // namespace

char16_t* StrAlloc(size_t Size) {
    // Dividing by the unit size and taking off one leaves room for the header and the extra zero
    // unit, so the sum for bytes cannot wrap around.
    if (Size > (std::numeric_limits<size_t>::max() - sizeof(BufHeader)) / sizeof(char16_t) - 1)
        throw std::bad_alloc();
    const size_t bytes = sizeof(BufHeader) + Size * sizeof(char16_t) + sizeof(char16_t);
    void* raw = std::calloc(1, bytes);
    if (raw == nullptr) throw std::bad_alloc();
    static_cast<BufHeader*>(raw)->capacity = Size;
    // The text starts one header past the block that calloc returned. StrBufSize and StrDispose
    // step back by that same amount, so they need exactly this pointer, not one into the middle of
    // the text.
    char16_t* text = reinterpret_cast<char16_t*>(static_cast<BufHeader*>(raw) + 1);
    text[Size] = 0;
    return text;
}

size_t StrBufSize(const char16_t* Buffer) noexcept {
    if (Buffer == nullptr) return 0;
    return (reinterpret_cast<const BufHeader*>(Buffer) - 1)->capacity;
}

void StrDispose(char16_t* Buffer) noexcept {
    if (Buffer != nullptr) std::free(reinterpret_cast<BufHeader*>(Buffer) - 1);
}

char16_t* StrNew(UnicodeStringView Text) {
    // The capacity counts the terminator: "ab" gives StrBufSize 3. The zero after the text comes
    // from calloc's zero fill.
    char16_t* p = StrAlloc(Text.size() + 1);
    if (!Text.empty()) std::memcpy(p, Text.data(), Text.size() * sizeof(char16_t));
    return p;
}

size_t StrLen(const char16_t* Text) noexcept {
    if (Text == nullptr) return 0;
    size_t n = 0;
    while (Text[n] != 0) ++n;
    return n;
}

} // namespace velin
