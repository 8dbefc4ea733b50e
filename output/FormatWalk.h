// The walk both exporters make over a range of an editor's text: plain runs, static style codes,
// dynamic-attribute boundaries and links, handed to a writer as events.
#pragma once

#include "editor/VelinEdit.h"
#include "support/SupportErrors.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace velin {

// A range as paragraph and offset pairs (offsets clamped to the paragraph length).
struct TveRange {
    int32_t StartPar;
    int32_t StartOff;
    int32_t StopPar;
    int32_t StopOff;
    bool Whole; // from position 0 to the character count
};

// Navigators that are missing or bound elsewhere raise EVelinInternalError; a reversed pair is
// taken in text order.
inline TveRange vesRangeOf(TVelinEdit& Edit, TVelinNavigator*& StartNav, TVelinNavigator*& StopNav) {
    TCustomVelinEditBase* const base = &Edit;
    if (StartNav == nullptr || StopNav == nullptr || StartNav->VEdit() != base || StopNav->VEdit() != base)
        throw EVelinInternalError();
    if (StartNav->Pos() > StopNav->Pos()) std::swap(StartNav, StopNav);
    TVelinNavigator& Start = *StartNav;
    TVelinNavigator& Stop = *StopNav;
    TParagraphsList& list = *Edit.IParList();
    TveRange r;
    r.StartPar = Start.ParNumber();
    r.StartOff = std::min(Start.ParOffset(), GetParLength(*list.ParPointers(r.StartPar)));
    r.StopPar = Stop.ParNumber();
    r.StopOff = std::min(Stop.ParOffset(), GetParLength(*list.ParPointers(r.StopPar)));
    r.Whole = Start.Pos() == 0 && Stop.Pos() == Edit.CharCount();
    return r;
}

inline bool vesIsActiveAttr(const DynInfoRec& Attr) noexcept {
    return (Attr.DynStyle & vesDynActive) != 0;
}
inline TVelinFontStyles vesDynStyleBits(const DynInfoRec& Attr) noexcept {
    return TVelinFontStyles::FromBits(uint8_t(Attr.DynStyle & 0x3F));
}

// The editor's colours for highlighted static text, and their defaults where the editor does not
// offer the properties.
template <class E>
TColor vesHighlightColor(E& Edit) {
    if constexpr (requires { Edit.HighlightColor(); })
        return Edit.HighlightColor();
    else
        return TColor(255);
}
template <class E>
TColor vesHighlightBackgnd(E& Edit) {
    if constexpr (requires { Edit.HighlightBackgnd(); })
        return Edit.HighlightBackgnd();
    else
        return clWindow;
}

// The attribute in force just before Offset of paragraph ParNb: the last record starting before
// it, else the paragraph's start attribute.
inline const DynInfoRec& vesAttrBefore(TVelinEdit& Edit, int32_t ParNb, int32_t Offset) {
    const ParInfo& par = *Edit.IParList()->ParPointers(ParNb);
    const DynInfoRec* attr = GetStartDynAttrib(par);
    for (const DynInfoRec& rec : GetDynArray(par)) {
        if (rec.DynOffset >= Offset) break;
        attr = &rec;
    }
    return *attr;
}

// Calls Fn for the attribute in force at the range start and for every record starting inside the
// range.
template <class F>
void vesForEachAttribute(TVelinEdit& Edit, const TveRange& R, F&& Fn) {
    TParagraphsList& list = *Edit.IParList();
    for (int32_t p = R.StartPar; p <= R.StopPar; ++p) {
        const ParInfo& par = *list.ParPointers(p);
        const TDynInfoArray& recs = GetDynArray(par);
        const int32_t from = p == R.StartPar ? R.StartOff : 0;
        const int32_t to = p == R.StopPar ? R.StopOff : GetParLength(par);
        if (p == R.StartPar) Fn(vesAttrBefore(Edit, p, from));
        for (const DynInfoRec& rec : recs)
            if (rec.DynOffset >= from && rec.DynOffset <= to) Fn(rec);
    }
}

