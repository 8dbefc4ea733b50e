// Cursor numbers as the platform numbers them, with their names. Negative numbers are the standard
// shapes, 0 the default; positive numbers are reserved for cursors registered with the screen.
#pragma once

#include "platform/SysTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velin {

using TCursor = int16_t;

inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

struct TCursorName {
    TCursor Value;
    const char16_t* Name;
};

// The standard cursors, crDefault first, then in falling numbers ("crDefault", "crNone", "crArrow", ...).
const std::vector<TCursorName>& StandardCursorNames();
// "crIBeam" for -4; for other numbers the decimal number.
UnicodeString CursorToString(TCursor cursor);
// The number of a standard name; no value for an unknown name.
std::optional<TCursor> IdentToCursor(UnicodeStringView name);
bool IsStandardCursor(TCursor cursor) noexcept;

} // namespace velin
