// TParagraphsList: the paragraphs of one editor in a chunked array, with the shared text buffers,
// the running totals and the ranges waiting to be re-parsed and re-formatted.
#pragma once

#include "support/DynArray.h"
#include "support/ParRecords.h"
#include "support/TextStreams.h"

#include <string>
#include <vector>

namespace velin {

class TVelinNavigator;
struct TTextReplacement; // InsertBuf's plan (InsertBuf.cpp)

// Position model: paragraph p covers the positions StartOffset .. StartOffset + length + 1; the two
// after its last character stand for the break (CR, LF); the next paragraph starts at
// StartOffset + length + 2; the last paragraph has no break after it.
//
// Invariants between edits (checked by CheckInvariants):
//  - StartOffset of paragraph 0 is 0 and each next one adds the previous length + 2;
//  - StartLine of paragraph 0 is 0 and each next one adds the previous paragraph's visible lines
//    (vesParVisibleLineCount: 0 when it is hidden, 1 when a collapsed block starts at it);
//  - block levels chain (each start level is the previous end level, 0 at both ends), collapsed
//    flags lie within a paragraph's level and are the same on every paragraph of a block, and a
//    paragraph inside a collapsed block (not its first) is hidden;
//  - fTextLen is the last paragraph's StartOffset + its length; fTrueLineCount and
//    fVisibleLineCount are the line totals of all and of the visible paragraphs.
// Records never move while the list grows, so pointers to them (navigators) stay valid until a
// paragraph is inserted or removed before them, or the capacity is lowered.
//
// Deferred shifts: UpdateOffsets, UpdateLines and UpdateOffsetsLines write the records of the chunk
// where the shift starts and only note the shift on every later chunk (fPendingShift), so that an
// edit costs O(chunks), not O(paragraphs behind it). The true StartOffset (StartLine) of a record is
// the stored one plus its chunk's pending Offset (Line). A chunk's pending shift is written into its
// records before any record of it is handed out (GetPointer, getParPointers, ParPointers, GetItem,
// SetItem), walked, moved, or comes into or goes out of use; so whatever a reader takes through the
// accessors is true. Two rules keep pointers taken earlier true:
//  - every navigator bound to the list (fBoundNavigators: each one whose editor's list this is,
//    registered or not) has the chunk of its cached paragraph settled whenever a shift is deferred,
//    so a navigator's fPar is always true;
//  - any other pointer reads true StartOffset and StartLine until the next shift of an earlier
//    paragraph (an edit before it, a block collapsed or expanded before it); take it again after
//    that. Adding to its StartOffset or StartLine stays right even then; other fields never defer.
// The list is used from one thread: reading a record may write its chunk.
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
    // the last; nothing when FromPar >= Count; EListError for a negative FromPar. The chunks after
    // FromPar's take the shift deferred (see above); nothing else raises.
    void UpdateOffsets(int32_t FromPar, int32_t OffChange);
    void UpdateLines(int32_t FromPar, int32_t Change);
    void UpdateOffsetsLines(int32_t FromPar, int32_t OffChange, int32_t LineChange);
    // Writes every deferred shift into its records; until the next shift, reads then skip the
    // check for one.
    void SettleAll() const noexcept;

    // Widens the modified range to hold StartPar (from its line StartLine on) to StopPar, and pulls
    // the start-stop mark back before StartPar.
    void ExtendMods(int32_t StartPar, int32_t StartLine, int32_t StopPar);
    // Every paragraph needs laying out again; the deferred-update range becomes the whole list.
    void MarkUnformatted() noexcept;
    // Releases every paragraph and shared buffer and leaves zero paragraphs in one chunk. The
    // modified range is kept.
    void CleanUp();

    // ---- Collapsible blocks ----
    // A block of level k runs from a paragraph whose block start level is below k to the first one
    // whose block end level is below k. Every paragraph of a collapsed block carries the collapsed
    // flag of its level and all but the first are hidden; the first, when visible, shows one line.
    // The operations keep StartLine, vepHidden, fVisibleLineCount and fModLinesOffset consistent and
    // widen the modified range over the paragraphs they touch. Requests that do not match the block
    // structure change nothing; an index outside the list raises EListError (except in
    // MakeCollapsibleBlock, where it is one more request that does not match).
    static constexpr int MaxBlockLevel = 31;

