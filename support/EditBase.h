// What the support module reads from the editor it serves, declared here so that support/ never
// depends on the editor: TVelinEdit implements this base.
#pragma once

#include "support/CharSet.h"
#include "support/ParRecords.h"
#include "support/UpperCaseMode.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace velin {

class TCanvas;
class TFont;
class TKeywordList;
class TveKeywordTablesCache;
class TStartStopKeyList;
class TParagraphsList;
class TVelinHighlighter;
class TVelinNavigator;

// Horizontal alignment of the text in the editor.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// The editor's values one paragraph is laid out with, read in one call.
struct TveLayoutSettings {
    bool WordWrap;
    TAlignment Alignment;
    bool StaticFormat;
    int32_t ColumnWrap;
    int32_t TabStops;
    int32_t SpaceWidth;
    int32_t LeftMargin;
    int32_t RightMargin;
    int32_t MaxOneShotChars;
    const UnicodeString* WordWrapChars; // never null
};

// The navigators registered on one editor, in creation order.
using TNavigatorList = std::vector<TVelinNavigator*>;

// A navigator's "is this component an editor" check is a cast to this base.
class TCustomVelinEditBase {
public:
    TCustomVelinEditBase() = default;
    TCustomVelinEditBase(const TCustomVelinEditBase&) = delete;
    TCustomVelinEditBase& operator=(const TCustomVelinEditBase&) = delete;
    virtual ~TCustomVelinEditBase() = default;

    // The editor's one paragraph list; never null while the editor exists.
    virtual TParagraphsList* IParList() const noexcept = 0;
    // Every navigator created on the editor adds itself here and removes itself when destroyed.
    virtual TNavigatorList& INavigators() noexcept = 0;
    // Text length in positions, each paragraph break counting 2.
    virtual int32_t CharCount() const noexcept = 0;
    // The characters that end words (tested through veChar).
    virtual const TveCharSet& Delimiters() const noexcept = 0;
    virtual bool StaticFormat() const noexcept = 0;
    virtual bool WordWrap() const noexcept = 0;
    virtual TAlignment Alignment() const noexcept = 0;

    // The attached highlighter, or null. Setting it keeps the highlighters' MemoList in step: the
    // old one forgets the editor (and its listener entries in the editor go), the new one lists it.
    virtual TVelinHighlighter* Highlighter() const noexcept = 0;
    virtual void SetHighlighter(TVelinHighlighter* Value) = 0;

    // ---- Placing and measuring text (display coordinates, folding) ----
    virtual bool Justified() const noexcept = 0;
    // Positive: a tab stop every TabStops space widths; negative: every -TabStops pixels; 0: a tab
    // advances nothing.
    virtual int32_t TabStops() const noexcept = 0;
    // Width of a space in the main font, at least 1.
    virtual int32_t SpaceWidth() const noexcept = 0;
    virtual int32_t LeftMargin() const noexcept = 0;
    virtual int32_t RightMargin() const noexcept = 0;
    // Most characters measured or drawn in one call, at least 1.
    virtual int32_t MaxOneShotChars() const noexcept = 0;
    // The width the text is placed in (the client width), pixels.
    virtual int32_t DisplayClientWidth() noexcept = 0;
    // Horizontal and vertical scroll offsets, pixels.
    virtual int32_t LeftOrigin() const noexcept = 0;
    virtual int32_t TopOrigin() const noexcept = 0;
    // Current line height (at least 1) and the baseline's offset inside a line, pixels.
    virtual int32_t LineHeightRT() const noexcept = 0;
    virtual int32_t LineBase() const noexcept = 0;
    // The canvas text is measured on; its font is what SetupFont writes into.
    virtual TCanvas& MeasuringCanvas() = 0;
    // Copies the alternate font (bit 5 of Style) or the main font into Font, with the bold, italic,
    // underline and strike-out bits of Style.
    virtual void SetupFont(TFont& Font, uint8_t Style) = 0;
    // The extended style drawn for a static style and the DynStyle of the attribute in force.
    virtual uint8_t AttrToExtFontStyles(TVelinFontStyles StaticAttrib, uint8_t DynAttrib) noexcept = 0;
    // Makes sure the dynamic attributes of paragraphs StartPar..StopPar exist (start-stop parsing
    // up to StopPar; with SectionsOnly nothing more).
    virtual void DoDynParse(int32_t StartPar, int32_t StopPar, bool SectionsOnly) = 0;
    // Update lock: nests; the last EndUpdate completes the pending modification.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;

