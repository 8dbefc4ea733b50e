// Positions of TVelinNavigator: the paragraph, offset, line and attribute caches and the searches
// that fill them.
#include "support/Navigator.h"

#include "support/ParagraphCursor.h"
#include "support/ParagraphsList.h"
#include "support/SupportErrors.h"

#include <algorithm>

namespace velin {

// Turns one absolute text position into a paragraph, an offset, a display line and an attribute
// index, and moves the position when any of these is set. Getters first make sure a paragraph is
// cached, searching for it if needed; line and attribute indexes are found on first request and
// kept until a move or an invalidation drops them. Searches by position and by line number share
// one scheme: an interpolated guess, then a gallop and a bisection over the paragraph records.
// Each attached navigator is also linked into its paragraph list, and caches are copied between
// navigators only when both are bound to the same list.
LineInfo vesLineAt(const ParInfo& Par, int32_t Index) noexcept {
    if (Index == 0) return GetFirstLine(Par);
    return Par.ParExtra->Lines[size_t(Index - 1)];
}

namespace {

// Largest index in 0 .. Count - 1 whose key is <= Target, for keys that never decrease along the
// list and a key(0) <= Target. Gallops from Guess, then bisects: O(log distance) probes, so a good
// interpolated guess costs a handful.
template <class Key>
int32_t LastAtOrBelow(int32_t Count, int32_t Guess, int64_t Target, Key key) {
    // Any guess is acceptable, but Count must be at least 1, or the clamp bounds would be
    // reversed.
    const int32_t g = std::clamp(Guess, 0, Count - 1);
    int64_t lo, hi; // key(lo) <= Target; hi == Count or key(hi) > Target
    // With keys 0, 10, 20, 30, 40, Guess 1 and Target 35, probes at 2 and 4 leave lo = 2 and hi =
    // 4; the bisection then tests 3 and returns it.
    if (key(g) <= Target) {
        lo = g;
        for (int64_t step = 1;; step *= 2) {
            const int64_t probe = lo + step;
            // Past the end, Count stands for a key above every target, so it is never probed.
            if (probe >= Count) {
                hi = Count;
                break;
            }
            if (key(int32_t(probe)) > Target) {
                hi = probe;
                break;
            }
            lo = probe;
        }
    } else {
        hi = g;
        for (int64_t step = 1;; step *= 2) {
            const int64_t probe = hi - step;
            // Index 0 is taken without a probe, because the caller guarantees that its key is not
            // above Target.
            if (probe <= 0) {
                lo = 0;
                break;
            }
            if (key(int32_t(probe)) <= Target) {
                lo = probe;
                break;
            }
            hi = probe;
        }
    }
    // The bracket keeps key(lo) <= Target < key(hi) until the two are neighbours. An equal key
    // moves lo up, so among equal keys the last one is returned.
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (key(int32_t(mid)) <= Target)
            lo = mid;
        else
            hi = mid;
    }
    return int32_t(lo);
}

// A guess at the last index whose key is <= Target, for Count keys spread over 0 .. Total: the
// proportional estimate, corrected a few times by the distance to the key found there at the
// average density. Each correction lands within the local irregularity of the keys, so the search
// that follows only walks a few records.
template <class Key>
int32_t Interpolate(int32_t Count, int64_t Target, int64_t Total, Key key) {
    // Guards the divisions by Total below; with one key or none, 0 is the only possible guess.
    if (Total <= 0 || Count <= 1) return 0;
    // The product is formed in 64 bits, since an index times a position can exceed 32. Count 101,
    // Target 500 and Total 1000 give 100 * 500 / 1000 = 50.
    int64_t guess = std::clamp<int64_t>(int64_t(Count - 1) * Target / Total, 0, Count - 1);
    for (int round = 0; round < 3; ++round) {
        // Converts the miss in key units to a number of records. If key(50) is 600 in the example
        // above, (500 - 600) * 101 / 1000 gives -10, and the next guess is 40.
        const int64_t step = (Target - key(int32_t(guess))) * Count / Total;
        // A miss of fewer than four records is left to the gallop, which covers it in a few
        // probes.
        if (step > -4 && step < 4) break;
        guess = std::clamp<int64_t>(guess + step, 0, Count - 1);
    }
    return int32_t(guess);
}

int32_t LineOfOffset(const ParInfo& Par, int32_t Offset) noexcept {
    if (!Par.ParState.Contains(vepHasExtra) || Par.ParExtra->FirstLine.Stop > Offset) return 0;
    const auto& lines = Par.ParExtra->Lines;
    const auto it = std::partition_point(lines.begin(), lines.end(),
                                         [Offset](const LineInfo& l) { return l.Stop <= Offset; });
    return std::min<int32_t>(1 + int32_t(it - lines.begin()), int32_t(lines.size()));
}

// Index of the first attribute whose offset is >= Offset.
int32_t DynOfOffset(const ParInfo& Par, int32_t Offset) noexcept {
    const TDynInfoArray& dyns = GetDynArray(Par);
    // The strict comparison leaves records that start exactly at Offset uncounted, and it relies
    // on the run being ordered by DynOffset.
    const auto it = std::partition_point(dyns.begin(), dyns.end(),
                                         [Offset](const DynInfoRec& d) { return d.DynOffset < Offset; });
    return int32_t(it - dyns.begin());
}

} // namespace