    // Makes StartPar..StopPar one expanded block, one level deeper than StartPar. Nothing unless
    // StartPar < StopPar, both lie in the list, every paragraph between lies in exactly the blocks
    // StartPar lies in (blocks are made outer before inner and never cross), and the new level is
    // at most MaxBlockLevel.
    void MakeCollapsibleBlock(int32_t StartPar, int32_t StopPar);
    // Removes the innermost block holding ParNumber and every block inside it, expanding them first;
    // their paragraphs return to the level of the enclosing block. Nothing at level 0.
    void RemoveCollapsibleBlock(int32_t ParNumber);
    // Collapses or expands the block of level min(Level, block level) that starts at StartingParNb.
    // True when paragraphs were hidden or shown; false, with nothing changed, when no such block
    // starts there.
    bool CollapseExpandBlock(int32_t StartingParNb, int Level, bool Collapse);
    // For each level from StartLevel to EndLevel, both limited to 1 .. ParNb's block level, the same
    // on the block of that level holding ParNb; true if any of them hid or showed paragraphs.
    bool CollapseExpandPar(int32_t ParNb, int StartLevel, int EndLevel, bool Collapse);

    // Text a caller gives up to InsertBuf: Units characters from std::malloc that t lies in. Where
    // the paragraphs between the first and the last of the insertion would share a new text block,
    // the list keeps this memory as that block instead, turns the breaks after those paragraphs
    // into their terminators and sets Data to null: the memory is the list's then. Otherwise the
    // caller keeps it as it was.
    struct TTextDonation {
        WideChar* Data = nullptr;
        size_t Units = 0;
    };

    // Replaces the text between Nav1 and Nav2 (Nav1's position <= Nav2's, both bound to an editor
    // whose list this is) by t, read up to its first 0 (null: nothing) or, when Length >= 0, its
    // first Length units unless a 0 comes before (a caller that knows the length spares reading
    // the text for its end once more), where CR LF, LF CR, a lone CR and a lone LF each make one
    // paragraph break. TrimSpaces drops trailing spaces and tabs of
    // every paragraph the insertion ends (and the blanks before Nav1 when t starts with a blank
    // line); with CheckFormat and StaticFormat, codes are appended behind the text so that the
    // style after the edit stays as it was. Out: LengthChange (positions), LinesChange (display
    // lines, hidden included), RemovedDyn (attributes starting from Nav1 to Nav2 inclusive were
    // dropped). Nav1 keeps its place (moved left only over trimmed blanks, or off the middle of a
    // break); Nav2 stands behind the inserted text; no other navigator is touched.
    // A result beyond 2^31 - 1 positions raises ETextTooLong, unbound or misordered navigators
    // EListError, both before anything changes; t may point into the list's own text. Donation
    // (null: none) is the memory t lies in when the caller gives it up.
    void InsertBuf(const WideChar* t, TVelinNavigator& Nav1, TVelinNavigator& Nav2, bool TrimSpaces,
                   bool CheckFormat, int32_t& LengthChange, int32_t& LinesChange, bool& RemovedDyn,
                   int64_t Length = -1, TTextDonation* Donation = nullptr);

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

    // Keeps text blocks that no paragraph shares any more until it ends, then gives them back to
    // the system: for an edit that may still read the text it replaces (InsertBuf's buffer may
    // point into it) and around ForgetSharedText. Holds nest.
    class TTextBlockHold {
    public:
        explicit TTextBlockHold(TParagraphsList& List) noexcept : fList(List) { ++fList.fTextBlockHolds; }
        ~TTextBlockHold() {
            if (--fList.fTextBlockHolds == 0) fList.ReleaseUnsharedTextBlocks();
        }
        TTextBlockHold(const TTextBlockHold&) = delete;
        TTextBlockHold& operator=(const TTextBlockHold&) = delete;

    private:
        TParagraphsList& fList;
    };
    // Under a hold: a paragraph of the list is about to stop using Text (its ParText, not its own
    // buffer). When no other paragraph's text lies in that text block, the block goes back at the
    // end of the hold. Text outside the blocks, and null, are ignored.
    void ForgetSharedText(const WideChar* Text) noexcept;

