// The paragraph list's invariant checker: offsets, line starts, records, reference counts, totals.
#include "support/ParagraphsList.h"

#include "platform/StrBuf.h"
#include "support/Navigator.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace velin {

namespace {
std::string At(int32_t Index) {
    return "paragraph " + std::to_string(Index) + ": ";
}

// Both counts are taken as 64 bits, so 32-bit fields and the wider running sums print without
// narrowing.
std::string Mismatch(const char* What, int64_t Found, int64_t Expected) {
    return std::string(What) + " is " + std::to_string(Found) + ", expected " + std::to_string(Expected);
}

// The checks that concern one record alone.
std::string CheckRecord(const ParInfo& p) {
    // Returns an empty string when the record holds, else the first failure found. The order
    // matters: the extra record is proved present before the line loop reads Lines through it, and
    // the length is proved non-negative before it bounds the text loop.
    const bool extended = p.ParState.Contains(vepHasExtra);
    if (extended && p.ParExtra == nullptr) return "extended without an extra record";
    const int32_t length = GetParLength(p);
    if (length < 0) return Mismatch("length", length, 0);
    if (!extended && length > vesMaxCompactLength) return "compact with length " + std::to_string(length);
    if (p.ParText == nullptr) {
        if (length != 0) return "no text for length " + std::to_string(length);
    } else {
        // A buffer the paragraph owns needs room for the terminator too: length 10 needs a
        // capacity of at least 11. Text that isn't owned gets no capacity test.
        if (p.ParState.Contains(vepOwnTextBuffer) && StrBufSize(p.ParText) < size_t(length) + 1)
            return Mismatch("own buffer capacity", int64_t(StrBufSize(p.ParText)), int64_t(length) + 1);
        for (int32_t i = 0; i < length; ++i)
            if (p.ParText[i] == 0) return "character 0 inside the text at " + std::to_string(i);
        if (p.ParText[length] != 0) return "text not terminated at its length";
    }

    // Line-record chain: from 0, each Start is the previous Stop, the last Stop is the length.
    const int32_t lines = GetLineCount(p);
    int32_t expectedStart = 0;
    for (int32_t l = 0; l < lines; ++l) {
        const LineInfo line = l == 0 ? GetFirstLine(p) : p.ParExtra->Lines[size_t(l - 1)];
        if (line.Start != expectedStart)
            return "line " + std::to_string(l) + ": " + Mismatch("Start", line.Start, expectedStart);
        if (line.Stop < line.Start)
            return "line " + std::to_string(l) + ": Stop " + std::to_string(line.Stop) + " before Start";
        expectedStart = line.Stop;
    }
    if (expectedStart != length) return Mismatch("last line's Stop", expectedStart, length);

    // Offsets may repeat and may equal the length, so several attributes can share a position or
    // sit after the last character; only a step backwards or past the end fails.
    const TDynInfoArray& dyns = GetDynArray(p);
    int32_t previous = 0;
    for (size_t d = 0; d < dyns.size(); ++d) {
        const int32_t o = dyns[d].DynOffset;
        if (o < previous || o > length)
            return "attribute " + std::to_string(d) + " at offset " + std::to_string(o) +
                   " out of order or range";
        previous = o;
    }
    const pDynInfoRec start = GetStartDynAttrib(p);
    if (start == nullptr) return "no start attribute";
    // The default record is recognised by its address, not its contents, and is exempt from the
    // active flag that other start attributes must carry.
    if (start != &DefaultDynInfo && !(start->DynStyle & vesDynActive))
        return "inactive shared start attribute";
    return {};
}
} // namespace

// Returns the first broken rule, or an empty string when all hold. Each paragraph is compared with
// totals built from those before it, so an early error is reported where it begins and not at the
// records it throws off.
std::string TParagraphsList::CheckInvariants() const {
    if (fCount > fCapacity) return Mismatch("Count", fCount, fCapacity);
    std::unordered_map<const DynInfoRec*, int64_t> references;
    // The sums are 64-bit, so a text too long for the 32-bit fields shows up as a mismatch instead
    // of wrapping into agreement.
    int64_t offset = 0, visibleLines = 0, trueLines = 0;
    int previousEndLevel = 0;
    if (std::string e = CheckPendingShifts(); !e.empty()) return e;
    // The raw records plus their chunks' pending shifts, without settling: checking changes nothing.
    TPendingShift pending;
    for (int32_t i = 0; i < fCount; ++i) {
        const ParInfo& p = *reinterpret_cast<const ParInfo*>(RecordAt(i));
        // The shift belongs to a whole chunk, so it is fetched at the chunk's first record and
        // kept for the rest.
        if (i % fElementsPerBuffer == 0) pending = PendingShift(i / fElementsPerBuffer);
        if (std::string e = CheckRecord(p); !e.empty()) return At(i) + e;
        // Adding as unsigned keeps a negative shift or a corrupt value from being signed overflow,
        // which is undefined.
        const int32_t startOffset = int32_t(uint32_t(p.StartOffset) + uint32_t(pending.Offset));
        const int32_t startLine = int32_t(uint32_t(p.StartLine) + uint32_t(pending.Line));
        if (startOffset != offset) return At(i) + Mismatch("StartOffset", startOffset, offset);
        if (startLine != visibleLines) return At(i) + Mismatch("StartLine", startLine, visibleLines);
        // Block nesting is continuous: a paragraph starts at the level where the one before ended,
        // and the first starts at 0.
        if (vesGetParBlockStartLevel(p) != previousEndLevel)
            return At(i) + Mismatch("block start level", vesGetParBlockStartLevel(p), previousEndLevel);
        previousEndLevel = vesGetParBlockEndLevel(p);
        const int32_t lines = GetLineCount(p);
        trueLines += lines;
        visibleLines += vesParVisibleLineCount(p);
        // Each paragraph counts two more characters than its text, for the break after it. Lengths
        // 3 and 5 give start offsets 0 and 5 and a final sum of 12; the last break isn't text, so
        // fTextLen must be 10.
        offset += int64_t(GetParLength(p)) + 2;
        const pDynInfoRec start = GetStartDynAttrib(p);
        if (start != &DefaultDynInfo) ++references[start];
    }
    const int64_t textLen = fCount == 0 ? 0 : offset - 2;
    if (fTextLen != textLen) return Mismatch("fTextLen", fTextLen, textLen);
    if (fTrueLineCount != trueLines) return Mismatch("fTrueLineCount", fTrueLineCount, trueLines);
    if (fVisibleLineCount != visibleLines)
        return Mismatch("fVisibleLineCount", fVisibleLineCount, visibleLines);
    // In a shared start attribute DynOffset holds the number of paragraphs using it, not a
    // position. The default record was left out of the tally, so its count isn't compared.
    for (const auto& [rec, count] : references)
        if (rec->DynOffset != count)
            return Mismatch("reference count of a shared start attribute", rec->DynOffset, count);
    if (std::string e = CheckBlocks(); !e.empty()) return e;
    return CheckHidden();
}

