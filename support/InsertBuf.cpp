// TParagraphsList::InsertBuf: replacing the text between two navigators, the one routine that
// changes text.
//
// The work is done in three phases, so that a failure leaves the text as it was:
//  1. plan (TTextReplacement): split the buffer, trim, scan the replaced range; nothing changes;
//  2. build: every buffer and record the result needs is allocated (only representation changes
//     such as an own copy of a shared text or a promotion to the extended form happen here);
//  3. commit: nothing allocates, nothing raises.
// An edit inside one paragraph patches that paragraph in place (ReplaceInParagraph); any other
// builds the new paragraphs aside and moves them into the list once (ReplaceParagraphs).
#include "support/ParagraphsList.h"

#include "platform/BulkMemory.h"
#include "platform/StrBuf.h"
#include "support/ControlScan.h"
#include "support/Navigator.h"
#include "support/ParagraphCursor.h"
#include "support/SupportErrors.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace velin {

namespace {

constexpr WideChar CR = 13;
constexpr WideChar LF = 10;

constexpr bool IsBlank(WideChar C) noexcept {
    return C == u' ' || C == u'\t';
}

// One piece of the inserted buffer: the characters between two breaks (trailing blanks already
// trimmed off Length when trimming applies).
struct Piece {
    uint32_t Start; // a buffer holds at most 2^31 - 1 characters
    int32_t Length;
};

// Own buffers get a 1/64 growth margin and the terminator.
size_t BufferSizeFor(int64_t Length) noexcept {
    return size_t(Length + Length / 64 + 1);
}

// The codes that toggle Styles back, in the fixed order underline, italic, bold, highlight,
// alternate font. At most five characters.
struct RestoreCodes {
    WideChar Codes[5]{};
    int32_t Length = 0;

    void Set(TVelinFontStyles Styles) noexcept {
        Length = 0;
        if (Styles.Contains(vfsUnderline)) Codes[Length++] = veCodeUnderline;
        if (Styles.Contains(vfsItalic)) Codes[Length++] = veCodeItalic;
        if (Styles.Contains(vfsBold)) Codes[Length++] = veCodeBold;
        if (Styles.Contains(vfsHighlight)) Codes[Length++] = veCodeHighlight;
        if (Styles.Contains(vfsAltFont)) Codes[Length++] = veCodeAltFont;
    }
};

void XorCodes(TVelinFontStyles& Style, const WideChar* Text, int64_t Length) noexcept {
    for (int64_t i = 0; i < Length; ++i)
        if (Text[i] < 26) XORStyleCode(Style, Text[i]);
}

// The first line whose Stop lies beyond Offset, or the last line: an offset at a wrap point is
// the start of the later line.
int32_t LineOfOffset(const ParInfo& Par, int32_t Offset) noexcept {
    if (!Par.ParState.Contains(vepHasExtra) || Par.ParExtra->FirstLine.Stop > Offset) return 0;
    const auto& lines = Par.ParExtra->Lines;
    const auto it = std::partition_point(lines.begin(), lines.end(),
                                         [Offset](const LineInfo& l) { return l.Stop <= Offset; });
    return std::min<int32_t>(1 + int32_t(it - lines.begin()), int32_t(lines.size()));
}

LineInfo& LineRef(ParInfo& Par, int32_t Index) noexcept {
    return Index == 0 ? Par.ParExtra->FirstLine : Par.ParExtra->Lines[size_t(Index - 1)];
}

// First attribute at or after Offset, and first one after it.
int32_t DynLowerBound(const ParInfo& Par, int32_t Offset) noexcept {
    const TDynInfoArray& d = GetDynArray(Par);
    return int32_t(std::partition_point(d.begin(), d.end(),
                                        [Offset](const DynInfoRec& r) { return r.DynOffset < Offset; }) -
                   d.begin());
}
int32_t DynUpperBound(const ParInfo& Par, int32_t Offset) noexcept {
    const TDynInfoArray& d = GetDynArray(Par);
    return int32_t(std::partition_point(d.begin(), d.end(),
                                        [Offset](const DynInfoRec& r) { return r.DynOffset <= Offset; }) -
                   d.begin());
}

bool Overlaps(const WideChar* A, size_t ALength, const WideChar* B, size_t BLength) noexcept {
    if (A == nullptr || B == nullptr || ALength == 0 || BLength == 0) return false;
    const std::less<const WideChar*> before;
    return before(A, B + BLength) && before(B, A + ALength);
}

// Writes Length characters from Source (null only when Length is 0) at Dest; returns the end.
WideChar* Put(WideChar* Dest, const WideChar* Source, int64_t Length) noexcept {
    if (Length > 0) std::memcpy(Dest, Source, size_t(Length) * sizeof(WideChar));
    return Dest + Length;
}

// A new own buffer of BufferSizeFor(Length) characters; null for an empty text.
WideChar* NewText(int64_t Length) {
    return Length > 0 ? StrAlloc(BufferSizeFor(Length)) : nullptr;
}

// The extended form's first line spanning the whole paragraph, for records promoted while their
// compact length was not yet set.
void FirstLineSpansText(ParInfo& Par) noexcept {
    if (!Par.ParState.Contains(vepHasExtra)) return;
    const int32_t length = Par.ParExtra->ParLength;
    LineInfo& line = Par.ParExtra->FirstLine;
    line.Start = 0;
    line.Stop = length;
    line.TotalColumns = length;
    line.JustifyStart = length;
}

// New paragraph records not yet in the list; released unless committed.
struct PendingRecords {
    std::vector<ParInfo> Pars;
    bool Committed = false;
    ~PendingRecords() {
        if (!Committed)
            for (ParInfo& p : Pars) TParagraphsList::ReleaseParagraph(p);
    }
};

// One end of the range as a navigator's caches give it.
struct RangeEnd {
    int32_t ParNb;
    ParInfo* Par;
    int32_t Offset; // up to the length + 1 (between the CR and the LF of the break)
};

} // namespace

