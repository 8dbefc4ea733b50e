// The synthetic font of the headless back end: fixed, documented metrics, so that layout widths
// in tests are exact integers on every machine.
//
// For a font of Height h (device pixels):
//   character height E = -h when h < 0; h - h div 9 when h > 0; 11 when h = 0 (8 pt at 96 ppi)
//   internal leading IL = E div 8 (h < 0 or 0) or h div 9 (h > 0)
//   cell height H = E + IL                      (tmHeight; 16 -> 18, 11 -> 12)
//   descent D = H div 4, ascent A = H - D       (18 -> 4 / 14)
//   advance of every UTF-16 code unit = max(1, E div 2), plus 1 when bold    (16 -> 8, bold 9)
//   average char width = that advance; max char width = the largest advance, overrides included
//   external leading = 0. Italic, underline, strike-out, name, charset and pitch change nothing.
// Tests may give chosen code units another advance (a wide 'W', a zero-width space): an override
// is the exact advance at every size and style.
#pragma once

#include "platform/DeviceContext.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <map>

namespace velin::headless {

class THeadlessFontModel {
public:
    TTextMetric Metrics(const TFontData& font) const;
    // Metrics(font).Height without the rest (text extents need only the cell height).
    static int32_t CellHeight(const TFontData& font) noexcept;
    int32_t Advance(const TFontData& font, char16_t unit) const;
    int32_t Width(const TFontData& font, UnicodeStringView text) const;
    // Width of a run in a font whose PlainAdvance is given (devices work it out once per font).
    int32_t RunWidth(int32_t plainAdvance, UnicodeStringView text) const;

    // Advances of the code units 0..count - 1 in a font whose PlainAdvance is given.
    void UnitWidths(int32_t plainAdvance, int32_t* widths, int count) const;
    // No override is negative (a saturated run width is then the saturated sum of its advances).
    bool AdvancesNonNegative() const noexcept { return fNegativeAdvances == 0; }

    void SetCharAdvance(char16_t unit, int32_t advance);
    void ClearCharAdvances();
    // While on, every text measurement reports failure (ok = false, size 0).
    void SetMeasureFailure(bool fail) noexcept { fFailMeasuring = fail; }
    bool MeasureFailure() const noexcept { return fFailMeasuring; }
    void Reset();
    // Changes whenever an advance may have changed (overrides set or cleared), for devices that
    // keep tables of advances.
    uint64_t Version() const noexcept { return fVersion; }

    static int32_t CharacterHeight(int32_t height) noexcept;
    static int32_t InternalLeading(int32_t height) noexcept;
    // The advance of a code unit without an override.
    static int32_t PlainAdvance(const TFontData& font) noexcept;

private:
    std::map<char16_t, int32_t> fOverrides;
    bool fFailMeasuring = false;
    uint64_t fVersion = 0;
    size_t fNegativeAdvances = 0; // overrides below 0
};

// The process's font model, shared by every headless device.
THeadlessFontModel& HeadlessFonts();

} // namespace velin::headless
