// Block conversions between UTF-8 and UTF-16 into buffers the caller sizes, with fast paths for
// runs of ASCII (16 bytes or units at a time). The string conversions of SysUtils, the encodings
// and the text streams are built on these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velin {

// True when In[0, Count) is well-formed UTF-8: no stray continuation byte, no truncated, overlong
// or surrogate sequence, nothing past U+10FFFF. Units then receives the number of UTF-16 units it
// decodes to; otherwise Units is left unspecified.
bool Utf8MeasureValid(const uint8_t* In, size_t Count, size_t& Units) noexcept;

// Decodes In[0, Count), which must be well-formed UTF-8, into Out (room for the units
// Utf8MeasureValid counts; Count units always suffice). Returns the units written.
size_t Utf8DecodeValid(const uint8_t* In, size_t Count, char16_t* Out) noexcept;

// Decodes any bytes into Out (room for Count units). A lead byte that cannot start a sequence
// becomes one U+FFFD; a sequence cut short by a byte that does not continue it becomes one U+FFFD
// and decoding resumes at that byte; a complete sequence that is overlong, a surrogate or past
// U+10FFFF becomes one U+FFFD. Returns the units written.
size_t Utf8Decode(const uint8_t* In, size_t Count, char16_t* Out) noexcept;

// Where to end a piece of In that should end near Cut (0 < Cut, and In[Cut] readable) without
// cutting a sequence: the start of the sequence that holds byte Cut, found at most three bytes
// back and never at 0; Cut itself when byte Cut starts a sequence or no start is near. Valid UTF-8
// decoded in pieces cut there gives the units of the whole.
size_t Utf8SequenceBoundary(const uint8_t* In, size_t Cut) noexcept;

// Encodes Count UTF-16 units as UTF-8 into Out (room for 3 * Count bytes): a surrogate pair as one
// four-byte sequence, a lone surrogate as U+FFFD. Returns the bytes written.
size_t Utf16EncodeUtf8(const char16_t* In, size_t Count, uint8_t* Out) noexcept;

// The length of the run of ASCII bytes (below 0x80) that In[0, Count) starts with.
size_t AsciiPrefixLength(const uint8_t* In, size_t Count) noexcept;

// Widens Count bytes to UTF-16 units of the same value.
void WidenBytes(const uint8_t* In, size_t Count, char16_t* Out) noexcept;

// Widens the run of ASCII bytes that In[0, Count) starts with into Out and returns its length:
// AsciiPrefixLength and WidenBytes in one pass. Nothing is written past the run.
size_t WidenAsciiPrefix(const uint8_t* In, size_t Count, char16_t* Out) noexcept;

} // namespace velin
