// Zero-terminated UTF-16 buffers that remember their capacity, for buffers the library hands to
// callers (and takes back) across module boundaries. Free them with StrDispose, never delete[].
#pragma once

#include "platform/SysTypes.h"

#include <cstddef>

namespace velin {

// A buffer of Size units (Size >= 0), zero-filled; StrBufSize reports Size. Raises std::bad_alloc.
char16_t* StrAlloc(size_t Size);
// The capacity given to StrAlloc; 0 for nullptr.
size_t StrBufSize(const char16_t* Buffer) noexcept;
// Frees a buffer from StrAlloc; nullptr is allowed.
void StrDispose(char16_t* Buffer) noexcept;
// A new buffer holding Text and a terminating zero (capacity Text.size() + 1).
char16_t* StrNew(UnicodeStringView Text);
// Length up to the first zero unit; 0 for nullptr.
size_t StrLen(const char16_t* Text) noexcept;

} // namespace velin
