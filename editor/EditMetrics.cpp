// TVelinEdit: the values text is placed with, font metrics, styles and fonts, the update lock and
// the parsing the support module asks for.
#include "editor/VelinEdit.h"

#include "support/FormatThread.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace velin {

namespace {
constexpr int32_t MaxLineHeight = 65535;
}

// Before the window exists there is no client area to ask for, so the control's whole width stands
// in.
int32_t TVelinEdit::DisplayClientWidth() noexcept {
    return HandleAllocated() ? ClientWidth() : Width();
}

// A designer reading an automatic height gets 0, the value SetLineHeight takes as automatic, so
// writing it back does not freeze the measured height.
int32_t TVelinEdit::LineHeight() const noexcept {
    if (fAutoLineHeight && ComponentState().Contains(csDesigning)) return 0;
    return fLineHeight;
}

void TVelinEdit::SetLineHeight(int32_t Value) {
    Value = std::min(Value, MaxLineHeight);
    const int32_t old = fLineHeight;
    if (Value <= 0) {
        fAutoLineHeight = true;
    } else {
        fAutoLineHeight = false;
        fFixedLineHeight = Value;
        fLineHeight = Value;
    }
    // Without a window only the wish is recorded; measuring and scrolling have to wait.
    if (!HandleAllocated()) return;
    UpdateFontDependantFields();
    if (fLineHeight == old || old <= 0) return;
    // Keep the same line at the top.
    const int64_t origin = fTopOrigin;
    const int64_t rescaled = origin % old + int64_t(fLineHeight) * (origin / old);
    fTopOrigin = int32_t(std::clamp<int64_t>(rescaled, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max()));
    // The vertical scroll parameters and position join here.
    Invalidate();
    UpdateCaret();
    if (OnVScroll) OnVScroll(this);
}

// The bitmap is made once, on first need, so text can be measured before there is a window.
TCanvas& TVelinEdit::MeasuringCanvas() {
    if (fAltCanvas != nullptr) return *fAltCanvas;
    if (HandleAllocated()) return Canvas();
    if (!fMeasureBitmap) fMeasureBitmap = std::make_unique<TBitmap>(1, 1);
    return fMeasureBitmap->Canvas();
}

void TVelinEdit::UpdateFontDependantFields() {
    TCanvas& canvas = MeasuringCanvas();
    canvas.Font().Assign(&Font());
    TDeviceContext& dc = vesFontContext(canvas);
    const TTextMetric tm = dc.TextMetrics();
    // Every line position (line number x height) stays within 32 bits; a fixed height is kept
    // for when there are fewer lines again.
    const int32_t wanted = fAutoLineHeight ? tm.Height + 1 : fFixedLineHeight;
    // With 1,000,000 visible lines the height is capped at 2147; the lower bound of 1 lets other
    // code divide by it.
    const int32_t lines = std::max(fParagraphs->fVisibleLineCount, 1);
    fLineHeight = std::max(1, std::min(wanted, std::numeric_limits<int32_t>::max() / lines));

    const int32_t leading = std::max(tm.InternalLeading, 0);
    const int32_t fontHeight = tm.Height;
    const int32_t descent = tm.Descent;
    // Spare height is split around the font: height 17, font 16 and descent 3 give 17 - 3 - 1 =
    // 13.
    fLineBase = fLineHeight - descent - (fLineHeight - fontHeight + 1) / 2;
    // A line too low for its font gives up the leading first, then puts the baseline on the bottom
    // edge, so that descenders rather than letters are cut off.
    if (fLineBase < fontHeight - leading - descent) {
        fLineBase = fLineHeight - leading;
        if (fLineBase < fontHeight - descent - leading) fLineBase = fLineHeight;
    }
    fLineDescent = fLineBase + descent;
    if (HandleAllocated()) {
        fDisplayLines = ClientHeight() / fLineHeight + 1;
        if (fLineBitmap) fLineBitmap->SetHeight(fLineHeight);
    }

    const WideChar space = u' ';
    fSpaceWidth = std::max(1, GetTextWidth(dc, &space, 1, 1));
    fMaxOneShotChars = tm.MaxCharWidth > 0 ? std::max(1, 16384 / tm.MaxCharWidth) : 256;

    fWavyLinePos = fLineDescent;
    fWavyLineAmplitude = std::max(1, fSpecUnderlinePen->Width() * 3 / 2 + 1);
    // The wave moves up until its amplitude fits in the line.
    if (!(fWavyLinePos < fLineHeight - fWavyLineAmplitude))
        fWavyLinePos = fLineHeight - fWavyLineAmplitude - 1;
}

void TVelinEdit::SetupFont(TFont& Font, uint8_t Style) {
    // The style is set after Assign, which would otherwise overwrite it with the source font's
    // own.
    Font.Assign(Style & 0x20 ? *fAltFont : this->Font());
    Font.SetStyle(TFontStyles::FromBits(uint8_t(Style & 0x0F)));
}

uint8_t TVelinEdit::AttrToExtFontStyles(TVelinFontStyles StaticAttrib, uint8_t DynAttrib) noexcept {
    // An active dynamic attribute replaces the static styles entirely. With both 0x18 bits set,
    // those two are dropped and the top bit is kept.
    if (DynAttrib & vesDynActive) return uint8_t(DynAttrib & ((DynAttrib & 0x18) == 0x18 ? 0xA7 : 0x3F));
    // Static codes toggle the font's own styles.
    return uint8_t(StaticAttrib.Bits() ^ (Font().Style().Bits() & 0x0F));
}

// A surplus call cannot take the count below zero, but it still completes pending modifications.
void TVelinEdit::EndUpdate() {
    if (fLockedCount > 0) --fLockedCount;
    if (fLockedCount == 0) EndModifications();
}

} // namespace velin