// ---- TLinesList ----------------------------------------------------------------------------------

ParInfo& TLinesList::Par() const {
    if (LLPar == nullptr) throw EListError();
    return *LLPar;
}

int32_t TLinesList::Count() const {
    return GetLineCount(Par());
}

void TLinesList::SetCount(int32_t Value) {
    ParInfo& p = Par();
    if (Value <= 0) Value = 1;
    if (!p.ParState.Contains(vepHasExtra)) {
        // A compact paragraph already has exactly one line, so it is not given extras for nothing.
        if (Value == 1) return;
        SetParExtras(p);
    }
    p.ParExtra->Lines.resize(size_t(Value - 1), LineInfo{});
}

LineInfo* TLinesList::GetLinesPointer(int32_t Index) {
    ParInfo& p = Par();
    if (Index < 0 || Index >= GetLineCount(p)) throw EListError();
    if (Index == 0) {
        if (p.ParState.Contains(vepHasExtra)) return &p.ParExtra->FirstLine;
        // The scratch record belongs to this view and is refilled on every such call, so a pointer
        // handed out earlier sees its contents change.
        fFirstLine = GetFirstLine(p);
        return &fFirstLine;
    }
    return &p.ParExtra->Lines[size_t(Index - 1)];
}

void TLinesList::SetItems(int32_t Index, const LineInfo& Line) {
    if (Index == 0) {
        // Only the checks matter: this raises for an unset LLPar before it is dereferenced on the
        // next line.
        GetLinesPointer(0); // index check
        SetFirstLine(*LLPar, Line);
        return;
    }
    *GetLinesPointer(Index) = Line;
}

int32_t TLinesList::Add(const LineInfo& Line) {
    const int32_t index = Count();
    // The count must grow first, because SetItems rejects an index that is not yet within it.
    SetCount(index + 1);
    SetItems(index, Line);
    return index;
}

// ---- TVelinNavigator: life cycle -----------------------------------------------------------------

TVelinNavigator::TVelinNavigator(TComponent* AVelinEdit) {
    if (AVelinEdit == nullptr) return;
    auto* edit = dynamic_cast<TCustomVelinEditBase*>(AVelinEdit);
    if (edit == nullptr) throw ENotAVelinEdit();
    edit->INavigators().push_back(this);
    fVEdit = edit;
    // Must come after fVEdit is set, since the paragraph list is reached through it.
    BindList();
}

TVelinNavigator::~TVelinNavigator() {
    UnbindList();
    if (fVEdit != nullptr) {
        TNavigatorList& list = fVEdit->INavigators();
        // A navigator attached with SetVEdit was never registered, so not finding it here is
        // normal.
        const auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end()) list.erase(it);
    }
    fNavLines.reset();
    // Fired last, so the handler sees a navigator that is already out of the editor's list and the
    // paragraph list's chain.
    if (fOnFree) fOnFree(this);
}

void TVelinNavigator::SetVEdit(TCustomVelinEditBase* AVelinEdit) noexcept {
    // The old links must be undone before BindList overwrites fPrevBound and fNextBound, or the
    // old chain would keep pointing here.
    UnbindList();
    fVEdit = AVelinEdit;
    Invalidate();
    BindList();
}

