// TVelinNavigator: folding and unfolding the sections that dynamic attributes mark as collapsible.
//
// A record opens a section of its own collapse level k when the level in force before it (that of
// the record before it, across paragraph ends) is below k; the section runs up to the first later
// record below k. The section is folded while its first record carries vedCollapsed, and then hides
// the paragraphs after the one holding that record, up to and including the one holding the record
// that ends it (the rest of the text when none does). A paragraph is hidden while any folded section
// or collapsed block hides it.
#include "support/Navigator.h"

#include "support/ParagraphsList.h"

#include <algorithm>

namespace velin {

namespace {

bool IsCollapsed(const DynInfoRec& Rec) noexcept {
    return Rec.CollpsState.Contains(vedCollapsed);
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

// Expanding: the scan through a section's records, clearing the marks of its level.
struct TExpandScan {
    int Level;          // the section's level
    bool Ended = false; // a record below Level was met

    void Paragraph(ParInfo& Par, size_t From) {
        if (!Par.ParState.Contains(vepHasExtra)) return;
        TDynInfoArray& run = Par.ParExtra->DynCodes;
        for (size_t i = From; i < run.size() && !Ended; ++i) {
            const int level = DynToCollapseLevel(run[i]);
            if (level < Level)
                Ended = true;
            else if (level == Level)
                run[i].CollpsState.Exclude(vedCollapsed);
        }
    }
};

// The line after paragraph Par's lines, as seen by the paragraph that follows it.
int32_t NextStartLine(const ParInfo& Par) noexcept {
    return Par.StartLine + vesParVisibleLineCount(Par);
}

} // namespace

std::vector<bool> TParagraphsList::HiddenBySections(int32_t From, int32_t To) const {
    std::vector<bool> hidden;
    if (From > To) return hidden;
    // The folded sections open where From starts, found walking back: with `low` the lowest level
    // from record `after` up to From, a record below `low` makes `after` the first record of the
    // sections of the levels between, and the one of its own level is still open when that is low.
    std::vector<int> open;
    const DynInfoRec* after = nullptr;
    int low = 0, inForce = 0;
    for (int32_t p = From - 1; p >= 0 && (after == nullptr || low > 0); --p) {
        const TDynInfoArray& run = GetDynArray(*getParPointers(p));
        for (size_t i = run.size(); i-- > 0;) {
            const int level = DynToCollapseLevel(run[i]);
            if (after == nullptr) {
                low = inForce = level;
            } else if (level < low) {
                if (IsCollapsed(*after) && DynToCollapseLevel(*after) == low) open.push_back(low);
                low = level;
            }
            after = &run[i];
            if (low <= 0) break;
        }
    }
    // Before the first record of the text, the start attribute of its first paragraph is in force.
    const int atStart = fCount > 0 ? DynToCollapseLevel(*GetStartDynAttrib(*getParPointers(0))) : 0;
    if (after == nullptr)
        inForce = atStart;
    else if (low > 0 && atStart < low && IsCollapsed(*after) && DynToCollapseLevel(*after) == low)
        open.push_back(low);
    std::reverse(open.begin(), open.end());

    // Then forward: open holds the levels of the folded sections open, rising.
    int previous = inForce;
    for (int32_t q = From; q <= To; ++q) {
        hidden.push_back(!open.empty());
        for (const DynInfoRec& rec : GetDynArray(*getParPointers(q))) {
            const int level = DynToCollapseLevel(rec);
            while (!open.empty() && open.back() > level) open.pop_back();
            if (level > 0 && level > previous && IsCollapsed(rec)) open.push_back(level);
            previous = level;
        }
    }
    return hidden;
}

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
            hiddenLines += vesParVisibleLineCount(par);
            par.ParState.Include(vepHidden);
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
    int32_t lastPar = firstPar;
    for (int32_t q = firstPar + 1; q < list.Count() && !scan.Ended; ++q) {
        ParInfo& par = *list.ParPointers(q);
        lastPar = q;
        const pDynInfoRec start = GetStartDynAttrib(par);
        if (start != &DefaultDynInfo && DynToCollapseLevel(*start) == k) start->CollpsState.Exclude(vedCollapsed);
        scan.Paragraph(par, 0);
    }
    // With the section's marks cleared, a paragraph it hid is shown unless a collapsed block, a
    // section nested in it or one around it (which then hides all of them) still hides it.
    const std::vector<bool> covered = list.HiddenBySections(firstPar + 1, lastPar);
    int32_t line = NextStartLine(head);
    int32_t shown = 0;
    for (int32_t q = firstPar + 1; q <= lastPar; ++q) {
        ParInfo& par = *list.ParPointers(q);
        par.StartLine = line;
        if (par.ParState.Contains(vepHidden) && !covered[size_t(q - firstPar - 1)] && !vesParHiddenByBlocks(par)) {
            par.ParState.Exclude(vepHidden);
            shown += vesParVisibleLineCount(par);
        }
        line += vesParVisibleLineCount(par);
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
