// The abstract device context behind TCanvas: measuring, text output at a current position,
// justification, lines with pens and raster modes, fills, blits, clipping and saved states.
// Each back end implements it once (headless recorder, Qt painter).
#pragma once

#include "platform/Geometry.h"
#include "platform/Graphics.h"
#include "platform/SysTypes.h"

#include <cstdint>
#include <vector>

namespace velin {

// Text alignment flags, numbered as the platform numbers them. Horizontal: left / right / centre;
// vertical: top / bottom / baseline; TA_UPDATECP makes output start at, and advance, the current position.
inline constexpr uint32_t TA_NOUPDATECP = 0;
inline constexpr uint32_t TA_UPDATECP = 1;
inline constexpr uint32_t TA_LEFT = 0;
inline constexpr uint32_t TA_RIGHT = 2;
inline constexpr uint32_t TA_CENTER = 6;
inline constexpr uint32_t TA_TOP = 0;
inline constexpr uint32_t TA_BOTTOM = 8;
inline constexpr uint32_t TA_BASELINE = 24;
inline constexpr uint32_t TA_HORZ_MASK = 6;
inline constexpr uint32_t TA_VERT_MASK = 24;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// The sixteen binary raster operations, numbered as the platform numbers them. Code - 1 is a truth
// table: bit 3 = result for (pen 1, dest 1), bit 2 = (1, 0), bit 1 = (0, 1), bit 0 = (0, 0).
enum TRop2 : int {
    R2_BLACK = 1,
    R2_NOTMERGEPEN,
    R2_MASKNOTPEN,
    R2_NOTCOPYPEN,
    R2_MASKPENNOT,
    R2_NOT,
    R2_XORPEN,
    R2_NOTMASKPEN,
    R2_MASKPEN,
    R2_NOTXORPEN,
    R2_NOP,
    R2_MERGENOTPEN,
    R2_COPYPEN,
    R2_MERGEPENNOT,
    R2_MERGEPEN,
    R2_WHITE
};
TRop2 PenModeToRop2(TPenMode mode) noexcept;
// Combines pen and destination RGB values (0x00BBGGRR) bit by bit; the result keeps 24 bits.
uint32_t ApplyRop2(TRop2 rop, uint32_t pen, uint32_t dest) noexcept;
// "copy", "mask-pen", "xor", "not-xor", "not", ... as the device record prints them.
const char* Rop2Name(TRop2 rop) noexcept;
const char* PenStyleName(TPenStyle style) noexcept;
const char* BrushStyleName(TBrushStyle style) noexcept;

// The dash pattern of a one-pixel pen: alternating on/off run lengths starting with "on", repeated
// along the line (empty = solid). Wider pens are always drawn solid, as the platform does.
std::vector<int> PenDashPattern(TPenStyle style);
// Whether pixel Step of a line drawn with Pattern (from PenDashPattern; empty: solid) is on.
bool DashPatternOn(const std::vector<int>& Pattern, int64_t Step) noexcept;

// DrawText formats.
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;

struct TTextMetric {
    int32_t Height = 0; // cell height = Ascent + Descent
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t InternalLeading = 0; // part of Height above the character height
    int32_t ExternalLeading = 0;
    int32_t AveCharWidth = 0;
    int32_t MaxCharWidth = 0; // the widest character
    bool operator==(const TTextMetric&) const = default;
};

// Text justification: `Extra` pixels spread over the next `Count` break characters (U+0020).
// Every break gets Extra div Count; the remainder r = Extra mod Count is spread by an accumulator
// that starts at r div 2, grows by r at each break and gives one more pixel (and drops by Count)
// whenever it reaches Count. So exactly r breaks get one more pixel, spread evenly, and the caret
// arithmetic of the layout code (which uses this same class) agrees with what the device paints.
// A negative Extra shrinks the breaks by the same rule on its magnitude. After Count breaks, further
// break characters get nothing. The state carries over from one text output to the next, until the
// next SetTextJustification.
class TTextJustifier {
public:
    TTextJustifier() = default;
    TTextJustifier(int32_t extra, int32_t count) noexcept;

    bool Active() const noexcept { return fLeft > 0; }
    // The share of the next break character.
    int32_t NextBreak() noexcept;
    // The total added to a run of text, consuming one share per U+0020 in it.
    int32_t Consume(UnicodeStringView text) noexcept;
    static bool IsBreakChar(char16_t c) noexcept { return c == u' '; }

private:
    int32_t fQuotient = 0;
    int32_t fRemainder = 0; // magnitude
    int32_t fSign = 1;
    int32_t fCount = 0;
    int32_t fAccumulator = 0;
    int32_t fLeft = 0; // breaks still to be given a share
};

// A device context: a drawing surface with the platform's state model (selected font, pen, brush,
// text and background colours, background mode, text alignment, current position, raster mode,
// viewport origin, clip region and a stack of saved states). Coordinates are logical; the device
// adds the viewport origin. Colours may be system colours; the device resolves them.
class TDeviceContext {
public:
    TDeviceContext() = default;
    TDeviceContext(const TDeviceContext&) = delete;
    TDeviceContext& operator=(const TDeviceContext&) = delete;
    virtual ~TDeviceContext() = default;

