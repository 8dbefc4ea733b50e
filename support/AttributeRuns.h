// Reading and editing paragraphs' attribute runs the way the highlighting passes do: levels,
// context runs, the record in force at an offset, state equality.
#pragma once

#include "support/ParRecords.h"

#include <algorithm>
#include <cstdint>

namespace velin {

constexpr int vesMaxLevel = 15; // KeyIndex has one slot per level 0..15
constexpr uint8_t vesDynOpensLevel = vesDynHasLevel | vesDynActive;

// The level a record opens, 0..15; -1 when it opens none. A stored level outside 0..15 (only a
// damaged record holds one) counts as none, so it never indexes KeyIndex.
inline int vesOpenedLevel(const DynInfoRec& Rec) noexcept {
    if ((Rec.DynStyle & vesDynOpensLevel) != vesDynOpensLevel) return -1;
    return Rec.Level >= 0 && Rec.Level <= vesMaxLevel ? Rec.Level : -1;
}

// An attribute laid by the application (a context run): active, opening no level (its Level is
// -1, or not valid because bit 6 is clear). The range parser never looks for keys inside one and
// never removes one.
inline bool vesIsContextRun(const DynInfoRec& Rec) noexcept {
    return (Rec.DynStyle & vesDynActive) && vesOpenedLevel(Rec) < 0;
}

// Equal states for the hand-over between paragraphs: bits 6 and 7 of DynStyle and, with bit 7,
// the level, the context and the keys of levels 0 .. Level. Colours, style, cursor, folding and
// key lengths do not count.
inline bool vesSameState(const DynInfoRec& A, const DynInfoRec& B) noexcept {
    if ((A.DynStyle & vesDynOpensLevel) != (B.DynStyle & vesDynOpensLevel)) return false;
    if (!(A.DynStyle & vesDynActive)) return true;
    if (A.Level != B.Level || A.Context != B.Context) return false;
    const int top = std::min<int>(A.Level, vesMaxLevel);
    for (int i = 0; i <= top; ++i)
        if (A.KeyIndex[i] != B.KeyIndex[i]) return false;
    return true;
}

// Inline forms of GetParLength, vesParText and GetDynArray for the passes' inner loops.
inline int32_t vesLength(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? Par.ParExtra->ParLength : Par.Short.ParLength;
}
inline const WideChar* vesTextOf(const ParInfo& Par) noexcept {
    return Par.ParText;
}
// The run of a compact paragraph: at namespace scope, so that reading it needs no guard.
inline const TDynInfoArray vesNoDyns;
inline const TDynInfoArray& vesDyns(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? Par.ParExtra->DynCodes : vesNoDyns;
}
// GetStartDynAttrib inline.
inline const DynInfoRec& vesStartAttrib(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? *Par.ParExtra->StartDynAttrib : DefaultDynInfo;
}

// The run of Par, writable; Par must be extended.
inline TDynInfoArray& vesRun(ParInfo& Par) noexcept {
    return Par.ParExtra->DynCodes;
}

// Inserts Rec at Index of Run, growing a run by doubling from two records (a range or a keyword
// alone, the commonest run, fills that exactly).
inline void vesInsertRecord(TDynInfoArray& Run, int32_t Index, const DynInfoRec& Rec) {
    if (Run.size() == Run.capacity()) Run.reserve(std::max<size_t>(2, Run.size() * 2));
    Run.insert(Run.begin() + Index, Rec);
}

// Index of the first record of Dyns at or after Offset (the attribute index "before the records there").
inline int32_t vesDynBefore(const TDynInfoArray& Dyns, int32_t Offset) noexcept {
    return int32_t(std::partition_point(Dyns.begin(), Dyns.end(),
                                        [Offset](const DynInfoRec& d) { return d.DynOffset < Offset; }) -
                   Dyns.begin());
}
inline int32_t vesDynBefore(const ParInfo& Par, int32_t Offset) noexcept {
    return vesDynBefore(vesDyns(Par), Offset);
}

// Index of the first record of Dyns after Offset (the attribute index "after the records there").
inline int32_t vesDynAfter(const TDynInfoArray& Dyns, int32_t Offset) noexcept {
    // Records are appended in order by the passes: the common answer is the end of the run.
    if (Dyns.empty() || Dyns.back().DynOffset <= Offset) return int32_t(Dyns.size());
    return int32_t(std::partition_point(Dyns.begin(), Dyns.end(),
                                        [Offset](const DynInfoRec& d) { return d.DynOffset <= Offset; }) -
                   Dyns.begin());
}
inline int32_t vesDynAfter(const ParInfo& Par, int32_t Offset) noexcept {
    return vesDynAfter(vesDyns(Par), Offset);
}

// The record in force at attribute index Index: record Index - 1, or the start attribute at 0.
inline DynInfoRec& vesInForce(ParInfo& Par, int32_t Index) noexcept {
    if (Index == 0)
        return Par.ParState.Contains(vepHasExtra) ? *Par.ParExtra->StartDynAttrib : *vesDefaultDynInfo();
    return Par.ParExtra->DynCodes[size_t(Index - 1)];
}

// Recomputes StartDynNb of every display line of Par after its run changed.
void vesRefreshLineDynNbs(ParInfo& Par) noexcept;

class TParagraphsList;

// The work of vesLayDynStyle inside one paragraph, on a run of its records that need not be
// stored in it yet: Run is the paragraph's run (or a copy being built), StartAttrib its start
// attribute, Index the attribute index at StartOff. AtTextEnd says EndOff is the end of the whole
// text (nothing is restored there). Returns the attribute index right after the inserted copy, or
// Index when none was inserted. Neither flags nor line records are touched.
int32_t vesLayInRun(TDynInfoArray& Run, const DynInfoRec& StartAttrib, int32_t Index, int32_t StartOff,
                    int32_t EndOff, const DynInfoRec& Dyn, bool Apply, bool AtTextEnd);

// The work of SetDynStyleP on positions: lays Dyn from offset StartOff of paragraph StartPar,
// where Index is the attribute index (records before it stay), to offset EndOff of paragraph
// EndPar (at or after the start). Returns the attribute index right after the inserted copy, or
// Index when none was inserted. Line records' attribute indices are kept right.
// StartRecord, when given, is paragraph StartPar's record.
int32_t vesLayDynStyle(TParagraphsList& List, int32_t StartPar, int32_t Index, int32_t StartOff,
                       int32_t EndPar, int32_t EndOff, const DynInfoRec& Dyn, bool Apply,
                       ParInfo* StartRecord = nullptr);

} // namespace velin