// Walks R. The writer W offers:
//   void BeginParagraph(int32_t Par, UnicodeStringView Text, int32_t& From, bool First, bool Last)
//       the line's start; may move From past characters it wrote itself;
//   void Text(const WideChar* Chars, int32_t Count)       plain text, never style codes (StaticFormat);
//       Chars lies inside the paragraph's zero-terminated text, so Chars[Count] may be read;
//   void StyleChange(TVelinFontStyles Style, const DynInfoRec& Attr)   at the line start and after
//       each event; writers ignore a change that changes nothing;
//   bool IsLink(const DynInfoRec& Attr, UnicodeStringView Text, int32_t From, int32_t To)
//       whether the text From .. To under Attr, a link's extent, is written as one anchor;
//   void Anchor(UnicodeStringView Text, int32_t From, int32_t To, TVelinFontStyles& Style)
//       the whole link From .. To, applying the style codes inside it to Style;
//   void EndParagraph(int32_t Par, bool Last)
// The static style starts as Style and is toggled by the codes (StaticFormat); the attribute in
// force at offset j is the last record starting at or before j, earlier paragraphs' staying in
// force until a paragraph's first record (Dyn only; otherwise the inactive default).
template <class W>
void vesWalkRange(TVelinEdit& Edit, const TveRange& R, TVelinFontStyles Style, bool Dyn, W& Writer) {
    TParagraphsList& list = *Edit.IParList();
    const bool codes = Edit.StaticFormat();
    const DynInfoRec* attr = &DefaultDynInfo;
    static const TDynInfoArray noRecords;
    for (int32_t p = R.StartPar; p <= R.StopPar; ++p) {
        const ParInfo& par = *list.ParPointers(p);
        const UnicodeStringView text = vesParText(par);
        const int32_t len = int32_t(text.size());
        const bool first = p == R.StartPar;
        const bool last = p == R.StopPar;
        int32_t from = first ? R.StartOff : 0;
        const int32_t to = last ? std::max(R.StopOff, from) : len;
        const TDynInfoArray& recs = Dyn ? GetDynArray(par) : noRecords;
        const int32_t n = int32_t(recs.size());
        int32_t k = 0;
        if (first && Dyn) {
            attr = &vesAttrBefore(Edit, p, from);
            while (k < n && recs[k].DynOffset < from) ++k;
        }
        Writer.BeginParagraph(p, text, from, first, last);
        int32_t i = from;
        bool boundary = false;
        while (k < n && recs[k].DynOffset <= i) {
            attr = &recs[k++];
            boundary = true;
        }
        bool event = true; // the line start
        for (;;) {
            if (event) {
                // Each link runs to the next record (every record up to i is behind), so this ends.
                while (boundary) {
                    const int32_t end = k < n ? recs[k].DynOffset : len;
                    if (!Writer.IsLink(*attr, text, i, end)) break;
                    Writer.Anchor(text, i, end, Style);
                    i = end;
                    boundary = false;
                    if (k == n) attr = &DefaultDynInfo;
                    while (k < n && recs[k].DynOffset <= i) {
                        attr = &recs[k++];
                        boundary = true;
                    }
                }
                Writer.StyleChange(Style, *attr);
            }
            const int32_t nextRec = k < n ? recs[k].DynOffset : INT32_MAX;
            const int32_t stopText = std::min(to, nextRec);
            int32_t j = i;
            if (codes) {
                while (j < stopText && (text[size_t(j)] > 21 || !vesIsStyleCode(text[size_t(j)]))) ++j;
            } else {
                j = std::max(i, stopText);
            }
            if (j > i) {
                Writer.Text(text.data() + i, j - i);
                i = j;
            }
            // Boundaries at a paragraph's end are events of that paragraph; at the range's end
            // there is nothing left to style.
            const bool recHere = k < n && recs[k].DynOffset <= i && (i < to || (i == to && !last));
            const bool codeHere = codes && i < to && vesIsStyleCode(text[size_t(i)]);
            if (!recHere && !codeHere) break;
            boundary = recHere;
            while (k < n && recs[k].DynOffset <= i) attr = &recs[k++];
            while (codes && i < to && vesIsStyleCode(text[size_t(i)])) XORStyleCode(Style, text[size_t(i++)]);
            // A link in force at a style-code event is anchored from here on, as at its boundary.
            if (codeHere) boundary = true;
            event = true;
        }
        while (k < n) attr = &recs[k++];
        Writer.EndParagraph(p, last);
    }
}

} // namespace velin