std::string TParagraphsList::CheckHidden() const {
    // One pass over every record in text order. A record above the level b in force before it opens
    // sections from level b + 1 up, folded together when it carries vedCollapsed, up to the first
    // record below b + 1. open holds that level of each fold open, rising.
    std::vector<int> open;
    int previous = 0;
    for (int32_t i = 0; i < fCount; ++i) {
        const ParInfo& p = *reinterpret_cast<const ParInfo*>(RecordAt(i));
        // Starting from the first paragraph's own level means that a first record at that same
        // level opens no section.
        if (i == 0) previous = DynToCollapseLevel(*GetStartDynAttrib(p));
        const bool hidden = p.ParState.Contains(vepHidden);
        const bool byBlocks = vesParHiddenByBlocks(p);
        // Read before this paragraph's records are applied, so the paragraph whose record opens a
        // fold stays visible itself, and one whose record closes a fold must still be hidden.
        const bool bySections = !open.empty();
        if (byBlocks && !hidden) return At(i) + "inside a collapsed block but not hidden";
        if (bySections && !hidden)
            return At(i) + "inside the collapsed section of level " + std::to_string(open.back()) +
                   " but not hidden";
        if (hidden && !byBlocks && !bySections)
            return At(i) + "hidden outside every collapsed block and section";
        for (const DynInfoRec& rec : GetDynArray(p)) {
            const int level = DynToCollapseLevel(rec);
            while (!open.empty() && open.back() > level) open.pop_back();
            // With previous 1, a collapsed record of level 3 pushes 2: a later record of level 2
            // stays inside the fold, and one of level 1 ends it. A negative previous counts as 0.
            if (level > 0 && level > previous && rec.CollpsState.Contains(vedCollapsed))
                open.push_back(std::max(previous, 0) + 1);
            // Updated for records without vedCollapsed too, since the next record's section is
            // judged against whatever level came last.
            previous = level;
        }
    }
    return {};
}

std::string TParagraphsList::CheckPendingShifts() const {
    const int32_t per = fElementsPerBuffer;
    for (size_t c = 0; c < fPendingShift.size(); ++c) {
        if (fPendingShift[c].Empty()) continue;
        const std::string chunk = "chunk " + std::to_string(c) + ": shift pending ";
        if (int32_t(c) < fUnsettledFrom) return chunk + "below the first unsettled chunk";
        // The chunk's first record index is computed in 64 bits; at or past fCount, the chunk has
        // no record to shift.
        if (int64_t(c) * per >= fCount) return chunk + "without records in use";
    }
    const TVelinNavigator* previous = nullptr;
    int32_t index = 0;
    for (const TVelinNavigator* nav = fBoundNavigators; nav != nullptr;
         previous = nav, nav = nav->fNextBound) {
        const std::string which = "bound navigator " + std::to_string(index++) + ": ";
        if (nav->fBoundList != this) return which + "linked into another list";
        // The first navigator must have a null back link, as previous starts out null.
        if (nav->fPrevBound != previous) return which + "broken back link";
        if (nav->fVEdit == nullptr || nav->fVEdit->IParList() != this)
            return which + "not of this list's editor";
        if (nav->fPar == nullptr) continue;
        // A pointer into no chunk is a stale cache that is never read; one into a chunk must be true.
        const int32_t c = ChunkOfRecord(nav->fPar, nav->fParNb);
        // A navigator's cached paragraph is read directly, so its chunk must already be settled or
        // its offsets would be out of date.
        if (c >= 0 && !PendingShift(c).Empty())
            return which + "shift pending on the chunk of its paragraph " + std::to_string(nav->fParNb);
    }
    return {};
}

} // namespace velin
