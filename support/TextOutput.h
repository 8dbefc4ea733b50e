// Measuring and drawing runs of text through a device context in bounded chunks, the wavy
// underline, and the small character and integer helpers of the text store.
#pragma once

#include "platform/Canvas.h"
#include "platform/DeviceContext.h"
#include "platform/Geometry.h"
#include "platform/SysTypes.h"
#include "support/CharSet.h"

#include <cstdint>

namespace velin {

// Text closer than this to the far left is measured, never drawn.
constexpr int32_t vesFarLeft = -16384;
// The middle dot drawn for a visible space.
constexpr WideChar vesVisibleSpaceChar = 0x00B7;

// Width in pixels of Length characters of Text in the selected font, measured in consecutive
// chunks of at most MaxChunk characters (a chunk below 1 counts as 1); 0 for Length <= 0. A failed
// measurement counts as 0. The sum saturates at the 32-bit limits.
int32_t GetTextWidth(TDeviceContext& DC, const WideChar* Text, int32_t Length, int32_t MaxChunk) noexcept;

// Draws Length characters of Text from P, chunk by chunk, at the context's current position (the
// caller selects baseline alignment with current-position update). Chunks lying wholly at or left
// of vesFarLeft are only measured; drawing stops once x reaches RightClip. With ShowSpaces every
// space is drawn as a middle dot and advances x by SpaceAdvance; with UpperCase a..z are drawn as
// capitals (nothing else changes). On return P.X is where drawing stopped.
void PutText(TDeviceContext& DC, TPoint& P, const WideChar* Text, int32_t Length, int32_t MaxChunk,
             int32_t RightClip, bool ShowSpaces, int32_t SpaceAdvance, bool UpperCase);

// A zigzag from (X1, Y + Amplitude) through (X1 + A, Y), (X1 + 2A, Y + A), ... up to X2, drawn with
// the selected pen; the last stroke is cut at X2 and ends on the zigzag there. X1 is clamped to at
// least -32768 and X2 to at most 32767. Nothing for an amplitude <= 0.
void WavyLine(TDeviceContext& DC, int32_t X1, int32_t X2, int32_t Y, int32_t Amplitude);

// First occurrence of C in the zero-terminated Text; null for a null Text or when the terminator
// comes first (so searching for 0 gives null).
const WideChar* veStrScan(const WideChar* Text, WideChar C) noexcept;
WideChar* veStrScan(WideChar* Text, WideChar C) noexcept;
// Capacity in characters of a buffer the text store allocated (StrAlloc); 0 for null.
int32_t veStrBufSize(const WideChar* Text) noexcept;
// Upper-cases the zero-terminated Text in place with the host's conversion; nothing for null.
void veCharUpper(WideChar* Text) noexcept;
// Clamps Left and Right into -32768..32767; Top and Bottom stay.
void veRect16(TRect& R) noexcept;
constexpr int32_t veMaxOf(int32_t A, int32_t B) noexcept {
    return A > B ? A : B;
}
constexpr int32_t veMinOf(int32_t A, int32_t B) noexcept {
    return A < B ? A : B;
}

// The canvas's device with the canvas's font selected into it, for the routines above. A canvas
// selects its objects lazily, when an operation needs them; this forces the font.
inline TDeviceContext& vesFontContext(TCanvas& Canvas) {
    return Canvas.FontHandle();
}

} // namespace velin
