// TParagraphsList: the paragraphs of one editor in a chunked array, with the shared text buffers,
// the running totals and the ranges waiting to be re-parsed and re-formatted.
#pragma once

#include "support/DynArray.h"
#include "support/ParRecords.h"
#include "support/TextStreams.h"

#include <string>
#include <vector>

namespace velin {

// Position model: paragraph p covers the positions StartOffset .. StartOffset + length + 1; the two
// after its last character stand for the break (CR, LF); the next paragraph starts at
// StartOffset + length + 2; the last paragraph has no break after it.
//
// Invariants between edits (checked by CheckInvariants):
//  - StartOffset of paragraph 0 is 0 and each next one adds the previous length + 2;
//  - StartLine of paragraph 0 is 0 and each next one adds the previous line count, or 0 when the
//    previous paragraph is hidden;
//  - fTextLen is the last paragraph's StartOffset + its length; fTrueLineCount and
//    fVisibleLineCount are the line totals of all and of the visible paragraphs.
// Records never move while the list grows, so pointers to them (navigators) stay valid until a
// paragraph is inserted or removed before them, or the capacity is lowered.
class TParagraphsList : public TDynArray2 {
public:
    static constexpr int16_t DefaultParsPerChunk = 1820;

    // ParsPerChunk other than the default is for tests that want many chunk boundaries.
    explicit TParagraphsList(int16_t ParsPerChunk = DefaultParsPerChunk);
    // Releases whatever the paragraphs still hold (the owner normally calls CleanUp first).
    ~TParagraphsList() override;

    // Copy out, copy in, pointer; EListError unless 0 <= i < Count.
    ParInfo GetItem(int32_t Index) const { return *getParPointers(Index); }
    void SetItem(int32_t Index, const ParInfo& Item) { *getParPointers(Index) = Item; }
    ParInfo* getParPointers(int32_t Index) const { return static_cast<ParInfo*>(GetPointer(Index)); }
    ParInfo Items(int32_t Index) const { return GetItem(Index); }
    void SetItems(int32_t Index, const ParInfo& Item) { SetItem(Index, Item); }
    ParInfo* ParPointers(int32_t Index) const { return getParPointers(Index); }

    bool StaticFormat() const noexcept { return fStaticFormat; }
    void SetStaticFormat(bool Value) noexcept { fStaticFormat = Value; }

    // Add OffChange to StartOffset (and LineChange to StartLine) of every paragraph from FromPar to
    // the last; nothing when FromPar >= Count; EListError for a negative FromPar.
    void UpdateOffsets(int32_t FromPar, int32_t OffChange);
    void UpdateLines(int32_t FromPar, int32_t Change);
    void UpdateOffsetsLines(int32_t FromPar, int32_t OffChange, int32_t LineChange);

    // Widens the modified range to hold StartPar (from its line StartLine on) to StopPar, and pulls
    // the start-stop mark back before StartPar.
    void ExtendMods(int32_t StartPar, int32_t StartLine, int32_t StopPar);
    // Every paragraph needs laying out again; the deferred-update range becomes the whole list.
    void MarkUnformatted() noexcept;
    // Releases every paragraph and shared buffer and leaves zero paragraphs in one chunk. The
    // modified range is kept.
    void CleanUp();

    // Empty when the invariants above and those of each record hold (terminated text, line-record
    // chains, attribute offsets, reference counts of shared start records, block levels); otherwise
    // a description of the first violation.
    std::string CheckInvariants() const;

    // ---- Plain-text streams (TextStreams.cpp) ----
    // Appends the text from the stream's position to its end to an empty list (CleanUp first):
    // UTF-16 LE units, or with Ascii one byte per character (byte n is character n). CR LF, LF CR,
    // CR and LF each end a paragraph; LineBreak receives the kind of the last one (unchanged
    // without breaks). A 0 becomes NullReplacement, or, when that is 0, ends the text: the stream
    // is put back at that character and fLoadStoppedAtNull is set. DiscardTrailingSpaces drops the
    // spaces and tabs that end a paragraph. OnProgress (may be empty) fires at most every Interval
    // ms, checked every 16 paragraphs, with fLoadPosition the stream position.
    // Paragraphs point into shared buffers of fBufferList. Stream errors and ETextTooLong (more
    // than 2^31 - 1 positions) propagate; the list then holds the text read so far, its last
    // paragraph the one being read, with totals and ranges consistent.
    void LoadFromStream(TStream& Stream, bool Ascii, WideChar NullReplacement, bool DiscardTrailingSpaces,
                        TvesLineBreak& LineBreak, const TNotifyEvent& OnProgress, uint32_t Interval);
    // Writes every paragraph at the stream's position, separated by LineBreak (none after the last).
    // With StripCodes and StaticFormat, pairs of one style code that enclose only style codes are
    // left out; DiscardTrailingSpaces leaves out the spaces and tabs that end a paragraph. The
    // stored text is not changed. OnProgress fires when more than Interval ms passed since the
    // last report (fSavePosition the paragraph index) and once at the end (the paragraph count).
    void SaveToStream(TStream& Stream, bool Ascii, bool StripCodes, bool DiscardTrailingSpaces,
                      TvesLineBreak LineBreak, const TNotifyEvent& OnProgress, uint32_t Interval);

    // Frees what the record holds (own text, start record, extra record) and leaves it an empty
    // compact record without block state.
    static void ReleaseParagraph(ParInfo& Par) noexcept;

    // ---- Bookkeeping shared by the text store, the navigator and the editor ----
    std::vector<TBufferRecord> fBufferList; // shared buffers of loaded text (StrAlloc)
    bool fStaticFormat = false;             // inline style codes are honoured
    bool fModified = false;                 // set by every insertion, cleared by loading
    int32_t fTextLen = 0;                   // character positions of the whole text
    int32_t fTrueLineCount = 0;             // display lines, hidden ones included
    int32_t fVisibleLineCount = 0;          // display lines of the visible paragraphs
    int32_t fModStartLine = 0;              // modified range: first display line,
    int32_t fModStartPar = 0;               //   first and last paragraph (empty when
    int32_t fModStopPar = 0;                //   fModStopPar < fModStartPar)
    int32_t fModLinesOffset = 0;            // net change of visible lines since the range opened
    int32_t fLastStartStopParsed = -1;      // start-stop keys applied up to here; -1 = none
    int32_t fUpdateStartPar = 0;            // deferred-update range (empty when stop < start)
    int32_t fUpdateStopPar = -1;
    bool fNoCompleteFormat = false; // the last edit only needs one paragraph re-wrapped
    int32_t fLoadPosition = 0;      // progress of the load in progress (stream position)
    int32_t fSavePosition = 0;      // progress of the save in progress (paragraph index)
    bool fLoadStoppedAtNull = false; // the last load ended at a 0 character: the text may be cut short

private:
    // Walks records FromPar..Count-1 chunk by chunk, calling Step on each.
    template <class F>
    void ForEachFrom(int32_t FromPar, F&& Step);
    void ReleaseAll() noexcept;
};

} // namespace velin
