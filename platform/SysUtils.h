// String conversions and number formatting as the platform does them.
#pragma once

#include "platform/SysTypes.h"

#include <cstdint>
#include <string>

namespace velin {

// UTF-8 <-> UTF-16. Ill-formed input (bad bytes, lone surrogates) becomes U+FFFD; nothing throws.
UnicodeString Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(UnicodeStringView text);

// ASCII literal helper for messages and tests: each byte becomes one UTF-16 unit.
UnicodeString AsciiToUtf16(std::string_view text);

UnicodeString IntToStr(int64_t value);
// Hexadecimal in upper case, at least `digits` wide.
UnicodeString IntToHex(uint64_t value, int digits);
// Decimal padded with zeros to at least `digits` digits, the sign in front ("%.8d").
UnicodeString IntToStrPadded(int64_t value, int digits);

// Integer parsing as the platform does it: optional blanks around, optional sign, then decimal
// digits, or hexadecimal after "$", "0x" or "0X". Empty text, stray characters and values outside
// 32 bits raise EConvertError "'text' is not a valid integer value".
int32_t StrToInt(UnicodeStringView text);
int64_t StrToInt64(UnicodeStringView text);
bool TryStrToInt(UnicodeStringView text, int32_t& value) noexcept;
bool TryStrToInt64(UnicodeStringView text, int64_t& value) noexcept;
int32_t StrToIntDef(UnicodeStringView text, int32_t fallback) noexcept;

// Rounding to nearest with halves to the even neighbour (the platform's Round), and Trunc.
int64_t Round(double value) noexcept;
int64_t Trunc(double value) noexcept;

} // namespace velin
