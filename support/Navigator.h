// TVelinNavigator, a position in an editor's text readable in several coordinate systems with lazy
// caches, and TLinesList, the view of one paragraph's display lines.
#pragma once

#include "platform/Classes.h"
#include "platform/Geometry.h"
#include "support/EditBase.h"
#include "support/ParRecords.h"

#include <memory>
#include <string>

namespace velin {

class TParagraphsList;
class TVelinEdit;

// A change to paragraph ParNb from position FromPos on (inside that paragraph), for InvalidateNavsForChanges.
struct TNavChange {
    int32_t ParNb;
    int32_t FromPos;
};

// The display lines of the paragraph LLPar: line 0 is the first line (synthesised for a compact
// paragraph), lines 1.. are its Lines. Every operation needs LLPar set. Only line records are read
// through LLPar; its StartOffset and StartLine follow the paragraph list's rule for pointers kept
// across a shift (a navigator's own view points at its always-true fPar).
class TLinesList : public TObject {
public:
    ParInfo* LLPar = nullptr;

    int32_t Count() const;
    // A value <= 0 counts as 1; more than one line promotes a compact paragraph.
    void SetCount(int32_t Value);
    // EListError outside 0 .. Count - 1. For a compact paragraph line 0 is a scratch record
    // refilled from the compact fields: writes through it are lost (use SetItems).
    LineInfo* GetLinesPointer(int32_t Index);
    LineInfo* LinePointers(int32_t Index) { return GetLinesPointer(Index); }
    LineInfo Items(int32_t Index) { return *GetLinesPointer(Index); }
    // Line 0 is written with SetFirstLine, so that a compact paragraph keeps what is written.
    void SetItems(int32_t Index, const LineInfo& Line);
    // Appends Line; returns its index.
    int32_t Add(const LineInfo& Line);

private:
    ParInfo& Par() const;
    LineInfo fFirstLine{};
};

// Validity: fPos is the truth, always within 0 .. the editor's character count. fPar, fParNb and
// fOffset form one cache, valid together when fPar is not null (fParNb may then hold a stale
// number, used only as a search hint). fDynNb and fParLine are each valid only when not negative
// and only together with the paragraph cache. Any change of text or line records must update or
// drop the caches of the navigators it concerns (InvalidateNavs, Invalidate).
class TVelinNavigator : public TObject {
public:
    // A non-null AVelinEdit must be an editor (else ENotAVelinEdit, nothing registered); the
    // navigator adds itself to its navigator list. Null gives a detached navigator.
    explicit TVelinNavigator(TComponent* AVelinEdit);
    // Removes itself from the editor's list, then fires OnFree.
    ~TVelinNavigator() override;

    TCustomVelinEditBase* VEdit() const noexcept { return fVEdit; }
    // Binds the navigator to an editor (or none) without registering it, for scratch navigators
    // that edits must not adjust. The caches are dropped, since they may belong to another text.
    void SetVEdit(TCustomVelinEditBase* AVelinEdit) noexcept;

    int32_t Pos() const noexcept { return fPos; }
    // Clamped to 0 .. the character count. Forward in the same paragraph keeps and advances the
    // line and attribute caches; any other move drops them.
    void SetPos(int32_t Value);

    int32_t ParNumber() { return GetParNb(); }
    void SetParNumber(int32_t Value) { setParNb(Value); }
    int32_t GetParNb();
    // Offset 0 of paragraph Value, attribute index 0, line 0; EListError for a bad number.
    void setParNb(int32_t Value);

    int32_t ParOffset() { return GetOffset(); }
    void SetParOffset(int32_t Value) { setParOffset(Value); }
    int32_t GetOffset();
    // Clamped to 0 .. length; known line and attribute caches are recomputed.
    void setParOffset(int32_t Value);

    ParInfo* Par();

    int32_t ParLine() { return GetParLine(); }
    // Clamped to the paragraph's lines; moves to the line's Start.
    void SetParLine(int32_t Value);
    int32_t GetParLine();

    int32_t Col() { return GetColNb(); }
    void SetCol(int32_t Value) { SetColNb(Value); }
    int32_t GetColNb();
    void SetColNb(int32_t Value);

    int32_t TrueLineNumber() { return GetLineNb(); }
    void SetTrueLineNumber(int32_t Value) { SetLineNb(Value); }
    int32_t GetLineNb();
    void SetLineNb(int32_t Value);

    int32_t VisibleLineNumber();
    void SetVisibleLineNumber(int32_t Value);

