// Laying one attribute over a stretch of text (SetDynStyleP) and the run helpers of the passes.
#include "support/AttributeRuns.h"
#include "support/ParagraphsList.h"
#include "support/StartStopMatching.h"

#include <algorithm>
#include <utility>

namespace velin {

// Lays one attribute between two positions and keeps the attribute indices of the display lines in
// step. SetDynStyleP turns two navigators into paragraphs, offsets and an index; vesLayDynStyle
// edits the runs, leaving a stretch within one paragraph to vesLayInRun. Both follow one order:
// insert the copy at the start, erase the records it covers, then insert again the last record
// erased, so that the text after the stretch keeps its attribute. Line indices are refreshed last,
// once the runs are final.
void vesRefreshLineDynNbs(ParInfo& Par) noexcept {
    if (!Par.ParState.Contains(vepHasExtra)) return;
    ParExtraInfo& extra = *Par.ParExtra;
    // Offsets are never negative: a line from 0 starts with the first record.
    extra.FirstLine.StartDynNb =
        extra.FirstLine.Start <= 0 ? 0 : uint32_t(vesDynBefore(Par, extra.FirstLine.Start));
    for (LineInfo& line : extra.Lines) line.StartDynNb = uint32_t(vesDynBefore(Par, line.Start));
}

void vesPlaceNav(TVelinNavigator& Nav, int32_t ParNb, int32_t Offset, bool Right) {
    Nav.setParNb(ParNb);
    Nav.setParOffset(Offset);
    if (Right) Nav.RightOfDyn();
}

namespace {

// Dyn as it is laid where Prev is in force: Prev's collapse level (one more when active and
// collapsible), never the collapsed mark, active with Apply and plain without.
DynInfoRec PreparedCopy(const DynInfoRec& Dyn, const DynInfoRec& Prev, bool Apply) noexcept {
    DynInfoRec copy = Dyn;
    copy.CollpsLevel = int8_t(DynToCollapseLevel(Prev));
    if (Apply)
        copy.DynStyle |= vesDynActive;
    else
        copy.DynStyle = 0;
    // Tests the copy's own active bit, so it must follow the style change above: a plain copy
    // never adds a level.
    if ((copy.DynStyle & vesDynActive) && copy.CollpsState.Contains(vedCollapsible)) ++copy.CollpsLevel;
    copy.CollpsState.Exclude(vedCollapsed);
    return copy;
}

// The record that was in force at EndOff, inserted there again: its StartKlen loses the distance
// from PrevOff, where it was in force from.
DynInfoRec Restored(const DynInfoRec& Prev, int64_t PrevOff, int32_t EndOff) noexcept {
    DynInfoRec again = Prev;
    again.DynOffset = EndOff;
    // With StartKlen 5 in force from 10, an end at 12 leaves 3; an end at 20 gives 0, where the
    // unsigned field would otherwise wrap.
    again.StartKlen = uint16_t(std::max<int64_t>(0, int64_t(again.StartKlen) - (EndOff - PrevOff)));
    return again;
}

} // namespace

int32_t vesLayInRun(TDynInfoArray& Run, const DynInfoRec& StartAttrib, int32_t Index, int32_t StartOff,
                    int32_t EndOff, const DynInfoRec& Dyn, bool Apply, bool AtTextEnd) {
    // Held by value: the insertion and the erasure below may move or remove the record in the run.
    DynInfoRec prev = Index == 0 ? StartAttrib : Run[size_t(Index - 1)];
    int64_t prevOff = Index == 0 ? 0 : prev.DynOffset;
    DynInfoRec copy = PreparedCopy(Dyn, prev, Apply);
    int32_t index = Index;
    // Without Apply a plain record is needed only to end an active one; over plain text it would
    // change nothing.
    if (Apply || (prev.DynStyle & vesDynActive)) {
        copy.DynOffset = StartOff;
        vesInsertRecord(Run, index, copy);
        ++index;
    }
    // Records at EndOff itself are covered too. With records at 3, 8 and 12, laying 5..10 at index
    // 1 first gives 3, 5, 8, 12; to is 3, the record at 8 goes and is restored at 10, leaving 3,
    // 5, 10, 12 and returning 2.
    const int32_t to = vesDynAfter(Run, EndOff);
    if (to > index) {
        prev = Run[size_t(to - 1)];
        prevOff = prev.DynOffset;
        Run.erase(Run.begin() + index, Run.begin() + to);
    }
    if (!AtTextEnd && (Apply || (prev.DynStyle & vesDynActive)))
        vesInsertRecord(Run, index, Restored(prev, prevOff, EndOff));
    return index;
}

int32_t vesLayDynStyle(TParagraphsList& List, int32_t StartPar, int32_t Index, int32_t StartOff,
                       int32_t EndPar, int32_t EndOff, const DynInfoRec& Dyn, bool Apply,
                       ParInfo* StartRecord) {
    ParInfo& par1 = StartRecord != nullptr ? *StartRecord : *List.ParPointers(StartPar);
    if (StartPar == EndPar) {
        par1.ParState.Exclude(vepFormatted);
        // A compact paragraph has no records, so without Apply nothing is in force to be ended.
        if (!Apply && !par1.ParState.Contains(vepHasExtra)) return Index;
        SetParExtras(par1);
        const bool atTextEnd = int64_t(par1.StartOffset) + EndOff >= List.fTextLen;
        const int32_t index = vesLayInRun(vesRun(par1), *par1.ParExtra->StartDynAttrib, Index, StartOff,
                                          EndOff, Dyn, Apply, atTextEnd);
        vesRefreshLineDynNbs(par1);
        return index;
    }

    DynInfoRec prev = vesInForce(par1, Index);
    // Counted from the start of the text, since the record in force at the end may lie in an
    // earlier paragraph than the end.
    int64_t prevPos = int64_t(par1.StartOffset) + (Index == 0 ? 0 : prev.DynOffset);
    const DynInfoRec copy = PreparedCopy(Dyn, prev, Apply);

    int32_t index = Index;
    if (Apply || (prev.DynStyle & vesDynActive)) {
        SetParExtras(par1);
        DynInfoRec first = copy;
        first.DynOffset = StartOff;
        vesInsertRecord(vesRun(par1), index, first);
        ++index;
    }

    pDynInfoRec shared = nullptr;
    for (int32_t p = StartPar; p <= EndPar; ++p) {
        ParInfo& par = p == StartPar ? par1 : *List.ParPointers(p);
        par.ParState.Exclude(vepFormatted);
        if (par.ParState.Contains(vepHasExtra)) {
            TDynInfoArray& run = vesRun(par);
            // In the first paragraph the records before the copy, and the copy itself, stay; in
            // later ones erasing starts at the first record.
            const int32_t from = p == StartPar ? index : 0;
            const int32_t to = p == EndPar ? vesDynAfter(par, EndOff) : int32_t(run.size());
            if (to > from) {
                // The last record erased so far replaces prev; a paragraph without records leaves
                // the one carried from before.
                prev = run[size_t(to - 1)];
                prevPos = int64_t(par.StartOffset) + prev.DynOffset;
                run.erase(run.begin() + from, run.begin() + to);
            }
        }
        // Later paragraphs begin inside the stretch, so their start attribute becomes the laid
        // one, or none without Apply.
        if (p > StartPar) {
            if (!(copy.DynStyle & vesDynActive)) {
                SetStartDynAttrib(par, nullptr, false);
            } else if (shared == nullptr) {
                DynInfoRec start = copy;
                SetStartDynAttrib(par, &start, true);
                // Later paragraphs are given the record this one now holds, not the address of the
                // local start, which ends with this block.
                shared = GetStartDynAttrib(par);
            } else {
                SetStartDynAttrib(par, shared, false);
            }
        }
    }

    ParInfo& parN = *List.ParPointers(EndPar);
    const int64_t endPos = int64_t(parN.StartOffset) + EndOff;
    if (endPos < List.fTextLen && (Apply || (prev.DynStyle & vesDynActive))) {
        SetParExtras(parN);
        // Index 0 is right because every record up to EndOff was erased from this paragraph. The
        // distance may start before it: with the paragraph at 100, prev at 95 and EndOff 2,
        // PrevOff is -5 and StartKlen loses 7.
        vesInsertRecord(vesRun(parN), 0, Restored(prev, prevPos - parN.StartOffset, EndOff));
    }
    for (int32_t p = StartPar; p <= EndPar; ++p)
        vesRefreshLineDynNbs(p == StartPar ? par1 : *List.ParPointers(p));
    return index;
}

void SetDynStyleP(TParagraphsList& List, TVelinNavigator& Nav1, TVelinNavigator& Nav2, const DynInfoRec& Dyn,
                  bool Apply, bool ExtendMods) {
    TVelinNavigator* first = &Nav1;
    TVelinNavigator* last = &Nav2;
    // From here on, first and last go by position, so the caller's Nav2 may be the one placed
    // after the copy.
    if (first->Pos() > last->Pos()) std::swap(first, last);
    const int32_t startPar = first->GetParNb();
    const int32_t endPar = last->GetParNb();
    // A position between CR and LF belongs to the break: records lie at the paragraph's end.
    if (first->GetOffset() > GetParLength(*first->Par())) first->setParOffset(GetParLength(*first->Par()));
    const int32_t startOff = first->GetOffset();
    const int32_t endOff = std::min(last->GetOffset(), GetParLength(*last->Par()));
    if (ExtendMods) List.ExtendMods(startPar, first->GetParLine(), endPar);
    // Read before laying, while the index still matches the run.
    const int32_t index = first->GetDynNb();
    const int32_t after = vesLayDynStyle(List, startPar, index, startOff, endPar, endOff, Dyn, Apply);
    if (after != index)
        first->SetDynNb(after);
    else
        first->setParOffset(startOff);
    // The runs have changed, so an attribute index found earlier may no longer fit; it is asked
    // for afresh.
    last->Invalidate();
    last->GetDynNb();
}

} // namespace velin
