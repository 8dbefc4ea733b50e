// Building paragraph lists directly from records, and dumping them.
#include "tests/testlib/TextBuilder.h"

#include "platform/BulkMemory.h"
#include "platform/SysUtils.h"

#include <cstring>
#include <random>
#include <sstream>

namespace velin::test {

// Each CR LF ends one paragraph and starts the next, so n breaks give n + 1 paragraphs: "a\r\n"
// yields "a" and an empty one, and an empty Text still yields one empty paragraph. A lone CR or LF
// is no break and stays inside its paragraph.
std::vector<UnicodeString> SplitParagraphs(UnicodeStringView Text) {
    std::vector<UnicodeString> pars;
    size_t start = 0;
    for (;;) {
        const size_t brk = Text.find(u"\r\n", start);
        if (brk == UnicodeStringView::npos) break;
        pars.emplace_back(Text.substr(start, brk - start));
        start = brk + 2;
    }
    pars.emplace_back(Text.substr(start));
    return pars;
}

namespace {
// Loads Count paragraphs whose lengths come from LengthOf and whose characters FillText writes.
template <class LengthOf, class FillText>
void Load(TParagraphsList& List, int32_t Count, LengthOf lengthOf, FillText fillText) {
    // lengthOf is called twice for each index, here for the total and again while filling, so it
    // must give the same answer both times or the cursor would run out of step with the buffer.
    List.CleanUp();
    size_t total = 0;
    // One extra unit per paragraph holds the terminating zero; lengths 3, 0 and 2 need 4 + 1 + 3 =
    // 8 units.
    for (int32_t i = 0; i < Count; ++i) total += size_t(lengthOf(i)) + 1;
    List.fTextBlocks.reserve(1);
    auto* buffer = static_cast<WideChar*>(BulkAllocate(total * sizeof(WideChar)));
    List.fTextBlocks.push_back(TTextBlock{buffer, total});
    List.fBufferList.push_back(TBufferRecord{buffer, 0, 0});
    List.SetCapacity(Count);
    WideChar* cursor = buffer;
    // Counted as a load counts them, so that the first edit need not count them.
    List.fTextBlocks.back().Shared = 0;
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t length = lengthOf(i);
        ParInfo par{};
        if (length > 0) {
            // Shared counts only paragraphs whose ParText points into the block. An empty one
            // keeps a null pointer and is not counted, although the cursor still steps over its
            // one unit.
            ++List.fTextBlocks.back().Shared;
            par.ParText = cursor;
            fillText(i, cursor);
            cursor[length] = 0;
        }
        cursor += length + 1;
        SetParLength(par, length);
        if (par.ParState.Contains(vepHasExtra)) {
            // Promotion took the first line from the compact record; it spans the whole text.
            par.ParExtra->FirstLine.Stop = length;
            par.ParExtra->FirstLine.JustifyStart = length;
        }
        List.Add(&par);
    }
    // Runs once all records are in the list, since offsets and line starts are running sums over
    // them. The update range set afterwards covers every paragraph; for an empty list it is 0 to
    // -1.
    Renumber(List);
    List.fModified = false;
    List.fUpdateStartPar = 0;
    List.fUpdateStopPar = List.Count() - 1;
}
} // namespace

void LoadParagraphs(TParagraphsList& List, const std::vector<UnicodeString>& Pars) {
    Load(
        List, int32_t(Pars.size()), [&](int32_t i) { return int32_t(Pars[size_t(i)].size()); },
        [&](int32_t i, WideChar* dest) {
            std::memcpy(dest, Pars[size_t(i)].data(), Pars[size_t(i)].size() * sizeof(WideChar));
        });
}

void LoadRandomParagraphs(TParagraphsList& List, int32_t Count, int32_t MaxLength, uint32_t Seed) {
    // Lengths are drawn up front because Load asks for each one twice, and drawing inside the
    // callback would give two different values. MaxLength must not be negative: -1 would make the
    // divisor 0.
    std::mt19937 rng(Seed);
    std::vector<int32_t> lengths(static_cast<size_t>(Count));
    for (int32_t& l : lengths) l = int32_t(rng() % uint32_t(MaxLength + 1));
    Load(
        List, Count, [&](int32_t i) { return lengths[size_t(i)]; },
        [&](int32_t i, WideChar* dest) {
            for (int32_t k = 0; k < lengths[size_t(i)]; ++k) {
                // Values 0 to 25 become 'a' to 'z' and 26 a space.
                const uint32_t r = rng() % 27;
                dest[k] = r == 26 ? u' ' : WideChar(u'a' + r);
            }
        });
}

void LoadText(TCustomVelinEditBase& Edit, UnicodeStringView Text) {
    LoadParagraphs(*Edit.IParList(), SplitParagraphs(Text));
    for (TVelinNavigator* nav : Edit.INavigators()) {
        nav->Invalidate();
        nav->SetPos(0);
    }
}

// Two units are added after each paragraph for its CR LF, and the last pair is taken off the
// total. Lengths 3, 0 and 2 give offsets 0, 5 and 7 and a text length of 11 - 2 = 9.
// fTrueLineCount includes the lines of hidden paragraphs, which StartLine and fVisibleLineCount
// leave out.
void Renumber(TParagraphsList& List) {
    int64_t offset = 0;
    int32_t visible = 0, all = 0;
    for (int32_t i = 0; i < List.Count(); ++i) {
        ParInfo& p = *List.ParPointers(i);
        p.StartOffset = int32_t(offset);
        p.StartLine = visible;
        offset += GetParLength(p) + 2;
        all += GetLineCount(p);
        visible += vesParVisibleLineCount(p);
    }
    List.fTextLen = List.Count() == 0 ? 0 : int32_t(offset - 2);
    List.fTrueLineCount = all;
    List.fVisibleLineCount = visible;
}

