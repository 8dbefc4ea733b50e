// Offsets, line starts, the modified range and clean-up of the paragraph list.
#include "support/ParagraphsList.h"

#include "platform/BulkMemory.h"
#include "platform/StrBuf.h"
#include "support/Navigator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace velin {

// Keeps the start offsets and start lines of the paragraph records right as edits move them,
// tracks which paragraphs changed, and frees what the paragraphs hold. The three update methods go
// through Shift, which writes records only in the first chunk and notes the sum on later ones;
// CompleteChunk adds that sum to the records when the chunk is settled. A paragraph leaving the
// list passes ForgetSharedText, which lowers its text block's count, and the block is freed once
// the last hold ends. CleanUp and the destructor skip the counting and release everything at once.
TParagraphsList::TParagraphsList(int16_t ParsPerChunk)
    : TDynArray2(int16_t(sizeof(ParInfo)), int16_t(sizeof(ParInfo)), ParsPerChunk) {
    static_assert(std::is_trivially_copyable_v<ParInfo>);
    static_assert(sizeof(ParInfo) % alignof(ParInfo) == 0);
}

TParagraphsList::~TParagraphsList() {
    // Navigators that outlive the list keep no pointer into it. Those bound without registering
    // with the editor (scratch navigators) also forget the editor, which goes with its list; the
    // registered ones are freed by the editor itself.
    while (fBoundNavigators != nullptr) {
        TVelinNavigator* nav = fBoundNavigators;
        // The loop takes the head afresh on each round, so it ends only because UnbindList unlinks
        // the navigator from fBoundNavigators.
        nav->UnbindList();
        nav->Invalidate();
        // The editor must still be alive here, since its navigator list is read.
        if (nav->fVEdit != nullptr) {
            const TNavigatorList& registered = nav->fVEdit->INavigators();
            if (std::find(registered.begin(), registered.end(), nav) == registered.end())
                nav->fVEdit = nullptr;
        }
    }
    ReleaseAll();
}

namespace {
// Shifts add modulo 2^32: a pending sum is the difference of two int32 values and always fits,
// but the order of the additions must not be able to overflow on the way.
int32_t WrapAdd(int32_t A, int32_t B) noexcept {
    // Unsigned addition wraps where signed overflow would be undefined: 2147483647 + 1 gives
    // -2147483648, and adding -1 next returns to 2147483647.
    return int32_t(uint32_t(A) + uint32_t(B));
}
} // namespace

void TParagraphsList::CompleteChunk(int32_t Chunk) const noexcept {
    // A negative number turns into a huge size_t and returns here too.
    if (size_t(Chunk) >= fPendingShift.size()) return;
    TPendingShift& pending = fPendingShift[size_t(Chunk)];
    if (pending.Empty()) return;
    const TPendingShift shift = pending;
    // Cleared before the range test below, so a chunk with no records in use drops its shift
    // instead of applying it to records that arrive later.
    pending = {};
    const int32_t begin = Chunk * int32_t(fElementsPerBuffer);
    const int32_t end = std::min(fCount, begin + int32_t(fElementsPerBuffer));
    if (begin >= end) return;
    auto* rec = reinterpret_cast<ParInfo*>(RecordAt(begin));
    for (int32_t i = begin; i < end; ++i, ++rec) {
        rec->StartOffset = WrapAdd(rec->StartOffset, shift.Offset);
        rec->StartLine = WrapAdd(rec->StartLine, shift.Line);
    }
}

void TParagraphsList::SettleAll() const noexcept {
    if (fCount > 0)
        for (int32_t c = 0; c <= (fCount - 1) / fElementsPerBuffer; ++c) SettleChunk(c);
    fUnsettledFrom = INT32_MAX; // chunks without records in use carry nothing either
}

int32_t TParagraphsList::ChunkOfRecord(const void* Record, int32_t Hint) const noexcept {
    // Addresses are compared as integers because ordering pointers into separate chunks has no
    // defined result.
    const auto address = reinterpret_cast<uintptr_t>(Record);
    auto holds = [&](size_t c) {
        const auto begin = reinterpret_cast<uintptr_t>(fList[c]);
        return address >= begin && address < begin + ChunkBytes();
    };
    if (Hint >= 0 && Hint < fCapacity && holds(size_t(Hint / fElementsPerBuffer)))
        return Hint / fElementsPerBuffer;
    // A stale number (the records moved under a navigator that the editor has not adjusted yet).
    for (size_t c = 0; c < fList.size(); ++c)
        if (holds(c)) return int32_t(c);
    return -1;
}

void TParagraphsList::SettleBoundNavigators() const noexcept {
    for (const TVelinNavigator* nav = fBoundNavigators; nav != nullptr; nav = nav->fNextBound) {
        if (nav->fPar == nullptr) continue;
        // The address decides, and fParNb is only a hint: with 1820 records per chunk, 4000 tries
        // chunk 2 first, and a wrong guess costs a search, not a wrong answer.
        const int32_t chunk = ChunkOfRecord(nav->fPar, nav->fParNb);
        if (chunk >= 0) SettleChunk(chunk);
    }
}

