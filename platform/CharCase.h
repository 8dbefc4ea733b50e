// Upper-casing and case-insensitive comparison of UTF-16 text, independent of the locale.
#pragma once

#include "platform/SysTypes.h"

namespace velin {

// The simple (one unit to one unit) Unicode upper-case mapping of a BMP unit: the same on every host
// and in every locale (i always becomes I, dotless i becomes I too). Units whose upper case has more
// than one letter (U+00DF) or lies outside the BMP, and surrogates, are returned unchanged, so
// upper-casing never changes the length of a text.
WideChar UnicodeUpperChar(WideChar C) noexcept;
// Upper-cases a zero-terminated buffer in place with UnicodeUpperChar; returns S. Null is allowed.
PWideChar CharUpperW(PWideChar S) noexcept;
// Upper-cases Count units in place.
void CharUpperBuffW(PWideChar S, size_t Count) noexcept;
void AnsiUpperCaseInPlace(UnicodeString& S) noexcept;
UnicodeString AnsiUpperCase(UnicodeStringView S);

// The ASCII rule: only a..z change.
constexpr WideChar AsciiUpperChar(WideChar C) noexcept {
    return C >= u'a' && C <= u'z' ? WideChar(C - 32) : C;
}
PWideChar AsciiUpperW(PWideChar S) noexcept;
void UpperCaseInPlace(UnicodeString& S) noexcept;
UnicodeString UpperCase(UnicodeStringView S);

// Ordinal comparison of the texts upper-cased with UnicodeUpperChar: < 0, 0 or > 0.
int AnsiCompareText(UnicodeStringView A, UnicodeStringView B) noexcept;
inline bool AnsiSameText(UnicodeStringView A, UnicodeStringView B) noexcept {
    return A.size() == B.size() && AnsiCompareText(A, B) == 0;
}
// Ordinal comparison of code units: < 0, 0 or > 0.
int CompareStr(UnicodeStringView A, UnicodeStringView B) noexcept;
// Equality ignoring the case of a..z only (names of properties, formats, identifiers).
inline bool SameTextAscii(UnicodeStringView A, UnicodeStringView B) noexcept {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (AsciiUpperChar(A[i]) != AsciiUpperChar(B[i])) return false;
    return true;
}

} // namespace velin
