// Raster operations, pen patterns and the text-justification rule shared by all devices.
#include "platform/DeviceContext.h"

#include <cstdlib>

namespace velin {

// Shared drawing arithmetic: pen modes become raster operations that combine a pen with a
// destination colour, pen styles become on/off run lengths tested pixel by pixel, and extra line
// width is dealt out to the spaces of a text. The table lookups check their index, so a value
// outside a table gives a fixed fallback. Only the justifier keeps state between calls, so text
// must be passed to it once and in order.
TRop2 PenModeToRop2(TPenMode mode) noexcept {
    static constexpr TRop2 table[] = {
        R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,        R2_COPYPEN,  R2_NOTCOPYPEN,
        R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN, R2_NOTMERGEPEN,
        R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN,
    };
    int i = int(mode);
    return i >= 0 && i < 16 ? table[i] : R2_COPYPEN;
}

uint32_t ApplyRop2(TRop2 rop, uint32_t pen, uint32_t dest) noexcept {
    // Each bit of t switches on one of four disjoint pen/destination cases. R2_XORPEN is 7, so t
    // is 6 and only the two cases with differing bits remain.
    unsigned t = unsigned(rop) - 1;
    uint32_t r = 0;
    if (t & 8) r |= pen & dest;
    if (t & 4) r |= pen & ~dest;
    if (t & 2) r |= ~pen & dest;
    if (t & 1) r |= ~pen & ~dest;
    // The complements also set the top byte, which must not reach the colour.
    return r & 0xFFFFFF;
}

const char* Rop2Name(TRop2 rop) noexcept {
    static const char* const names[] = {
        "black", "not-merge-pen", "mask-not-pen", "not-copy-pen", "mask-pen-not", "not",
        "xor",   "not-mask-pen",  "mask-pen",     "not-xor",      "nop",          "merge-not-pen",
        "copy",  "merge-pen-not", "merge-pen",    "white",
    };
    int i = int(rop) - 1;
    return i >= 0 && i < 16 ? names[i] : "?";
}

const char* PenStyleName(TPenStyle style) noexcept {
    static const char* const names[] = {"solid", "dash",         "dot",  "dash-dot", "dash-dot-dot",
                                        "clear", "inside-frame", "user", "alternate"};
    int i = int(style);
    return i >= 0 && i < 9 ? names[i] : "?";
}

const char* BrushStyleName(TBrushStyle style) noexcept {
    static const char* const names[] = {"solid",     "clear",     "horizontal", "vertical",
                                        "fdiagonal", "bdiagonal", "cross",      "diag-cross"};
    int i = int(style);
    return i >= 0 && i < 8 ? names[i] : "?";
}

std::vector<int> PenDashPattern(TPenStyle style) {
    switch (style) {
    case psDash:
        return {18, 6};
    case psDot:
        return {3, 3};
    case psDashDot:
        return {9, 6, 3, 6};
    case psDashDotDot:
        return {9, 3, 3, 3, 3, 3};
    case psAlternate:
        return {1, 1};
    default:
        return {};
    }
}

bool DashPatternOn(const std::vector<int>& Pattern, int64_t Step) noexcept {
    if (Pattern.empty()) return true;
    int total = 0;
    for (int n : Pattern) total += n;
    // psDashDot totals 24, so step 40 falls at 16; taking off 9 and 6 leaves 1, inside the third
    // run, which is on because its index is even.
    int pos = int(Step % total);
    for (size_t i = 0; i < Pattern.size(); ++i) {
        if (pos < Pattern[i]) return i % 2 == 0;
        pos -= Pattern[i];
    }
    return true;
}

TTextJustifier::TTextJustifier(int32_t extra, int32_t count) noexcept {
    // Returning here leaves fLeft at 0, so the justifier is inactive and gives no shares.
    if (count <= 0 || extra == 0) return;
    fSign = extra < 0 ? -1 : 1;
    int64_t magnitude = std::llabs(int64_t(extra));
    fCount = count;
    fQuotient = int32_t(magnitude / count);
    fRemainder = int32_t(magnitude % count);
    fAccumulator = fRemainder / 2;
    fLeft = count;
}

int32_t TTextJustifier::NextBreak() noexcept {
    if (fLeft <= 0) return 0;
    --fLeft;
    int32_t share = fQuotient;
    // Extra 8 over 3 breaks has quotient 2 and remainder 2 and starts at 1, so the breaks get 3, 2
    // and 3.
    fAccumulator += fRemainder;
    if (fAccumulator >= fCount) {
        ++share;
        fAccumulator -= fCount;
    }
    return fSign * share;
}

int32_t TTextJustifier::Consume(UnicodeStringView text) noexcept {
    int32_t total = 0;
    for (char16_t c : text)
        if (IsBreakChar(c) && Active()) total += NextBreak();
    return total;
}

} // namespace velin
