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
// Full lays out to the paragraph's end; otherwise layout stops at the first new line that ends
// where an old line ended, when the old line after it starts with the same static style.
//
// Out: FirstLine is the first line that changed (one less than passed when blanks or words moved
// up to the line before it), LastLine the last new line, LineCountChange the change of the
// paragraph's line count, NewLineCount its new count. The editor's widest line (MaxLineWidth, and
// MaxLineNumber without word wrap or with a column wrap) is raised by wider lines.
//
// Not done here: the caller adds LineCountChange to the list's fTrueLineCount and, for a visible
// paragraph, to fVisibleLineCount and the StartLine of the paragraphs after it (a formatting pass
// batches these over many paragraphs).
//
// Widths are summed in 64 bits and saturate at the 32-bit limit. Editor thread only, and not
// re-entrant: the keyword pass runs on module-level scratch navigators.
void ReformatParP(TCustomVelinEditBase& Edit, TCanvas* Canvas, bool SetupFontFirst, int32_t AvailableWidth,
                  ParInfo* Par, int32_t ParNb, int32_t& FirstLine, int32_t& LastLine, bool Full,
                  int32_t& RunningSpaceWidth, int32_t& SpaceKern, int32_t& LineCountChange,
                  int32_t& NewLineCount);

} // namespace velin