void TVelinNavigator::BindList() noexcept {
    TParagraphsList* list = fVEdit != nullptr ? fVEdit->IParList() : nullptr;
    if (list == nullptr) return;
    fBoundList = list;
    fPrevBound = nullptr;
    // Inserts at the head of a doubly linked chain threaded through the navigators themselves, so
    // binding allocates nothing and takes constant time.
    fNextBound = list->fBoundNavigators;
    if (fNextBound != nullptr) fNextBound->fPrevBound = this;
    list->fBoundNavigators = this;
}

void TVelinNavigator::UnbindList() noexcept {
    if (fBoundList == nullptr) return;
    // Without a predecessor this navigator is the head, so the list's own pointer has to move on.
    if (fPrevBound != nullptr)
        fPrevBound->fNextBound = fNextBound;
    else
        fBoundList->fBoundNavigators = fNextBound;
    if (fNextBound != nullptr) fNextBound->fPrevBound = fPrevBound;
    // A null fBoundList marks the navigator as unlinked and makes a second call do nothing.
    fBoundList = nullptr;
    fPrevBound = fNextBound = nullptr;
}

TParagraphsList& TVelinNavigator::List() const {
    if (fVEdit == nullptr) throw ENotAVelinEdit();
    return *fVEdit->IParList();
}

void TVelinNavigator::Assign(const TVelinNavigator& Source) noexcept {
    // A source without a cached paragraph may be copied in full even from another list: its fParNb
    // is then only a hint, which FindPar checks against the paragraph count and the position
    // before using it.
    if (Source.fPar != nullptr && Source.fBoundList != fBoundList) {
        // Its caches point into another text (or one this navigator is not bound to).
        fPos = Source.fPos;
        Invalidate();
        return;
    }
    fPos = Source.fPos;
    fPar = Source.fPar;
    fParNb = Source.fParNb;
    fParLine = Source.fParLine;
    fOffset = Source.fOffset;
    fDynNb = Source.fDynNb;
    PointLines();
}

void TVelinNavigator::Invalidate() noexcept {
    fPar = nullptr;
    // Unlike a move by SetPos, this also forgets the paragraph number, so the next search starts
    // without a hint.
    fParNb = -1;
    fParLine = -1;
    fOffset = -1;
    fDynNb = -1;
    PointLines();
}

void InvalidateNavs(TNavigatorList& List, int32_t FromPos, int32_t ToPar) noexcept {
    for (TVelinNavigator* nav : List) {
        if (nav != nullptr && nav->fPar != nullptr && nav->fPos >= FromPos && nav->fParNb <= ToPar) {
            // Paragraph and offset are kept, so this suits changes that leave fPar, fParNb and
            // fOffset correct. Navigators without a cached paragraph are skipped, because FindPar
            // resets both indexes anyway.
            nav->fParLine = -1;
            nav->fDynNb = -1;
        }
    }
}

void InvalidateNavsForChanges(TNavigatorList& List, const TNavChange* Changes, size_t Count) noexcept {
    if (Count == 0) return;
    const TNavChange* end = Changes + Count;
    for (TVelinNavigator* nav : List) {
        if (nav == nullptr || nav->fPar == nullptr) continue;
        // Positions grow with the paragraphs: of the changes at or after the navigator's paragraph,
        // the first starts earliest, and some change covers the navigator exactly when that one does.
        const TNavChange* first = std::lower_bound(
            Changes, end, nav->fParNb, [](const TNavChange& C, int32_t ParNb) { return C.ParNb < ParNb; });
        // With changes in paragraph 2 from position 50 and paragraph 5 from 120, a navigator in
        // paragraph 4 at 100 is compared with the second and kept, one in paragraph 5 at 130 is
        // reset, and one in paragraph 7 finds no change and is kept.
        if (first != end && nav->fPos >= first->FromPos) {
            nav->fParLine = -1;
            nav->fDynNb = -1;
        }
    }
}

// ---- Paragraph and offset ------------------------------------------------------------------------