// What one InsertBuf does, worked out before anything changes: the range, the pieces that replace
// it and what follows from both. The carrying out adds the line changes.
struct TTextReplacement {
    // The range: from StartOffset in paragraph StartPar to StopOffset in paragraph StopPar, with the
    // lengths those two paragraphs had before the edit.
    int32_t StartPar = 0, StopPar = 0;
    ParInfo* StartRec = nullptr;
    ParInfo* StopRec = nullptr;
    int32_t StartOffset = 0, StopOffset = 0;
    int32_t StartParLength = 0, StopParLength = 0;
    int32_t StartPos = 0;
    int32_t DeletedLength = 0;               // positions in the range, a break counting 2
    int32_t StartLine = 0, StopLine = 0;     // lines of the two ends (a wrap point counts to the later line)
    int32_t FirstRemovedAttr = 0;            // in StartRec: the first attribute at or after StartOffset
    int32_t FirstKeptAttr = 0;               // in StopRec: the first attribute after StopOffset
    const DynInfoRec* AttrAtStart = nullptr; // the attribute in force at the start (read before any change)
    bool RemovesAttributes = false;          // an attribute starts anywhere from the start to the stop
    // The lowest block level the range crosses, the levels between its paragraphs counted too (so
    // that a join of two neighbouring blocks keeps them apart, each with its own collapsed state),
    // and StopRec's block end level.
    int LowestLevel = 0;
    int StopEndLevel = 0;

    // Put in: the pieces between the buffer's breaks, then the restore codes behind the last one.
    const WideChar* Text = nullptr;
    std::vector<Piece> Pieces;
    int32_t Breaks = 0; // Pieces.size() - 1
    RestoreCodes Restore;
    int32_t LengthChange = 0;

    int32_t LinesChange = 0;        // display lines, hidden ones included
    int32_t VisibleLinesChange = 0; // display lines of visible paragraphs

    bool InOneParagraph() const noexcept { return StartPar == StopPar && Breaks == 0; }
    int32_t ParCountChange() const noexcept { return Breaks - (StopPar - StartPar); }
    const WideChar* PieceText(int32_t Index) const noexcept {
        return Text != nullptr ? Text + Pieces[size_t(Index)].Start : nullptr;
    }
    int32_t PieceLength(int32_t Index) const noexcept { return Pieces[size_t(Index)].Length; }
};

