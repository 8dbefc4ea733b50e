// Paragraph layout: wrapping one paragraph's characters into display lines that fit the available
// width, measured with the fonts that change along it.
#pragma once

#include "support/EditBase.h"
#include "support/ParRecords.h"

#include <cstdint>

namespace velin {

class TCanvas;

// Lays out paragraph ParNb of Edit's list (Par, or the list's record when Par is null) into
// LineInfo records.
//
// Before laying out, a paragraph without vepKeywDone gets the keyword pass (ApplyKeywordsListP
// over the whole paragraph) when the editor applies keywords or has a highlighter; the whole
// paragraph is then laid out, since the new attributes may change any width. The paragraph leaves
// with vepFormatted and vepKeywDone.
//
// Canvas null: the paragraph is reduced to one line of width 0 (FirstLine = LastLine = 0,
// NewLineCount 1, LineCountChange minus the lines removed). Otherwise lines are laid from line
// FirstLine (clamped to the paragraph's lines) with the canvas's device; with SetupFontFirst the
// font of the style at that line is set up first, else the canvas font and the space metrics
// passed are taken as right. RunningSpaceWidth and SpaceKern are measured again whenever the font
// is set up. AvailableWidth (pixels) is the client width, used when ColumnWrap is 0.
//
// Full lays out to the paragraph's end; otherwise layout stops once a new line (from line
// FirstLine on) ends where an old line ended, the old line after it starts with the same static
// style, and the next new line comes out equal to that old line. Laying out from a line gives the
// records that laying out the whole paragraph gives, provided the lines before FirstLine are as a
// layout left them, with the text before their ends unchanged (the text store's patched records
// after an edit from line FirstLine on satisfy this): lines before it whose breaks depend on its
// text (pieces of a word broken over lines) are laid again, and blanks and words move up to the
// line before.
//
// Out: FirstLine is the first line that changed (less than passed when lines before it were laid
// again or took blanks or words), LastLine the last new line, LineCountChange the change of the
// paragraph's line count, NewLineCount its new count. The editor's widest line (MaxLineWidth, and
// MaxLineNumber = the paragraph's StartLine without word wrap or with a column wrap) is raised by
// wider new lines. After a layout to the paragraph's end the canvas holds the font in force there
// (and RunningSpaceWidth and SpaceKern its metrics), so the next paragraph of a pass in text order
// can be laid out with SetupFontFirst false.
//
// Not done here: the caller adds LineCountChange to the list's fTrueLineCount, and the change of
// the paragraph's visible lines (vesParVisibleLineCount) to fVisibleLineCount and the StartLine of
// the paragraphs after it (a formatting pass batches these over many paragraphs).
//
// Widths are summed in 64 bits and saturate at the 32-bit limit. On the editor's thread; editors
// on different threads may lay out at once. Not re-entrant: with a highlighter, the keyword pass
// is handed scratch navigators 0 and 1.
void ReformatParP(TCustomVelinEditBase& Edit, TCanvas* Canvas, bool SetupFontFirst, int32_t AvailableWidth,
                  ParInfo* Par, int32_t ParNb, int32_t& FirstLine, int32_t& LastLine, bool Full,
                  int32_t& RunningSpaceWidth, int32_t& SpaceKern, int32_t& LineCountChange,
                  int32_t& NewLineCount);

} // namespace velin
