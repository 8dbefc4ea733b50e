// Style codes, the compact and extended paragraph forms, text buffers, dynamic attributes, first
// lines and paragraph colours.
#include "support/ParRecords.h"

#include "platform/StrBuf.h"
#include "support/ParagraphsList.h"

#include <algorithm>
#include <cstring>

namespace velin {

// Constant-initialised, so that it sits in read-only storage and exists before any other
// initialiser can look at it.
constinit const DynInfoRec DefaultDynInfo{0, 0, 0,  0,  dInfoCollpsStates{}, vesNoColor, vesNoColor,
                                          0, 0, {}, {0}};

// Both flags must be set for Level to count; -1 means that the record sets no level, which keeps 0
// usable as a level.
int DynToLevel(const DynInfoRec& Rec) noexcept {
    constexpr uint8_t both = vesDynHasLevel | vesDynActive;
    return (Rec.DynStyle & both) == both ? Rec.Level : -1;
}

int32_t DynToContext(const DynInfoRec& Rec) noexcept {
    return (Rec.DynStyle & vesDynActive) ? Rec.Context : 0;
}

// An inactive record reads as level 0 whatever CollpsLevel holds, so in the navigator's scans it
// ends the sections open before it.
int DynToCollapseLevel(const DynInfoRec& Rec) noexcept {
    return (Rec.DynStyle & vesDynActive) ? Rec.CollpsLevel : 0;
}

// Codes work as switches: the first occurrence turns a style on and the next turns it off. Other
// characters change nothing, so a caller may pass every character of a text.
void XORStyleCode(TVelinFontStyles& Style, WideChar Code) noexcept {
    switch (Code) {
    case veCodeItalic:
        Style.Toggle(vfsItalic);
        break;
    case veCodeBold:
        Style.Toggle(vfsBold);
        break;
    case veCodeHighlight:
        Style.Toggle(vfsHighlight);
        break;
    case veCodeAltFont:
        Style.Toggle(vfsAltFont);
        break;
    case veCodeUnderline:
        Style.Toggle(vfsUnderline);
        break;
    default:
        break;
    }
}

UnicodeString StripCodes(UnicodeStringView Text) {
    UnicodeString result;
    result.reserve(Text.size());
    for (WideChar c : Text)
        if (!vesIsStyleCode(c)) result.push_back(c);
    return result;
}

// Records the length only; the text buffer and the lines are left to the caller. A paragraph that
// outgrows the compact form is converted, and does not return to it when the length shrinks again.
void SetParLength(ParInfo& Par, int32_t Length) {
    if (!Par.ParState.Contains(vepHasExtra)) {
        if (Length >= 0 && Length <= vesMaxCompactLength) {
            Par.Short.ParLength = uint16_t(Length);
            return;
        }
        SetParExtras(Par);
    }
    Par.ParExtra->ParLength = Length;
}

void SetParExtras(ParInfo& Par) {
    if (Par.ParState.Contains(vepHasExtra)) return;
    const int32_t length = Par.Short.ParLength;
    const int32_t width = Par.Short.LineWidth;
    auto* extra = new ParExtraInfo;
    extra->ParLength = length;
    // These are the values GetFirstLine reports for a compact paragraph, so the conversion does
    // not change what readers see. Keep the two in step.
    extra->FirstLine = LineInfo{0, length, width, width, length, 0, length, {}, 0, false};
    // A mark on a compact paragraph stands for one block, and the counts must say so once
    // MarkCount reads them.
    extra->StartBlockCount = Par.BlockState.Contains(vebStartBlock) ? 1 : 0;
    extra->StopBlockCount = Par.BlockState.Contains(vebEndBlock) ? 1 : 0;
    Par.ParExtra = extra;
    // The accessors follow ParExtra whenever this flag is set, so it is set only after the pointer
    // is valid.
    Par.ParState.Include(vepHasExtra);
}

// Index is used only when Par is null, and List may be null only when Par is given. An empty
// paragraph gets a null buffer but is still flagged as owning its text.
void MakeOwnTextBuffer(TParagraphsList* List, int32_t Index, ParInfo* Par) {
    if (Par == nullptr) Par = List->ParPointers(Index);
    if (Par->ParState.Contains(vepOwnTextBuffer)) return;
    const int32_t length = GetParLength(*Par);
    WideChar* own = nullptr;
    if (length > 0) {
        own = StrAlloc(size_t(length) + 1); // zero-filled: the terminator is in place
        if (Par->ParText != nullptr) std::memcpy(own, Par->ParText, size_t(length) * sizeof(WideChar));
    }
    if (List != nullptr) {
        const TParagraphsList::TTextBlockHold hold(*List);
        // The characters are already copied here, and the call needs the old pointer, so ParText
        // is replaced only afterwards.
        List->ForgetSharedText(Par->ParText);
        Par->ParText = own;
    } else {
        Par->ParText = own;
    }
    Par->ParState.Include(vepOwnTextBuffer);
}

int32_t GetDynCount(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? int32_t(Par.ParExtra->DynCodes.size()) : 0;
}

// Shrinking drops records from the end, and growing appends zeroed ones. A count of 0 leaves a
// compact paragraph compact.
void SetDynCount(ParInfo& Par, int32_t Count) {
    if (Count < 0) Count = 0;
    if (!Par.ParState.Contains(vepHasExtra)) {
        if (Count == 0) return;
        SetParExtras(Par);
    }
    Par.ParExtra->DynCodes.resize(size_t(Count), DynInfoRec{});
}

// Compact paragraphs share one empty array. A reference obtained from it does not show records
// added later, so fetch it again after SetDynCount or SetParDyns.
const TDynInfoArray& GetDynArray(const ParInfo& Par) noexcept {
    static const TDynInfoArray empty;
    return Par.ParState.Contains(vepHasExtra) ? Par.ParExtra->DynCodes : empty;
}

void SetParDyns(ParInfo& Par, const TDynInfoArray& Dyns) {
    if (!Par.ParState.Contains(vepHasExtra)) {
        if (Dyns.empty()) return;
        SetParExtras(Par);
    }
    Par.ParExtra->DynCodes = Dyns;
}

// The reference count is not raised, so the pointer holds only while the paragraph keeps this
// record. Compare it with &DefaultDynInfo before writing through it, as the default is constant.
pDynInfoRec GetStartDynAttrib(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? Par.ParExtra->StartDynAttrib : vesDefaultDynInfo();
}

// In a start record DynOffset is the reference count, not a text position. Without Copy the record
// is shared, and a change made through one paragraph shows in the others. A record from a
// paragraph's run must be passed with Copy, since its DynOffset is a real offset and the run owns
// its memory. An inactive record is replaced by the default.
void SetStartDynAttrib(ParInfo& Par, pDynInfoRec Rec, bool Copy) {
    if (Rec == nullptr) Rec = vesDefaultDynInfo();
    if (Rec->DynStyle & vesDynActive) {
        SetParExtras(Par);
        // The new reference is taken before the old one is released, so that passing the
        // paragraph's own start record never frees it on the way.
        pDynInfoRec taken;
        if (Copy) {
            taken = new DynInfoRec(*Rec);
            taken->DynOffset = 1;
        } else {
            taken = Rec;
            ++taken->DynOffset;
        }
        pDynInfoRec old = Par.ParExtra->StartDynAttrib;
        Par.ParExtra->StartDynAttrib = taken;
        RemoveRef(old);
    } else if (Par.ParState.Contains(vepHasExtra)) {
        pDynInfoRec old = Par.ParExtra->StartDynAttrib;
        Par.ParExtra->StartDynAttrib = vesDefaultDynInfo();
        RemoveRef(old);
    }
}

void RemoveRef(pDynInfoRec Rec) noexcept {
    if (Rec == nullptr || Rec == &DefaultDynInfo) return;
    // The test sees the count before the decrement: a count of 2 drops to 1 and the record stays,
    // a count of 1 means this was the last reference.
    if (Rec->DynOffset-- == 1) delete Rec;
}

int32_t GetLineCount(const ParInfo& Par) noexcept {
    // Lines holds only the lines after the first, which is kept apart in FirstLine.
    return Par.ParState.Contains(vepHasExtra) ? 1 + int32_t(Par.ParExtra->Lines.size()) : 1;
}

LineInfo GetFirstLine(const ParInfo& Par) noexcept {
    if (Par.ParState.Contains(vepHasExtra)) return Par.ParExtra->FirstLine;
    const int32_t length = Par.Short.ParLength;
    const int32_t width = Par.Short.LineWidth;
    return LineInfo{0, length, width, width, length, 0, length, {}, 0, false};
}

// Set the paragraph length first: Line.Stop is compared with the stored one, and a mismatch forces
// the extended form.
void SetFirstLine(ParInfo& Par, const LineInfo& Line) {
    if (!Par.ParState.Contains(vepHasExtra)) {
        const int32_t length = Par.Short.ParLength;
        // The compact form keeps only the width, so the line must be one that GetFirstLine can
        // rebuild from length and width. A width of 65535 still fits; 65536 does not.
        const bool fitsCompact = Line.Start == 0 && Line.Stop == length && Line.LineWidth >= 0 &&
                                 Line.LineWidth <= 65535 && Line.TotalWidth == Line.LineWidth &&
                                 Line.Spaces == 0 && Line.JustifyStart >= length && Line.StartAttrib.Empty();
        if (fitsCompact) {
            Par.Short.LineWidth = uint16_t(Line.LineWidth);
            return;
        }
        SetParExtras(Par);
    }
    Par.ParExtra->FirstLine = Line;
}

TVelinFontStyles GetStartAttrib(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? Par.ParExtra->FirstLine.StartAttrib : TVelinFontStyles{};
}

void SetStartAttrib(ParInfo& Par, TVelinFontStyles Style) {
    if (!Par.ParState.Contains(vepHasExtra)) {
        // A compact paragraph already reads as having no start style, so storing an empty one
        // needs no conversion.
        if (Style.Empty()) return;
        SetParExtras(Par);
    }
    Par.ParExtra->FirstLine.StartAttrib = Style;
}

int32_t vesGetParBackgnd(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? Par.ParExtra->Backgnd : vesNoColor;
}

void vesSetParBackgnd(ParInfo& Par, int32_t Color) {
    if (!Par.ParState.Contains(vepHasExtra)) {
        // Having no colour is what a compact paragraph reports anyway. On an extended one the
        // value is stored, which clears an earlier colour.
        if (vesIsNoColor(Color)) return;
        SetParExtras(Par);
    }
    Par.ParExtra->Backgnd = Color;
}

int32_t vesGetParForegnd(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? Par.ParExtra->Foregnd : vesNoColor;
}

void vesSetParForegnd(ParInfo& Par, int32_t Color) {
    if (!Par.ParState.Contains(vepHasExtra)) {
        if (vesIsNoColor(Color)) return;
        SetParExtras(Par);
    }
    Par.ParExtra->Foregnd = Color;
}

} // namespace velin