namespace {

// ---- Planning -------------------------------------------------------------------------------------

void TakeRange(const TParagraphsList& List, TTextReplacement& Edit, const RangeEnd& From,
               const RangeEnd& To) {
    Edit.StartPar = From.ParNb;
    Edit.StartRec = From.Par;
    Edit.StartParLength = GetParLength(*From.Par);
    // A navigator between the CR and the LF of a break takes the whole break into the range.
    Edit.StartOffset = std::min(From.Offset, Edit.StartParLength);
    Edit.StopPar = To.ParNb;
    Edit.StopRec = To.Par;
    Edit.StopOffset = To.Offset;
    if (Edit.StopOffset > GetParLength(*Edit.StopRec)) {
        if (Edit.StopPar + 1 < List.Count()) {
            ++Edit.StopPar;
            Edit.StopRec = List.getParPointers(Edit.StopPar);
            Edit.StopOffset = 0;
        } else {
            Edit.StopOffset = GetParLength(*Edit.StopRec);
        }
    }
    Edit.StopParLength = GetParLength(*Edit.StopRec);
}

// Cuts t into the pieces between its breaks (CR LF and LF CR are one break each, a lone CR or LF
// one): its first Length units (Length >= 0, with a 0 before that ending it early), or up to its
// first 0 (Length < 0; null t: nothing). With static formatting its style codes go into Toggles.
void SplitAtBreaks(const WideChar* t, int64_t Length, bool StaticFormat, TVelinFontStyles& Toggles,
                   std::vector<Piece>& Pieces) {
    if (t == nullptr) Length = 0;
    if (Length < 0) Length = int64_t(StrLen(t));
    if (Length > INT32_MAX) throw ETextTooLong();
    const WideChar* end = t + Length;
    const WideChar* start = t;
    // Without static formatting only breaks and the terminator need looking at.
    auto next = [StaticFormat, &end](const WideChar* At) {
        return StaticFormat ? vesFindControl(At, end) : vesFindBreak(At, end);
    };
    for (const WideChar* p = t; (p = next(p)) != end;) {
        const WideChar c = *p;
        if (c == 0) {
            end = p;
            break;
        }
        if (c == CR || c == LF) {
            Pieces.push_back({uint32_t(start - t), int32_t(p - start)});
            const WideChar pair = c == CR ? LF : CR;
            p += p + 1 < end && p[1] == pair ? 2 : 1;
            start = p;
        } else {
            if (StaticFormat) XORStyleCode(Toggles, c);
            ++p;
        }
    }
    Pieces.push_back({uint32_t(start - t), int32_t(end - start)});
}

// Drops the blanks that would end a paragraph: those of each piece a break or the text's end
// follows, and the ones before the start when the buffer opens with a blank line.
void TrimTrailingBlanks(TTextReplacement& Edit) noexcept {
    const Piece& first = Edit.Pieces.front();
    const WideChar* t = Edit.Text;
    if (Edit.Breaks > 0 && std::all_of(t + first.Start, t + first.Start + first.Length, IsBlank))
        while (Edit.StartOffset > 0 && IsBlank(Edit.StartRec->ParText[Edit.StartOffset - 1]))
            --Edit.StartOffset;
    for (int32_t i = 0; i <= Edit.Breaks; ++i) {
        if (i == Edit.Breaks && Edit.StopOffset != Edit.StopParLength) break; // the tail follows
        Piece& p = Edit.Pieces[size_t(i)];
        while (p.Length > 0 && IsBlank(t[p.Start + size_t(p.Length) - 1])) --p.Length;
    }
}

// Positions, lines and attribute indexes of the two ends, once trimming has placed the start.
void LocateEnds(TTextReplacement& Edit) {
    const ParInfo& start = *Edit.StartRec;
    const ParInfo& stop = *Edit.StopRec;
    Edit.StartPos = start.StartOffset + Edit.StartOffset;
    Edit.DeletedLength = stop.StartOffset + Edit.StopOffset - Edit.StartPos;
    Edit.StartLine = LineOfOffset(start, Edit.StartOffset);
    Edit.StopLine = LineOfOffset(stop, Edit.StopOffset);
    Edit.FirstRemovedAttr = DynLowerBound(start, Edit.StartOffset);
    Edit.FirstKeptAttr = DynUpperBound(stop, Edit.StopOffset);
    Edit.AttrAtStart = Edit.FirstRemovedAttr > 0 ? &GetDynArray(start)[size_t(Edit.FirstRemovedAttr - 1)]
                                                 : GetStartDynAttrib(start);
}

// Style codes of the range into Toggles (with static formatting), the attributes it removes and
// the block levels it crosses.
void ScanReplacedRange(const TParagraphsList& List, TTextReplacement& Edit, TVelinFontStyles& Toggles) {
    const bool staticFormat = List.fStaticFormat;
    Edit.LowestLevel = vesBlockLevel(Edit.StartRec->BlockState);
    if (Edit.StartPar == Edit.StopPar) {
        const ParInfo& par = *Edit.StartRec;
        if (staticFormat && par.ParText != nullptr)
            XorCodes(Toggles, par.ParText + Edit.StartOffset, Edit.StopOffset - Edit.StartOffset);
        Edit.RemovesAttributes = Edit.FirstRemovedAttr < Edit.FirstKeptAttr;
        Edit.StopEndLevel = vesGetParBlockEndLevel(par);
        Edit.LowestLevel = std::min(Edit.LowestLevel, Edit.StopEndLevel);
        return;
    }
    bool removes = false;
    const TveParWalk walk(List, Edit.StopPar);
    for (int32_t i = Edit.StartPar; i <= Edit.StopPar; ++i) {
        const ParInfo& p = *walk.At(i);
        const int32_t from = i == Edit.StartPar ? Edit.StartOffset : 0;
        const int32_t to = i == Edit.StopPar ? Edit.StopOffset : GetParLength(p);
        if (staticFormat && p.ParText != nullptr) XorCodes(Toggles, p.ParText + from, to - from);
        if (i == Edit.StartPar)
            removes = removes || Edit.FirstRemovedAttr < GetDynCount(p);
        else if (i < Edit.StopPar)
            removes = removes || GetDynCount(p) > 0;
        Edit.LowestLevel = std::min(Edit.LowestLevel, vesGetParBlockEndLevel(p));
    }
    Edit.RemovesAttributes = removes || Edit.FirstKeptAttr > 0;
    Edit.StopEndLevel = vesGetParBlockEndLevel(*Edit.StopRec);
}

// ETextTooLong when the text would pass 2^31 - 1 positions.
void CountLengthChange(TTextReplacement& Edit, int32_t TextLength) {
    int64_t inserted = 2 * int64_t(Edit.Breaks) + Edit.Restore.Length;
    for (const Piece& p : Edit.Pieces) inserted += p.Length;
    const int64_t change = inserted - Edit.DeletedLength;
    if (int64_t(TextLength) + change > INT32_MAX) throw ETextTooLong();
    Edit.LengthChange = int32_t(change);
}

TTextReplacement PlanReplacement(const TParagraphsList& List, const RangeEnd& From, const RangeEnd& To,
                                 const WideChar* t, int64_t Length, bool TrimSpaces, bool CheckFormat) {
    TTextReplacement edit;
    TakeRange(List, edit, From, To);
    TVelinFontStyles toggles;
    edit.Text = t;
    SplitAtBreaks(t, Length, List.fStaticFormat, toggles, edit.Pieces);
    edit.Breaks = int32_t(edit.Pieces.size()) - 1;
    if (TrimSpaces) TrimTrailingBlanks(edit);
    LocateEnds(edit);
    ScanReplacedRange(List, edit, toggles);
    edit.Restore.Set(CheckFormat ? toggles : TVelinFontStyles{});
    CountLengthChange(edit, List.fTextLen);
    return edit;
}

void AddToTotals(TParagraphsList& List, const TTextReplacement& Edit) noexcept {
    List.fModLinesOffset += Edit.VisibleLinesChange;
    List.fTextLen += Edit.LengthChange;
    List.fTrueLineCount += Edit.LinesChange;
    List.fVisibleLineCount += Edit.VisibleLinesChange;
}

// ---- One paragraph ---------------------------------------------------------------------------------

// The new text of a paragraph edited in place: written into its own buffer when that still fits
// well (the inserted text copied aside first if it lies in that buffer), else into a new one.
class TextSplice {
public:
    // Allocates what the splice needs; the paragraph has its own buffer already.
    TextSplice(const ParInfo& Par, const TTextReplacement& Edit, int32_t NewLength) : fEdit(Edit) {
        const int32_t inserted = Edit.PieceLength(0);
        fSource = inserted > 0 ? Edit.PieceText(0) : nullptr;
        const size_t capacity = Par.ParText != nullptr ? StrBufSize(Par.ParText) : 0;
        fInPlace =
            int64_t(NewLength) < int64_t(capacity) && int64_t(NewLength) + NewLength / 8 > int64_t(capacity);
        if (fInPlace) {
            // The buffer may be the store's own text that the move below overwrites.
            if (Overlaps(fSource, size_t(inserted), Par.ParText, capacity)) {
                fSourceCopy.assign(fSource, size_t(inserted));
                fSource = fSourceCopy.data();
            }
        } else if (NewLength > 0) {
            fFresh = StrAlloc(BufferSizeFor(NewLength));
        }
    }
    ~TextSplice() { StrDispose(fFresh); }
    TextSplice(const TextSplice&) = delete;
    TextSplice& operator=(const TextSplice&) = delete;