    // ---- Bookkeeping shared by the text store, the navigator and the editor ----
    std::vector<TBufferRecord> fBufferList; // shared buffers of loaded text, cut from fTextBlocks
    std::vector<TTextBlock> fTextBlocks;    // the memory of the shared buffers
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
    bool fNoCompleteFormat = false;  // the last edit only needs one paragraph re-wrapped
    int32_t fLoadPosition = 0;       // progress of the load in progress (stream position)
    int32_t fSavePosition = 0;       // progress of the save in progress (paragraph index)
    bool fLoadStoppedAtNull = false; // the last load ended at a 0 character: the text may be cut short
    // An attribute section has been folded, or records marked folded were put in, since the list
    // was last cleaned up: until then no record carries vedCollapsed and nothing needs expanding.
    bool fSectionsFolded = false;
    // From this many characters between its first and its last paragraph on, an insertion gives
    // the paragraphs between one shared text block, as a load does, rather than a buffer each.
    int64_t fSharedTextFrom = int64_t(1) << 16;

private:
    friend class TVelinNavigator; // links itself into fBoundNavigators

    // A shift of StartOffset and StartLine noted on a chunk and not yet written into its records.
    struct TPendingShift {
        int32_t Offset = 0;
        int32_t Line = 0;
        bool Empty() const noexcept { return Offset == 0 && Line == 0; }
    };

    void CompleteChunk(int32_t Chunk) const noexcept override;
    // The shift noted on chunk Chunk (zero beyond the vector).
    TPendingShift PendingShift(int32_t Chunk) const noexcept {
        return size_t(Chunk) < fPendingShift.size() ? fPendingShift[size_t(Chunk)] : TPendingShift{};
    }
    // The chunk whose slots hold Record, or -1; Hint is the record's probable index.
    int32_t ChunkOfRecord(const void* Record, int32_t Hint) const noexcept;
    // Settles the chunk of every bound navigator's cached paragraph.
    void SettleBoundNavigators() const noexcept;
    void Shift(int32_t FromPar, int32_t OffChange, int32_t LineChange);
    // The deferred-shift part of CheckInvariants.
    std::string CheckPendingShifts() const;

    // Walks records FromPar..Count-1 chunk by chunk, calling Step on each (chunks settled first).
    template <class F>
    void ForEachFrom(int32_t FromPar, F&& Step);
    void ReleaseAll() noexcept;
    // ReleaseParagraph for a record in the list, which may be the last to share a text block.
    void ReleaseListedParagraph(ParInfo& Par) noexcept;
    // Gives back the text blocks no paragraph shares any more (checked against the records first).
    void ReleaseUnsharedTextBlocks() noexcept;
    // Paragraphs whose text lies in Block.
    int32_t CountSharing(const TTextBlock& Block) const noexcept;
    int fTextBlockHolds = 0;    // TTextBlockHolds in progress
    size_t fLastBlockFound = 0; // index in fTextBlocks of the block ForgetSharedText found last
    // Last paragraph of the block of level Level that starts at or holds StartPar.
    int32_t BlockStop(int32_t StartPar, int Level) const;
    // The block part of CheckInvariants.
    std::string CheckBlocks() const;
    // The part of CheckInvariants that finds every paragraph hidden exactly when a collapsed block
    // or attribute section around it is folded.
    std::string CheckHidden() const;
    // For each of paragraphs From..To, whether a collapsed attribute section hides it (see
    // NavigatorFolding.cpp for what a section covers).
    std::vector<bool> HiddenBySections(int32_t From, int32_t To) const;
    // Before the text from Nav1 to Nav2 is replaced: when records start in that range, the first
    // record behind it gets another record before it, which can change what its fold covers, so
    // the folds that records at Nav2 and the first one behind it open are expanded.
    void ExpandFoldsBehind(TVelinNavigator& Nav1, TVelinNavigator& Nav2);
    // Moves Count records from From to To (ranges may overlap; both below Capacity), adding
    // OffChange to their StartOffset and LineChange to their StartLine.
    void MoveRecords(int32_t From, int32_t To, int32_t Count, int32_t OffChange, int32_t LineChange) noexcept;
    // The two ways InsertBuf carries out its plan: an edit inside one paragraph patches it in
    // place; any other builds the new paragraphs aside and moves them into the list once.
    void ReplaceInParagraph(TTextReplacement& Edit);
    void ReplaceParagraphs(TTextReplacement& Edit, TTextDonation* Donation);

    // By chunk index; entries beyond the vector are zero. Nonzero only on chunks at or after
    // fUnsettledFrom that hold records in use, and never on the chunk of a bound navigator's fPar.
    mutable std::vector<TPendingShift> fPendingShift;
    // First of the navigators bound to this list, linked through their fNextBound.
    TVelinNavigator* fBoundNavigators = nullptr;
};

} // namespace velin
