// TVelinNavigator: folding and unfolding the sections that dynamic attributes mark as collapsible.
#include "support/Navigator.h"

#include "support/ParagraphsList.h"

#include <algorithm>

namespace velin {

namespace {

bool IsCollapsed(const DynInfoRec& Rec) noexcept {
    return Rec.CollpsState.Contains(vedCollapsed);
}
bool IsCollapsibleAndCollapsed(const DynInfoRec& Rec) noexcept {
    return Rec.CollpsState.Contains(vedCollapsible) && Rec.CollpsState.Contains(vedCollapsed);
}

// Marks the records of level Level from index From on collapsed, up to the first record below it.
// True when the section ended inside the paragraph.
bool MarkRecords(ParInfo& Par, size_t From, int Level) {
    if (!Par.ParState.Contains(vepHasExtra)) return false;
    TDynInfoArray& run = Par.ParExtra->DynCodes;
    for (size_t i = From; i < run.size(); ++i) {
        const int level = DynToCollapseLevel(run[i]);
        if (level < Level) return true;
        if (level == Level) run[i].CollpsState.Include(vedCollapsed);
    }
    return false;
}

// Expanding: the state of the scan through a section's records.
struct TExpandScan {
    int Level;            // the section's level
    int NestedLevel = 0;  // level of the nested collapsed section open, 0 when none
    bool Ended = false;   // a record below Level was met