    void Apply(ParInfo& Par) noexcept {
        const TTextReplacement& e = fEdit;
        const int32_t inserted = e.PieceLength(0);
        const RestoreCodes& restore = e.Restore;
        WideChar* old = Par.ParText;
        if (fInPlace) {
            std::memmove(old + e.StartOffset + inserted + restore.Length, old + e.StopOffset,
                         size_t(e.StartParLength - e.StopOffset + 1) * sizeof(WideChar));
            Put(Put(old + e.StartOffset, fSource, inserted), restore.Codes, restore.Length);
            return;
        }
        if (fFresh != nullptr) {
            WideChar* end = Put(fFresh, old, e.StartOffset);
            end = Put(Put(end, fSource, inserted), restore.Codes, restore.Length);
            end = Put(end, old != nullptr ? old + e.StopOffset : nullptr, e.StartParLength - e.StopOffset);
            *end = 0;
        }
        StrDispose(old);
        Par.ParText = fFresh;
        fFresh = nullptr;
    }

private:
    const TTextReplacement& fEdit;
    const WideChar* fSource = nullptr;
    UnicodeString fSourceCopy;
    bool fInPlace = false;
    WideChar* fFresh = nullptr; // owned until applied
};

// The attributes the range covered go; those behind it move with the text.
void MoveAttributesBehindRange(ParInfo& Par, const TTextReplacement& Edit) noexcept {
    if (!Par.ParState.Contains(vepHasExtra)) return;
    TDynInfoArray& dyns = Par.ParExtra->DynCodes;
    for (size_t i = size_t(Edit.FirstKeptAttr); i < dyns.size(); ++i) dyns[i].DynOffset += Edit.LengthChange;
    if (Edit.FirstRemovedAttr < Edit.FirstKeptAttr)
        dyns.erase(dyns.begin() + Edit.FirstRemovedAttr, dyns.begin() + Edit.FirstKeptAttr);
}

// Keeps the line records true for the new text without laying it out: the start line ends behind
// the inserted text, lines the range swallowed become empty there, later lines move. Only the start
// paragraph then needs laying out again from the start line (fNoCompleteFormat).
void PatchLineRecords(TParagraphsList& List, ParInfo& Par, const TTextReplacement& Edit) noexcept {
    const int32_t lineCount = GetLineCount(Par);
    const int32_t change = Edit.LengthChange;
    LineInfo& first = LineRef(Par, Edit.StartLine);
    if (Edit.StopLine > Edit.StartLine)
        first.Stop = Edit.StartOffset + Edit.PieceLength(0) + Edit.Restore.Length;
    else
        first.Stop += change;
    const int32_t stop = first.Stop;
    for (int32_t l = Edit.StartLine + 1; l < Edit.StopLine; ++l) {
        LineInfo& line = LineRef(Par, l);
        line.Start = line.Stop = stop;
    }
    if (Edit.StopLine > Edit.StartLine) {
        LineInfo& line = LineRef(Par, Edit.StopLine);
        line.Start = stop;
        line.Stop += change;
    }
    for (int32_t l = Edit.StopLine + 1; l < lineCount; ++l) {
        LineInfo& line = LineRef(Par, l);
        line.Start += change;
        line.Stop += change;
        line.JustifyStart += change;
    }
    List.fNoCompleteFormat = true;
}

// Attributes removed must be laid again, which may change any width: the lines after the start
// line go and the paragraph is re-wrapped whole from there.
void CutLinesAfterStart(TParagraphsList& List, ParInfo& Par, TTextReplacement& Edit, int32_t VisibleBefore) {
    const int32_t lineCount = GetLineCount(Par);
    Par.ParExtra->Lines.resize(size_t(Edit.StartLine));
    LineRef(Par, Edit.StartLine).Stop = GetParLength(Par);
    Edit.LinesChange = Edit.StartLine - lineCount + 1;
    // The first paragraph of a collapsed block shows one line however many it has.
    Edit.VisibleLinesChange = vesParVisibleLineCount(Par) - VisibleBefore;
    List.fNoCompleteFormat = false;
}

// ---- Several paragraphs ----------------------------------------------------------------------------

// What the new paragraphs take over from the start paragraph's blocks.
struct BlockCarry {
    TBlockStates BlockState;  // the start paragraph's, without the end mark
    uint32_t BlocksCollapsed; // its collapsed flags above level 1
    int Level;                // its block level
    int StartLevel;           // its block start level
    // Levels (bit = level) of the collapsed blocks that start at the start paragraph and go on
    // behind the range: expanded as a whole once the records are in place, so that each block keeps
    // one collapsed flag.
    uint64_t LevelsToExpand;
};

// The blocks that start at a shown start paragraph are shown: the new paragraphs below it are
// visible, so they take those blocks expanded.
BlockCarry CarriedBlocks(const TTextReplacement& Edit) noexcept {
    const ParInfo& start = *Edit.StartRec;
    BlockCarry carry{start.BlockState,
                     start.ParState.Contains(vepHasExtra) ? start.ParExtra->BlocksCollapsed : 0,
                     vesBlockLevel(start.BlockState), vesGetParBlockStartLevel(start), 0};
    carry.BlockState.Exclude(vebEndBlock);
    if (start.ParState.Contains(vepHidden)) return carry;
    for (int level = carry.StartLevel + 1; level <= carry.Level; ++level) {
        if (level <= Edit.LowestLevel && vesGetParCollapsed(start, level))
            carry.LevelsToExpand |= uint64_t(1) << level;
        if (level == 1)
            carry.BlockState.Exclude(vebCollapsed);
        else if (level <= 33)
            carry.BlocksCollapsed &= ~(1u << (level - 2));
    }
    return carry;
}

// The start attribute that paragraphs 2 .. k + 1 share: the attribute in force at the start.
struct SharedStartAttr {
    pDynInfoRec Rec = nullptr;         // none, the start paragraph's, or Owned
    std::unique_ptr<DynInfoRec> Owned; // a new copy until the first paragraph takes a reference
};

SharedStartAttr StartAttrOfNewParagraphs(const TTextReplacement& Edit) {
    SharedStartAttr shared;
    if (Edit.Breaks == 0) return shared;
    if (Edit.FirstRemovedAttr == 0) {
        shared.Rec = GetStartDynAttrib(*Edit.StartRec);
    } else if (Edit.AttrAtStart->DynStyle & vesDynActive) {
        shared.Owned = std::make_unique<DynInfoRec>(*Edit.AttrAtStart);
        shared.Owned->DynOffset = 0;
        shared.Rec = shared.Owned.get();
    }
    return shared;
}

// The paragraphs between the first and the last of a large insertion share one text block, as
// loaded text does: one allocation instead of one per paragraph, and one release once they are all
// gone. Where the caller gives up the memory the inserted text lies in, that memory is the block:
// each paragraph's text stays where it is and the break behind it becomes its terminator, once the
// edit commits. A block of the list's own is given back unless the edit commits it; a given one
// stays the caller's until then, unchanged.
class PendingTextBlock {
public:
    // A block when the paragraphs between hold at least SharedFrom characters.
    PendingTextBlock(const TTextReplacement& Edit, int64_t SharedFrom,
                     TParagraphsList::TTextDonation* Donation)
        : fEdit(Edit) {
        int64_t units = 0;
        int32_t sharing = 0;
        for (int32_t r = 1; r < Edit.Breaks; ++r) {
            if (Edit.PieceLength(r) == 0) continue; // an empty paragraph has no text
            units += Edit.PieceLength(r) + 1;
            ++sharing;
        }
        if (units == 0 || units < SharedFrom) return;
        if (Donation != nullptr && Donation->Data != nullptr && Holds(*Donation, Edit)) {
            fBlock = TTextBlock{Donation->Data, Donation->Units, sharing, true};
            fDonation = Donation;
            return;
        }
        fBlock = TTextBlock{static_cast<WideChar*>(BulkAllocate(size_t(units) * sizeof(WideChar))),
                            size_t(units), sharing};
        fNext = fBlock.Data;
    }
    ~PendingTextBlock() {
        if (fBlock.Data != nullptr && fDonation == nullptr)
            BulkRelease(fBlock.Data, fBlock.Units * sizeof(WideChar));
    }
    PendingTextBlock(const PendingTextBlock&) = delete;
    PendingTextBlock& operator=(const PendingTextBlock&) = delete;

