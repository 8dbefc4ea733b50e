// TVelinEdit: column blocks (a rectangle of visual columns over a run of paragraphs) and the
// caret that moves on its own while a selection stays.
#include "editor/VelinEdit.h"

#include <algorithm>
#include <limits>

namespace velin {

int32_t TVelinEdit::BlockTabWidth() const noexcept {
    // Columns count in space widths: a tab stop set in pixels is that many space widths.
    if (fTabStops > 0) return fTabStops;
    // A pixel setting is stored negative. With -40 and a space width of 7 the tab is 5 columns
    // wide; -3 would divide to 0 and is raised to 1, as is a setting of 0.
    return std::max(1, -fTabStops / std::max(fSpaceWidth, 1));
}

// The stop column may lie left of the start column, so the two are ordered before conversion.
// Callers treat From >= To as a row with nothing inside the block.
void TVelinEdit::BlockOffsetsInPar(const ParInfo& Par, int32_t& From, int32_t& To) const noexcept {
    const int32_t left = std::min(fBlockStartCol, fBlockStopCol);
    const int32_t right = std::max(fBlockStartCol, fBlockStopCol);
    const bool codes = fParagraphs->fStaticFormat;
    From = ColToOffset(Par, left, BlockTabWidth(), codes);
    To = ColToOffset(Par, right, BlockTabWidth(), codes);
}

TRect TVelinEdit::ColumnBlockXY() const noexcept {
    if (!fBlockSelection) return TRect{0, 0, 0, 0};
    return TRect{std::min(fBlockStartCol, fBlockStopCol), fSelStart->ParNumber(),
                 std::max(fBlockStartCol, fBlockStopCol), fSelStop->ParNumber()};
}

// Does nothing under word wrap. Besides the two columns, the block keeps an ordinary selection
// between its corners, which supplies the paragraph range. That selection starts at the stop
// corner and its length runs back to the start corner: offsets 10 and 50 give start 50 and length
// -40.
void TVelinEdit::SelectBlock(int32_t StartCol, int32_t StartLine, int32_t StopCol, int32_t StopLine) {
    if (fWordWrap) return;
    const TParagraphsList& list = *fParagraphs;
    const bool codes = list.fStaticFormat;
    StartLine = std::clamp(StartLine, 0, list.Count() - 1);
    StopLine = std::clamp(StopLine, 0, list.Count() - 1);
    StartCol = std::max(StartCol, 0);
    StopCol = std::max(StopCol, 0);
    const ParInfo& startPar = *list.ParPointers(StartLine);
    const ParInfo& stopPar = *list.ParPointers(StopLine);
    const int32_t anchor = startPar.StartOffset + ColToOffset(startPar, StartCol, BlockTabWidth(), codes);
    const int32_t caret = stopPar.StartOffset + ColToOffset(stopPar, StopCol, BlockTabWidth(), codes);
    // Invalidated here while the old selection is still in place, and again once the block fields
    // describe the new one.
    InvalidateSelection();
    SetSelStart(caret);
    SetSelLength(anchor - caret);
    fExtraCols = std::min(std::max(ColToExtra(stopPar, StopCol, BlockTabWidth(), codes), 0), MaxExtraCols);
    fBlockSelection = true;
    fBlockStartCol = StartCol;
    fBlockStopCol = StopCol;
    InvalidateSelection();
    UpdateCaret();
}

// Points fcp at a navigator of its own, so fSelStart and fSelStop keep their places while the
// caret moves. Positions outside the text are clamped.
void TVelinEdit::MoveCp(int32_t Position) {
    fIndependantCpNav->SetPos(std::clamp(Position, 0, CharCount()));
    fcp = fIndependantCpNav;
    UpdateCaret();
}

UnicodeString TVelinEdit::ColumnBlockText() {
    UnicodeString result;
    if (!fBlockSelection || fSelStart->Pos() == fSelStop->Pos()) {
        // Both corners can share one text position while the columns differ, as in columns past a
        // line's end. Such a block still has width and yields its line breaks.
        if (!fBlockSelection || fBlockStartCol == fBlockStopCol) return result;
    }
    const TParagraphsList& list = *fParagraphs;
    for (int32_t p = fSelStart->ParNumber(); p <= fSelStop->ParNumber(); ++p) {
        const ParInfo& par = *list.ParPointers(p);
        int32_t from = 0, to = 0;
        BlockOffsetsInPar(par, from, to);
        if (from < to) result.append(vesParText(par).substr(size_t(from), size_t(to - from)));
        // Each row gets a break even when its columns hold no text, so the number of rows survives
        // the clipboard. SplitBlockLines opens no extra row for the last break.
        result.append(u"\r\n");
    }
    return result;
}

void TVelinEdit::DeleteColumnBlock() {
    // Each row is deleted through the ordinary selection, so block mode ends first. The paragraph
    // range is read before the loop because the row edits move fSelStart and fSelStop.
    fBlockSelection = false;
    const int32_t firstPar = fSelStart->ParNumber(), lastPar = fSelStop->ParNumber();
    TVelinNavigator caret(this);
    caret.Assign(*fSelStart);
    for (int32_t p = firstPar; p <= lastPar; ++p) {
        // Looked up anew for each row: deleting in the rows above has shifted this paragraph's
        // StartOffset.
        const ParInfo& par = *fParagraphs->ParPointers(p);
        int32_t from = 0, to = 0;
        BlockOffsetsInPar(par, from, to);
        caret.SetPos(par.StartOffset + from);
        if (from >= to) continue;
        SetSelStart(par.StartOffset + from);
        SetSelLength(to - from);
        SetSelTextBuf(nullptr);
        if (fDestroyPending) return;
        caret.Assign(*fSelStart);
    }
    // The caret stays where the last line's columns begin, also when that line had nothing to delete.
    fSelStart->Assign(caret);
    fSelStop->Assign(caret);
    fSelLen = 0;
    // Also drops a caret that MoveCp had set apart from the selection.
    fcp = fSelStart;
}

} // namespace velin