void TVelinNavigator::FindPar() {
    TParagraphsList& list = List();
    // Both indexes are relative to a paragraph, so they cannot outlive the one they were computed
    // for.
    fParLine = -1;
    fDynNb = -1;
    const int32_t count = list.Count();
    if (count == 0) throw EListError();
    // The clamped value is written back, because the text may have become shorter since the
    // position was set. The inner max keeps the clamp bounds in order if the count is negative.
    fPos = std::clamp(fPos, 0, std::max(fVEdit->CharCount(), 0));
    const int32_t p = fPos;
    // A paragraph owns everything up to the start of the next one, its break included; the last
    // paragraph has no upper limit.
    auto covers = [&](int32_t i) {
        const ParInfo& par = *list.ParPointers(i);
        return par.StartOffset <= p && (i == count - 1 || list.ParPointers(i + 1)->StartOffset > p);
    };
    int32_t found = -1;
    // A walk through the text usually lands in the paragraph it left or the next one.
    if (fParNb >= 0 && fParNb < count) {
        if (covers(fParNb))
            found = fParNb;
        else if (fParNb + 1 < count && covers(fParNb + 1))
            found = fParNb + 1;
    }
    if (found < 0) {
        auto start = [&list](int32_t i) { return int64_t(list.ParPointers(i)->StartOffset); };
        found = LastAtOrBelow(count, Interpolate(count, p, fVEdit->CharCount(), start), p, start);
    }
    fParNb = found;
    fPar = list.ParPointers(found);
    // A paragraph starting at 100 with length 5 has its CR at position 105 (offset 5) and its LF
    // at 106 (offset 6), the largest offset allowed.
    fOffset = std::min(p - fPar->StartOffset, GetParLength(*fPar) + 1);
    PointLines();
}

int32_t TVelinNavigator::GetParNb() {
    EnsurePar();
    return fParNb;
}

ParInfo* TVelinNavigator::Par() {
    EnsurePar();
    return fPar;
}

int32_t TVelinNavigator::GetOffset() {
    EnsurePar();
    return fOffset;
}

void TVelinNavigator::SetPos(int32_t Value) {
    if (fVEdit != nullptr) Value = std::clamp(Value, 0, std::max(fVEdit->CharCount(), 0));
    if (fPar != nullptr) {
        const int32_t start = fPar->StartOffset;
        const int32_t end = start + GetParLength(*fPar) + 1;
        // The end is included because length + 1, between CR and LF, still belongs to this
        // paragraph.
        if (Value >= fPos && Value <= end) {
            fOffset = Value - start;
            // The index only ever moves up, so setting the same position again keeps records at
            // the offset that were already counted.
            if (fDynNb >= 0) {
                const TDynInfoArray& dyns = GetDynArray(*fPar);
                while (fDynNb < int32_t(dyns.size()) && dyns[size_t(fDynNb)].DynOffset < fOffset) ++fDynNb;
            }
            if (fParLine >= 0) {
                // At a wrap point this steps on to the next line, even if the navigator was being
                // held at the end of the earlier one.
                const int32_t last = GetLineCount(*fPar) - 1;
                while (fParLine < last && fOffset >= vesLineAt(*fPar, fParLine).Stop) ++fParLine;
            }
        } else {
            // The walks above only go forward, so after a move back both indexes are left for the
            // getters to find again.
            fDynNb = -1;
            fParLine = -1;
            if (Value < start || Value > end) {
                // fParNb is deliberately left in place: FindPar tries that paragraph and the next
                // one before it searches.
                fPar = nullptr;
                fOffset = -1;
                PointLines();
            } else {
                fOffset = Value - start;
            }
        }
    }
    fPos = Value;
}

void TVelinNavigator::setParNb(int32_t Value) {
    // Looked up before any member is written, so a bad number leaves the navigator unchanged.
    ParInfo* par = List().ParPointers(Value);
    fPar = par;
    fParNb = Value;
    fOffset = 0;
    fPos = par->StartOffset;
    // No record can start before offset 0, so index 0 is correct without a search.
    fDynNb = 0;
    fParLine = 0;
    PointLines();
}

void TVelinNavigator::setParOffset(int32_t Value) {
    EnsurePar();
    const int32_t offset = std::clamp(Value, 0, GetParLength(*fPar));
    fOffset = offset;
    fPos = fPar->StartOffset + offset;
    // A compact paragraph has no Lines to search, and a known line index is already 0 there.
    if (!fPar->ParState.Contains(vepHasExtra)) return;
    if (fDynNb >= 0) fDynNb = DynOfOffset(*fPar, offset);
    if (fParLine >= 0) {
        // An offset exactly at a wrap point stays at the end of the earlier line.
        const auto& lines = fPar->ParExtra->Lines;
        fParLine = int32_t(std::partition_point(lines.begin(), lines.end(),
                                                [offset](const LineInfo& l) { return l.Start < offset; }) -
                           lines.begin());
    }
}