    // Fonts and measuring. Widths are those of the selected font, without justification.
    virtual void SelectFont(const TFontData& font) = 0;
    virtual TTextMetric TextMetrics() = 0;
    // Extent of a run (width, cell height). ok is false, and the size {0, 0}, when measuring failed.
    virtual TSize TextExtent(UnicodeStringView text, bool* ok = nullptr) = 0;
    // Advance widths of the code units first..last into widths[0..last-first]; false on failure.
    virtual bool CharWidths(char16_t first, char16_t last, int32_t* widths) = 0;
    // A fast path for measuring many runs: the widths (all >= 0) of the code units
    // 0..UnitWidthTableSize - 1 in the selected font, offered only by a device on which the width
    // of every run of those units is the sum of their widths, saturated at the 32-bit limit (no
    // kerning, ligatures or shaping). Null otherwise, and while measuring fails: runs are then
    // measured with TextExtent. Valid until the next call on the device that is not a query, or a
    // change of the back end's fonts; a class that changes TextExtent changes this with it.
    static constexpr int UnitWidthTableSize = 256;
    virtual const int32_t* UnitWidthTable() { return nullptr; }

    // Text output.
    virtual uint32_t SetTextAlign(uint32_t flags) = 0; // returns the previous flags
    virtual uint32_t TextAlign() const = 0;
    virtual void SetTextJustification(int32_t extra, int32_t breakCount) = 0;
    virtual TColor SetTextColor(TColor color) = 0; // returns the previous colour
    virtual TColor SetBkColor(TColor color) = 0;
    virtual int SetBkMode(int mode) = 0; // TRANSPARENT or OPAQUE; returns the previous
    // Draws at (x, y), or at the current position under TA_UPDATECP, which then advances by the
    // run's width plus its justification share (left alignment; right alignment moves it back).
    // An opaque background fills the text cell with the background colour first.
    virtual void TextOut(int32_t x, int32_t y, UnicodeStringView text) = 0;
    // As TextOut, but character i advances by advances[i] (no justification). advances holds
    // text.size() entries.
    virtual void TextOutAdvances(int32_t x, int32_t y, UnicodeStringView text, const int32_t* advances) = 0;
    // Rectangle text (DT_* formats); returns the height of the text. With DT_CALCRECT nothing is
    // drawn and rect.Right/Bottom become the extent of the laid-out text. No mnemonic prefixes are
    // ever interpreted ('&' is drawn as it is).
    virtual int32_t DrawText(UnicodeStringView text, TRect& rect, uint32_t format) = 0;

    // Lines and shapes.
    virtual TPoint MoveTo(int32_t x, int32_t y) = 0; // returns the previous position
    virtual TPoint CurrentPosition() const = 0;
    // Draws from the current position to (x, y), the end point excluded, and moves there.
    virtual void LineTo(int32_t x, int32_t y) = 0;
    virtual TPenData SelectPen(const TPenData& pen) = 0; // returns the previous pen
    virtual TRop2 SetRop2(TRop2 mode) = 0;               // returns the previous mode
    virtual TBrushData SelectBrush(const TBrushData& brush) = 0;
    // Fills with the given brush (hatches use the background colour and mode between their lines).
    virtual void FillRect(const TRect& rect, const TBrushData& brush) = 0;
    virtual void InvertRect(const TRect& rect) = 0;
    // Outline with the pen (inside the rectangle), interior with the selected brush.
    virtual void Rectangle(const TRect& rect) = 0;
    virtual TColor Pixel(int32_t x, int32_t y) = 0; // -1 outside the surface
    virtual void SetPixel(int32_t x, int32_t y, TColor color) = 0;

    // Pixel copies from another device of the same back end; false (nothing drawn) otherwise.
    virtual bool Blit(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx,
                      int32_t sy) = 0;
    virtual bool StretchBlit(const TRect& dest, TDeviceContext& source, const TRect& src) = 0;
    // Copies only the source pixels that differ from `transparent` (image lists).
    virtual bool MaskBlit(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx,
                          int32_t sy, TColor transparent) = 0;

    // State, clipping, origin.
    virtual int SaveDC() = 0;              // returns the new save level (1 for the first)
    virtual bool RestoreDC(int level) = 0; // a level, or -1 for the last saved; false when none
    virtual void IntersectClipRect(const TRect& rect) = 0;
    virtual void ExcludeClipRect(const TRect& rect) = 0;
    virtual void ResetClip() = 0;
    virtual TRect ClipBox() = 0;                         // bounds of the clip region, logical coordinates
    virtual TPoint SetViewportOrigin(TPoint origin) = 0; // returns the previous origin
    virtual TPoint ViewportOrigin() const = 0;

    virtual int32_t PixelsPerInchX() const = 0;
    virtual int32_t PixelsPerInchY() const = 0;

    void FillSolidRect(const TRect& rect, TColor color) { FillRect(rect, TBrushData{color, bsSolid}); }
};

// An off-screen device with a size (bitmaps, the one-line bitmap of the editor).
class TBitmapDevice : public TDeviceContext {
public:
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Keeps the pixels that still fit; new pixels are white.
    virtual void Resize(int32_t width, int32_t height) = 0;
};

} // namespace velin