    // ---- What the highlighting passes read ----
    // The editor's own lists (never null while the editor exists) and the flags that switch their
    // passes on. Key numbers in the text count the editor's keys first, from 0 in each list.
    virtual TKeywordList* Keywords() const noexcept = 0;
    virtual TStartStopKeyList* StartStopKeys() const noexcept = 0;
    virtual bool ApplyKeyWords() const noexcept = 0;
    virtual bool ApplyStartStopKeys() const noexcept = 0;
    // The mode that upper-cases text for keys without woMatchCase (the lists use the same one).
    virtual TveUpperCase UpperCaseType() const noexcept = 0;
    // Len units of paragraph ParNb (Par, when not null, is that paragraph's record) from offset
    // Start, upper-cased with UpperCaseType; Start and Len are clamped to the paragraph. Points into
    // a cache that is terminated at its own end and stays valid until the next call or
    // InvalidateUpText.
    virtual const WideChar* GetUpText(const ParInfo* Par, int32_t ParNb, int32_t Start, int32_t Len) = 0;
    // Forgets the cached copy. The cache is not told of text changes, so the highlighting passes
    // call this on entry, and so must any other reader after the text changed.
    virtual void InvalidateUpText() noexcept = 0;
    // The tables the keyword pass derives from the lists it matches in this editor.
    virtual TveKeywordTablesCache& KeywordTablesCache() noexcept = 0;

    // ---- Laying out paragraphs ----
    // Above 0: lines wrap at this many columns and widths count characters; below 0: lines wrap at
    // -ColumnWrap pixels; 0: at the client width less the margins.
    virtual int32_t ColumnWrap() const noexcept = 0;
    // A word also ends right after any of these characters.
    virtual const UnicodeString& WordWrapChars() const noexcept = 0;
    // The widest line laid out since the editor last forgot it (-1: none yet), and the display
    // line of the paragraph where it was seen (-1: not determined).
    virtual int32_t MaxLineWidth() const noexcept = 0;
    virtual void SetMaxLineWidth(int32_t Value) noexcept = 0;
    virtual int32_t MaxLineNumber() const noexcept = 0;
    virtual void SetMaxLineNumber(int32_t Value) noexcept = 0;
    // The values above, as the individual members give them; an editor may answer faster.
    virtual TveLayoutSettings LayoutSettings() const noexcept {
        return {WordWrap(),   Alignment(),  StaticFormat(), ColumnWrap(),      TabStops(),
                SpaceWidth(), LeftMargin(), RightMargin(),  MaxOneShotChars(), &WordWrapChars()};
    }
};

// Holds an editor's update lock for a scope, so that every exit releases it. While an exception
// unwinds, a failure of the final EndUpdate is dropped in favour of the exception in flight.
class TveUpdateLock {
public:
    explicit TveUpdateLock(TCustomVelinEditBase& Edit)
        : fEdit(Edit), fExceptions(std::uncaught_exceptions()) {
        fEdit.BeginUpdate();
    }
    ~TveUpdateLock() noexcept(false) {
        if (std::uncaught_exceptions() == fExceptions) {
            fEdit.EndUpdate();
            return;
        }
        try {
            fEdit.EndUpdate();
        } catch (...) {
        }
    }
    TveUpdateLock(const TveUpdateLock&) = delete;
    TveUpdateLock& operator=(const TveUpdateLock&) = delete;

private:
    TCustomVelinEditBase& fEdit;
    int fExceptions;
};

} // namespace velin
