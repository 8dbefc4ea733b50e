// Shared by the text-replacement tests: a minimal editor whose paragraph list can have tiny chunks,
// a compact one-line dump of a paragraph list, and helpers that lay attributes and blocks.
#pragma once

#include "editor/VelinEdit.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <memory>
#include <string>

namespace velin::test {

// The editor over a paragraph list with ParsPerChunk records per chunk.
class ChunkedEdit : public TVelinEdit {
public:
    explicit ChunkedEdit(int16_t ParsPerChunk = TParagraphsList::DefaultParsPerChunk)
        : TVelinEdit(nullptr, ParsPerChunk) {}
};

// Appends an active attribute with context Id at Offset of paragraph Index, behind any already
// starting there.
inline void LayAttribute(TParagraphsList& List, int32_t Index, int32_t Offset, int32_t Id) {
    ParInfo& p = *List.ParPointers(Index);
    SetParExtras(p);
    DynInfoRec rec = DefaultDynInfo;
    rec.DynOffset = Offset;
    rec.DynStyle = vesDynActive;
    rec.Context = Id;
    TDynInfoArray& dyns = p.ParExtra->DynCodes;
    auto at = dyns.begin();
    while (at != dyns.end() && at->DynOffset <= Offset) ++at;
    dyns.insert(at, rec);
}

// Makes paragraphs Start..Stop one block, one level deeper than Start, through the list's own block
// operations; a collapsed block hides all but its first paragraph, which then shows one line.
inline void MakeBlock(TParagraphsList& List, int32_t Start, int32_t Stop, bool Collapsed) {
    List.MakeCollapsibleBlock(Start, Stop);
    if (Collapsed) List.CollapseExpandBlock(Start, TParagraphsList::MaxBlockLevel, true);
}

// One line: paragraphs separated by " | ". In a paragraph: {sN} its start attribute's context,
// {B..} its start style (b i u h a), then the text with {N} for a character below 32, ^N for an
// attribute with context N, / at each line start after the first; then flags in brackets:
// h hidden, bL block level L, s start mark, e end mark, c collapsed at level 1.
inline std::string Compact(const TParagraphsList& List) {
    std::string out;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& p = *List.ParPointers(i);
        if (i > 0) out += " | ";
        const pDynInfoRec start = GetStartDynAttrib(p);
        if (start != &DefaultDynInfo) out.append("{s").append(std::to_string(start->Context)).append("}");
        const TVelinFontStyles style = GetStartAttrib(p);
        if (!style.Empty()) {
            out += "{B";
            const char names[] = "biusha";
            for (int s = 0; s <= vfsAltFont; ++s)
                if (style.Contains(TVelinFontStyle(s))) out += names[s];
            out += "}";
        }
        const UnicodeStringView text = vesParText(p);
        const TDynInfoArray& dyns = GetDynArray(p);
        size_t d = 0;
        int32_t line = 1;
        for (size_t o = 0; o <= text.size(); ++o) {
            while (line < GetLineCount(p) && vesLineAt(p, line).Start == int32_t(o)) {
                out += "/";
                ++line;
            }
            for (; d < dyns.size() && dyns[d].DynOffset == int32_t(o); ++d)
                out.append("^").append(std::to_string(dyns[d].Context));
            if (o == text.size()) break;
            if (text[o] < 32)
                out.append("{").append(std::to_string(int(text[o]))).append("}");
            else
                out += Utf16ToUtf8(text.substr(o, 1));
        }
        std::string flags;
        if (p.ParState.Contains(vepHidden)) flags += " h";
        if (const int level = vesBlockLevel(p.BlockState); level != 0)
            flags.append(" b").append(std::to_string(level));
        if (p.BlockState.Contains(vebStartBlock)) flags += " s";
        if (p.BlockState.Contains(vebEndBlock)) flags += " e";
        if (p.BlockState.Contains(vebCollapsed)) flags += " c";
        if (!flags.empty()) out.append("[").append(flags.substr(1)).append("]");
    }
    return out;
}

// The whole text, paragraphs joined by CR LF.
inline UnicodeString WholeText(const TParagraphsList& List) {
    UnicodeString text;
    for (int32_t i = 0; i < List.Count(); ++i) {
        if (i > 0) text += u"\r\n";
        text += vesParText(*List.ParPointers(i));
    }
    return text;
}

} // namespace velin::test
