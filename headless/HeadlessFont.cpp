// The synthetic font.
#include "headless/HeadlessFont.h"

#include <algorithm>

namespace velin::headless {

// Computes text metrics by integer arithmetic from a font's height and bold style, with no real
// font behind them. CharacterHeight and InternalLeading feed PlainAdvance and CellHeight, and
// Metrics, Advance and the width methods build on those. Overrides in fOverrides replace the plain
// advance of single code units, and each change to them raises fVersion so that tables filled
// earlier can be recognised as stale.
THeadlessFontModel& HeadlessFonts() {
    static THeadlessFontModel model;
    return model;
}

int32_t THeadlessFontModel::CharacterHeight(int32_t height) noexcept {
    // INT32_MIN has no positive counterpart, so it is caught before the negation. The cap at half
    // the range leaves room to add the leading later.
    if (height < 0) return height == INT32_MIN ? INT32_MAX / 2 : std::min(-height, INT32_MAX / 2);
    // A positive height includes the leading: 18 gives 18 - 2 = 16, the same character height as
    // -16.
    if (height > 0) return std::min(height - height / 9, INT32_MAX / 2);
    return 11;
}

int32_t THeadlessFontModel::InternalLeading(int32_t height) noexcept {
    if (height > 0) return height / 9;
    return CharacterHeight(height) / 8;
}

int32_t THeadlessFontModel::PlainAdvance(const TFontData& font) noexcept {
    return std::max(1, CharacterHeight(font.Height) / 2) + (font.Style.Contains(fsBold) ? 1 : 0);
}

int32_t THeadlessFontModel::CellHeight(const TFontData& font) noexcept {
    return CharacterHeight(font.Height) + InternalLeading(font.Height);
}

TTextMetric THeadlessFontModel::Metrics(const TFontData& font) const {
    TTextMetric m;
    m.InternalLeading = InternalLeading(font.Height);
    m.Height = CellHeight(font);
    m.Descent = m.Height / 4;
    m.Ascent = m.Height - m.Descent;
    m.AveCharWidth = PlainAdvance(font);
    m.MaxCharWidth = m.AveCharWidth;
    for (const auto& [unit, advance] : fOverrides) m.MaxCharWidth = std::max(m.MaxCharWidth, advance);
    return m;
}

int32_t THeadlessFontModel::Advance(const TFontData& font, char16_t unit) const {
    auto it = fOverrides.find(unit);
    if (it != fOverrides.end()) return it->second;
    return PlainAdvance(font);
}

int32_t THeadlessFontModel::Width(const TFontData& font, UnicodeStringView text) const {
    return RunWidth(PlainAdvance(font), text);
}

int32_t THeadlessFontModel::RunWidth(int32_t plainAdvance, UnicodeStringView text) const {
    if (fOverrides.empty()) {
        int64_t w = int64_t(text.size()) * plainAdvance;
        return int32_t(std::min<int64_t>(w, INT32_MAX));
    }
    // The sum is kept in 64 bits and clamped only at the end. With a plain advance of 8 and 'b'
    // overridden to 0, "abc" gives 16.
    int64_t w = 0;
    for (char16_t c : text) {
        auto it = fOverrides.find(c);
        w += it != fOverrides.end() ? it->second : plainAdvance;
    }
    return int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
}

void THeadlessFontModel::UnitWidths(int32_t plainAdvance, int32_t* widths, int count) const {
    std::fill(widths, widths + count, plainAdvance);
    for (const auto& [unit, advance] : fOverrides)
        if (unit < count) widths[unit] = advance;
}

void THeadlessFontModel::SetCharAdvance(char16_t unit, int32_t advance) {
    auto [it, added] = fOverrides.try_emplace(unit, advance);
    if (!added) {
        // try_emplace leaves an existing entry untouched, so the old value's sign can still be
        // uncounted before it is overwritten.
        if (it->second < 0) --fNegativeAdvances;
        it->second = advance;
    }
    if (advance < 0) ++fNegativeAdvances;
    ++fVersion;
}

void THeadlessFontModel::ClearCharAdvances() {
    fOverrides.clear();
    fNegativeAdvances = 0;
    ++fVersion;
}

void THeadlessFontModel::Reset() {
    fOverrides.clear();
    fNegativeAdvances = 0;
    fFailMeasuring = false;
    ++fVersion;
}

} // namespace velin::headless
