// Collapsible blocks of whole paragraphs: making, collapsing, expanding and removing them, the lines
// they leave visible, and their part of the paragraph list's invariant checker.
#include "support/ParagraphsList.h"

#include <algorithm>
#include <array>
#include <string>

namespace velin {

// ---- What the blocks leave visible ---------------------------------------------------------------

bool vesParHiddenByBlocks(const ParInfo& Par) noexcept {
    return ParCollapsedUpTo(Par, vesGetParBlockStartLevel(Par));
}

bool vesParStartsCollapsedBlock(const ParInfo& Par) noexcept {
    const int level = vesBlockLevel(Par.BlockState);
    for (int k = vesGetParBlockStartLevel(Par) + 1; k <= level; ++k)
        if (vesGetParCollapsed(Par, k)) return true;
    return false;
}

int32_t vesParVisibleLineCount(const ParInfo& Par) noexcept {
    if (Par.ParState.Contains(vepHidden)) return 0;
    if (vesBlockLevel(Par.BlockState) != 0 && vesParStartsCollapsedBlock(Par)) return 1;
    return GetLineCount(Par);
}

namespace {
// Clearing a flag that is not set leaves a compact paragraph compact (SetParCollapsed would promote
// it for any level above 1).
void SetCollapsedFlag(ParInfo& Par, int Level, bool Collapsed) {
    if (Collapsed || vesGetParCollapsed(Par, Level)) SetParCollapsed(Par, Level, Collapsed);
}
} // namespace

// ---- The operations ------------------------------------------------------------------------------

int32_t TParagraphsList::BlockStop(int32_t StartPar, int Level) const {
    int32_t i = StartPar;
    while (i + 1 < fCount && vesGetParBlockEndLevel(*getParPointers(i)) >= Level) ++i;
    return i;
}

void TParagraphsList::MakeCollapsibleBlock(int32_t StartPar, int32_t StopPar) {
    if (StartPar < 0 || StopPar >= fCount || StartPar >= StopPar) return;
    ParInfo& first = *getParPointers(StartPar);
    const int outer = vesBlockLevel(first.BlockState);
    const int level = outer + 1;
    if (level > MaxBlockLevel) return;
    // Every paragraph of the range must lie in exactly the blocks the first lies in: the same level,
    // no block starting after the first and none ending before the last. Checked before anything
    // changes, so that a crossing request leaves the list as it was.
    for (int32_t i = StartPar; i <= StopPar; ++i) {
        const ParInfo& p = *getParPointers(i);
        if (vesBlockLevel(p.BlockState) != outer) return;
        if (i > StartPar && vesGetParBlockStartLevel(p) < outer) return;
        if (i < StopPar && vesGetParBlockEndLevel(p) < outer) return;
    }

    // The new block starts expanded, and its paragraphs stay in the blocks they were in, so no
    // paragraph is hidden or shown and no line count changes; only the marks and levels do.
    const int startLevel = vesGetParBlockStartLevel(first);
    SetCollapsedFlag(first, level, false);
    first.BlockState = vesWithBlockLevel(first.BlockState, level);
    SetBlockStartMark(first, startLevel);
    SetBlockEndMark(first, level);
    for (int32_t i = StartPar + 1; i <= StopPar; ++i) {
        ParInfo& q = *getParPointers(i);
        const int endLevel = i == StopPar ? vesGetParBlockEndLevel(q) : level;
        SetCollapsedFlag(q, level, false);
        q.BlockState = vesWithBlockLevel(q.BlockState, level);
        SetBlockStartMark(q, level);
        SetBlockEndMark(q, endLevel);
    }
    ExtendMods(StartPar, 0, StopPar);
}

bool TParagraphsList::CollapseExpandBlock(int32_t StartingParNb, int Level, bool Collapse) {
    ParInfo& first = *getParPointers(StartingParNb);
    // A block of level k starts here when the start level is below k and k is at most the level;
    // a Level beyond the paragraph's level means its innermost block.
    const int k = std::min(vesBlockLevel(first.BlockState), Level);
    if (k <= vesGetParBlockStartLevel(first)) return false;

    bool shownOrHidden = false;
    int32_t lineChange = 0; // visible lines gained
    const int32_t stop = BlockStop(StartingParNb, k);
    // Which paragraphs of the block folded attribute sections hide, found only when expanding
    // would otherwise show one.
    std::vector<bool> bySections;
    // Sets the flag of level k on one paragraph and returns the lines it now adds. The first
    // paragraph keeps its hidden state: that depends only on the blocks and sections around this one.
    auto restate = [&](int32_t index, ParInfo& p) {
        const int32_t before = vesParVisibleLineCount(p);
        SetCollapsedFlag(p, k, Collapse);
        if (index != StartingParNb) {
            const bool hidden = p.ParState.Contains(vepHidden);
            const bool byBlocks = vesParHiddenByBlocks(p);
            if (Collapse && byBlocks && !hidden) {
                p.ParState.Include(vepHidden);
                shownOrHidden = true;
            } else if (!Collapse && hidden && !byBlocks) {
                if (bySections.empty()) bySections = HiddenBySections(StartingParNb + 1, stop);
                if (!bySections[size_t(index - StartingParNb - 1)]) {
                    p.ParState.Exclude(vepHidden);
                    shownOrHidden = true;
                }
            }
        }
        const int32_t after = vesParVisibleLineCount(p);
        lineChange += after - before;
        return after;
    };

    int32_t line = first.StartLine + restate(StartingParNb, first);
    int32_t i = StartingParNb;
    while (i < stop) {
        ParInfo& q = *getParPointers(++i);
        q.StartLine = line;
        line += restate(i, q);
    }
    ExtendMods(StartingParNb, 0, i);
    if (lineChange != 0) {
        UpdateLines(i + 1, lineChange);
        fVisibleLineCount += lineChange;
        fModLinesOffset += lineChange;
    }
    return shownOrHidden;
}

bool TParagraphsList::CollapseExpandPar(int32_t ParNb, int StartLevel, int EndLevel, bool Collapse) {
    const int level = vesBlockLevel(getParPointers(ParNb)->BlockState);
    StartLevel = std::max(std::min(StartLevel, level), 1);
    EndLevel = std::min(EndLevel, level);
    if (EndLevel < StartLevel) return false;
    // The start of each level's block, found in one walk back: an outer block starts at or before
    // the start of the blocks inside it.
    std::array<int32_t, MaxBlockLevel + 1> starts{};
    int32_t start = ParNb;
    for (int k = EndLevel; k >= StartLevel; --k) {
        while (start > 0 && vesGetParBlockStartLevel(*getParPointers(start)) >= k) --start;
        starts[size_t(k)] = start;
    }
    bool changed = false;
    for (int k = StartLevel; k <= EndLevel; ++k)
        changed |= CollapseExpandBlock(starts[size_t(k)], k, Collapse);
    return changed;
}

void TParagraphsList::RemoveCollapsibleBlock(int32_t ParNumber) {
    const int level = vesBlockLevel(getParPointers(ParNumber)->BlockState);
    if (level == 0) return;
    int32_t first = ParNumber;
    while (first > 0 && vesGetParBlockStartLevel(*getParPointers(first)) >= level) --first;
    const int32_t last = BlockStop(first, level);
    ExtendMods(first, 0, last);

    // Expand the block and every collapsed block inside it, each at its own first paragraph, so
    // that no paragraph stays hidden by a block that no longer exists (siblings and blocks sharing
    // the first paragraph included).
    for (int32_t i = first; i <= last; ++i) {
        const ParInfo& p = *getParPointers(i);
        const int deepest = vesBlockLevel(p.BlockState);
        for (int k = std::max(level, vesGetParBlockStartLevel(p) + 1); k <= deepest; ++k)
            if (vesGetParCollapsed(p, k)) CollapseExpandBlock(i, k, false);
    }

    // With every flag from this level up cleared, lowering the levels hides or shows nothing.
    const int outer = level - 1;
    for (int32_t i = first; i <= last; ++i) {
        ParInfo& p = *getParPointers(i);
        const int startLevel = i == first ? vesGetParBlockStartLevel(p) : outer;
        const int endLevel = i == last ? vesGetParBlockEndLevel(p) : outer;
        p.BlockState = vesWithBlockLevel(p.BlockState, outer);
        SetBlockStartMark(p, startLevel);
        SetBlockEndMark(p, endLevel);
    }
}

// ---- Invariants ----------------------------------------------------------------------------------

std::string TParagraphsList::CheckBlocks() const {
    auto at = [](int32_t i, const std::string& what) {
        return "paragraph " + std::to_string(i) + ": " + what;
    };
    // Raw records: block state never defers, and the check must not settle what it checks.
    auto record = [this](int32_t i) -> const ParInfo& {
        return *reinterpret_cast<const ParInfo*>(RecordAt(i));
    };
    for (int32_t i = 0; i < fCount; ++i) {
        const ParInfo& p = record(i);
        const int level = vesBlockLevel(p.BlockState);
        const int startLevel = vesGetParBlockStartLevel(p);
        const int endLevel = vesGetParBlockEndLevel(p);
        if (level > MaxBlockLevel) return at(i, "block level " + std::to_string(level));
        if (startLevel < 0 || endLevel < 0) return at(i, "more blocks marked than enclose it");
        if (p.BlockState.Contains(vebStartBlock) && startLevel >= level)
            return at(i, "start mark counts no block");
        if (p.BlockState.Contains(vebEndBlock) && endLevel >= level) return at(i, "end mark counts no block");
        for (int k = level + 1; k <= 33; ++k)
            if (vesGetParCollapsed(p, k))
                return at(i, "collapsed at level " + std::to_string(k) + " above its level");
        if (i > 0) {
            const ParInfo& previous = record(i - 1);
            for (int k = 1; k <= startLevel; ++k)
                if (vesGetParCollapsed(p, k) != vesGetParCollapsed(previous, k))
                    return at(i,
                              "collapsed flag of level " + std::to_string(k) + " differs within its block");
        }
        if (i == fCount - 1 && endLevel != 0) return at(i, "blocks left open at the end");
    }
    return {};
}

} // namespace velin
