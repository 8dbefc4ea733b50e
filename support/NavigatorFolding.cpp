// TVelinNavigator: folding and unfolding the sections that dynamic attributes mark as collapsible.
//
// A record of collapse level k opens the sections of levels b + 1 .. k when the level in force
// before it (that of the record before it, across paragraph ends) is b < k; a section of level j
// runs up to the first later record below j. The sections a record opens share its mark: while it
// carries vedCollapsed they are folded, and hide the paragraphs after the one holding the record,
// up to and including the one holding the first later record below b + 1 (the rest of the text
// when none is). A paragraph is hidden while any folded section or collapsed block hides it.
#include "support/Navigator.h"

#include "support/ParagraphsList.h"

#include <algorithm>

namespace velin {

namespace {

bool IsCollapsed(const DynInfoRec& Rec) noexcept {
    return Rec.CollpsState.Contains(vedCollapsed);
}
// Marks the records of level Level from index From on collapsed while Marking, which the first
// record below Level clears.
void MarkRecords(ParInfo& Par, size_t From, int Level, bool& Marking) {
    if (!Marking || !Par.ParState.Contains(vepHasExtra)) return;
    TDynInfoArray& run = Par.ParExtra->DynCodes;
    for (size_t i = From; i < run.size() && Marking; ++i) {
        const int level = DynToCollapseLevel(run[i]);
        if (level < Level)
            Marking = false;
        else if (level == Level)
            run[i].CollpsState.Include(vedCollapsed);
    }
}

// Expanding: the scan through the records a folded first record covers, clearing the marks of
// the section's level up to its end.
struct TExpandScan {
    int Level;            // the section's level
    int Reach;            // the level of the outermost section the first record opens
    bool Clearing = true; // no record below Level met yet
    bool Ended = false;   // a record below Reach was met

