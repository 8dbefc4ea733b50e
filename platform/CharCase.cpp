// Locale-independent upper-casing from a generated range table of the BMP.
#include "platform/CharCase.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace velin {

namespace {

// Sorted by first, ranges disjoint; each maps first, first + stride, ... last to unit + delta.
struct TUpperRange {
    uint16_t first, last;
    int32_t delta;
    // Must not be zero, since the lookup divides by it. With first 0x101, last 0x105 and stride 2,
    // the units 0x101, 0x103 and 0x105 map and those between them do not.
    uint16_t stride;
};

const TUpperRange kUpperRanges[] = {
#include "platform/UpperCaseTable.inc"
};

} // namespace

WideChar UnicodeUpperChar(WideChar C) noexcept {
    if (C < 0x80) return AsciiUpperChar(C);
    // Finds the first range that starts after C. As the ranges are sorted and disjoint, only the
    // one before it can hold C.
    auto it = std::upper_bound(std::begin(kUpperRanges), std::end(kUpperRanges), C,
                               [](WideChar c, const TUpperRange& r) { return c < r.first; });
    // C lies below the first range, so there is no previous element to step back to.
    if (it == std::begin(kUpperRanges)) return C;
    const TUpperRange& r = *std::prev(it);
    if (C > r.last || (C - r.first) % r.stride != 0) return C;
    return WideChar(int32_t(C) + r.delta);
}

PWideChar CharUpperW(PWideChar S) noexcept {
    if (S != nullptr)
        for (PWideChar p = S; *p != 0; ++p) *p = UnicodeUpperChar(*p);
    return S;
}

// Goes by Count alone, so zero units inside the buffer do not stop it; S must hold at least Count
// units.
void CharUpperBuffW(PWideChar S, size_t Count) noexcept {
    for (size_t i = 0; i < Count; ++i) S[i] = UnicodeUpperChar(S[i]);
}

void AnsiUpperCaseInPlace(UnicodeString& S) noexcept {
    CharUpperBuffW(S.data(), S.size());
}

UnicodeString AnsiUpperCase(UnicodeStringView S) {
    UnicodeString out(S);
    AnsiUpperCaseInPlace(out);
    return out;
}

PWideChar AsciiUpperW(PWideChar S) noexcept {
    if (S != nullptr)
        for (PWideChar p = S; *p != 0; ++p) *p = AsciiUpperChar(*p);
    return S;
}

void UpperCaseInPlace(UnicodeString& S) noexcept {
    for (WideChar& c : S) c = AsciiUpperChar(c);
}

UnicodeString UpperCase(UnicodeStringView S) {
    UnicodeString out(S);
    UpperCaseInPlace(out);
    return out;
}

int AnsiCompareText(UnicodeStringView A, UnicodeStringView B) noexcept {
    size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
        WideChar a = UnicodeUpperChar(A[i]), b = UnicodeUpperChar(B[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "AB" against "abc" gives
    // -1.
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

int CompareStr(UnicodeStringView A, UnicodeStringView B) noexcept {
    // compare may return any magnitude; the result is reduced to -1, 0 or 1.
    int r = A.compare(B);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace velin
