// UTF-8 <-> UTF-16 block conversions with ASCII fast paths.
#include "platform/Utf8Blocks.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velin {

namespace {

// Converts between UTF-8 and UTF-16 in caller-supplied buffers, taking runs of ASCII in wide steps
// and other characters one at a time. There are two ways to decode. Strict callers run
// Utf8MeasureValid first, which rejects ill-formed input and gives the output size, and then
// Utf8DecodeValid, which checks nothing. Utf8Decode takes any bytes in one pass and puts U+FFFD
// where they are ill-formed. The routines do not check the output's capacity, so the caller must
// provide room for the worst case.
bool IsContinuation(uint8_t B) noexcept {
    return (B & 0xC0) == 0x80;
}
bool IsHigh(char16_t C) noexcept {
    return C >= 0xD800 && C <= 0xDBFF;
}
bool IsLow(char16_t C) noexcept {
    return C >= 0xDC00 && C <= 0xDFFF;
}

} // namespace

size_t AsciiPrefixLength(const uint8_t* In, size_t Count) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    // Two blocks a round while both are ASCII, which is most of most texts.
    for (; Count - i >= 32; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i + 16));
        // A top bit set in either block survives the OR. The exact position is left to the 16-byte
        // loop below.
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
    }
    for (; Count - i >= 16; i += 16) {
        const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i)));
        // Bit k of the mask is the top bit of byte k, so the lowest set bit is the index of the
        // first non-ASCII byte.
        if (mask != 0) return i + size_t(std::countr_zero(unsigned(mask)));
    }
#else
    // Only on a little-endian machine is the lowest byte of the word the first in memory. If byte
    // 3 is the first non-ASCII one, the lowest set bit is 31, and 31 >> 3 gives 3.
    if constexpr (std::endian::native == std::endian::little) {
        for (; Count - i >= 8; i += 8) {
            uint64_t word;
            std::memcpy(&word, In + i, 8);
            word &= 0x8080808080808080ull;
            if (word != 0) return i + size_t(std::countr_zero(word) >> 3);
        }
    }
#endif
    while (i < Count && In[i] < 0x80) ++i;
    return i;
}

namespace {

// The length of the well-formed sequence at In[0] (a byte of at least 0x80; Count > 0 bytes
// available), or 0 when none starts there. The ranges of the second byte exclude overlong forms,
// surrogates and values past U+10FFFF.
size_t ValidSequenceLength(const uint8_t* In, size_t Count) noexcept {
    const uint8_t c = In[0];
    size_t length;
    uint8_t low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // Second bytes below A0 after E0 would spell values under U+0800, which fit in two bytes.
        // After ED, those from A0 up would spell surrogates: ED A0 80 is D800.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // F0 8F BF BF would be U+FFFF, which fits in three bytes, and F4 90 80 80 would be
        // 0x110000, past the last code point.
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is compared first, so a sequence cut off by the end of the input is refused
    // before its missing bytes are read.
    if (Count < length || In[1] < low || In[1] > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (!IsContinuation(In[k])) return 0;
    return length;
}

} // namespace

// Widens whatever bytes it is given, without an ASCII test: 0xE9 becomes 0x00E9. Utf8Decode
// therefore passes it only a run already measured by AsciiPrefixLength.
void WidenBytes(const uint8_t* In, size_t Count, char16_t* Out) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; Count - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
        // Interleaving with zero bytes makes each input byte the low half of a 16-bit unit.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < Count; ++i) Out[i] = char16_t(In[i]);
}

// Tests and widens in the same pass, and returns the number of bytes consumed, which is also the
// number of units written.
size_t WidenAsciiPrefix(const uint8_t* In, size_t Count, char16_t* Out) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; Count - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
        const int mask = _mm_movemask_epi8(v);
        if (mask != 0) break; // the run ends in this block: finished one unit at a time
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < Count && In[i] < 0x80; ++i) Out[i] = char16_t(In[i]);
    return i;
}

// Units is written only on success; after false it keeps its old value.
bool Utf8MeasureValid(const uint8_t* In, size_t Count, size_t& Units) noexcept {
    size_t i = 0, units = 0;
    while (i < Count) {
        const size_t run = AsciiPrefixLength(In + i, Count - i);
        i += run;
        units += run;
        if (i == Count) break;
        const size_t length = ValidSequenceLength(In + i, Count - i);
        if (length == 0) return false;
        i += length;
        // A four-byte sequence lies above U+FFFF and becomes a surrogate pair.
        units += length == 4 ? 2 : 1;
    }
    Units = units;
    return true;
}