int32_t TVelinNavigator::GetParLine() {
    EnsurePar();
    if (fParLine < 0) fParLine = LineOfOffset(*fPar, fOffset);
    return fParLine;
}

void TVelinNavigator::SetParLine(int32_t Value) {
    EnsurePar();
    const int32_t line = std::clamp(Value, 0, GetLineCount(*fPar) - 1);
    setParOffset(vesLineAt(*fPar, line).Start);
    // Set after the move, because setParOffset assigns a line's start to the line before it
    // whenever the line was already known.
    fParLine = line;
}

int32_t TVelinNavigator::GetColNb() {
    const int32_t line = GetParLine();
    return fOffset - vesLineAt(*fPar, line).Start;
}

void TVelinNavigator::SetColNb(int32_t Value) {
    const int32_t lineNb = GetParLine();
    const LineInfo line = vesLineAt(*fPar, lineNb);
    // The line's Stop is a valid column, so the end of a wrapped line can be reached. On a line
    // from 10 to 20, column 15 becomes 10, which gives offset 20.
    const int32_t col = std::clamp(Value, 0, std::max(line.Stop - line.Start, 0));
    fOffset = line.Start + col;
    fPos = fPar->StartOffset + fOffset;
    // The column may have moved either way, so the attribute index is dropped. fParLine is kept on
    // purpose: recomputing it for an offset at Stop would choose the next line.
    fDynNb = -1;
}

int32_t TVelinNavigator::GetDynNb() {
    EnsurePar();
    if (fDynNb < 0) fDynNb = DynOfOffset(*fPar, fOffset);
    return fDynNb;
}

void TVelinNavigator::SetDynNb(int32_t Value) {
    EnsurePar();
    const TDynInfoArray& dyns = GetDynArray(*fPar);
    if (Value == 0) {
        setParOffset(0);
        fDynNb = 0;
    } else if (Value >= 1 && Value <= int32_t(dyns.size())) {
        // The move may recompute the index without counting records at the target, so the index is
        // set afterwards. With records at 3, 8 and 8, Value 2 moves to offset 8, where a
        // recomputed index would be 1, and then stores 2, putting record 1 in force.
        setParOffset(dyns[size_t(Value - 1)].DynOffset);
        fDynNb = Value;
    }
}

// ---- Line numbers --------------------------------------------------------------------------------

void TVelinNavigator::GoToParLine(int32_t ParNb, int32_t Line) {
    ParInfo* par = List().ParPointers(ParNb);
    const int32_t line = std::clamp(Line, 0, GetLineCount(*par) - 1);
    const LineInfo info = vesLineAt(*par, line);
    fPar = par;
    fParNb = ParNb;
    fOffset = std::clamp(info.Start, 0, GetParLength(*par));
    fPos = par->StartOffset + fOffset;
    // The stored index is unsigned, so it is capped before the cast to keep it from turning
    // negative, and then limited to the records the paragraph has.
    fDynNb = std::min<int32_t>(int32_t(std::min<uint32_t>(info.StartDynNb, INT32_MAX)), GetDynCount(*par));
    fParLine = line;
    PointLines();
}

int32_t TVelinNavigator::GetLineNb() {
    // Without word wrap the paragraph number serves as the line number, so the line records are
    // not consulted.
    if (!fVEdit || !fVEdit->WordWrap()) return GetParNb();
    EnsurePar();
    return fPar->StartLine + GetParLine();
}

void TVelinNavigator::SetLineNb(int32_t Value) {
    TParagraphsList& list = List();
    const int32_t count = list.Count();
    // In this mode the value is used directly as a paragraph number, which avoids the search.
    if (!fVEdit->WordWrap() && fVEdit->Alignment() == taLeftJustify) {
        setParNb(std::clamp(Value, 0, count - 1));
        return;
    }
    const int32_t n = std::clamp(Value, 0, std::max(list.fTrueLineCount - 1, 0));
    auto startLine = [&list](int32_t i) { return int64_t(list.ParPointers(i)->StartLine); };
    const int32_t par =
        LastAtOrBelow(count, Interpolate(count, n, list.fTrueLineCount, startLine), n, startLine);
    GoToParLine(par, n - list.ParPointers(par)->StartLine);
}

