// Integer points, sizes and rectangles in device pixels, as the drawing and windowing services use them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velin {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    constexpr bool operator==(const TPoint&) const noexcept = default;
};

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
    constexpr bool operator==(const TSize&) const noexcept = default;
};

// Right and Bottom are exclusive: the rectangle covers Left..Right-1 and Top..Bottom-1.
// A rectangle with Right <= Left or Bottom <= Top is empty.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    constexpr int32_t Width() const noexcept { return Right - Left; }
    constexpr int32_t Height() const noexcept { return Bottom - Top; }
    constexpr bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
    constexpr bool Contains(TPoint p) const noexcept {
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
    constexpr TRect Offset(int32_t dx, int32_t dy) const noexcept {
        return {Left + dx, Top + dy, Right + dx, Bottom + dy};
    }
    constexpr bool operator==(const TRect&) const noexcept = default;
};

constexpr TPoint Point(int32_t x, int32_t y) noexcept {
    return {x, y};
}
constexpr TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept {
    return {left, top, right, bottom};
}
constexpr TRect Bounds(int32_t left, int32_t top, int32_t width, int32_t height) noexcept {
    return {left, top, left + width, top + height};
}

// The common part of two rectangles; an empty rectangle when they do not overlap.
constexpr TRect IntersectRect(const TRect& a, const TRect& b) noexcept {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
    return r.IsEmpty() ? TRect{} : r;
}

// The smallest rectangle holding both; an empty operand is ignored.
constexpr TRect UnionRect(const TRect& a, const TRect& b) noexcept {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

// A line from (x0, y0) to (x1, y1) longer than any surface could need is cut to the part near the
// surface (a box 64 pixels wider on every side than 32768 x 32768), so that a wild coordinate
// cannot make a pixel walk endless; a line that misses the box collapses to its start.
void ClipLongLine(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) noexcept;

} // namespace velin