// Stops must not be empty, as the first line is taken from it unconditionally. Add attributes
// before calling this, because StartDynNb is worked out from the records present now.
void SetLineStops(TParagraphsList& List, int32_t Index, const std::vector<int32_t>& Stops) {
    ParInfo& p = *List.ParPointers(Index);
    SetParExtras(p);
    const TDynInfoArray& dyns = GetDynArray(p);
    std::vector<LineInfo> lines;
    int32_t start = 0;
    for (int32_t stop : Stops) {
        // Finds the first record at or after the line's start: with records at 2, 4 and 7 and
        // stops 4 and 10, the lines get 0 and 1.
        uint32_t dynNb = 0;
        while (dynNb < dyns.size() && dyns[dynNb].DynOffset < start) ++dynNb;
        const int32_t width = stop - start;
        lines.push_back(LineInfo{start, stop, width, width, 0, 0, stop, {}, dynNb, false});
        start = stop;
    }
    p.ParExtra->FirstLine = lines.front();
    p.ParExtra->Lines.assign(lines.begin() + 1, lines.end());
    Renumber(List);
}

void SetHidden(TParagraphsList& List, int32_t Index, bool Hidden) {
    List.ParPointers(Index)->ParState.Set(vepHidden, Hidden);
    Renumber(List);
}

// Neither renumbers nor updates StartDynNb in existing lines. fSectionsFolded is only ever
// switched on here.
void AddAttribute(TParagraphsList& List, int32_t Index, int32_t Offset, int8_t CollapseLevel,
                  dInfoCollpsStates State) {
    ParInfo& p = *List.ParPointers(Index);
    SetParExtras(p);
    DynInfoRec rec = DefaultDynInfo;
    rec.DynOffset = Offset;
    rec.DynStyle = vesDynActive;
    rec.CollpsLevel = CollapseLevel;
    rec.CollpsState = State;
    p.ParExtra->DynCodes.push_back(rec);
    if (State.Contains(vedCollapsed)) List.fSectionsFolded = true;
}

// Lines needs at least one entry. The records are stored as given, so their StartDynNb must
// already fit the paragraph's attributes.
void SetLines(TParagraphsList& List, int32_t Index, const std::vector<LineInfo>& Lines) {
    ParInfo& p = *List.ParPointers(Index);
    SetParExtras(p);
    p.ParExtra->FirstLine = Lines.front();
    p.ParExtra->Lines.assign(Lines.begin() + 1, Lines.end());
    Renumber(List);
}

// Goes upwards because each step reads the start attribute set by the step before; that carries an
// attribute across a stretch of paragraphs without records. Call it after the last AddAttribute.
void ChainStartAttributes(TParagraphsList& List) {
    for (int32_t i = 1; i < List.Count(); ++i) {
        ParInfo& previous = *List.ParPointers(i - 1);
        ParInfo& p = *List.ParPointers(i);
        const TDynInfoArray& dyns = GetDynArray(previous);
        if (dyns.empty()) {
            SetStartDynAttrib(p, GetStartDynAttrib(previous), false);
        } else {
            DynInfoRec last = dyns.back();
            SetStartDynAttrib(p, &last, true);
        }
    }
}

namespace {
std::string AttributeText(const DynInfoRec& d) {
    std::string s = std::to_string(DynToCollapseLevel(d));
    if (d.CollpsState.Contains(vedCollapsible)) s += 'c';
    if (d.CollpsState.Contains(vedCollapsed)) s += 'x';
    return s;
}
} // namespace

std::string DumpAttributes(const TParagraphsList& List) {
    std::ostringstream out;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& p = *List.ParPointers(i);
        out << i << ": L" << p.StartLine << (p.ParState.Contains(vepHidden) ? " hidden" : "") << " start "
            << AttributeText(*GetStartDynAttrib(p)) << " |";
        for (const DynInfoRec& d : GetDynArray(p)) out << ' ' << d.DynOffset << ':' << AttributeText(d);
        out << '\n';
    }
    return out.str();
}

// Prints the stored offsets and lines without recomputing them, so values left stale by a missing
// Renumber show up. Flags, block level, lines and attributes appear only when there is something
// to tell: a plain paragraph reads 2: @7 L2 len 2 "xy" compact.
std::string DumpParagraphs(const TParagraphsList& List) {
    std::ostringstream out;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& p = *List.ParPointers(i);
        out << i << ": @" << p.StartOffset << " L" << p.StartLine << " len " << GetParLength(p) << " \""
            << Utf16ToUtf8(vesParText(p)) << "\" " << (p.ParState.Contains(vepHasExtra) ? "ext" : "compact");
        if (p.ParState.Contains(vepHidden)) out << " hidden";
        if (p.ParState.Contains(vepOwnTextBuffer)) out << " own";
        if (vesBlockLevel(p.BlockState) != 0) out << " block " << vesBlockLevel(p.BlockState);
        if (GetLineCount(p) > 1) {
            out << " lines";
            for (int32_t l = 0; l < GetLineCount(p); ++l) {
                const LineInfo line = vesLineAt(p, l);
                out << ' ' << line.Start << '-' << line.Stop;
            }
        }
        if (GetDynCount(p) > 0) {
            out << " dyn";
            for (const DynInfoRec& d : GetDynArray(p)) out << ' ' << d.DynOffset;
        }
        out << '\n';
    }
    return out.str();
}

} // namespace velin::test