template <class F>
void TParagraphsList::ForEachFrom(int32_t FromPar, F&& Step) {
    if (FromPar >= fCount) return;
    if (FromPar < 0) throw EListError();
    // One pointer per chunk, then steps of one record.
    int32_t i = FromPar;
    while (i < fCount) {
        SettleChunk(i / fElementsPerBuffer);
        auto* rec = reinterpret_cast<ParInfo*>(RecordAt(i));
        // With 1820 per chunk, 5000 records and a start at 1900, the first round covers 1900 to
        // 3639 and the second 3640 to 4999.
        const int32_t chunkEnd = std::min(fCount, (i / fElementsPerBuffer + 1) * int32_t(fElementsPerBuffer));
        for (; i < chunkEnd; ++i, ++rec) Step(*rec);
    }
}

// With 1820 records per chunk and 5000 in use, a shift from 1900 writes records 1900 to 3639 and
// notes the change once, on chunk 2.
void TParagraphsList::Shift(int32_t FromPar, int32_t OffChange, int32_t LineChange) {
    if (FromPar >= fCount) return;
    if (FromPar < 0) throw EListError();
    if (OffChange == 0 && LineChange == 0) return;
    const int32_t per = fElementsPerBuffer;
    const int32_t first = FromPar / per;
    const int32_t last = (fCount - 1) / per;
    auto write = [OffChange, LineChange](ParInfo& p) {
        p.StartOffset = WrapAdd(p.StartOffset, OffChange);
        p.StartLine = WrapAdd(p.StartLine, LineChange);
    };
    if (last > first && fPendingShift.size() <= size_t(last)) {
        try {
            // Done before any record is written, so a failure leaves nothing half shifted. The
            // vector then keeps its old entries, and ForEachFrom still settles them.
            fPendingShift.resize(fList.size());
        } catch (...) {
            ForEachFrom(FromPar, write); // no room to note it: written through instead
            return;
        }
    }
    SettleChunk(first);
    auto* rec = reinterpret_cast<ParInfo*>(RecordAt(FromPar));
    for (int32_t i = FromPar; i < std::min(fCount, (first + 1) * per); ++i, ++rec) write(*rec);
    if (last == first) return;
    for (int32_t c = first + 1; c <= last; ++c) {
        TPendingShift& pending = fPendingShift[size_t(c)];
        // Shifts add up until the chunk is settled; +5 followed by -5 leaves an empty entry that
        // costs no walk.
        pending.Offset = WrapAdd(pending.Offset, OffChange);
        pending.Line = WrapAdd(pending.Line, LineChange);
    }
    fUnsettledFrom = std::min(fUnsettledFrom, first + 1);
    // Has to follow the loop above: settled any earlier, a navigator's chunk would get the new
    // shift noted on it again and its cached paragraph would read stale.
    SettleBoundNavigators();
}

void TParagraphsList::UpdateOffsets(int32_t FromPar, int32_t OffChange) {
    Shift(FromPar, OffChange, 0);
}

void TParagraphsList::UpdateLines(int32_t FromPar, int32_t Change) {
    Shift(FromPar, 0, Change);
}

void TParagraphsList::UpdateOffsetsLines(int32_t FromPar, int32_t OffChange, int32_t LineChange) {
    Shift(FromPar, OffChange, LineChange);
}

void TParagraphsList::ExtendMods(int32_t StartPar, int32_t StartLine, int32_t StopPar) {
    const ParInfo& start = *getParPointers(StartPar); // checks the index before anything changes
    if (fModStopPar < fModStartPar) {
        // An empty range is seeded just past the end, so the test below must accept StartPar. With
        // ten one-line paragraphs and StartPar 3, start and line go from 10 to 3.
        fModStartPar = fCount;
        if (fCount > 0) {
            const ParInfo& last = *getParPointers(fCount - 1);
            fModStartLine = last.StartLine + GetLineCount(last);
        } else {
            fModStartLine = 0;
        }
    }
    // Equality counts as well, so a second call on the same paragraph can still move the start to
    // an earlier line of it.
    if (fModStartPar >= StartPar) {
        fModStartPar = StartPar;
        fModStartLine = std::min(fModStartLine, start.StartLine + StartLine);
    }
    if (fModStopPar < StopPar) fModStopPar = StopPar;
    if (fLastStartStopParsed >= StartPar) fLastStartStopParsed = StartPar - 1;
    fNoCompleteFormat = false;
}

void TParagraphsList::MarkUnformatted() noexcept {
    if (fCount > 0) ForEachFrom(0, [](ParInfo& p) { p.ParState.Exclude(vepFormatted); });
    fUpdateStartPar = 0;
    // For an empty list this is -1, below the start of 0, which makes the range empty.
    fUpdateStopPar = fCount - 1;
}