    bool Empty() const noexcept { return fBlock.Data == nullptr; }
    // The text already lies in the block (a given one) and gets its terminator with the commit.
    bool InPlace() const noexcept { return fDonation != nullptr; }
    // Where paragraph Index (between the first and the last, of Length > 0 characters) keeps its
    // text: the next Length + 1 characters of a block of the list's own, in paragraph order, or
    // where the piece lies in a given one.
    WideChar* Take(int32_t Index, int64_t Length) noexcept {
        if (InPlace()) return fBlock.Data + (fEdit.PieceText(Index) - fBlock.Data);
        WideChar* text = fNext;
        fNext += Length + 1;
        return text;
    }
    // Hands the block to the list (whose fTextBlocks has room for it).
    void Commit(std::vector<TTextBlock>& Blocks) noexcept {
        if (Empty()) return;
        if (InPlace()) {
            for (int32_t r = 1; r < fEdit.Breaks; ++r)
                if (fEdit.PieceLength(r) > 0)
                    fBlock.Data[fEdit.PieceText(r) + fEdit.PieceLength(r) - fBlock.Data] = 0;
            fDonation->Data = nullptr;
        }
        Blocks.push_back(fBlock);
        fBlock = {};
    }

private:
    // The text from its first piece to its last lies in the given memory (the break behind each
    // piece between them, too).
    static bool Holds(const TParagraphsList::TTextDonation& Donation, const TTextReplacement& Edit) noexcept {
        const std::less_equal<const WideChar*> notAfter;
        const WideChar* first = Edit.PieceText(0);
        const WideChar* last = Edit.PieceText(Edit.Breaks) + Edit.PieceLength(Edit.Breaks);
        return notAfter(Donation.Data, first) && notAfter(last, Donation.Data + Donation.Units);
    }

