// Finding the next control unit of UTF-16 text (below 26, which takes in the breaks, the terminator
// and the style codes) or the next break or terminator alone. Loading and inserting look at every
// other unit only in bulk.
#pragma once

#include "platform/SysTypes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velin {

// The first unit below 26 in [P, End), or End; one unit at a time.
inline const WideChar* vesFindControlPlain(const WideChar* P, const WideChar* End) noexcept {
    while (P < End && *P >= 26) ++P;
    return P;
}

// The same result as vesFindControlPlain, sixteen units a step where the processor has SSE2.
// Reads nothing outside [P, End).
inline const WideChar* vesFindControl(const WideChar* P, const WideChar* End) noexcept {
#if defined(__SSE2__)
    // c <= 25 exactly when the unsigned saturating difference c - 25 is 0.
    const __m128i limit = _mm_set1_epi16(25);
    const __m128i zero = _mm_setzero_si128();
    while (End - P >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 8));
        const __m128i hitA = _mm_cmpeq_epi16(_mm_subs_epu16(a, limit), zero);
        const __m128i hitB = _mm_cmpeq_epi16(_mm_subs_epu16(b, limit), zero);
        const int mask = _mm_movemask_epi8(hitA) | (_mm_movemask_epi8(hitB) << 16);
        if (mask != 0) return P + (__builtin_ctz(unsigned(mask)) >> 1);
        P += 16;
    }
#endif
    return vesFindControlPlain(P, End);
}

// The first CR, LF or 0 in [P, End), or End; one unit at a time.
inline const WideChar* vesFindBreakPlain(const WideChar* P, const WideChar* End) noexcept {
    while (P < End && *P != 13 && *P != 10 && *P != 0) ++P;
    return P;
}

// The same result as vesFindBreakPlain, sixteen units a step where the processor has SSE2: for
// text without style codes, where a tab or another control unit needs no attention.
inline const WideChar* vesFindBreak(const WideChar* P, const WideChar* End) noexcept {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(13);
    const __m128i lf = _mm_set1_epi16(10);
    const __m128i zero = _mm_setzero_si128();
    auto hits = [&](const WideChar* At) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                                         _mm_cmpeq_epi16(v, zero));
        return unsigned(_mm_movemask_epi8(hit));
    };
    while (End - P >= 16) {
        const unsigned mask = hits(P) | (hits(P + 8) << 16);
        if (mask != 0) return P + (__builtin_ctz(mask) >> 1);
        P += 16;
    }
#endif
    return vesFindBreakPlain(P, End);
}

} // namespace velin