int32_t TVelinNavigator::VisibleLineNumber() {
    EnsurePar();
    // A hidden paragraph reports its StartLine alone, without adding a line within it.
    if (fPar->ParState.Contains(vepHidden)) return fPar->StartLine;
    return fPar->StartLine + GetParLine();
}

void TVelinNavigator::SetVisibleLineNumber(int32_t Value) {
    TParagraphsList& list = List();
    const int32_t count = list.Count();
    if (!fVEdit->WordWrap() && fVEdit->Alignment() == taLeftJustify) {
        const int32_t q = std::clamp(Value, 0, count - 1);
        const ParInfo& par = *list.ParPointers(q);
        // The shortcut holds only if the paragraph with this number is visible and its StartLine
        // equals the value asked for. An out-of-range Value fails the comparison and goes on to
        // the clamped search.
        if (!par.ParState.Contains(vepHidden) && par.StartLine == Value) {
            setParNb(q);
            return;
        }
    }
    const int32_t n = std::clamp(Value, 0, std::max(list.fVisibleLineCount - 1, 0));
    auto startLine = [&list](int32_t i) { return int64_t(list.ParPointers(i)->StartLine); };
    // If several paragraphs share a StartLine, the search settles on the last of them.
    const int32_t par =
        LastAtOrBelow(count, Interpolate(count, n, list.fVisibleLineCount, startLine), n, startLine);
    GoToParLine(par, n - list.ParPointers(par)->StartLine);
}

// ---- Reading the text ----------------------------------------------------------------------------

bool TVelinNavigator::IsVisible() {
    return !Par()->ParState.Contains(vepHidden);
}

WideChar TVelinNavigator::Text() {
    EnsurePar();
    const UnicodeStringView text = vesParText(*fPar);
    const int32_t length = GetParLength(*fPar);
    // If the stored text is shorter than the paragraph's length, the missing units read as 0.
    if (fOffset < length) return fOffset < int32_t(text.size()) ? text[size_t(fOffset)] : WideChar(0);
    return fOffset == length ? WideChar(13) : WideChar(10);
}

UnicodeString TVelinNavigator::Line() {
    const LineInfo line = vesLineAt(*Par(), GetParLine());
    const UnicodeStringView text = vesParText(*fPar);
    const size_t start = std::min(size_t(std::max(line.Start, 0)), text.size());
    // Both bounds are forced into the text and into order, so a line record that does not fit
    // yields a shorter or empty string, where substr could raise.
    const size_t stop = std::clamp(size_t(std::max(line.Stop, 0)), start, text.size());
    return UnicodeString(text.substr(start, stop - start));
}

UnicodeString TVelinNavigator::Word() {
    EnsurePar();
    const UnicodeStringView text = vesParText(*fPar);
    const TveCharSet& delimiters = fVEdit->Delimiters();
    const size_t length = text.size();
    // Goes right to the end of the word first, then left from there. In "ab cd" with a space as
    // delimiter, offset 3 gives "cd", and offset 2, on the space, gives "ab"; between two
    // delimiters the result is empty.
    size_t stop = std::min(size_t(fOffset), length);
    while (stop < length && !delimiters.ContainsChar(text[stop])) ++stop;
    size_t start = stop;
    while (start > 0 && !delimiters.ContainsChar(text[start - 1])) --start;
    return UnicodeString(text.substr(start, stop - start));
}

TVelinFontStyles TVelinNavigator::Style() {
    EnsurePar();
    if (!fVEdit->StaticFormat()) return {};
    const LineInfo line = vesLineAt(*fPar, GetParLine());
    const UnicodeStringView text = vesParText(*fPar);
    // The line record carries the style at its start, so only the codes between there and the
    // position need applying, not those of the whole paragraph.
    TVelinFontStyles style = line.StartAttrib;
    const size_t stop = std::min(size_t(fOffset), text.size());
    for (size_t i = size_t(std::max(line.Start, 0)); i < stop; ++i)
        if (text[i] < 26) XORStyleCode(style, text[i]);
    return style;
}