    const TTextReplacement& fEdit;
    TTextBlock fBlock{nullptr, 0, 0};
    WideChar* fNext = nullptr;
    TParagraphsList::TTextDonation* fDonation = nullptr;
};

// Text of new paragraph Index: the start paragraph's head before the first piece, the restore codes
// and the stop paragraph's tail behind the last; from Shared when it is not empty and the paragraph
// lies between the first and the last. Returns its length.
int64_t ComposeText(ParInfo& Rec, const TTextReplacement& Edit, int32_t Index, PendingTextBlock& Shared) {
    const bool first = Index == 0, last = Index == Edit.Breaks;
    const int32_t piece = Edit.PieceLength(Index);
    const int64_t head = first ? Edit.StartOffset : 0;
    const int64_t tail = last ? int64_t(Edit.StopParLength - Edit.StopOffset) + Edit.Restore.Length : 0;
    const int64_t length = head + piece + tail;
    const bool shared = !first && !last && !Shared.Empty();
    if (shared) {
        Rec.ParState.Exclude(vepOwnTextBuffer);
        Rec.ParText = length > 0 ? Shared.Take(Index, length) : nullptr;
    } else {
        Rec.ParText = NewText(length);
    }
    if (Rec.ParText != nullptr && !(shared && Shared.InPlace())) {
        WideChar* end = Put(Rec.ParText, Edit.StartRec->ParText, head);
        end = Put(end, Edit.PieceText(Index), piece);
        if (last) {
            const WideChar* stopText = Edit.StopRec->ParText;
            end = Put(end, Edit.Restore.Codes, Edit.Restore.Length);
            end = Put(end, stopText != nullptr ? stopText + Edit.StopOffset : nullptr,
                      Edit.StopParLength - Edit.StopOffset);
        }
        *end = 0;
    }
    SetParLength(Rec, int32_t(length));
    FirstLineSpansText(Rec);
    return length;
}

// The first new paragraph keeps the start paragraph's attributes before the start, its start
// attribute (shared), its colours and its attached object.
void CarryStartParagraphExtras(ParInfo& Rec, const TTextReplacement& Edit) {
    const ParInfo& start = *Edit.StartRec;
    if (Edit.FirstRemovedAttr > 0) {
        const TDynInfoArray& dyns = GetDynArray(start);
        SetParExtras(Rec);
        Rec.ParExtra->DynCodes.assign(dyns.begin(), dyns.begin() + Edit.FirstRemovedAttr);
    }
    SetStartDynAttrib(Rec, GetStartDynAttrib(start), false);
    if (!start.ParState.Contains(vepHasExtra)) return;
    vesSetParForegnd(Rec, start.ParExtra->Foregnd);
    vesSetParBackgnd(Rec, start.ParExtra->Backgnd);
    if (start.ParExtra->pObject != nullptr) {
        SetParExtras(Rec);
        Rec.ParExtra->pObject = start.ParExtra->pObject;
    }
}

void TakeSharedStartAttr(ParInfo& Rec, SharedStartAttr& Shared) {
    if (Shared.Rec == nullptr || !(Shared.Rec->DynStyle & vesDynActive)) return;
    SetParExtras(Rec); // so that taking the reference below cannot fail
    SetStartDynAttrib(Rec, Shared.Rec, false);
    Shared.Owned.release(); // now owned by the references
}

// The last new paragraph takes the stop paragraph's attributes behind the stop, each kept at its
// place in the tail.
void CarryTailAttributes(ParInfo& Rec, const TTextReplacement& Edit, int64_t Length) {
    const TDynInfoArray& dyns = GetDynArray(*Edit.StopRec);
    if (size_t(Edit.FirstKeptAttr) >= dyns.size()) return;
    const int32_t tailStart = int32_t(Length - (Edit.StopParLength - Edit.StopOffset));
    const int32_t shift = tailStart - Edit.StopOffset;
    SetParExtras(Rec);
    TDynInfoArray& dest = Rec.ParExtra->DynCodes;
    dest.reserve(dest.size() + dyns.size() - size_t(Edit.FirstKeptAttr));
    for (size_t i = size_t(Edit.FirstKeptAttr); i < dyns.size(); ++i) {
        dest.push_back(dyns[i]);
        dest.back().DynOffset += shift;
    }
}

void MarkBlocks(ParInfo& Rec, const BlockCarry& Carry, const TTextReplacement& Edit, bool First, bool Last) {
    Rec.BlockState = Carry.BlockState;
    if (Carry.Level > 1 && Carry.BlocksCollapsed != 0) {
        SetParExtras(Rec);
        Rec.ParExtra->BlocksCollapsed = Carry.BlocksCollapsed;
    }
    SetBlockStartMark(Rec, First ? Carry.StartLevel : Carry.Level);
    if (Last) SetBlockEndMark(Rec, Edit.LowestLevel);
}

// The k + 1 records that replace paragraphs StartPar .. StopPar, with true offsets and start lines.
// Returns how many of them are hidden.
int32_t BuildNewParagraphs(const TParagraphsList& List, const TTextReplacement& Edit, const BlockCarry& Carry,
                           SharedStartAttr& Shared, PendingTextBlock& SharedText,
                           std::vector<ParInfo>& Pars) {
    const ParInfo& start = *Edit.StartRec;
    const TParStates kept{vepNoWrap, vepHidden};
    int64_t runningOffset = start.StartOffset; // one past the text end after the last paragraph
    int32_t runningLine = start.StartLine;
    TVelinFontStyles style = GetStartAttrib(start);
    int32_t hidden = 0;
    for (int32_t r = 0; r <= Edit.Breaks; ++r) {
        ParInfo& rec = Pars.emplace_back();
        const bool first = r == 0, last = r == Edit.Breaks;
        if (first)
            rec.ParState = (start.ParState * kept) + TParStates{vepOwnTextBuffer} +
                           (start.ParState * TParStates{vepSSDone, vepKeywDone});
        else
            rec.ParState = TParStates{vepOwnTextBuffer}; // hidden below, by its blocks alone

        const int64_t length = ComposeText(rec, Edit, r, SharedText);
        if (first)
            CarryStartParagraphExtras(rec, Edit);
        else
            TakeSharedStartAttr(rec, Shared);
        if (last) CarryTailAttributes(rec, Edit, length);
        if (List.fStaticFormat) {
            SetStartAttrib(rec, style);
            if (rec.ParText != nullptr) XorCodes(style, rec.ParText, length);
        }
        MarkBlocks(rec, Carry, Edit, first, last);
        // No collapsed section holds the start any more, so only a collapsed block around a new
        // paragraph hides it (the first keeps the start's state, which a section ending there may explain).
        if (!first) rec.ParState.Set(vepHidden, vesParHiddenByBlocks(rec));

        rec.StartOffset = int32_t(runningOffset);
        runningOffset += length + 2;
        rec.StartLine = runningLine;
        if (rec.ParState.Contains(vepHidden))
            ++hidden;
        else
            ++runningLine;
    }
    return hidden;
}

// The paragraph after the range now starts the blocks the range cut short; it is shown again when
// only a block that no longer encloses it hid it (as the first of a collapsed block, with one
// line) and no folded section hides it (HiddenBySections, read before the old records went).
// Returns the visible lines it gained.
int32_t StartBlocksCutShort(ParInfo& Next, const TTextReplacement& Edit, bool HiddenBySections) noexcept {
    const int32_t before = vesParVisibleLineCount(Next);
    SetBlockStartMark(Next, Edit.LowestLevel);
    if (Next.ParState.Contains(vepHidden) && !vesParHiddenByBlocks(Next) && !HiddenBySections)
        Next.ParState.Exclude(vepHidden);
    return vesParVisibleLineCount(Next) - before;
}

// The deferred-update range follows the records' move.
void ShiftUpdateRange(TParagraphsList& List, const TTextReplacement& Edit) noexcept {
    const int32_t moved = Edit.ParCountChange();
    if (List.fUpdateStartPar > Edit.StartPar)
        List.fUpdateStartPar =
            List.fUpdateStartPar > Edit.StopPar ? List.fUpdateStartPar + moved : Edit.StartPar;
    List.fUpdateStopPar = (List.fUpdateStopPar > Edit.StartPar && List.fUpdateStopPar > Edit.StopPar)
                              ? List.fUpdateStopPar + moved
                              : Edit.StartPar + Edit.Breaks;
}

} // namespace