    void Paragraph(ParInfo& Par, size_t From) {
        if (!Par.ParState.Contains(vepHasExtra)) return;
        TDynInfoArray& run = Par.ParExtra->DynCodes;
        for (size_t i = From; i < run.size() && !Ended; ++i) {
            const int level = DynToCollapseLevel(run[i]);
            if (level < Reach) Ended = true;
            if (level < Level)
                Clearing = false;
            else if (level == Level && Clearing)
                run[i].CollpsState.Exclude(vedCollapsed);
        }
    }
};

// The collapse level in force just before record Index of paragraph Par: that of the record
// before it in the text, or of the first paragraph's start attribute.
int LevelBefore(const TParagraphsList& List, int32_t Par, int32_t Index) {
    for (int32_t p = Par; p >= 0; --p) {
        const TDynInfoArray& run = GetDynArray(*List.ParPointers(p));
        const size_t end = p == Par ? size_t(Index) : run.size();
        if (end > 0) return DynToCollapseLevel(run[end - 1]);
    }
    return DynToCollapseLevel(*GetStartDynAttrib(*List.ParPointers(0)));
}

// The level of the outermost section a record of level Level opens after a record of level Before:
// where the level rises by more than one, the sections between share the record and its mark,
// so they fold together, as far as the outermost reaches.
int ReachOf(int Before) noexcept {
    return std::max(Before, 0) + 1;
}

// The line after paragraph Par's lines, as seen by the paragraph that follows it.
int32_t NextStartLine(const ParInfo& Par) noexcept {
    return Par.StartLine + vesParVisibleLineCount(Par);
}

} // namespace

std::vector<bool> TParagraphsList::HiddenBySections(int32_t From, int32_t To) const {
    std::vector<bool> hidden;
    if (From > To) return hidden;
    // The folds open where From starts, found walking back: with `low` the lowest level from record
    // `after` up to From, a record below `low` makes `after` the first record of sections from the
    // level above it, all still open at From.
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
                if (IsCollapsed(*after)) open.push_back(ReachOf(level));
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
    else if (low > 0 && atStart < low && IsCollapsed(*after))
        open.push_back(ReachOf(atStart));
    std::reverse(open.begin(), open.end());

    // Then forward: open holds the reach of each fold open, rising.
    int previous = inForce;
    for (int32_t q = From; q <= To; ++q) {
        hidden.push_back(!open.empty());
        for (const DynInfoRec& rec : GetDynArray(*getParPointers(q))) {
            const int level = DynToCollapseLevel(rec);
            while (!open.empty() && open.back() > level) open.pop_back();
            if (level > 0 && level > previous && IsCollapsed(rec)) open.push_back(ReachOf(previous));
            previous = level;
        }
    }
    return hidden;
}

void TParagraphsList::ExpandFoldsBehind(TVelinNavigator& Nav1, TVelinNavigator& Nav2) {
    Nav1.EnsurePar();
    Nav2.EnsurePar();
    // A position beyond the paragraph's end lies inside its break: the range then takes the break.
    auto place = [this](const TVelinNavigator& Nav) {
        if (Nav.fOffset > GetParLength(*Nav.fPar) && Nav.fParNb + 1 < fCount)
            return std::pair<int32_t, int32_t>(Nav.fParNb + 1, 0);
        return std::pair<int32_t, int32_t>(Nav.fParNb, Nav.fOffset);
    };
    const auto [p1, o1] = place(Nav1);
    const auto [p2, o2] = place(Nav2);
    bool inRange = false;
    for (int32_t p = p1; p <= p2 && !inRange; ++p)
        for (const DynInfoRec& rec : GetDynArray(*getParPointers(p)))
            if ((p > p1 || rec.DynOffset >= o1) && (p < p2 || rec.DynOffset <= o2)) {
                inRange = true;
                break;
            }
    if (!inRange) return;
    for (int32_t p = p2; p < fCount; ++p) {
        const TDynInfoArray& run = GetDynArray(*getParPointers(p));
        for (size_t i = 0; i < run.size(); ++i) {
            if (p == p2 && run[i].DynOffset < o2) continue;
            if (IsCollapsed(run[i]) && DynToCollapseLevel(run[i]) > 0) {
                TVelinNavigator nav(nullptr);
                nav.SetVEdit(Nav2.fVEdit);
                nav.setParNb(p);
                nav.SetDynNb(int32_t(i) + 1);
                nav.Expand(true);
                // A mark left on a record inside a section (whose folds around Nav2 are expanded by
                // now) must not make it a folded first record once the edit puts a lower one before it.
                getParPointers(p)->ParExtra->DynCodes[i].CollpsState.Exclude(vedCollapsed);
            }
            if (p > p2 || run[i].DynOffset > o2) return;
        }
    }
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
    const int before = LevelBefore(list, firstPar, first.fDynNb - 1);
    // A start attribute out of step with the records before it can make the search stop at a
    // record that opens nothing.
    if (before >= DynToCollapseLevel(*first.AttrInForce())) return false;
    const int reach = ReachOf(before);

    // The fold's end: the paragraph of the first record below reach, or the last paragraph.
    // Records beyond the start-stop parsing are made to exist first.
    int32_t endPar = list.Count() - 1;
    for (;;) {
        TVelinNavigator walk(nullptr);
        walk.SetVEdit(fVEdit);
        walk.Assign(first);
        endPar = list.Count() - 1;
        while (walk.NextDyn()) {
            if (walk.LevelInForce() < reach) {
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
    list.fSectionsFolded = true;
    ParInfo& head = *first.fPar;
    head.ParExtra->DynCodes[size_t(first.fDynNb - 1)].CollpsState.Include(vedCollapsed);
    bool marking = true;
    MarkRecords(head, size_t(first.fDynNb), k, marking);
    list.ExtendMods(firstPar, 0, endPar);
    const int32_t startLine = NextStartLine(head);
    int32_t hiddenLines = 0;
    for (int32_t q = firstPar + 1; q <= endPar; ++q) {
        ParInfo& par = *list.ParPointers(q);
        const pDynInfoRec start = GetStartDynAttrib(par);
        if (marking && start != &DefaultDynInfo && DynToCollapseLevel(*start) == k)
            start->CollpsState.Include(vedCollapsed);
        MarkRecords(par, 0, k, marking);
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
    TExpandScan scan{k, ReachOf(LevelBefore(list, firstPar, first.fDynNb - 1))};
    scan.Paragraph(head, size_t(first.fDynNb));
    int32_t lastPar = firstPar;
    for (int32_t q = firstPar + 1; q < list.Count() && !scan.Ended; ++q) {
        ParInfo& par = *list.ParPointers(q);
        lastPar = q;
        const pDynInfoRec start = GetStartDynAttrib(par);
        if (scan.Clearing && start != &DefaultDynInfo && DynToCollapseLevel(*start) == k)
            start->CollpsState.Exclude(vedCollapsed);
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
        if (par.ParState.Contains(vepHidden) && !covered[size_t(q - firstPar - 1)] &&
            !vesParHiddenByBlocks(par)) {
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
    TParagraphsList& list = List();
    bool result = false;
    // From the section at the navigator out: each first record found, whether or not it is marked
    // collapsible, is expanded, and the search goes on from the level in force before it.
    for (int level = LevelInForce(); level > 0;) {
        TVelinNavigator first(nullptr);
        if (!FindSectionStart(first, level)) break;
        const int32_t par = first.GetParNb(), index = first.GetDynNb() - 1;
        if (IsCollapsed(*first.AttrInForce()) && first.Expand(true)) result = true;
        const int before = LevelBefore(list, par, index);
        if (before >= level) break; // records out of step with the start attributes
        level = before;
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