    bool IsVisible();
    // The character at the position: the paragraph's, CR at its end, LF between CR and LF.
    WideChar Text();
    uint8_t AnsiText() { return veChar(Text()); }
    // The characters of the current display line.
    UnicodeString Line();
    // The word around the position (bounded by the editor's delimiters).
    UnicodeString Word();
    // Static style at the position; empty unless the editor's StaticFormat is on.
    TVelinFontStyles Style();
    TLinesList* NavLines();

    int32_t DynNb() { return GetDynNb(); }
    int32_t GetDynNb();
    // 0 moves to offset 0; n in 1 .. the run length moves to attribute n - 1's offset with index n;
    // other values are ignored.
    void SetDynNb(int32_t Value);

    bool AdjustRight() const noexcept { return fAdjustRight; }
    void SetAdjustRight(bool Value) noexcept { fAdjustRight = Value; }
    bool FreeOnDelete() const noexcept { return fFreeOnDelete; }
    void SetFreeOnDelete(bool Value) noexcept { fFreeOnDelete = Value; }
    const TNotifyEvent& OnFree() const noexcept { return fOnFree; }
    void SetOnFree(TNotifyEvent Value) { fOnFree = std::move(Value); }
    int32_t Extra() const noexcept { return fExtra; }
    void SetExtra(int32_t Value) noexcept { fExtra = Value; }

    // Copies the position and every cache; not the editor, flags or event.
    // A source bound to another paragraph list passes its position only.
    void Assign(const TVelinNavigator& Source) noexcept;
    // Drops every cache; the position stays.
    void Invalidate() noexcept;
    // Copies Len characters from the position into Buffer (breaks as CR LF, only LF between them),
    // then a 0 at Buffer[Len]. Len is clamped to 0 .. the characters left; returns the count.
    int32_t GetTextBuf(WideChar* Buffer, int32_t Len);

    // Empty when the caches agree with the text; otherwise what disagrees (for tests).
    std::string CheckCaches() const;

    // ---- Dynamic attributes ----
    // The attribute index (DynNb) counts the records starting before the offset; records starting
    // exactly at it are counted only once the navigator moves to their right (RightOfDyn). The
    // attribute in force is record DynNb - 1, or the paragraph's start attribute at index 0.
    // The edits raise EVelinInternalError, changing nothing, when the record would not keep the run
    // ordered (a stale index, or the position between CR and LF).

    // Inserts a copy of Rec starting at the offset, at the attribute index (before any record
    // already starting here), and counts it.
    void AddDyn(const DynInfoRec& Rec);
    // Removes the record at the attribute index, which must start exactly at the offset.
    void RemoveDyn();
    // To the nearest record before the index, searching back through earlier paragraphs, if its
    // position is >= Min; placed at its start, not counted. False, unmoved, when there is none.
    // No earlier paragraph is searched when Min >= the paragraph's start.
    bool BackToDyn(int32_t Min);
    // To the next record at or after the index, searching later paragraphs while they start at or
    // before Max, if its position is <= Max; placed at its start, not counted. False, unmoved, when
    // there is none.
    bool ForwardToDyn(int32_t Max);
    // Counts every record starting exactly at the offset.
    void RightOfDyn();
    // Counts the record at the index if it starts exactly at the offset.
    bool AdvanceDyn();
    // Makes the next record (searching later paragraphs) the attribute in force, at its start.
    bool NextDyn();
    // Makes the record before the attribute in force the attribute in force (searching earlier
    // paragraphs), at the start of the one after it.
    bool PreviousDyn();
    DynInfoRec DynAttr() { return *pDynAttr(); }
    const DynInfoRec* pDynAttr();
    // The attribute in force's Context when its DynStyle is not 0, else 0.
    int32_t Context();

    // ---- Words ----
    // Delimiters are 8-bit characters, each unit tested through veChar; a paragraph break reads as
    // CR then LF. None of these move past the ends of the text.

    // Over a paragraph break (when at its CR), else over the rest of the word and the delimiters
    // after it.
    void ToNextWord(const TveCharSet& Dels);
    // Back over delimiters to the start of the word before.
    void ToPreviousWord(const TveCharSet& Dels);
    // To the end of the word (never past the paragraph's end).
    void ToEndOfWord(const TveCharSet& Dels);
    // Back over delimiters within the paragraph, then to the start of the word.
    void ToStartOfWord(const TveCharSet& Dels);

    // ---- Display coordinates (client-area pixels) ----
    // x of the position on its display line, after tabs, style codes, fonts of the attributes,
    // justification, alignment, margins and the horizontal scroll offset.
    int32_t DisplayX();
    // Moves to the column of the current display line nearest to X (a character is passed when its
    // middle lies at or left of X; style codes take no width).
    void SetDisplayX(int32_t X);
    // Baseline y of the display line.
    int32_t DisplayY();
    // To the display line holding Y; below the last line, the end of the text.
    void SetDisplayY(int32_t Y);
    TPoint DisplayPos() { return {DisplayX(), DisplayY()}; }
    void SetDisplayPos(TPoint P);
    // Width of the character at the position in the font it is drawn with; 0 at a paragraph's end.
    int32_t DisplayWidth();

