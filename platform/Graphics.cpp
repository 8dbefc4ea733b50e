// Colour resolution and the font, pen and brush objects.
#include "platform/Graphics.h"

#include "platform/HostServices.h"
#include "platform/Properties.h"
#include "platform/SysUtils.h"

#include <cstdlib>
#include <utility>

namespace velin {

namespace {

// The fixed system-colour table (0x00BBGGRR), a light classic desktop scheme.
constexpr TColor kStandardSystemColors[SystemColorCount] = {
    0xC8C8C8, // 0 scroll bar
    0x000000, // 1 desktop background
    0xD1B499, // 2 active caption
    0xDBCDBF, // 3 inactive caption
    0xF0F0F0, // 4 menu
    0xFFFFFF, // 5 window
    0x646464, // 6 window frame
    0x000000, // 7 menu text
    0x000000, // 8 window text
    0x000000, // 9 caption text
    0xB4B4B4, // 10 active border
    0xFCF7F4, // 11 inactive border
    0xABABAB, // 12 application workspace
    0xD77800, // 13 highlight
    0xFFFFFF, // 14 highlight text
    0xF0F0F0, // 15 button face
    0xA0A0A0, // 16 button shadow
    0x6D6D6D, // 17 grey text
    0x000000, // 18 button text
    0x000000, // 19 inactive caption text
    0xFFFFFF, // 20 button highlight
    0x696969, // 21 3-D dark shadow
    0xE3E3E3, // 22 3-D light
    0x000000, // 23 tooltip text
    0xE1FFFF, // 24 tooltip background
    0x000000, // 25 (unassigned)
    0xCC6600, // 26 hot-tracked item
    0xEAD1B9, // 27 active caption gradient
    0xF2E4D7, // 28 inactive caption gradient
    0xFF9933, // 29 menu highlight
    0xF0F0F0, // 30 menu bar
};

struct NamedColor {
    TColor value;
    const char* name;
};

// Searched from the top by ColorToString, so the first entry with a matching value gives the name.
// clLtGray and clDkGray have no entry because they equal clSilver and clGray.
constexpr NamedColor kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

} // namespace

TColor StandardSystemColorRGB(int index) noexcept {
    // The table has no bounds check of its own, so an index outside 0..30 ends here as black.
    if (index < 0 || index >= SystemColorCount) return clBlack;
    return kStandardSystemColors[index];
}

TColor ColorToRGB(TColor c) noexcept {
    if (!IsSystemColor(c)) return c;
    // Only the low byte selects the entry: clBtnFace, 0xFF00000F, gives 15. The two middle bytes
    // are ignored.
    int index = int(uint32_t(c) & 0xFF);
    // This test has to come before the service call, because SystemColorRGB relies on its caller
    // to have ruled out 25 and anything above 30.
    if (index >= SystemColorCount || index == 25) return clBlack;
    // The mask clears the top byte, so the back end's answer is a plain colour that IsSystemColor
    // rejects.
    if (const TGraphicsService* graphics = InstalledGraphicsService())
        return graphics->SystemColorRGB(index) & 0xFFFFFF;
    return StandardSystemColorRGB(index);
}

UnicodeString ColorToString(TColor c) {
    for (const NamedColor& n : kColorNames)
        if (n.value == c) return AsciiToUtf16(n.name);
    // The unsigned cast keeps the 32-bit pattern, so -1, which has no name in the table, is passed
    // on as 0xFFFFFFFF rather than as a negative number.
    return u"$" + IntToHex(uint32_t(c), 8);
}

// Rounds on magnitudes and puts the sign back last, which makes halves go away from zero on both
// sides. For 8 * 96 / 72 the product is 768, and (768 + 36) / 72 gives 11; with -8 the result is
// -11.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) noexcept {
    if (denominator == 0) return -1;
    // Widened before multiplying, since the product of two 32-bit values can need 64 bits.
    int64_t product = int64_t(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    int64_t a = std::llabs(product), d = std::llabs(int64_t(denominator));
    int64_t q = (a + d / 2) / d;
    return int32_t(negative ? -q : q);
}

// Setters call this after storing the new value, so a handler reading the object sees its new
// state. Without a handler it does nothing.
void TGraphicsObject::Changed() {
    if (OnChange) OnChange(this);
}

// Writes the fields directly, so construction raises no OnChange. The screen density is read once,
// here: at 96 the 8-point default becomes Height -11, and a back end installed later does not
// rescale existing fonts.
TFont::TFont() {
    fData.Name = DefaultFontName;
    fPixelsPerInch = ScreenPixelsPerInch();
    fData.Height = -MulDiv(DefaultFontSize, fPixelsPerInch, 72);
}

void TFont::SetName(const UnicodeString& Value) {
    // An empty name is ignored, so the font keeps the name it had.
    if (Value.empty() || Value == fData.Name) return;
    fData.Name = Value;
    Changed();
}

// The sign flips with Height: at 96 pixels per inch, Height -11 gives 8, while a positive cell
// height of 16 gives -12. The division relies on fPixelsPerInch staying above zero.
int32_t TFont::Size() const noexcept {
    return -MulDiv(fData.Height, 72, fPixelsPerInch);
}

// Goes through SetHeight, so a size that rounds to the current pixel height raises no OnChange.
void TFont::SetSize(int32_t Value) {
    SetHeight(-MulDiv(Value, fPixelsPerInch, 72));
}

void TFont::SetHeight(int32_t Value) {
    if (Value == fData.Height) return;
    fData.Height = Value;
    Changed();
}

void TFont::SetPixelsPerInch(int32_t Value) {
    // Zero and negative values are dropped to keep the divisor in Size valid. No OnChange is
    // raised, as the TFontData given to a device stays the same.
    if (Value > 0) fPixelsPerInch = Value;
}

void TFont::SetStyle(TFontStyles Value) {
    if (Value == fData.Style) return;
    fData.Style = Value;
    Changed();
}

void TFont::SetColor(TColor Value) {
    if (Value == fColor) return;
    fColor = Value;
    Changed();
}

void TFont::SetCharset(TFontCharset Value) {
    if (Value == fData.Charset) return;
    fData.Charset = Value;
    Changed();
}

void TFont::SetPitch(TFontPitch Value) {
    if (Value == fData.Pitch) return;
    fData.Pitch = Value;
    Changed();
}

// A source that is null or not a TFont fails the cast and is left to the base class.
void TFont::Assign(TPersistent* Source) {
    auto* other = dynamic_cast<TFont*>(Source);
    if (other == nullptr) {
        TGraphicsObject::Assign(Source);
        return;
    }
    Assign(*other);
}

// The target keeps its own fPixelsPerInch in both branches. With equal densities Height is copied
// exactly; otherwise it is rebuilt from the source's rounded point size. Height -10 at 96 reads as
// 8 points and becomes -16 at 144, not -15.
void TFont::Assign(const TFont& Source) {
    if (Source.fPixelsPerInch == fPixelsPerInch) {
        // Compared before copying: setting up the same font again (as layout does per paragraph)
        // copies no name.
        if (Source.fData == fData && Source.fColor == fColor) return;
        fData = Source.fData;
    } else {
        // The height is converted in a copy so that the result can be compared with the current
        // data before anything is changed.
        TFontData data = Source.fData;
        data.Height = -MulDiv(Source.Size(), fPixelsPerInch, 72);
        if (data == fData && Source.fColor == fColor) return;
        fData = std::move(data);
    }
    // The colour lies outside TFontData and needs its own copy. Changed comes after both, so one
    // assignment raises one event.
    fColor = Source.fColor;
    Changed();
}

void TPen::SetColor(TColor Value) {
    if (Value == fData.Color) return;
    fData.Color = Value;
    Changed();
}

void TPen::SetWidth(int32_t Value) {
    if (Value == fData.Width) return;
    fData.Width = Value;
    Changed();
}

void TPen::SetStyle(TPenStyle Value) {
    if (Value == fData.Style) return;
    fData.Style = Value;
    Changed();
}

// The mode is kept beside TPenData, not in it, so code that is given only Data() does not see it.
void TPen::SetMode(TPenMode Value) {
    if (Value == fMode) return;
    fMode = Value;
    Changed();
}

void TPen::Assign(TPersistent* Source) {
    auto* other = dynamic_cast<TPen*>(Source);
    if (other == nullptr) {
        TGraphicsObject::Assign(Source);
        return;
    }
    // Both parts must match to skip the event; a pen differing only in mode is still copied.
    if (other->fData == fData && other->fMode == fMode) return;
    fData = other->fData;
    fMode = other->fMode;
    Changed();
}

void TBrush::SetColor(TColor Value) {
    // An equal colour is no reason to stop while the brush is clear: setting white on a clear
    // white brush must still turn it solid.
    if (Value == fData.Color && fData.Style != bsClear) return;
    fData.Color = Value;
    if (fData.Style == bsClear) fData.Style = bsSolid;
    Changed();
}

// The colour survives a change to bsClear, so switching back to bsSolid brings it back.
void TBrush::SetStyle(TBrushStyle Value) {
    if (Value == fData.Style) return;
    fData.Style = Value;
    Changed();
}

void TBrush::Assign(TPersistent* Source) {
    auto* other = dynamic_cast<TBrush*>(Source);
    if (other == nullptr) {
        TGraphicsObject::Assign(Source);
        return;
    }
    if (other->fData == fData) return;
    // Copying the whole record keeps a clear source clear; going through SetColor would make this
    // brush solid.
    fData = other->fData;
    Changed();
}

// ---- Published properties ----

void TFont::RegisterProperties(TPropertyRegistry& R) {
    R.Integer(u"Charset", &TFont::Charset, &TFont::SetCharset).Default(DEFAULT_CHARSET);
    R.Integer(u"Color", &TFont::Color, &TFont::SetColor).Default(clWindowText);
    // The default height depends on the font's density, -11 at 96 but -16 at 144, so a test on the
    // font replaces a fixed default.
    R.Integer(u"Height", &TFont::Height, &TFont::SetHeight).Stored([](TFont& F) {
        return F.Height() != -MulDiv(DefaultFontSize, F.PixelsPerInch(), 72);
    });
    R.String(u"Name", &TFont::Name, &TFont::SetName).Default(UnicodeString(DefaultFontName));
    R.Enumeration(u"Pitch", &TFont::Pitch, &TFont::SetPitch, {u"fpDefault", u"fpVariable", u"fpFixed"})
        .Default(fpDefault);
    R.Integer(u"Size", &TFont::Size, &TFont::SetSize).Stored(false);
    // The names follow the order of TFontStyle, as those of Pitch follow TFontPitch; a new
    // enumerator needs its name at the same position.
    R.Set(u"Style", &TFont::Style, &TFont::SetStyle, {u"fsBold", u"fsItalic", u"fsUnderline", u"fsStrikeOut"})
        .Default(TFontStyles{});
}

const TPropertyRegistry* TFont::PublishedProperties() const {
    return &PublishedPropertiesOf<TFont>();
}

void TPen::RegisterProperties(TPropertyRegistry& R) {
    R.Integer(u"Color", &TPen::Color, &TPen::SetColor).Default(clBlack);
    // Listed in TPenMode order, so pmCopy, value 4, is the fifth name.
    R.Enumeration(u"Mode", &TPen::Mode, &TPen::SetMode,
                  {u"pmBlack", u"pmWhite", u"pmNop", u"pmNot", u"pmCopy", u"pmNotCopy", u"pmMergePenNot",
                   u"pmMaskPenNot", u"pmMergeNotPen", u"pmMaskNotPen", u"pmMerge", u"pmNotMerge", u"pmMask",
                   u"pmNotMask", u"pmXor", u"pmNotXor"})
        .Default(pmCopy);
    R.Enumeration(u"Style", &TPen::Style, &TPen::SetStyle,
                  {u"psSolid", u"psDash", u"psDot", u"psDashDot", u"psDashDotDot", u"psClear",
                   u"psInsideFrame", u"psUserStyle", u"psAlternate"})
        .Default(psSolid);
    R.Integer(u"Width", &TPen::Width, &TPen::SetWidth).Default(1);
}

const TPropertyRegistry* TPen::PublishedProperties() const {
    return &PublishedPropertiesOf<TPen>();
}

void TBrush::RegisterProperties(TPropertyRegistry& R) {
    // Color is registered ahead of Style. Applied in that order, a stored bsClear survives; the
    // other way round, SetColor would turn the brush solid.
    R.Integer(u"Color", &TBrush::Color, &TBrush::SetColor).Default(clWhite);
    R.Enumeration(u"Style", &TBrush::Style, &TBrush::SetStyle,
                  {u"bsSolid", u"bsClear", u"bsHorizontal", u"bsVertical", u"bsFDiagonal", u"bsBDiagonal",
                   u"bsCross", u"bsDiagCross"})
        .Default(bsSolid);
}

const TPropertyRegistry* TBrush::PublishedProperties() const {
    return &PublishedPropertiesOf<TBrush>();
}

} // namespace velin