TLinesList* TVelinNavigator::NavLines() {
    if (!fNavLines) fNavLines = std::make_unique<TLinesList>();
    EnsurePar();
    // The view stays owned by the navigator and follows its paragraph. After the caches are
    // dropped LLPar is null, and using the view raises EListError until a paragraph is cached
    // again.
    fNavLines->LLPar = fPar;
    return fNavLines.get();
}

int32_t TVelinNavigator::GetTextBuf(WideChar* Buffer, int32_t Len) {
    EnsurePar();
    TParagraphsList& list = List();
    // Buffer must have room for one unit more than the clamped count, because the closing 0 is
    // written after the characters.
    const int32_t n = std::clamp(Len, 0, std::max(fVEdit->CharCount() - fPos, 0));
    // The walk uses local copies, so the navigator itself does not move.
    int32_t parNb = fParNb;
    int32_t offset = fOffset;
    const ParInfo* par = fPar;
    int32_t done = 0;
    const TveParWalk walk(list, list.Count() - 1);
    while (done < n) {
        const UnicodeStringView text = vesParText(*par);
        const int32_t length = int32_t(text.size());
        if (offset < length) {
            const int32_t take = std::min(length - offset, n - done);
            std::copy_n(text.data() + offset, take, Buffer + done);
            done += take;
            offset += take;
        } else if (offset == length) {
            Buffer[done++] = 13;
            ++offset;
        } else {
            Buffer[done++] = 10;
            // Steps on only when more characters are wanted, so a copy ending right at a break
            // does not ask for another paragraph. From offset 1 of "ab" followed by "c", four
            // characters are b, CR, LF and c.
            if (done < n) par = walk.At(++parNb);
            offset = 0;
        }
    }
    Buffer[n] = 0;
    return n;
}

// ---- Self-check ----------------------------------------------------------------------------------

std::string TVelinNavigator::CheckCaches() const {
    // Without a cached paragraph the other caches count as unset, so there is nothing to
    // contradict.
    if (fPar == nullptr) return {};
    if (fVEdit == nullptr) return "paragraph cache without an editor";
    const TParagraphsList& list = *fVEdit->IParList();
    if (fParNb < 0 || fParNb >= list.Count())
        return "cached paragraph number " + std::to_string(fParNb) + " out of range";
    if (list.ParPointers(fParNb) != fPar)
        return "cached paragraph pointer is not paragraph " + std::to_string(fParNb);
    const int32_t length = GetParLength(*fPar);
    if (fOffset < 0 || fOffset > length + 1)
        return "offset " + std::to_string(fOffset) + " outside the paragraph";
    if (fPar->StartOffset + fOffset != fPos)
        return "offset " + std::to_string(fOffset) + " does not give position " + std::to_string(fPos);
    if (fDynNb >= 0) {
        // Records starting exactly at the offset may or may not be counted yet.
        const TDynInfoArray& dyns = GetDynArray(*fPar);
        // Any index from "none of the records at this offset counted" to "all of them counted" is
        // accepted. With records at 3, 8 and 8 and offset 8, that is 1 to 3.
        const int32_t low = DynOfOffset(*fPar, fOffset);
        int32_t high = low;
        while (high < int32_t(dyns.size()) && dyns[size_t(high)].DynOffset == fOffset) ++high;
        if (fDynNb < low || fDynNb > high)
            return "attribute index " + std::to_string(fDynNb) + " outside " + std::to_string(low) + ".." +
                   std::to_string(high);
    }
    if (fParLine >= 0) {
        if (fParLine >= GetLineCount(*fPar))
            return "line " + std::to_string(fParLine) + " beyond the paragraph";
        const LineInfo line = vesLineAt(*fPar, fParLine);
        const bool last = fParLine == GetLineCount(*fPar) - 1;
        // An offset equal to Stop is accepted on any line, since a navigator may rest at the end
        // of a wrapped line. The last line also takes the offset between CR and LF, which lies
        // beyond its Stop.
        if (fOffset < line.Start || (fOffset > line.Stop && !last))
            return "line " + std::to_string(fParLine) + " does not hold offset " + std::to_string(fOffset);
    }
    return {};
}

} // namespace velin
