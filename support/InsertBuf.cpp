// TParagraphsList::InsertBuf: replacing the text between two navigators, the one routine that
// changes text.
//
// The work is done in three phases, so that a failure leaves the text as it was:
//  1. measure and plan: split the buffer, trim, scan the replaced range (no change anywhere);
//  2. build: every buffer and record the result needs is allocated (only representation changes
//     such as an own copy of a shared text or a promotion to the extended form happen here);
//  3. commit: nothing allocates, nothing raises.
#include "support/ParagraphsList.h"

#include "platform/StrBuf.h"
#include "support/Navigator.h"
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
    size_t Start;
    int32_t Length;
};

// Own buffers get a 1/64 growth margin and the terminator.
size_t BufferSizeFor(int64_t Length) noexcept {
    return size_t(Length + Length / 64 + 1);
}

// The codes that toggle Styles back, in the fixed order underline, italic, bold, highlight,
// alternate font. At most five characters.
struct RestoreCodes {
    WideChar Codes[5];
    int32_t Length = 0;

    explicit RestoreCodes(TVelinFontStyles Styles) noexcept {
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

} // namespace

void TParagraphsList::MoveRecords(int32_t From, int32_t To, int32_t Count, int32_t OffChange,
                                  int32_t LineChange) noexcept {
    if (Count <= 0) return;
    const int32_t per = fElementsPerBuffer;
    const size_t space = size_t(fElementSpace);
    // Deferred shifts are written first: after the move a chunk's records come from elsewhere.
    for (int32_t c = std::min(From, To) / per; c <= (std::max(From, To) + Count - 1) / per; ++c) SettleChunk(c);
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

void TParagraphsList::InsertBuf(const WideChar* t, TVelinNavigator& Nav1, TVelinNavigator& Nav2,
                                bool TrimSpaces, bool CheckFormat, int32_t& LengthChange,
                                int32_t& LinesChange, bool& RemovedDyn) {
    const TTextBlockHold hold(*this); // t may lie in a text block that the edit leaves unshared
    // ---- Phase 1: measure and plan ----
    for (TVelinNavigator* nav : {&Nav1, &Nav2})
        if (nav->fVEdit == nullptr || nav->fVEdit->IParList() != this) throw EListError();
    // Text inside collapsed attribute sections is never changed unseen: open them first.
    Nav1.ExpandAllLevels();
    Nav2.ExpandAllLevels();
    Nav1.EnsurePar();
    Nav2.EnsurePar();
    if (Nav1.fPos > Nav2.fPos) throw EListError();

    const int32_t N0 = fCount;
    const int32_t P1 = Nav1.fParNb;
    ParInfo* const par1 = Nav1.fPar;
    const int32_t len1 = GetParLength(*par1);
    // A navigator between the CR and the LF of a break takes the whole break into the range.
    int32_t O1 = std::min(Nav1.fOffset, len1);
    int32_t P2 = Nav2.fParNb;
    ParInfo* par2 = Nav2.fPar;
    int32_t O2 = Nav2.fOffset;
    if (O2 > GetParLength(*par2)) {
        if (P2 + 1 < N0) {
            ++P2;
            par2 = getParPointers(P2);
            O2 = 0;
        } else {
            O2 = GetParLength(*par2);
        }
    }
    const int32_t len2 = GetParLength(*par2);

    // Measure the buffer; with static formatting its codes go into the net toggles.
    TVelinFontStyles toggles;
    size_t tLength = 0;
    if (t != nullptr) {
        if (fStaticFormat) {
            for (; t[tLength] != 0; ++tLength)
                if (t[tLength] < 26) XORStyleCode(toggles, t[tLength]);
        } else {
            tLength = StrLen(t);
        }
    }
    if (tLength > size_t(INT32_MAX)) throw ETextTooLong();

    // Split at the breaks: CR LF and LF CR are one break each, a lone CR or LF one.
    std::vector<Piece> pieces;
    {
        size_t start = 0;
        for (size_t i = 0; i < tLength;) {
            const WideChar c = t[i];
            if (c == CR || c == LF) {
                pieces.push_back({start, int32_t(i - start)});
                const WideChar pair = c == CR ? LF : CR;
                i += (i + 1 < tLength && t[i + 1] == pair) ? 2 : 1;
                start = i;
            } else {
                ++i;
            }
        }
        pieces.push_back({start, int32_t(tLength - start)});
    }
    const int32_t k = int32_t(pieces.size()) - 1;

    if (TrimSpaces) {
        const Piece& first = pieces.front();
        if (k > 0 && std::all_of(t + first.Start, t + first.Start + first.Length, IsBlank))
            while (O1 > 0 && IsBlank(par1->ParText[O1 - 1])) --O1;
        for (int32_t i = 0; i <= k; ++i) {
            if (i == k && O2 != len2) break; // the tail follows the last piece
            Piece& p = pieces[size_t(i)];
            while (p.Length > 0 && IsBlank(t[p.Start + size_t(p.Length) - 1])) --p.Length;
        }
    }

    const int32_t pos1 = par1->StartOffset + O1;
    const int32_t pos2 = par2->StartOffset + O2;
    const int32_t D = pos2 - pos1;
    const int32_t L1 = LineOfOffset(*par1, O1);
    const int32_t L2 = LineOfOffset(*par2, O2);
    const int32_t d1 = DynLowerBound(*par1, O1); // attributes from O1 on are removed ...
    const int32_t d2 = DynUpperBound(*par2, O2); // ... up to those starting at O2
    const DynInfoRec attrAtNav1 = d1 > 0 ? GetDynArray(*par1)[size_t(d1 - 1)] : *GetStartDynAttrib(*par1);

    // Scan the replaced range: style codes, removed attributes, the lowest block level crossed.
    // That level (E) counts the level between the paragraphs of the range too, so that a join of two
    // neighbouring blocks keeps them apart and each keeps its own collapsed state.
    bool removed = false;
    int endLevel = vesBlockLevel(par1->BlockState); // E
    int stopEndLevel = endLevel;                    // F: P2's block end level
    if (P1 == P2) {
        if (fStaticFormat && par1->ParText != nullptr) XorCodes(toggles, par1->ParText + O1, O2 - O1);
        removed = d1 < d2;
        stopEndLevel = vesGetParBlockEndLevel(*par1);
        endLevel = std::min(endLevel, stopEndLevel);
    } else {
        for (int32_t i = P1; i <= P2; ++i) {
            const ParInfo& p = *getParPointers(i);
            const int32_t from = i == P1 ? O1 : 0;
            const int32_t to = i == P2 ? O2 : GetParLength(p);
            if (fStaticFormat && p.ParText != nullptr) XorCodes(toggles, p.ParText + from, to - from);
            if (i == P1)
                removed = removed || d1 < GetDynCount(p);
            else if (i < P2)
                removed = removed || GetDynCount(p) > 0;
            endLevel = std::min(endLevel, vesGetParBlockEndLevel(p));
        }
        removed = removed || d2 > 0;
        stopEndLevel = vesGetParBlockEndLevel(*par2);
    }
    const RestoreCodes restore(CheckFormat ? toggles : TVelinFontStyles{});
    const int32_t R = restore.Length;

    int64_t inserted = 2 * int64_t(k) + R;
    for (const Piece& p : pieces) inserted += p.Length;
    const int64_t change64 = inserted - D;
    if (int64_t(fTextLen) + change64 > INT32_MAX) throw ETextTooLong();
    const int32_t change = int32_t(change64);
    const int32_t T = pieces.front().Length; // the single piece when k = 0

    int32_t linesChange = 0;
    int32_t visibleChange = 0;

    if (P1 == P2 && k == 0) {
        // ---- Single paragraph: no record moves, attributes and lines adjusted in place ----
        ParInfo& par = *par1;
        const int32_t C = len1 - (O2 - O1) + T + R;
        const WideChar* source = T > 0 ? t + pieces.front().Start : nullptr;

        // Phase 2: the own buffer, the new buffer if one is needed, the extended form if needed.
        MakeOwnTextBuffer(this, P1, &par);
        WideChar* old = par.ParText;
        const size_t cap = old != nullptr ? StrBufSize(old) : 0;
        const bool inPlace = int64_t(C) < int64_t(cap) && int64_t(C) + C / 8 > int64_t(cap);
        WideChar* fresh = nullptr;
        UnicodeString copyOfSource;
        if (inPlace) {
            // The buffer may be the store's own text that the move below overwrites.
            if (Overlaps(source, size_t(T), old, cap)) {
                copyOfSource.assign(source, size_t(T));
                source = copyOfSource.data();
            }
        } else if (C > 0) {
            fresh = StrAlloc(BufferSizeFor(C));
        }
        if (C > vesMaxCompactLength) SetParExtras(par);

        // Phase 3.
        fModified = true;
        ExtendMods(P1, L1, P2);
        const int32_t visibleBefore = vesParVisibleLineCount(par);
        if (par.ParState.Contains(vepHasExtra)) {
            TDynInfoArray& dyns = par.ParExtra->DynCodes;
            for (size_t i = size_t(d2); i < dyns.size(); ++i) dyns[i].DynOffset += change;
            if (d1 < d2) dyns.erase(dyns.begin() + d1, dyns.begin() + d2);
        }
        if (inPlace) {
            std::memmove(old + O1 + T + R, old + O2, size_t(len1 - O2 + 1) * sizeof(WideChar));
            Put(Put(old + O1, source, T), restore.Codes, R);
        } else {
            if (fresh != nullptr) {
                WideChar* end = Put(fresh, old, O1);
                end = Put(Put(end, source, T), restore.Codes, R);
                end = Put(end, old != nullptr ? old + O2 : nullptr, len1 - O2);
                *end = 0;
            }
            StrDispose(old);
            par.ParText = fresh;
        }
        SetParLength(par, C);

        if (par.ParState.Contains(vepHasExtra)) {
            const int32_t lineCount = GetLineCount(par);
            LineInfo& first = LineRef(par, L1);
            if (L2 > L1)
                first.Stop = O1 + T + R;
            else
                first.Stop += change;
            const int32_t stop = first.Stop;
            for (int32_t l = L1 + 1; l < L2; ++l) {
                LineInfo& line = LineRef(par, l);
                line.Start = line.Stop = stop;
            }
            if (L2 > L1) {
                LineInfo& line = LineRef(par, L2);
                line.Start = stop;
                line.Stop += change;
            }
            for (int32_t l = L2 + 1; l < lineCount; ++l) {
                LineInfo& line = LineRef(par, l);
                line.Start += change;
                line.Stop += change;
                line.JustifyStart += change;
            }
            fNoCompleteFormat = true;
            if (removed) {
                // The attributes must be laid again; the paragraph is re-wrapped whole.
                par.ParExtra->Lines.resize(size_t(L1));
                LineRef(par, L1).Stop = C;
                linesChange = L1 - lineCount + 1;
                // The first paragraph of a collapsed block shows one line however many it has.
                visibleChange = vesParVisibleLineCount(par) - visibleBefore;
                fNoCompleteFormat = false;
            }
        }

        if (change != 0 || visibleChange != 0) {
            if (visibleChange != 0)
                UpdateOffsetsLines(P1 + 1, change, visibleChange);
            else
                UpdateOffsets(P1 + 1, change);
        }
        fModLinesOffset += visibleChange;
        fTextLen += change;
        fTrueLineCount += linesChange;
        fVisibleLineCount += visibleChange;

        Nav1.fPos = pos1;
        Nav1.fOffset = O1;
        Nav1.fDynNb = d1;
        Nav1.fParLine = L1;
        Nav2.Assign(Nav1);
        Nav2.fPos += T + R;
        Nav2.fOffset += T + R;
        Nav2.fParLine = -1;

        LengthChange = change;
        LinesChange = linesChange;
        RemovedDyn = removed;
        return;
    }

    // ---- Several paragraphs: new records built aside, then moved into place once ----
    const int32_t G = k - (P2 - P1); // change in paragraph count
    const int L = vesBlockLevel(par1->BlockState);
    const int startLevel = vesGetParBlockStartLevel(*par1);

    // Phase 2: build the k + 1 new records.
    PendingRecords pending;
    pending.Pars.assign(size_t(k) + 1, ParInfo{});
    std::vector<ParInfo>& pars = pending.Pars;

    TBlockStates blockState = par1->BlockState;
    blockState.Exclude(vebEndBlock);
    uint32_t blocksCollapsed = par1->ParState.Contains(vepHasExtra) ? par1->ParExtra->BlocksCollapsed : 0;
    // Levels of the collapsed blocks that start at P1 and go on behind the range: expanded as a whole
    // once the records are in place, so that each block keeps one collapsed flag (bit = level).
    uint64_t expandAfter = 0;
    if (!par1->ParState.Contains(vepHidden)) {
        // The blocks starting at P1 are shown: the new paragraphs below it are visible.
        for (int level = startLevel + 1; level <= L; ++level) {
            if (level <= endLevel && vesGetParCollapsed(*par1, level)) expandAfter |= uint64_t(1) << level;
            if (level == 1)
                blockState.Exclude(vebCollapsed);
            else if (level <= 33)
                blocksCollapsed &= ~(1u << (level - 2));
        }
    }

    // Shared start attribute of paragraphs 2 .. k + 1: the attribute in force at Nav1.
    pDynInfoRec sharedStart = nullptr;
    std::unique_ptr<DynInfoRec> newStart;
    if (k > 0) {
        if (d1 == 0) {
            sharedStart = GetStartDynAttrib(*par1);
        } else if (attrAtNav1.DynStyle & vesDynActive) {
            newStart = std::make_unique<DynInfoRec>(attrAtNav1);
            newStart->DynOffset = 0;
            sharedStart = newStart.get();
        }
    }

    const TParStates kept{vepNoWrap, vepHidden};
    int64_t runningOffset = par1->StartOffset; // one past the text end after the last paragraph
    int32_t runningLine = par1->StartLine;
    TVelinFontStyles style = GetStartAttrib(*par1);
    int32_t hiddenNew = 0;
    for (int32_t r = 0; r <= k; ++r) {
        ParInfo& rec = pars[size_t(r)];
        const Piece& piece = pieces[size_t(r)];
        const WideChar* pieceText = t != nullptr ? t + piece.Start : nullptr;
        const bool first = r == 0, last = r == k;

        if (first) {
            rec.ParState = (par1->ParState * kept) + TParStates{vepOwnTextBuffer} +
                           (par1->ParState * TParStates{vepSSDone, vepKeywDone});
        } else {
            rec.ParState =
                (pars[size_t(r) - 1].ParState * TParStates{vepHidden}) + TParStates{vepOwnTextBuffer};
        }

        // Text: P1's head before the first piece; R and P2's tail behind the last.
        const int64_t head = first ? O1 : 0;
        const int64_t tail = last ? int64_t(len2 - O2) + R : 0;
        const int64_t n = head + piece.Length + tail;
        rec.ParText = NewText(n);
        if (rec.ParText != nullptr) {
            WideChar* end = Put(rec.ParText, par1->ParText, head);
            end = Put(end, pieceText, piece.Length);
            if (last) {
                end = Put(end, restore.Codes, R);
                end = Put(end, par2->ParText != nullptr ? par2->ParText + O2 : nullptr, len2 - O2);
            }
            *end = 0;
        }
        SetParLength(rec, int32_t(n));
        FirstLineSpansText(rec);

        if (first) {
            const TDynInfoArray& dyns1 = GetDynArray(*par1);
            if (d1 > 0) {
                SetParExtras(rec);
                rec.ParExtra->DynCodes.assign(dyns1.begin(), dyns1.begin() + d1);
            }
            SetStartDynAttrib(rec, GetStartDynAttrib(*par1), false);
            if (par1->ParState.Contains(vepHasExtra)) {
                vesSetParForegnd(rec, par1->ParExtra->Foregnd);
                vesSetParBackgnd(rec, par1->ParExtra->Backgnd);
                if (par1->ParExtra->pObject != nullptr) {
                    SetParExtras(rec);
                    rec.ParExtra->pObject = par1->ParExtra->pObject;
                }
            }
        } else if (sharedStart != nullptr && (sharedStart->DynStyle & vesDynActive)) {
            SetParExtras(rec); // so that taking the reference below cannot fail
            SetStartDynAttrib(rec, sharedStart, false);
            newStart.release(); // now owned by the references
        }
        if (last) {
            const TDynInfoArray& dyns2 = GetDynArray(*par2);
            if (size_t(d2) < dyns2.size()) {
                const int32_t shift = int32_t(n - (len2 - O2)) - O2; // M + R - O2
                SetParExtras(rec);
                TDynInfoArray& dest = rec.ParExtra->DynCodes;
                dest.reserve(dest.size() + dyns2.size() - size_t(d2));
                for (size_t i = size_t(d2); i < dyns2.size(); ++i) {
                    dest.push_back(dyns2[i]);
                    dest.back().DynOffset += shift;
                }
            }
        }

        if (fStaticFormat) {
            SetStartAttrib(rec, style);
            if (rec.ParText != nullptr) XorCodes(style, rec.ParText, n);
        }

        rec.BlockState = blockState;
        if (L > 1 && blocksCollapsed != 0) {
            SetParExtras(rec);
            rec.ParExtra->BlocksCollapsed = blocksCollapsed;
        }
        SetBlockStartMark(rec, first ? startLevel : L);
        if (last) SetBlockEndMark(rec, endLevel);

        rec.StartOffset = int32_t(runningOffset);
        runningOffset += n + 2;
        rec.StartLine = runningLine;
        if (rec.ParState.Contains(vepHidden))
            ++hiddenNew;
        else
            ++runningLine;
    }

    // The paragraph after P2 starts the blocks that the join cut short.
    ParInfo* next = P2 + 1 < N0 ? getParPointers(P2 + 1) : nullptr;
    const bool markNext = next != nullptr && endLevel < stopEndLevel;
    if (markNext && vesBlockLevel(next->BlockState) - endLevel > 1) SetParExtras(*next); // needs a count
    if (G > 0 && int64_t(N0) + G > fCapacity) SetCapacity(N0 + G);

    // Phase 3.
    fModified = true;
    ExtendMods(P1, L1, P2);
    linesChange = k + 1;
    visibleChange = k + 1 - hiddenNew;
    for (int32_t i = P1; i <= P2; ++i) {
        ParInfo& p = *getParPointers(i);
        linesChange -= GetLineCount(p);
        visibleChange -= vesParVisibleLineCount(p);
        ReleaseListedParagraph(p);
    }

    // The paragraph after P2 now starts the blocks the range cut short; it is shown again when only a
    // block that no longer encloses it hid it (as the first of a collapsed block, with one line).
    int32_t nextGain = 0;
    int32_t modStopExtra = 0;
    if (markNext) {
        const int32_t before = vesParVisibleLineCount(*next);
        SetBlockStartMark(*next, endLevel);
        if (next->ParState.Contains(vepHidden) && !vesParHiddenByBlocks(*next))
            next->ParState.Exclude(vepHidden);
        nextGain = vesParVisibleLineCount(*next) - before;
        if (!next->ParState.Contains(vepHidden)) modStopExtra = 1;
    }
    visibleChange += nextGain;

    // The records behind P2 move once, and take their new offsets and line starts on the way.
    const int32_t after = N0 - (P2 + 1);
    if (G > 0) {
        SetCount(N0 + G);
        MoveRecords(P2 + 1, P2 + 1 + G, after, change, visibleChange);
    } else if (G < 0) {
        MoveRecords(P2 + 1, P2 + 1 + G, after, change, visibleChange);
        SetCount(N0 + G);
    } else if (change != 0 || visibleChange != 0) {
        UpdateOffsetsLines(P2 + 1, change, visibleChange);
    }
    for (int32_t r = 0; r <= k; ++r) {
        SettleChunk((P1 + r) / fElementsPerBuffer); // the new records carry true offsets
        std::memcpy(RecordAt(P1 + r), &pars[size_t(r)], sizeof(ParInfo));
    }
    pending.Committed = true;

    if (nextGain != 0) getParPointers(P1 + k + 1)->StartLine -= nextGain; // its own lines follow it

    if (fCount + fCount / 16 + 8 < fCapacity) SetCapacity(fCount + fCount / 32 + 4);
    if (fUpdateStartPar > P1) fUpdateStartPar = fUpdateStartPar > P2 ? fUpdateStartPar + G : P1;
    fUpdateStopPar = (fUpdateStopPar > P1 && fUpdateStopPar > P2) ? fUpdateStopPar + G : P1 + k;

    fModLinesOffset += visibleChange;
    fModStopPar += G + modStopExtra;
    fTextLen += change;
    fTrueLineCount += linesChange;
    fVisibleLineCount += visibleChange;

    for (int level = startLevel + 1; level <= endLevel; ++level)
        if ((expandAfter >> level) & 1) CollapseExpandBlock(P1, level, false);

    Nav1.fPos = pos1;
    Nav1.fPar = getParPointers(P1);
    Nav1.fParNb = P1;
    Nav1.fOffset = O1;
    Nav1.fDynNb = d1;
    Nav1.fParLine = -1;
    Nav1.PointLines();
    if (k == 0) {
        Nav2.Assign(Nav1);
        Nav2.fPos += T + R;
        Nav2.fOffset += T + R;
    } else {
        Nav2.fPar = getParPointers(P1 + k);
        Nav2.fParNb = P1 + k;
        Nav2.fOffset = pieces.back().Length + R;
        Nav2.fPos = pos1 + change + D;
        Nav2.fDynNb = 0;
        Nav2.PointLines();
    }
    Nav2.fParLine = k == 0 ? -1 : 0;

    LengthChange = change;
    LinesChange = linesChange;
    RemovedDyn = removed;
}

} // namespace velin