// ---- TParagraphsList ------------------------------------------------------------------------------

void TParagraphsList::MoveRecords(int32_t From, int32_t To, int32_t Count, int32_t OffChange,
                                  int32_t LineChange) noexcept {
    if (Count <= 0) return;
    const int32_t per = fElementsPerBuffer;
    const size_t space = size_t(fElementSpace);
    // Deferred shifts are written first: after the move a chunk's records come from elsewhere.
    for (int32_t c = std::min(From, To) / per; c <= (std::max(From, To) + Count - 1) / per; ++c)
        SettleChunk(c);
    // Spans that cross no chunk boundary, in source and destination (from the end when moving up);
    // each span is shifted while it is still in the cache.
    auto shift = [&](int32_t First, int32_t N) {
        auto* rec = reinterpret_cast<ParInfo*>(RecordAt(First));
        for (int32_t j = 0; j < N; ++j) {
            rec[j].StartOffset += OffChange;
            rec[j].StartLine += LineChange;
        }
    };
    if (To > From) {
        int32_t left = Count;
        while (left > 0) {
            const int32_t s = From + left - 1, d = To + left - 1;
            const int32_t n = std::min(left, std::min(s % per, d % per) + 1);
            std::memmove(RecordAt(d - n + 1), RecordAt(s - n + 1), size_t(n) * space);
            shift(d - n + 1, n);
            left -= n;
        }
    } else {
        int32_t done = 0;
        while (done < Count) {
            const int32_t s = From + done, d = To + done;
            const int32_t n = std::min(Count - done, std::min(per - s % per, per - d % per));
            if (s != d) std::memmove(RecordAt(d), RecordAt(s), size_t(n) * space);
            shift(d, n);
            done += n;
        }
    }
}

void TParagraphsList::ReplaceInParagraph(TTextReplacement& Edit) {
    ParInfo& par = *Edit.StartRec;
    const int32_t newLength = Edit.StartParLength - (Edit.StopOffset - Edit.StartOffset) +
                              Edit.PieceLength(0) + Edit.Restore.Length;

    // Build: an own buffer, a new one when the text no longer fits it well, the extended form when
    // the text is too long for the compact one.
    MakeOwnTextBuffer(this, Edit.StartPar, &par);
    TextSplice splice(par, Edit, newLength);
    if (newLength > vesMaxCompactLength) SetParExtras(par);

    // Commit.
    fModified = true;
    ExtendMods(Edit.StartPar, Edit.StartLine, Edit.StopPar);
    const int32_t visibleBefore = vesParVisibleLineCount(par);
    MoveAttributesBehindRange(par, Edit);
    splice.Apply(par);
    SetParLength(par, newLength);
    if (par.ParState.Contains(vepHasExtra)) {
        PatchLineRecords(*this, par, Edit);
        if (Edit.RemovesAttributes) CutLinesAfterStart(*this, par, Edit, visibleBefore);
    }
    if (Edit.VisibleLinesChange != 0)
        UpdateOffsetsLines(Edit.StartPar + 1, Edit.LengthChange, Edit.VisibleLinesChange);
    else if (Edit.LengthChange != 0)
        UpdateOffsets(Edit.StartPar + 1, Edit.LengthChange);
    AddToTotals(*this, Edit);
}