    void Record(DynInfoRec& Rec) {
        const int level = DynToCollapseLevel(Rec);
        if (level < Level) {
            Ended = true;
            return;
        }
        if (level == Level) {
            Rec.CollpsState.Exclude(vedCollapsed);
            NestedLevel = 0;
            return;
        }
        if (NestedLevel != 0 && level < NestedLevel) NestedLevel = 0;
        if (NestedLevel == 0 && IsCollapsibleAndCollapsed(Rec)) NestedLevel = level;
    }
    void Paragraph(ParInfo& Par, size_t From) {
        if (!Par.ParState.Contains(vepHasExtra)) return;
        TDynInfoArray& run = Par.ParExtra->DynCodes;
        for (size_t i = From; i < run.size() && !Ended; ++i) Record(run[i]);
    }
};

// The line after paragraph Par's lines, as seen by the paragraph that follows it.
int32_t NextStartLine(const ParInfo& Par) noexcept {
    return Par.StartLine + (Par.ParState.Contains(vepHidden) ? 0 : GetLineCount(Par));
}

} // namespace

bool TVelinNavigator::FindSectionStart(TVelinNavigator& Scratch, int Level) {
    Scratch.SetVEdit(fVEdit);
    Scratch.Assign(*this);
    while (Scratch.LevelInForce() >= Level) {
        if (!Scratch.PreviousDyn()) {
            Scratch.SetPos(0);
            Scratch.EnsurePar();
            Scratch.fDynNb = 0;
            break;
        }
    }
    while (Scratch.LevelInForce() < Level)
        if (!Scratch.NextDyn()) return false;
    return Scratch.GetDynNb() > 0;
}

bool TVelinNavigator::Collapse(bool DoOuterSection) {
    TCustomVelinEditBase& edit = Edit();
    if (edit.WordWrap() || edit.Alignment() != taLeftJustify) return false;
    TParagraphsList& list = List();
    const int32_t parNb = GetParNb();
    edit.DoDynParse(parNb, parNb, true);
    // The parse may have changed the run: keep the index, within what the offset allows.
    EnsurePar();
    if (fDynNb >= 0) {
        const TDynInfoArray& dyns = GetDynArray(*fPar);
        int32_t low = 0;
        while (low < int32_t(dyns.size()) && dyns[size_t(low)].DynOffset < fOffset) ++low;
        int32_t high = low;
        while (high < int32_t(dyns.size()) && dyns[size_t(high)].DynOffset == fOffset) ++high;
        fDynNb = std::clamp(fDynNb, low, high);
    }
    const DynInfoRec& attr = *AttrInForce();
    const int k = DynToCollapseLevel(attr);
    if (k == 0) return false;
    if (!DoOuterSection && attr.CollpsState != dInfoCollpsStates{vedCollapsible}) return false;
    if (k < 0) return true;

    TVelinNavigator first(nullptr);
    if (!FindSectionStart(first, k)) return false;
    const int32_t firstPar = first.GetParNb();

    // The section's end: the paragraph of the first record below k, or the last paragraph. Records
    // beyond the start-stop parsing are made to exist first.
    int32_t endPar = list.Count() - 1;
    for (;;) {
        TVelinNavigator walk(nullptr);
        walk.SetVEdit(fVEdit);
        walk.Assign(first);
        endPar = list.Count() - 1;
        while (walk.NextDyn()) {
            if (walk.LevelInForce() < k) {
                endPar = walk.GetParNb();
                break;
            }
        }
        const int32_t parsed = list.fLastStartStopParsed;
        if (endPar <= parsed) break;
        edit.DoDynParse(firstPar, endPar, true);
        if (list.fLastStartStopParsed <= parsed) break; // nothing more to learn
    }

    TveUpdateLock lock(edit);
    ParInfo& head = *first.fPar;
    head.ParExtra->DynCodes[size_t(first.fDynNb - 1)].CollpsState.Include(vedCollapsed);
    MarkRecords(head, size_t(first.fDynNb), k);
    list.ExtendMods(firstPar, 0, endPar);
    const int32_t startLine = NextStartLine(head);
    int32_t hiddenLines = 0;
    for (int32_t q = firstPar + 1; q <= endPar; ++q) {
        ParInfo& par = *list.ParPointers(q);
        const pDynInfoRec start = GetStartDynAttrib(par);
        if (start != &DefaultDynInfo && DynToCollapseLevel(*start) == k) start->CollpsState.Include(vedCollapsed);
        MarkRecords(par, 0, k);
        par.StartLine = startLine;
        if (!par.ParState.Contains(vepHidden)) {
            par.ParState.Include(vepHidden);
            hiddenLines += GetLineCount(par);
        }
    }
    if (hiddenLines > 0) {
        list.UpdateLines(endPar + 1, -hiddenLines);
        list.fVisibleLineCount -= hiddenLines;
        list.fModLinesOffset -= hiddenLines;
    }
    return true;
}

bool TVelinNavigator::Expand(bool DoOuterSection) {
    TCustomVelinEditBase& edit = Edit();
    TParagraphsList& list = List();
    const DynInfoRec& attr = *AttrInForce();
    const int k = DynToCollapseLevel(attr);
    if (k <= 0 || !(DoOuterSection || attr.CollpsState.Contains(vedCollapsible))) return false;
    TVelinNavigator first(nullptr);
    if (!FindSectionStart(first, k)) return false;
    ParInfo& head = *first.fPar;
    DynInfoRec& headRec = head.ParExtra->DynCodes[size_t(first.fDynNb - 1)];
    if (!IsCollapsed(headRec)) return false;

    TveUpdateLock lock(edit);
    const int32_t firstPar = first.fParNb;
    headRec.CollpsState.Exclude(vedCollapsed);
    TExpandScan scan{k};
    scan.Paragraph(head, size_t(first.fDynNb));
    int32_t shown = 0;
    int32_t lastPar = firstPar;
    for (int32_t q = firstPar + 1; q < list.Count() && !scan.Ended; ++q) {
        ParInfo& par = *list.ParPointers(q);
        lastPar = q;
        par.StartLine += shown;
        const pDynInfoRec start = GetStartDynAttrib(par);
        if (start != &DefaultDynInfo && DynToCollapseLevel(*start) == k) start->CollpsState.Exclude(vedCollapsed);
        if (par.ParState.Contains(vepHidden) && scan.NestedLevel == 0) {
            par.ParState.Exclude(vepHidden);
            shown += GetLineCount(par);
        }
        scan.Paragraph(par, 0);
    }
    list.ExtendMods(firstPar, 0, lastPar);
    if (shown > 0) {
        list.UpdateLines(lastPar + 1, shown);
        list.fModLinesOffset += shown;
        list.fVisibleLineCount += shown;
    }
    return true;
}

bool TVelinNavigator::ExpandAllLevels() {
    TCustomVelinEditBase& edit = Edit();
    if (LevelInForce() <= 0) return false;
    TveUpdateLock lock(edit);
    TVelinNavigator walk(nullptr);
    walk.SetVEdit(fVEdit);
    walk.Assign(*this);
    bool result = false;
    for (int level = walk.LevelInForce(); level > 0; level = walk.LevelInForce()) {
        // Back to the first record of the section of this level (a collapsible record of the
        // level itself: nested sections met on the way are left as they are).
        bool moved = true;
        for (;;) {
            const DynInfoRec& rec = *walk.AttrInForce();
            const int recLevel = DynToCollapseLevel(rec);
            if (recLevel < level || (recLevel == level && rec.CollpsState.Contains(vedCollapsible))) break;
            if (!walk.PreviousDyn()) {
                moved = false;
                break;
            }
        }
        if (!moved) break;
        if (walk.Expand(false)) result = true;
        // Then out to the enclosing section.
        const int current = walk.LevelInForce();
        bool found = false;
        while (walk.PreviousDyn()) {
            if (walk.LevelInForce() < current) {
                found = true;
                break;
            }
        }
        if (!found) break;
    }
    return result;
}

bool TVelinNavigator::GetCollapseLevels(int& StartLevel, int& EndLevel, int& BarLevel) {
    EnsurePar();
    bool collapsed = false;
    vesGetParLevels(*fPar, vesLineAt(*fPar, GetParLine()), StartLevel, EndLevel, BarLevel, collapsed);
    return collapsed;
}

} // namespace velin
