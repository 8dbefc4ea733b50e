// Colours and the graphics objects a canvas draws with: TColor, TFont, TPen, TBrush, and the plain
// value records (TFontData, TPenData, TBrushData) that a device context is given.
#pragma once

#include "platform/Classes.h"
#include "platform/Set.h"
#include "platform/SysTypes.h"

#include <cstdint>

namespace velin {

// 0x00BBGGRR for plain colours. A system colour has the top byte 0xFF and its index (0..30) in the
// low byte; -1 and clNone mean "no colour" and are never resolved.
using TColor = int32_t;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;

constexpr TColor SystemColor(int index) noexcept {
    return TColor(0xFF000000u | uint32_t(index & 0xFF));
}

inline constexpr TColor clScrollBar = SystemColor(0);
inline constexpr TColor clBackground = SystemColor(1);
inline constexpr TColor clActiveCaption = SystemColor(2);
inline constexpr TColor clInactiveCaption = SystemColor(3);
inline constexpr TColor clMenu = SystemColor(4);
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowFrame = SystemColor(6);
inline constexpr TColor clMenuText = SystemColor(7);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clCaptionText = SystemColor(9);
inline constexpr TColor clActiveBorder = SystemColor(10);
inline constexpr TColor clInactiveBorder = SystemColor(11);
inline constexpr TColor clAppWorkSpace = SystemColor(12);
inline constexpr TColor clHighlight = SystemColor(13);
inline constexpr TColor clHighlightText = SystemColor(14);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clGrayText = SystemColor(17);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clInactiveCaptionText = SystemColor(19);
inline constexpr TColor clBtnHighlight = SystemColor(20);
inline constexpr TColor cl3DDkShadow = SystemColor(21);
inline constexpr TColor cl3DLight = SystemColor(22);
inline constexpr TColor clInfoText = SystemColor(23);
inline constexpr TColor clInfoBk = SystemColor(24);
inline constexpr TColor clHotLight = SystemColor(26);
inline constexpr TColor clGradientActiveCaption = SystemColor(27);
inline constexpr TColor clGradientInactiveCaption = SystemColor(28);
inline constexpr TColor clMenuHighlight = SystemColor(29);
inline constexpr TColor clMenuBar = SystemColor(30);

inline constexpr int SystemColorCount = 31; // indices 0..30; 25 is unassigned

// True for 0xFF0000nn style values; -1 (all bits set) is "no colour", not a system colour.
constexpr bool IsSystemColor(TColor c) noexcept {
    return (uint32_t(c) & 0xFF000000u) == 0xFF000000u && c != -1;
}
constexpr bool IsNoColor(TColor c) noexcept {
    return c == -1 || c == clNone;
}

// Resolves system colours through the installed back end's table (the standard table when none is
// installed). Unknown system indices (25, 31..255) resolve to black: they come from stored files and
// are never used as array indices. Plain colours, -1, clNone and clDefault are returned unchanged.
TColor ColorToRGB(TColor c) noexcept;
// The fixed table used by the headless back end and as the fallback: index 0..30 -> 0x00BBGGRR.
TColor StandardSystemColorRGB(int index) noexcept;
// "clWindow", "clRed", ... for named values; "$00BBGGRR" style hexadecimal for the rest.
UnicodeString ColorToString(TColor c);

constexpr uint8_t GetRValue(TColor c) noexcept {
    return uint8_t(uint32_t(c) & 0xFF);
}
constexpr uint8_t GetGValue(TColor c) noexcept {
    return uint8_t((uint32_t(c) >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(TColor c) noexcept {
    return uint8_t((uint32_t(c) >> 16) & 0xFF);
}
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) noexcept {
    return TColor(uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16));
}

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, fsStrikeOut>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;

enum TPenStyle {
    psSolid,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame,
    psUserStyle,
    psAlternate
};
// The sixteen binary raster modes, in the platform's TPenMode order.
enum TPenMode {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};
enum TBrushStyle {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

// What a device needs to realise a font. Height is in device pixels: negative = character height
// (the em, without internal leading), positive = cell height, 0 = the back end's default height.
struct TFontData {
    UnicodeString Name;
    int32_t Height = 0;
    TFontStyles Style;
    TFontCharset Charset = DEFAULT_CHARSET;
    TFontPitch Pitch = fpDefault;
    bool operator==(const TFontData&) const = default;
};

struct TPenData {
    TColor Color = clBlack;
    int32_t Width = 1;
    TPenStyle Style = psSolid;
    bool operator==(const TPenData&) const = default;
};

struct TBrushData {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    bool operator==(const TBrushData&) const = default;
};

// Base of TFont, TPen and TBrush: OnChange fires once after each effective change (setting a
// property to the value it has fires nothing).
class TGraphicsObject : public TPersistent {
public:
    TNotifyEvent OnChange;

protected:
    void Changed();
};

inline const char16_t* const DefaultFontName = u"Sans Serif";
inline constexpr int DefaultFontSize = 8;

// Size (points) and Height (pixels) are two views of one value, linked through PixelsPerInch:
// Height = -round(Size * PPI / 72) and Size = -round(Height * 72 / PPI), halves away from zero.
// Changing PixelsPerInch keeps Height (so Size follows); Assign from a font with another
// PixelsPerInch keeps the point size instead.
class TFont : public TGraphicsObject {
public:
    TFont();

    const UnicodeString& Name() const noexcept { return fData.Name; }
    void SetName(const UnicodeString& Value);
    int32_t Size() const noexcept;
    void SetSize(int32_t Value);
    int32_t Height() const noexcept { return fData.Height; }
    void SetHeight(int32_t Value);
    int32_t PixelsPerInch() const noexcept { return fPixelsPerInch; }
    void SetPixelsPerInch(int32_t Value);
    TFontStyles Style() const noexcept { return fData.Style; }
    void SetStyle(TFontStyles Value);
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor Value);
    TFontCharset Charset() const noexcept { return fData.Charset; }
    void SetCharset(TFontCharset Value);
    TFontPitch Pitch() const noexcept { return fData.Pitch; }
    void SetPitch(TFontPitch Value);

    const TFontData& Data() const noexcept { return fData; }
    void Assign(TPersistent* Source) override;
    // The same for a source known to be a font (no type check).
    void Assign(const TFont& Source);

    // Charset, Color, Height, Name, Pitch, Size and Style, each stored when it differs from a new
    // font's value. Size is never stored: Height carries the same value in pixels, and a height
    // counts as the default when it is the default size at the font's own PixelsPerInch.
    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

private:
    TFontData fData;
    TColor fColor = clWindowText;
    int32_t fPixelsPerInch = 96;
};

class TPen : public TGraphicsObject {
public:
    TColor Color() const noexcept { return fData.Color; }
    void SetColor(TColor Value);
    int32_t Width() const noexcept { return fData.Width; }
    // Kept as given; devices draw widths below 1 as one pixel.
    void SetWidth(int32_t Value);
    TPenStyle Style() const noexcept { return fData.Style; }
    void SetStyle(TPenStyle Value);
    TPenMode Mode() const noexcept { return fMode; }
    void SetMode(TPenMode Value);

    const TPenData& Data() const noexcept { return fData; }
    void Assign(TPersistent* Source) override;

    // Color, Mode, Style and Width, stored when they differ from a new pen's (black, copy, solid, 1).
    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

private:
    TPenData fData;
    TPenMode fMode = pmCopy;
};

class TBrush : public TGraphicsObject {
public:
    TColor Color() const noexcept { return fData.Color; }
    // Setting a colour while the style is bsClear makes the brush solid, as the platform does.
    void SetColor(TColor Value);
    TBrushStyle Style() const noexcept { return fData.Style; }
    void SetStyle(TBrushStyle Value);

    const TBrushData& Data() const noexcept { return fData; }
    void Assign(TPersistent* Source) override;

    // Color and Style, stored when they differ from a new brush's (white, solid).
    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

private:
    TBrushData fData;
};

// Multiplies then divides with rounding half away from zero (the platform's MulDiv); 0 divisor -> -1.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) noexcept;

} // namespace velin