void TParagraphsList::ReplaceParagraphs(TTextReplacement& Edit, TTextDonation* Donation) {
    const int32_t oldCount = fCount;
    const int32_t parCountChange = Edit.ParCountChange();

    // Build the k + 1 new records aside, and whatever the paragraph after the range needs.
    const BlockCarry carry = CarriedBlocks(Edit);
    SharedStartAttr shared = StartAttrOfNewParagraphs(Edit);
    PendingTextBlock sharedText(Edit, fSharedTextFrom, Donation);
    if (!sharedText.Empty()) fTextBlocks.reserve(fTextBlocks.size() + 1);
    PendingRecords pending;
    pending.Pars.reserve(size_t(Edit.Breaks) + 1); // each is made as it is built
    const int32_t hiddenNew = BuildNewParagraphs(*this, Edit, carry, shared, sharedText, pending.Pars);
    ParInfo* next = Edit.StopPar + 1 < oldCount ? getParPointers(Edit.StopPar + 1) : nullptr;
    const bool startsCutBlocks = next != nullptr && Edit.LowestLevel < Edit.StopEndLevel;
    // Read while the replaced records exist: the folds open there stay open behind the edit.
    const bool nextBySections = startsCutBlocks && HiddenBySections(Edit.StopPar + 1, Edit.StopPar + 1)[0];
    if (startsCutBlocks && vesBlockLevel(next->BlockState) - Edit.LowestLevel > 1)
        SetParExtras(*next); // needs a count
    if (parCountChange > 0 && int64_t(oldCount) + parCountChange > fCapacity)
        SetCapacity(oldCount + parCountChange);

    // Commit.
    fModified = true;
    ExtendMods(Edit.StartPar, Edit.StartLine, Edit.StopPar);
    Edit.LinesChange = Edit.Breaks + 1;
    Edit.VisibleLinesChange = Edit.Breaks + 1 - hiddenNew;
    // The replaced paragraphs go, and their lines come off the changes (a text block they were the
    // last to share goes back once the edit is over).
    const TveParWalk walk(*this, Edit.StopPar);
    for (int32_t i = Edit.StartPar; i <= Edit.StopPar; ++i) {
        ParInfo& p = *walk.At(i);
        Edit.LinesChange -= GetLineCount(p);
        Edit.VisibleLinesChange -= vesParVisibleLineCount(p);
        ReleaseListedParagraph(p);
    }
    int32_t nextGain = 0;
    bool nextShown = false;
    if (startsCutBlocks) {
        nextGain = StartBlocksCutShort(*next, Edit, nextBySections);
        nextShown = !next->ParState.Contains(vepHidden);
    }
    Edit.VisibleLinesChange += nextGain;

    // The records behind the range move once, and take their new offsets and line starts on the way;
    // then the new ones are copied into place.
    const int32_t behind = oldCount - (Edit.StopPar + 1);
    const int32_t firstBehind = Edit.StopPar + 1;
    if (parCountChange > 0) {
        SetCount(oldCount + parCountChange);
        MoveRecords(firstBehind, firstBehind + parCountChange, behind, Edit.LengthChange,
                    Edit.VisibleLinesChange);
    } else if (parCountChange < 0) {
        MoveRecords(firstBehind, firstBehind + parCountChange, behind, Edit.LengthChange,
                    Edit.VisibleLinesChange);
        SetCount(oldCount + parCountChange);
    } else if (Edit.LengthChange != 0 || Edit.VisibleLinesChange != 0) {
        UpdateOffsetsLines(firstBehind, Edit.LengthChange, Edit.VisibleLinesChange);
    }
    // A chunk's span at a time; the new records carry true offsets, so their chunks are settled.
    for (int32_t r = 0; r <= Edit.Breaks;) {
        const int32_t at = Edit.StartPar + r;
        const int32_t n = std::min(Edit.Breaks + 1 - r, fElementsPerBuffer - at % fElementsPerBuffer);
        SettleChunk(at / fElementsPerBuffer);
        std::byte* dest = RecordAt(at);
        for (int32_t j = 0; j < n; ++j, dest += fElementSpace)
            std::memcpy(dest, &pending.Pars[size_t(r + j)], sizeof(ParInfo));
        r += n;
    }
    pending.Committed = true;
    sharedText.Commit(fTextBlocks);
    // The paragraph after the new ones follows its own lines.
    if (nextGain != 0) getParPointers(Edit.StartPar + Edit.Breaks + 1)->StartLine -= nextGain;

    if (fCount + fCount / 16 + 8 < fCapacity) SetCapacity(fCount + fCount / 32 + 4);
    ShiftUpdateRange(*this, Edit);
    fModStopPar += parCountChange + (nextShown ? 1 : 0);
    AddToTotals(*this, Edit);

    for (int level = carry.StartLevel + 1; level <= Edit.LowestLevel; ++level)
        if ((carry.LevelsToExpand >> level) & 1) CollapseExpandBlock(Edit.StartPar, level, false);
}

void TParagraphsList::InsertBuf(const WideChar* t, TVelinNavigator& Nav1, TVelinNavigator& Nav2,
                                bool TrimSpaces, bool CheckFormat, int32_t& LengthChange,
                                int32_t& LinesChange, bool& RemovedDyn, int64_t Length,
                                TTextDonation* Donation) {
    const TTextBlockHold hold(*this); // t may lie in a text block that the edit leaves unshared
    for (TVelinNavigator* nav : {&Nav1, &Nav2})
        if (nav->fVEdit == nullptr || nav->fVEdit->IParList() != this) throw EListError();
    // Text inside collapsed attribute sections is never changed unseen: open them first.
    Nav1.ExpandAllLevels();
    Nav2.ExpandAllLevels();
    ExpandFoldsBehind(Nav1, Nav2);
    Nav1.EnsurePar();
    Nav2.EnsurePar();
    if (Nav1.fPos > Nav2.fPos) throw EListError();

    TTextReplacement edit =
        PlanReplacement(*this, {Nav1.fParNb, Nav1.fPar, Nav1.fOffset}, {Nav2.fParNb, Nav2.fPar, Nav2.fOffset},
                        t, Length, TrimSpaces, CheckFormat);
    const bool inOneParagraph = edit.InOneParagraph();
    if (inOneParagraph)
        ReplaceInParagraph(edit);
    else
        ReplaceParagraphs(edit, Donation);

    // Nav1 stays at the start (its line forgotten when paragraphs were rebuilt); Nav2 goes behind
    // the inserted text and the restore codes.
    Nav1.fPos = edit.StartPos;
    Nav1.fOffset = edit.StartOffset;
    Nav1.fDynNb = edit.FirstRemovedAttr;
    if (inOneParagraph) {
        Nav1.fParLine = edit.StartLine;
    } else {
        Nav1.fPar = getParPointers(edit.StartPar);
        Nav1.fParNb = edit.StartPar;
        Nav1.fParLine = -1;
        Nav1.PointLines();
    }
    if (edit.Breaks == 0) {
        const int32_t inserted = edit.PieceLength(0) + edit.Restore.Length;
        Nav2.Assign(Nav1);
        Nav2.fPos += inserted;
        Nav2.fOffset += inserted;
        Nav2.fParLine = -1;
    } else {
        Nav2.fPar = getParPointers(edit.StartPar + edit.Breaks);
        Nav2.fParNb = edit.StartPar + edit.Breaks;
        Nav2.fOffset = edit.PieceLength(edit.Breaks) + edit.Restore.Length;
        Nav2.fPos = edit.StartPos + edit.LengthChange + edit.DeletedLength;
        Nav2.fDynNb = 0;
        Nav2.fParLine = 0;
        Nav2.PointLines();
    }

    LengthChange = edit.LengthChange;
    LinesChange = edit.LinesChange;
    RemovedDyn = edit.RemovesAttributes;
}

} // namespace velin
