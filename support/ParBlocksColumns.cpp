// Collapsible-block levels of a paragraph, the folding levels of a display line, and the conversion
// between display columns and offsets.
#include "support/ParRecords.h"

#include <algorithm>

namespace velin {

// ---- Blocks --------------------------------------------------------------------------------------

bool vesGetParCollapsed(const ParInfo& Par, int Level) noexcept {
    if (Level <= 0) return false;
    if (Level == 1) return Par.BlockState.Contains(vebCollapsed);
    // Levels 2 to 33 sit in bits 0 to 31 of BlocksCollapsed, so level 5 is bit 3. A higher level
    // has no bit and reads as not collapsed, which also keeps the shift below 32.
    if (Level > 33 || !Par.ParState.Contains(vepHasExtra)) return false;
    return (Par.ParExtra->BlocksCollapsed >> (Level - 2)) & 1u;
}

namespace {
// Blocks counted by a start or end mark; a compact paragraph can only stand for one.
int MarkCount(const ParInfo& Par, bool Start) noexcept {
    if (!Par.ParState.Contains(vepHasExtra)) return 1;
    return Start ? Par.ParExtra->StartBlockCount : Par.ParExtra->StopBlockCount;
}

// Gives the block level just outside the paragraph on the side of Mark: its own level less the
// blocks that the mark opens or closes. Level 3 with a start count of 2 gives 1; without the mark
// it stays 3.
int LevelBeside(const ParInfo& Par, TBlockState Mark) noexcept {
    const int level = vesBlockLevel(Par.BlockState);
    if (!Par.BlockState.Contains(Mark)) return level;
    if (level == 1) return 0;
    return level - MarkCount(Par, Mark == vebStartBlock);
}
} // namespace

int vesGetParBlockStartLevel(const ParInfo& Par) noexcept {
    return LevelBeside(Par, vebStartBlock);
}

int vesGetParBlockEndLevel(const ParInfo& Par) noexcept {
    return LevelBeside(Par, vebEndBlock);
}

// Block levels take precedence: the collapse levels of dynamic attributes are looked at only when
// the paragraph lies in no block.
void vesGetParLevels(const ParInfo& Par, const LineInfo& Line, int& StartLevel, int& EndLevel, int& BarLevel,
                     bool& Collapsed) noexcept {
    Collapsed = false;
    const int blockLevel = vesBlockLevel(Par.BlockState);
    if (blockLevel != 0) {
        StartLevel = vesGetParBlockStartLevel(Par);
        EndLevel = vesGetParBlockEndLevel(Par);
        BarLevel = blockLevel;
        // Walks from the outermost level inwards, so the first hit is the fold that covers the
        // others. At block level 3 with level 2 collapsed, BarLevel becomes 2 and EndLevel is held
        // to at most 2.
        for (int k = 1; k <= blockLevel; ++k) {
            if (vesGetParCollapsed(Par, k)) {
                BarLevel = k;
                Collapsed = true;
                EndLevel = std::min(EndLevel, k);
                break;
            }
        }
        return;
    }
    const TDynInfoArray& dyns = GetDynArray(Par);
    const size_t first = std::min<size_t>(Line.StartDynNb, dyns.size());
    // The line starts with the level of the record before its first one, or with that of the
    // paragraph's start attribute when there is none.
    BarLevel = DynToCollapseLevel(first >= 1 ? dyns[first - 1] : *GetStartDynAttrib(Par));
    StartLevel = EndLevel = BarLevel;
    // A record exactly at Line.Stop still counts for this line.
    for (size_t i = first; i < dyns.size() && dyns[i].DynOffset <= Line.Stop; ++i) {
        EndLevel = DynToCollapseLevel(dyns[i]);
        // BarLevel follows the highest rise, and the first collapsed record that raises it ends
        // the search, so later records on the line have no effect.
        if (EndLevel > BarLevel) {
            BarLevel = EndLevel;
            if (dyns[i].CollpsState.Contains(vedCollapsed)) {
                Collapsed = true;
                break;
            }
        }
    }
    // A rise undone by the end of the line is dropped: start level 1 with records of levels 2 and
    // 1 gives bar level 1. A collapsed hit leaves EndLevel above StartLevel and is not affected.
    if (EndLevel <= StartLevel) BarLevel = StartLevel;
}

void SetParCollapsed(ParInfo& Par, int Level, bool Collapsed) {
    if (Level <= 0) return;
    if (Level == 1) {
        Par.BlockState.Set(vebCollapsed, Collapsed);
        return;
    }
    // Level 1 is a flag of the paragraph itself; from level 2 on the extended form is needed, even
    // to clear a bit.
    SetParExtras(Par);
    if (Level > 33) return;
    const uint32_t bit = 1u << (Level - 2);
    if (Collapsed)
        Par.ParExtra->BlocksCollapsed |= bit;
    else
        Par.ParExtra->BlocksCollapsed &= ~bit;
}

namespace {
// The reverse of LevelBeside: OuterLevel is the level wanted outside the paragraph. Level 3 with
// OuterLevel 1 stores a count of 2, which needs the extended form, while a count of 1 is implied
// by the mark alone.
void SetMark(ParInfo& Par, int OuterLevel, TBlockState Mark) {
    const int level = vesBlockLevel(Par.BlockState);
    const bool start = Mark == vebStartBlock;
    if (OuterLevel < level) {
        const int count = std::min(level - OuterLevel, 255);
        if (count != 1) SetParExtras(Par);
        Par.BlockState.Include(Mark);
        if (Par.ParState.Contains(vepHasExtra))
            (start ? Par.ParExtra->StartBlockCount : Par.ParExtra->StopBlockCount) = uint8_t(count);
    } else {
        Par.BlockState.Exclude(Mark);
        if (Par.ParState.Contains(vepHasExtra))
            (start ? Par.ParExtra->StartBlockCount : Par.ParExtra->StopBlockCount) = 0;
    }
}
} // namespace

void SetBlockStartMark(ParInfo& Par, int OuterLevel) {
    SetMark(Par, OuterLevel, vebStartBlock);
}

void SetBlockEndMark(ParInfo& Par, int OuterLevel) {
    SetMark(Par, OuterLevel, vebEndBlock);
}

// Stops at 33 because no higher level can be stored as collapsed.
bool ParCollapsedUpTo(const ParInfo& Par, int Level) noexcept {
    const int last = std::min(Level, 33);
    for (int k = 1; k <= last; ++k)
        if (vesGetParCollapsed(Par, k)) return true;
    return false;
}

// ---- Columns -------------------------------------------------------------------------------------

namespace {
// Saturates at the 32-bit limit, which huge tab widths could otherwise pass.
int32_t ColumnAfter(WideChar C, int32_t Column, int32_t TabWidth, bool IgnoreCodes) noexcept {
    // TabWidth must be at least 1, or the division fails; both callers raise it. With width 4 a
    // tab leads from column 5 to 8, and from 8 to 12.
    int64_t next;
    if (C == 9)
        next = (int64_t(Column) / TabWidth + 1) * TabWidth;
    else if (IgnoreCodes && vesIsStyleCode(C))
        next = Column;
    else
        next = int64_t(Column) + 1;
    return int32_t(std::min<int64_t>(next, INT32_MAX));
}
} // namespace

// Finds the last offset reached without passing Column. For a, tab, b with width 4 the offsets 0
// to 3 lie at columns 0, 1, 4 and 5, so column 3 gives offset 1, before the tab.
int32_t ColToOffset(const ParInfo& Par, int32_t Column, int32_t TabWidth, bool IgnoreCodes) noexcept {
    const UnicodeStringView text = vesParText(Par);
    const int32_t tab = std::max(TabWidth, 1);
    const int32_t length = int32_t(text.size());
    int32_t offset = 0, column = 0;
    while (offset < length && column < Column) {
        const int32_t next = ColumnAfter(text[size_t(offset)], column, tab, IgnoreCodes);
        if (next > Column) break;
        column = next;
        ++offset;
    }
    return offset;
}

int32_t OffsetToCol(const ParInfo& Par, int32_t Offset, int32_t TabWidth, bool IgnoreCodes) noexcept {
    const UnicodeStringView text = vesParText(Par);
    const int32_t tab = std::max(TabWidth, 1);
    const int32_t stop = std::clamp(Offset, 0, int32_t(text.size()));
    int32_t column = 0;
    for (int32_t i = 0; i < stop; ++i) column = ColumnAfter(text[size_t(i)], column, tab, IgnoreCodes);
    return column;
}

// Counts the columns that ColToOffset could not cover, inside a tab or beyond the text. In the
// example there, column 3 gives 2 and column 9 gives 4.
int32_t ColToExtra(const ParInfo& Par, int32_t Column, int32_t TabWidth, bool IgnoreCodes) noexcept {
    return Column - OffsetToCol(Par, ColToOffset(Par, Column, TabWidth, IgnoreCodes), TabWidth, IgnoreCodes);
}

} // namespace velin