// Input must be well-formed, as Utf8MeasureValid establishes: continuation bytes are read without
// a bounds check, so a truncated sequence would read past the end.
size_t Utf8DecodeValid(const uint8_t* In, size_t Count, char16_t* Out) noexcept {
    size_t i = 0, o = 0;
    while (i < Count) {
        const size_t run = WidenAsciiPrefix(In + i, Count - i, Out + o);
        i += run;
        o += run;
        if (i == Count) break;
        const uint32_t c = In[i];
        if (c < 0xE0) {
            Out[o++] = char16_t(((c & 0x1F) << 6) | (In[i + 1] & 0x3F));
            i += 2;
        } else if (c < 0xF0) {
            Out[o++] = char16_t(((c & 0x0F) << 12) | ((In[i + 1] & 0x3F) << 6) | (In[i + 2] & 0x3F));
            i += 3;
        } else {
            // F0 9F 98 80 is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits (0x3D)
            // and lower ten (0x200) give D83D DE00.
            const uint32_t cp = (((c & 0x07) << 18) | ((In[i + 1] & 0x3F) << 12) | ((In[i + 2] & 0x3F) << 6) |
                                 (In[i + 3] & 0x3F)) -
                                0x10000;
            Out[o++] = char16_t(0xD800 + (cp >> 10));
            Out[o++] = char16_t(0xDC00 + (cp & 0x3FF));
            i += 4;
        }
    }
    return o;
}

size_t Utf8Decode(const uint8_t* In, size_t Count, char16_t* Out) noexcept {
    size_t i = 0, o = 0;
    while (i < Count) {
        const size_t run = AsciiPrefixLength(In + i, Count - i);
        WidenBytes(In + i, run, Out + o);
        i += run;
        o += run;
        if (i == Count) break;
        const uint8_t c = In[i];
        int extra;
        // min is the smallest value that needs this many bytes; anything below it is an overlong
        // form.
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            // A stray continuation byte or one from F8 up is replaced alone, and decoding resumes
            // at the next byte.
            Out[o++] = u'\uFFFD';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool complete = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // The byte that breaks a sequence is not consumed, so it is decoded afresh: E2 82 41
            // gives U+FFFD and then "A".
            if (j >= Count || !IsContinuation(In[j])) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (In[j] & 0x3F);
        }
        i = j;
        // A complete sequence with a forbidden value is replaced as a whole: C0 80 decodes to 0,
        // below 0x80, and gives one U+FFFD for both bytes.
        if (!complete || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            Out[o++] = u'\uFFFD';
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            Out[o++] = char16_t(0xD800 + (cp >> 10));
            Out[o++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            Out[o++] = char16_t(cp);
        }
    }
    return o;
}

// Moves Cut back to the lead byte of the sequence it falls in, by at most three bytes. With 61 E2
// 82 AC and Cut 3 the result is 1. In[Cut] itself is read, so it must exist. The search stops at
// index 1, so a non-zero Cut never becomes 0; if no lead byte is found, Cut is returned unchanged.
size_t Utf8SequenceBoundary(const uint8_t* In, size_t Cut) noexcept {
    size_t lead = Cut;
    while (lead > 1 && Cut - lead < 3 && IsContinuation(In[lead])) --lead;
    return IsContinuation(In[lead]) ? Cut : lead;
}

// Out needs room for three bytes per unit. Ill-formed input does not stop the conversion.
size_t Utf16EncodeUtf8(const char16_t* In, size_t Count, uint8_t* Out) noexcept {
    size_t i = 0, o = 0;
    while (i < Count) {
#if defined(__SSE2__)
        const __m128i nonAscii = _mm_set1_epi16(int16_t(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (Count - i >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i + 8));
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
            // All sixteen units must be below 0x80 for the block to be packed; otherwise the
            // scalar code takes over up to the next non-ASCII character.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF) break;
            // The pack saturates, but units below 0x80 pass through unchanged.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + o), _mm_packus_epi16(a, b));
            i += 16;
            o += 16;
        }
#endif
        // Units below 0x80 one by one, up to the next one that is not.
        while (i < Count && In[i] < 0x80) Out[o++] = uint8_t(In[i++]);
        if (i == Count) break;
        uint32_t c = In[i++];
        if (c < 0x800) {
            Out[o++] = uint8_t(0xC0 | (c >> 6));
            Out[o++] = uint8_t(0x80 | (c & 0x3F));
            continue;
        }
        // A high surrogate in the last position has no partner to read and falls through to the
        // replacement below. Utf16ToUtf8 therefore holds such a unit back for its next block.
        if (IsHigh(char16_t(c)) && i < Count && IsLow(In[i])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the low surrogate is
            // consumed here as well.
            c = 0x10000 + ((c - 0xD800) << 10) + (In[i++] - 0xDC00u);
            Out[o++] = uint8_t(0xF0 | (c >> 18));
            Out[o++] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            Out[o++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            Out[o++] = uint8_t(0x80 | (c & 0x3F));
            continue;
        }
        // Only the lone surrogate is replaced, by EF BF BD; the unit after it is encoded in its
        // own right.
        if (IsHigh(char16_t(c)) || IsLow(char16_t(c))) c = 0xFFFD;
        Out[o++] = uint8_t(0xE0 | (c >> 12));
        Out[o++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        Out[o++] = uint8_t(0x80 | (c & 0x3F));
    }
    return o;
}

} // namespace velin