// Leaves shared text and its block count alone; a listed paragraph goes through
// ReleaseListedParagraph instead. The flags and ParText are cleared at the end, so a second call
// frees nothing twice.
void TParagraphsList::ReleaseParagraph(ParInfo& Par) noexcept {
    if (Par.ParState.Contains(vepOwnTextBuffer) && Par.ParText != nullptr) StrDispose(Par.ParText);
    if (Par.ParState.Contains(vepHasExtra)) {
        // The reference is dropped first because it is reached through ParExtra.
        RemoveRef(Par.ParExtra->StartDynAttrib);
        delete Par.ParExtra;
        Par.Short = {0, 0};
    }
    Par.ParText = nullptr;
    Par.ParState.Exclude(vepHasExtra).Exclude(vepOwnTextBuffer);
    Par.BlockState = {};
}

namespace {
// Each block must go back to the allocator it came from; the bulk one also needs the size, in
// bytes rather than characters.
void ReleaseBlock(const TTextBlock& Block) noexcept {
    if (Block.FromHeap)
        std::free(Block.Data);
    else
        BulkRelease(Block.Data, Block.Units * sizeof(WideChar));
}
bool BlockHolds(const TTextBlock& Block, const WideChar* Text) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(Text);
    const auto begin = reinterpret_cast<uintptr_t>(Block.Data);
    return at >= begin && at - begin < Block.Units * sizeof(WideChar);
}
bool SharesText(const ParInfo& Par) noexcept {
    return !Par.ParState.Contains(vepOwnTextBuffer) && Par.ParText != nullptr;
}
} // namespace

// Walks the whole list, so callers do it only for an uncounted block or one about to be freed.
int32_t TParagraphsList::CountSharing(const TTextBlock& Block) const noexcept {
    int32_t count = 0;
    for (int32_t i = 0; i < fCount; ++i) {
        const ParInfo& p = *reinterpret_cast<const ParInfo*>(RecordAt(i)); // ParText never defers
        if (SharesText(p) && BlockHolds(Block, p.ParText)) ++count;
    }
    return count;
}

void TParagraphsList::ForgetSharedText(const WideChar* Text) noexcept {
    if (Text == nullptr) return;
    // Paragraphs leave in runs whose texts lie in one block: the block found last is tried first.
    auto block = fLastBlockFound < fTextBlocks.size() ? fTextBlocks.begin() + std::ptrdiff_t(fLastBlockFound)
                                                      : fTextBlocks.end();
    // The remembered index may be stale after blocks were erased, so it is used only if it is in
    // range and its block really holds Text.
    if (block == fTextBlocks.end() || !BlockHolds(*block, Text))
        block = std::find_if(fTextBlocks.begin(), fTextBlocks.end(),
                             [Text](const TTextBlock& b) { return BlockHolds(b, Text); });
    if (block == fTextBlocks.end()) return;
    fLastBlockFound = size_t(block - fTextBlocks.begin());
    // Counted with the paragraph that is leaving, which still points here.
    if (block->Shared < 0) block->Shared = CountSharing(*block);
    // For a block shared by three paragraphs, the first to leave counts 3 and stores 2; the next
    // ones store 1 and 0.
    if (block->Shared > 0) --block->Shared;
}

void TParagraphsList::ReleaseListedParagraph(ParInfo& Par) noexcept {
    const TTextBlockHold hold(*this);
    // Must precede ReleaseParagraph, which sets ParText to null. The hold ends after both, so the
    // recount no longer sees this paragraph.
    if (SharesText(Par)) ForgetSharedText(Par.ParText);
    ReleaseParagraph(Par);
}

void TParagraphsList::ReleaseUnsharedTextBlocks() noexcept {
    // Runs backwards, so erasing an entry moves only those already visited.
    for (size_t b = fTextBlocks.size(); b-- > 0;) {
        TTextBlock& block = fTextBlocks[b];
        // A negative count means not yet counted, and such a block stays.
        if (block.Shared != 0) continue;
        // A count gone wrong must not free text still in use: the records have the last word.
        block.Shared = CountSharing(block);
        if (block.Shared != 0) continue;
        // The buffer records go while the block's bounds are still at hand; the entry itself is
        // erased last because block refers to it.
        std::erase_if(fBufferList, [&block](const TBufferRecord& r) { return BlockHolds(block, r.Buf); });
        ReleaseBlock(block);
        fTextBlocks.erase(fTextBlocks.begin() + std::ptrdiff_t(b));
    }
}

void TParagraphsList::ReleaseAll() noexcept {
    if (fCount > 0) ForEachFrom(0, [](ParInfo& p) { ReleaseParagraph(p); });
    fBufferList.clear();
    for (const TTextBlock& b : fTextBlocks) ReleaseBlock(b);
    fTextBlocks.clear();
}

void TParagraphsList::CleanUp() {
    // Comes before SetCount(0), since it walks the records still in use.
    ReleaseAll();
    fSectionsFolded = false;
    fTextLen = 0;
    fVisibleLineCount = 0;
    fTrueLineCount = 0;
    SetCount(0);
    // With no records left this only resets fUnsettledFrom.
    SettleAll();
    SetCapacity(4);
    fUpdateStopPar = -1;
}

} // namespace velin
