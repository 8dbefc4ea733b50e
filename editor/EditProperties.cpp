// TVelinEdit: the property setters and their effects on layout, highlighting, window and caret,
// and re-laying the whole text.
#include "editor/VelinEdit.h"

#include "support/FormatThread.h"

namespace velin {

namespace {

bool Reading(const TComponent& C) noexcept {
    return C.ComponentState().Contains(csReading);
}

// Lines are broken at a width, in which the margins, the wrap characters and the window's width
// count: with word wrap, and without it for every alignment but the left one.
bool BreaksAtWidth(const TVelinEdit& E) noexcept {
    return E.WordWrap() || E.Alignment() != taLeftJustify;
}

} // namespace

void TVelinEdit::SetWordWrap(bool Value) {
    fWordWrap = Value;
    Reformat();
    RefreshDisplay();
}

void TVelinEdit::SetAlignment(TAlignment Value) {
    const TAlignment old = fAlignment;
    fAlignment = Value;
    fDisplayLeft = 0;
    if (!fWordWrap && (old != taLeftJustify || Value != taLeftJustify)) {
        Reformat();
    } else if (HandleAllocated()) {
        UpdateCaret();
        Invalidate();
    }
}

void TVelinEdit::SetJustified(bool Value) {
    fJustified = Value;
    fDisplayLeft = 0;
    if (HandleAllocated()) {
        UpdateCaret();
        Invalidate();
    }
}

// Tabs, the right margin and a column wrap (which measures in characters) count in every layout.
void TVelinEdit::SetTabStops(int32_t Value) {
    fTabStops = Value;
    Reformat();
    RefreshDisplay();
}

void TVelinEdit::SetLeftMargin(int32_t Value) {
    fLeftMargin = Value;
    if (BreaksAtWidth(*this)) Reformat();
    RefreshDisplay();
}

void TVelinEdit::SetRightMargin(int32_t Value) {
    fRightMargin = Value;
    Reformat();
    RefreshDisplay();
}

void TVelinEdit::SetColumnWrap(int32_t Value) {
    fColumnWrap = Value;
    Reformat();
    RefreshDisplay();
}

void TVelinEdit::SetWordWrapChars(const UnicodeString& Value) {
    if (Value == fWWChars) return;
    fWWChars = Value;
    if (BreaksAtWidth(*this) && !Reading(*this)) Reformat();
}

void TVelinEdit::SetBorderStyle(TBorderStyle Value) {
    if (Value == fBorderStyle) return;
    fBorderStyle = Value;
    RecreateWnd();
}

void TVelinEdit::SetHideSelection(bool Value) {
    fHideSelection = Value;
    if (HandleAllocated() && !fFocused) InvalidateSelection();
}

TScrollStyle TVelinEdit::ScrollBars() const noexcept {
    return TScrollStyle((fHScrollBar ? 1 : 0) | (fVScrollBar ? 2 : 0));
}

void TVelinEdit::SetScrollBars(TScrollStyle Value) {
    const bool vertical = Value == ssVertical || Value == ssBoth;
    const bool verticalChanged = vertical != fVScrollBar;
    fVScrollBar = vertical;
    fHScrollBar = Value == ssHorizontal || Value == ssBoth;
    RecreateWnd();
    if (verticalChanged && BreaksAtWidth(*this)) Reformat();
}

void TVelinEdit::BackgroundChanged() {
    fFixedBMPBackground =
        fOptions.Contains(veoFixedBackground) && fBackground->Width() > 0 && fBackground->Height() > 0;
    if (HandleAllocated()) Invalidate();
}

void TVelinEdit::SetCaretWidth(int32_t Value) {
    fCaretWidth = Value;
    // Re-created one pixel lower than the line, as this setter always has.
    if (fFocused) CreateEditCaret(fLineHeight - 1);
}

uint8_t TVelinEdit::SelStyle() {
    const int32_t par = fcp->ParNumber();
    // Parsing ahead makes the navigators of the parsed paragraphs read their attribute again.
    DoDynParse(par, par, true);
    return AttrToExtFontStyles(fcp->Style(), fcp->DynAttr().DynStyle);
}

int32_t TVelinEdit::FormatCompleted() const noexcept {
    if (fLoadingContent) return fParagraphs->fLoadPosition;
    if (fSavingContent) return fParagraphs->fSavePosition;
    return fParagraphs->fUpdateStartPar;
}

void TVelinEdit::SetDisplayOnly(bool Value) {
    if (Value == fDisplayOnly) return;
    fDisplayOnly = Value;
    if (!fFocused) return;
    if (Value)
        DestroyEditCaret();
    else
        CreateEditCaret();
}

void TVelinEdit::SetHighlightBackgnd(TColor Value) {
    fHBColor = Value;
    if (HandleAllocated()) Invalidate();
}

void TVelinEdit::SetHighlightColor(TColor Value) {
    fHTColor = Value;
    if (HandleAllocated()) Invalidate();
}

void TVelinEdit::SetOverwrite(bool Value) {
    fOverWrite = Value;
    if (fFocused && !fDisplayOnly) CreateEditCaret();
}

void TVelinEdit::SetRightLinePos(int32_t Value) {
    fRightLinePos = Value;
    if (HandleAllocated()) Invalidate();
}

void TVelinEdit::SetSelBackColor(TColor Value) {
    fSelBackColor = Value;
    InvalidateSelection();
}

void TVelinEdit::SetSelTextColor(TColor Value) {
    fSelTextColor = Value;
    InvalidateSelection();
}

void TVelinEdit::SetShowNonPrintChars(TveNonPrintChars Value) {
    fShowNonPrintChars = Value;
    if (HandleAllocated()) Invalidate();
}

void TVelinEdit::SetKeywordsUpperCase(bool Value) {
    fKeywordsUpperCase = Value;
    if (HandleAllocated()) Invalidate();
}

void TVelinEdit::SetStaticFormat(bool Value) {
    if (Value == fParagraphs->fStaticFormat) return;
    if (Reading(*this) || CharCount() == 0) {
        fParagraphs->fStaticFormat = Value;
        return;
    }
    // Style codes are read again under the new setting.
    TMemoryStream text;
    SaveToStream(text, false);
    fParagraphs->fStaticFormat = Value;
    text.SetPosition(0);
    LoadFromStream(text, false);
}

} // namespace velin
