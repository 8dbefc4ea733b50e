// Offsets, line starts, the modified range and clean-up of the paragraph list.
#include "support/ParagraphsList.h"

#include "platform/StrBuf.h"

#include <algorithm>
#include <type_traits>

namespace velin {

TParagraphsList::TParagraphsList(int16_t ParsPerChunk)
    : TDynArray2(int16_t(sizeof(ParInfo)), int16_t(sizeof(ParInfo)), ParsPerChunk) {
    static_assert(std::is_trivially_copyable_v<ParInfo>);
    static_assert(sizeof(ParInfo) % alignof(ParInfo) == 0);
}

TParagraphsList::~TParagraphsList() {
    ReleaseAll();
}

template <class F>
void TParagraphsList::ForEachFrom(int32_t FromPar, F&& Step) {
    if (FromPar >= fCount) return;
    if (FromPar < 0) throw EListError();
    // One pointer per chunk, then steps of one record.
    int32_t i = FromPar;
    while (i < fCount) {
        auto* rec = reinterpret_cast<ParInfo*>(RecordAt(i));
        const int32_t chunkEnd = std::min(fCount, (i / fElementsPerBuffer + 1) * int32_t(fElementsPerBuffer));
        for (; i < chunkEnd; ++i, ++rec) Step(*rec);
    }
}

void TParagraphsList::UpdateOffsets(int32_t FromPar, int32_t OffChange) {
    ForEachFrom(FromPar, [OffChange](ParInfo& p) { p.StartOffset += OffChange; });
}

void TParagraphsList::UpdateLines(int32_t FromPar, int32_t Change) {
    ForEachFrom(FromPar, [Change](ParInfo& p) { p.StartLine += Change; });
}

void TParagraphsList::UpdateOffsetsLines(int32_t FromPar, int32_t OffChange, int32_t LineChange) {
    ForEachFrom(FromPar, [OffChange, LineChange](ParInfo& p) {
        p.StartOffset += OffChange;
        p.StartLine += LineChange;
    });
}

void TParagraphsList::ExtendMods(int32_t StartPar, int32_t StartLine, int32_t StopPar) {
    const ParInfo& start = *getParPointers(StartPar); // checks the index before anything changes
    if (fModStopPar < fModStartPar) {
        fModStartPar = fCount;
        if (fCount > 0) {
            const ParInfo& last = *getParPointers(fCount - 1);
            fModStartLine = last.StartLine + GetLineCount(last);
        } else {
            fModStartLine = 0;
        }
    }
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
    fUpdateStopPar = fCount - 1;
}

void TParagraphsList::ReleaseParagraph(ParInfo& Par) noexcept {
    if (Par.ParState.Contains(vepOwnTextBuffer) && Par.ParText != nullptr) StrDispose(Par.ParText);
    if (Par.ParState.Contains(vepHasExtra)) {
        RemoveRef(Par.ParExtra->StartDynAttrib);
        delete Par.ParExtra;
        Par.Short = {0, 0};
    }
    Par.ParText = nullptr;
    Par.ParState.Exclude(vepHasExtra).Exclude(vepOwnTextBuffer);
    Par.BlockState = {};
}

void TParagraphsList::ReleaseAll() noexcept {
    if (fCount > 0) ForEachFrom(0, [](ParInfo& p) { ReleaseParagraph(p); });
    for (TBufferRecord& b : fBufferList) StrDispose(b.Buf);
    fBufferList.clear();
}

void TParagraphsList::CleanUp() {
    ReleaseAll();
    fTextLen = 0;
    fVisibleLineCount = 0;
    fTrueLineCount = 0;
    SetCount(0);
    SetCapacity(4);
    fUpdateStopPar = -1;
}

} // namespace velin