    // ---- Folding of attribute sections ----
    // An active record with collapse level k > 0 opens a section where the level rises to k; the
    // section ends at the first record whose level is below k. Folding works on unwrapped,
    // left-aligned text only.

    // Collapses the section at the navigator (with DoOuterSection false only when the attribute in
    // force is its uncollapsed first record): marks its records collapsed and hides the paragraphs
    // after the first, up to and including the one where it ends.
    bool Collapse(bool DoOuterSection);
    // Expands it again, keeping hidden what nested collapsed sections cover.
    bool Expand(bool DoOuterSection);
    // Expands the section at the navigator and every enclosing collapsed section.
    bool ExpandAllLevels();
    // Folding levels of the navigator's display line (vesGetParLevels); the collapsed flag.
    bool GetCollapseLevels(int& StartLevel, int& EndLevel, int& BarLevel);

private:
    friend class TParagraphsList;
    friend class TVelinEdit;
    friend void InvalidateNavs(TNavigatorList& List, int32_t FromPos, int32_t ToPar) noexcept;
    friend void InvalidateNavsForChanges(TNavigatorList& List, const TNavChange* Changes,
                                         size_t Count) noexcept;

    // The editor's list and the editor; ENotAVelinEdit for a detached navigator, which has neither.
    TParagraphsList& List() const;
    // Computes the paragraph cache from fPos.
    void FindPar();
    void EnsurePar() {
        if (fPar == nullptr) FindPar();
    }
    // Moves to line Line (clamped) of paragraph ParNb, taking the line's attribute index.
    void GoToParLine(int32_t ParNb, int32_t Line);
    void PointLines() noexcept {
        if (fNavLines) fNavLines->LLPar = fPar;
    }
    TCustomVelinEditBase& Edit() const;
    // Links the navigator into the bound navigators of its editor's paragraph list, or out of them.
    void BindList() noexcept;
    void UnbindList() noexcept;
    // The attribute in force, writable (never DefaultDynInfo when it is active).
    pDynInfoRec AttrInForce();
    int LevelInForce() { return DynToCollapseLevel(*AttrInForce()); }
    // Places the navigator at the start of record Index of paragraph ParNb, the index pointing at it.
    void PlaceAtDyn(int32_t ParNb, int32_t Index);
    // Steps to the character before / after the position (false at the ends of the text).
    bool StepLeft();
    bool StepRight();
    // Puts Scratch at the first record of the section of level Level that holds this navigator,
    // counted; false when there is none.
    bool FindSectionStart(TVelinNavigator& Scratch, int Level);

    bool fAdjustRight = false;
    TNotifyEvent fOnFree;
    TCustomVelinEditBase* fVEdit = nullptr;
    int32_t fPos = 0;
    ParInfo* fPar = nullptr;
    int32_t fParNb = -1;
    int32_t fOffset = -1;  // 0 .. length + 1 (length: at the CR; length + 1: between CR and LF)
    int32_t fDynNb = -1;   // first attribute whose offset >= fOffset
    int32_t fParLine = -1; // display line of the paragraph holding the position
    std::unique_ptr<TLinesList> fNavLines;
    // fBoundList is fVEdit's paragraph list while both exist (null otherwise); the navigator is then
    // linked into its fBoundNavigators, which settles the chunk of fPar whenever a shift is deferred.
    TParagraphsList* fBoundList = nullptr;
    TVelinNavigator* fPrevBound = nullptr;
    TVelinNavigator* fNextBound = nullptr;
    bool fFreeOnDelete = false;
    int32_t fExtra = 0;
};

// For every navigator of List with a cached paragraph, at or after FromPos and in a paragraph up to
// ToPar: forgets its line and attribute caches.
void InvalidateNavs(TNavigatorList& List, int32_t FromPos, int32_t ToPar) noexcept;
// What InvalidateNavs(List, C.FromPos, C.ParNb) for every change C of Changes[0 .. Count) does,
// in one sweep over the navigators; the changes are in ascending paragraph order.
void InvalidateNavsForChanges(TNavigatorList& List, const TNavChange* Changes, size_t Count) noexcept;

// Line Index of Par (the synthesised first line of a compact paragraph); Index must be valid.
LineInfo vesLineAt(const ParInfo& Par, int32_t Index) noexcept;

} // namespace velin
