// TVelinEdit and the mouse: placing the caret and selecting by click, drag, words, margin lines
// and column blocks, dragging the selection to move or copy it, auto-scroll on the tick clock,
// the wheel, cursors, context clicks, and the kept block around edits.
#include "editor/VelinEdit.h"

#include "editor/EditLocks.h"
#include "platform/Clock.h"
#include "platform/Menus.h"
#include "platform/Screen.h"
#include "platform/Threads.h"

#include <algorithm>
#include <limits>

namespace velin {

namespace {

// The copy-drag cursor, a resource cursor like the margin's right arrow.
constexpr TCursor crVEDragCopy = 1002;
constexpr const char16_t* vesDragCopyCursorName = u"VEDITDRAGCOPY";

// The copy cursor is registered the first time it is shown, so callers need no setup of their own.
void ShowScreenCursor(TCursor Cursor) {
    if (Cursor == crVEDragCopy && !Screen().IsRegisteredCursor(crVEDragCopy))
        Screen().RegisterCursor(crVEDragCopy, vesDragCopyCursorName);
    Screen().SetCursor(Cursor);
}

} // namespace

// Gives the milliseconds between two scroll steps for a rate from AutoScrollDirection. Above rate
// 7 the result is 0, so a step is due at every check.
uint32_t TVelinEdit::AutoScrollInterval(int32_t Rate) noexcept {
    switch (Rate) {
    case 1:
        return 400;
    case 2:
        return 300;
    case 3:
        return 200;
    case 4:
        return 130;
    case 5:
        return 78;
    case 6:
        return 48;
    case 7:
        return 30;
    default:
        return 0;
    }
}

int32_t TVelinEdit::CaretBlockColumn() const noexcept {
    // To the nearest column: a font's advance need not be a whole number of pixels while the space
    // width is, so a caret after n characters may stand a pixel short of n space widths.
    const int64_t width = std::max(fSpaceWidth, 1);
    // The caret's window position is turned into a distance from the start of the text, undoing
    // scroll and margin. With a space width of 8, a distance of 39 gives (39 + 4) / 8 = column 5.
    const int64_t x = int64_t(fCaretX) + fDisplayLeft - fLeftMargin;
    return x <= 0 ? 0 : int32_t(std::min<int64_t>((x + width / 2) / width, INT32_MAX));
}

// Points fMouseNav at the text under the mouse; the handlers here read the position from it rather
// than from X and Y. Under an update lock it stays where it was.
void TVelinEdit::MousePosition(int X, int Y) {
    if (fLockedCount > 0) return;
    const int32_t visible = fParagraphs->fVisibleLineCount;
    const int64_t raw = (int64_t(Y) + fTopOrigin) / std::max(fLineHeight, 1);
    int64_t line = std::max<int64_t>(raw, 0);
    // A mouse below the window counts as on the last displayed line, so a drag cannot run ahead of
    // what is visible; scrolling brings further lines into reach.
    line =
        std::min<int64_t>(line, int64_t(fDisplayTop->VisibleLineNumber()) + std::max(fDisplayLines, 1) - 1);
    line = std::min<int64_t>(line, std::max(visible - 1, 0));
    fMouseNav->SetVisibleLineNumber(int32_t(line));
    if (!fMouseNav->Par()->ParState.Contains(vepFormatted)) return;
    // The unclamped line is tested here: below the last line the position is the end of the text,
    // whatever X is.
    if (raw >= visible)
        fMouseNav->SetPos(CharCount());
    else
        fMouseNav->SetDisplayX(X);
    fMouseNav->RightOfDyn();
}

// Ctrl only changes the cursor shown during a drag; whether the text is copied is decided by the
// shift state at release. Escape ends the drag without touching the text.
void TVelinEdit::DragKey(uint16_t Key, bool Down) {
    if (!fDragging) return;
    if (Key == VK_CONTROL) {
        if (!fDraggingOutside) ShowScreenCursor(Down ? crVEDragCopy : crDrag);
    } else if (Key == VK_ESCAPE && Down) {
        fDragging = false;
        ShowScreenCursor(crDefault);
        fMouseInSel = false;
        RestoreCursor();
        SetSelStart(fMouseNav->Pos());
    }
}

// There is one slot for the saved cursor. Callers save only when none of the editor's hover
// cursors is showing, or the user's cursor would be lost.
void TVelinEdit::SaveCursor() {
    fSavedCursor = Cursor();
}

void TVelinEdit::RestoreCursor() {
    SetCursor(fSavedCursor);
}

// Chooses the cursor for a mouse with no button held. Margin, selection and context are exclusive
// states sharing one saved cursor: moving from one to another keeps the saved value, and leaving
// them restores it. MouseDown later reads these states to decide what a press starts.
void TVelinEdit::MouseHover(int X) {
    // The margin scrolls with the text and ends two pixels before it: with a margin of 20 and no
    // scroll, X below 18 counts. MouseDown tests the same border.
    if (X < fLeftMargin - fDisplayLeft - 2 && !fOptions.Contains(veoNoLineSelection)) {
        if (fStartLineSelection < 0 && !fMouseInSel && !fMouseInContext) SaveCursor();
        fStartLineSelection = fMouseNav->VisibleLineNumber();
        fMouseInSel = false;
        fMouseInContext = false;
        SetCursor(crVERightArrow);
        return;
    }
    if (fStartLineSelection >= 0) {
        fStartLineSelection = -1;
        RestoreCursor();
    }
    const int32_t pos = fMouseNav->Pos();
    if (!fOptions.Contains(veoNoDragnDrop)) {
        // Only an ordinary selection in an editable text can be dragged, and its end position no
        // longer belongs to it.
        const bool inSel = !fBlockSelection && fSelLen != 0 && fSelStart->Pos() <= pos &&
                           pos < fSelStop->Pos() && !fReadOnly && !fDisplayOnly;
        if (inSel) {
            if (!fMouseInSel) {
                if (!fMouseInContext) SaveCursor();
                fMouseInContext = false;
                fMouseInSel = true;
                SetCursor(crArrow);
            }
            return;
        }
        if (fMouseInSel) {
            fMouseInSel = false;
            RestoreCursor();
        }
    }
    // There is no character at the end of the text, so no attribute is looked up there.
    const DynInfoRec* attr = pos < CharCount() ? fMouseNav->pDynAttr() : nullptr;
    if (attr != nullptr && attr->DynStyle != 0 && attr->Cursor != 0) {
        // The number comes from the document: one the screen does not know shows the default.
        const TCursor cursor = IsStandardCursor(attr->Cursor) || Screen().IsRegisteredCursor(attr->Cursor)
                                   ? TCursor(attr->Cursor)
                                   : crDefault;
        if (!fMouseInContext) SaveCursor();
        fMouseInContext = true;
        SetCursor(cursor);
    } else if (fMouseInContext) {
        fMouseInContext = false;
        RestoreCursor();
    }
}

void TVelinEdit::ExtendSelection(int32_t Pos) {
    const bool block = fBlockSelection;
    const int32_t startCol = fBlockStartCol;
    int32_t anchor = fcp->Pos();
    if (fSelLen != 0 && fcp != fIndependantCpNav) anchor = (fcp == fSelStart ? fSelStop : fSelStart)->Pos();
    const int32_t oldLine = fcp->VisibleLineNumber();
    if (block) InvalidateSelection();
    SetSelStart(Pos);
    SetSelLength(anchor - Pos);
    // The block state is put back after the two setters, so a column block stays one whatever they
    // do to it.
    if (block) {
        fBlockSelection = true;
        fBlockStartCol = startCol;
        InvalidateSelection();
    } else {
        InvalidateLines(oldLine, fcp->VisibleLineNumber(), false);
    }
}

// Widens the selection to word borders without leaving the paragraphs its ends are in; when Both
// is false only the start moves. In "one two", with a space as delimiter, an empty selection at 5
// becomes 4..7.
void TVelinEdit::SelectWords(bool Both) {
    const int32_t oldFirst = fSelStart->VisibleLineNumber(), oldLast = fSelStop->VisibleLineNumber();
    const bool caretAtStop = fcp == fSelStop;
    auto isDelimiter = [this](WideChar C) { return fDelimiters.ContainsChar(C); };
    {
        const ParInfo& par = *fSelStart->Par();
        const UnicodeStringView text = vesParText(par);
        int32_t offset = std::min(fSelStart->ParOffset(), int32_t(GetParLength(par)));
        while (offset > 0 && !isDelimiter(text[size_t(offset - 1)])) --offset;
        fSelStart->SetPos(par.StartOffset + offset);
    }
    if (Both) {
        const ParInfo& par = *fSelStop->Par();
        const UnicodeStringView text = vesParText(par);
        const int32_t length = GetParLength(par);
        int32_t offset = std::min(fSelStop->ParOffset(), length);
        while (offset < length && !isDelimiter(text[size_t(offset)])) ++offset;
        // With this option the delimiters after the word are taken too, so removing the selection
        // leaves no double gap.
        if (fOptions.Contains(veoLargeWordSelect))
            while (offset < length && isDelimiter(text[size_t(offset)])) ++offset;
        fSelStop->SetPos(par.StartOffset + offset);
    }
    if (fSelStop->Pos() < fSelStart->Pos()) fSelStop->Assign(*fSelStart);
    const int32_t length = fSelStop->Pos() - fSelStart->Pos();
    // The sign of fSelLen tells where the caret is: negative at the stop, positive at the start.
    // It must agree with the end fcp points to.
    fSelLen = caretAtStop ? -length : length;
    if (fcp != fIndependantCpNav) fcp = caretAtStop ? fSelStop : fSelStart;
    InvalidateLines(std::min(oldFirst, fSelStart->VisibleLineNumber()),
                    std::max(oldLast, fSelStop->VisibleLineNumber()), false);
}

void TVelinEdit::DblClick() {
    TRunningScope running(*this);
    if (!fDisplayOnly) {
        // Stays set until the button is released; meanwhile HeldMouseMove extends the selection by
        // whole words.
        fDblClick = true;
        SelectWords(true);
        UpdateCaret();
        if (fDestroyPending) return;
    }
    TCustomControl::DblClick();
}

// Decides what a left press begins: dragging the selection, placing or extending the caret, a
// column block, or selecting a margin line. It also records the starting values the move and
// release handlers compare with. Calls that can run handlers are followed by a check of
// fDestroyPending.
void TVelinEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TRunningScope running(*this);
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (fDestroyPending) return;
    if (Button == mbLeft) {
        if (fBlockSelection) {
            InvalidateSelection();
            fBlockSelection = false;
        }
        MousePosition(X, Y);
        fMouseDownPos = fMouseNav->Pos();
        fXCaretRunningPos = std::numeric_limits<int32_t>::min();
        if (!fDisplayOnly) {
            fMouseDown = true;
            fLastMouse = TPoint{X, Y};
            fLastMouseShift = Shift;
            // A double press only records the mouse state, since placing the caret here would undo
            // the words DblClick selects.
            if (!Shift.Contains(ssDouble)) {
                fExtraCols = 0;
                // Hovering has already found the mouse over the selection. The selection is kept
                // and only the caret moves, to mark where the text would drop.
                if (fMouseInSel && !fReadOnly) {
                    fDragging = true;
                    fDraggingOutside = false;
                    MoveCp(fMouseNav->Pos());
                    ShowScreenCursor(crDrag);
                    UpdateCaret(true);
                } else if (fStartLineSelection < 0 || X >= fLeftMargin - fDisplayLeft - 2) {
                    // A line armed by hovering no longer counts once the press lands beyond the
                    // margin.
                    fStartLineSelection = -1;
                    TShiftState keys = Shift;
                    // The pressed button is part of the shift state; without it the comparison
                    // below can ask for Alt and nothing else.
                    keys.Exclude(ssLeft);
                    const bool block =
                        keys == TShiftState{ssAlt} && fOptions.Contains(veoBlockSelection) && !fWordWrap;
                    const int32_t target = fMouseNav->Pos();
                    int32_t extra = 0;
                    if (fOptions.Contains(veoKeepColumnPos) || block) {
                        const ParInfo& par = *fMouseNav->Par();
                        const int32_t offset = fMouseNav->ParOffset();
                        // Columns beyond the text exist only past a paragraph's end or on a tab. A
                        // click 50 pixels right of the position with a space width of 8 gives 6 of
                        // them, up to MaxExtraCols.
                        if (offset >= GetParLength(par) || vesParText(par)[size_t(offset)] == u'\t')
                            extra =
                                std::min(std::max(X - fMouseNav->DisplayX(), 0) / std::max(fSpaceWidth, 1),
                                         MaxExtraCols);
                    }
                    if (Shift.Contains(ssShift)) {
                        ExtendSelection(target);
                    } else {
                        InvalidateSelection();
                        SetSelStart(target);
                    }
                    fExtraCols = extra;
                    if (block) fBlockSelection = true;
                } else {
                    // A whole display line, with its paragraph break unless it ends the text.
                    const int32_t line = fMouseNav->VisibleLineNumber();
                    fStartLineSelection = line;
                    TVelinNavigator from(this), to(this);
                    from.SetVisibleLineNumber(line);
                    if (line + 1 < fParagraphs->fVisibleLineCount)
                        to.SetVisibleLineNumber(line + 1);
                    else
                        to.SetPos(CharCount());
                    InvalidateSelection();
                    SetSelStart(from.Pos());
                    SetSelLength(to.Pos() - from.Pos());
                }
                // HeldMouseMove acts on changes from these values, so a move that stays on the
                // same position does not rebuild the selection.
                fLastMouseMovePos = fMouseNav->Pos();
                fLastMouseMoveExtra = fExtraCols;
                fUndoBreak = true;
                UpdateCaret();
                if (fDestroyPending) return;
                fLastReportPos = fcp->Pos();
                fLastReportExtra = fExtraCols;
                // CaretBlockColumn works from fCaretX, so the columns are read after the caret has
                // been updated.
                if (fBlockSelection) fBlockStartCol = fBlockStopCol = CaretBlockColumn();
            }
        }
    }
    if (!fFocused && CanFocus()) SetFocus();
    if (fDestroyPending) return;
    if (OnAfterMouseDown) OnAfterMouseDown(this, Button, Shift, X, Y);
}

void TVelinEdit::LineSelectionMove() {
    const int32_t armed = fStartLineSelection;
    const int32_t line = fMouseNav->VisibleLineNumber();
    auto lineStart = [this](int32_t Line) {
        // The line after the last one starts at the end of the text, so the last line can be
        // selected like the others.
        if (Line >= fParagraphs->fVisibleLineCount) return CharCount();
        TVelinNavigator nav(this);
        nav.SetVisibleLineNumber(Line);
        return nav.Pos();
    };
    int32_t from, to;
    bool caretAtStart = true;
    if (line < armed) {
        from = lineStart(line);
        to = lineStart(armed + 1);
    } else if (line > armed) {
        from = lineStart(armed);
        to = lineStart(line + 1);
        caretAtStart = false;
    } else {
        from = lineStart(armed);
        to = lineStart(armed + 1);
    }
    const int32_t oldCaret = fcp->Pos(), oldLength = fSelLen;
    const int32_t oldFirst = fSelStart->VisibleLineNumber(), oldLast = fSelStop->VisibleLineNumber();
    if (caretAtStart) {
        SetSelStart(from);
        SetSelLength(to - from);
    } else {
        SetSelStart(to);
        SetSelLength(from - to);
    }
    // The armed line is the fixed point of the whole drag and has to outlast the setters above.
    fStartLineSelection = armed;
    // Moves within the same line change nothing and cause no repaint.
    if (fcp->Pos() != oldCaret || fSelLen != oldLength) {
        InvalidateLines(std::min(oldFirst, fSelStart->VisibleLineNumber()),
                        std::max(oldLast, fSelStop->VisibleLineNumber()), false);
        UpdateCaret();
    }
}

// Derives direction and speed from how far the mouse is outside the window: Y = -12 gives up at
// rate 4, one step each 130 ms. While text is dragged, only a narrow band around the window
// scrolls, so the mouse can leave for elsewhere.
void TVelinEdit::AutoScrollDirection(int X, int Y) {
    const int32_t width = ClientWidth(), height = ClientHeight();
    TMouseScrollType vertical = msNoScroll, horizontal = msNoScroll;
    int32_t vRate = 0, hRate = 0;
    if (Y < -3 && (Y > -26 || !fDragging)) {
        vertical = msUp;
        vRate = -Y / 3;
    } else if (Y > height && (Y < height + 24 || !fDragging)) {
        vertical = msDown;
        vRate = (Y - height) / 3;
    }
    if (X < 0 && (X > -23 || !fDragging)) {
        horizontal = msLeft;
        hRate = -X / 3;
    } else if (X > width && (X < width + 24 || !fDragging)) {
        horizontal = msRight;
        hRate = (X - width) / 3;
    }
    // Text dragged out sideways does not scroll vertically, which leaves the horizontal direction
    // to apply below.
    if (fDragging && (X < -3 || X > width + 3)) vertical = msNoScroll;
    const TMouseScrollType previous = fMouseScroll;
    // Only one direction scrolls at a time, and vertical wins in the corners.
    if (vertical != msNoScroll) {
        fMouseScroll = vertical;
        fScrollRate = vRate;
    } else {
        fMouseScroll = horizontal;
        fScrollRate = hRate;
    }
    // Moves handled inside the loop come through here again; they only change direction and rate,
    // which the running loop picks up, and must not start a second one.
    if (fMouseScroll != msNoScroll && fMouseScroll != previous && !fInAutoScroll) AutoScrollLoop();
}

// Keeps scrolling while the mouse rests outside the window, when no moves arrive. It pumps
// messages itself, so moves and the release are handled inside it and end it through fMouseScroll
// and fMouseDown.
void TVelinEdit::AutoScrollLoop() {
    fInAutoScroll = true;
    fLastAutoScroll = GetTickCount();
    // Messages reach the editor only through the pump; without a dispatcher nothing could end
    // the loop, so each mouse move then takes the step that has come due.
    if (GuiDispatcher() == nullptr) {
        fInAutoScroll = false;
        return;
    }
    // It also ends when the window lost the mouse to another (the release then goes elsewhere).
    while (fMouseScroll != msNoScroll && fMouseDown && !fDestroyPending && !Application().Terminated()) {
        Application().ProcessMessages();
        // The pumped messages may have released the button, stopped the scroll or begun the
        // editor's destruction, so everything is tested again before the next step.
        if (fDestroyPending || fMouseScroll == msNoScroll || !fMouseDown || !MouseCapture()) break;
        const uint32_t now = GetTickCount();
        if (TickDiff(fLastAutoScroll, now) >= AutoScrollInterval(fScrollRate)) {
            fLastAutoScroll = now;
            AutoScrollStep();
        }
    }
    fInAutoScroll = false;
}

void TVelinEdit::AutoScrollStep() {
    const int32_t width = ClientWidth(), height = ClientHeight();
    // Undoes the division by 3 in AutoScrollDirection: rate 4 places the assumed mouse 12 pixels
    // beyond the edge.
    const int32_t beyond = 3 * fScrollRate;
    TPoint p = fLastMouse;
    switch (fMouseScroll) {
    case msUp:
        Perform(WM_VSCROLL, SB_LINEUP);
        p.Y = -beyond;
        break;
    case msDown:
        Perform(WM_VSCROLL, SB_LINEDOWN);
        p.Y = height + beyond;
        break;
    case msLeft:
        if (fDisplayLeft > 0) Perform(WM_HSCROLL, SB_LINELEFT);
        p.X = -beyond;
        break;
    case msRight:
        // Scrolling right ends when the widest line's end reaches the window's right edge.
        if (int64_t(fDisplayLeft) < int64_t(std::max(fMaxLineWidth, 0)) - width)
            Perform(WM_HSCROLL, SB_LINERIGHT);
        p.X = width + beyond;
        break;
    case msNoScroll:
        return;
    }
    if (fDestroyPending || !fMouseDown) return;
    // The selection follows the scrolled text; the direction stays the one the real mouse set.
    const TPoint real = fLastMouse;
    MousePosition(p.X, p.Y);
    TShiftState shift = fLastMouseShift;
    shift.Include(ssLeft);
    // HeldMouseMove is called directly, since MouseMove would work out a new direction from the
    // assumed point.
    HeldMouseMove(shift, p.X, p.Y);
    fLastMouse = real;
}

void TVelinEdit::MouseMove(TShiftState Shift, int X, int Y) {
    TRunningScope running(*this);
    MousePosition(X, Y);
    if (!fMouseDown) {
        MouseHover(X);
        TCustomControl::MouseMove(Shift, X, Y);
        return;
    }
    fLastMouse = TPoint{X, Y};
    fLastMouseShift = Shift;
    // The selection is brought up to date first, because AutoScrollDirection may stay in its loop
    // until the button is released.
    HeldMouseMove(Shift, X, Y);
    if (fDestroyPending) return;
    AutoScrollDirection(X, Y);
    if (fInAutoScroll || fMouseScroll == msNoScroll || GuiDispatcher() != nullptr) return;
    const uint32_t now = GetTickCount();
    if (TickDiff(fLastAutoScroll, now) >= AutoScrollInterval(fScrollRate)) {
        fLastAutoScroll = now;
        AutoScrollStep();
    }
}

// Carries on what MouseDown began, for real moves and for scroll steps alike. It relies on
// MousePosition having been called for the same point.
void TVelinEdit::HeldMouseMove(TShiftState Shift, int X, int Y) {
    if (fStartLineSelection >= 0) {
        LineSelectionMove();
    } else if (fDragging) {
        const bool inside = X >= 1 && Y >= 1 && X < ClientWidth() && Y < ClientHeight();
        if (inside) {
            MoveCp(fMouseNav->Pos());
            if (fDraggingOutside) {
                fDraggingOutside = false;
                ShowScreenCursor(Shift.Contains(ssCtrl) ? crVEDragCopy : crDrag);
            }
        } else if (!fDraggingOutside && fMouseScroll == msNoScroll) {
            // The no-drop cursor waits until scrolling has stopped, since a mouse in the scrolling
            // band is still looking for a place to drop.
            fDraggingOutside = true;
            ShowScreenCursor(crNoDrop);
        }
    } else {
        const int32_t pos = fMouseNav->Pos();
        const int32_t extra =
            fBlockSelection
                ? std::min(std::max(X - fMouseNav->DisplayX(), 0) / std::max(fSpaceWidth, 1), MaxExtraCols)
                : 0;
        if (pos != fLastMouseMovePos || extra != fLastMouseMoveExtra) {
            fLastMouseMovePos = pos;
            fLastMouseMoveExtra = extra;
            ExtendSelection(pos);
            fExtraCols = extra;
        }
        // The caret is compared separately with what was last reported, so it is updated only when
        // its position or extra columns really changed.
        if (fcp->Pos() != fLastReportPos || fExtraCols != fLastReportExtra) {
            fLastReportPos = fcp->Pos();
            fLastReportExtra = fExtraCols;
            UpdateCaret();
            if (fDestroyPending) return;
            if (fBlockSelection) fBlockStopCol = CaretBlockColumn();
        }
        // After a double click the selection runs from the first word to the one under the mouse.
        // In "one two six" pressed at 5, a move to 9 selects up to 9, and SelectWords widens that
        // to 4..11. Moving backwards, the caret is at the start and that end is widened.
        if (fDblClick) {
            const int32_t from = std::min(fMouseDownPos, fSelStart->Pos());
            const int32_t to = std::max(fMouseDownPos, fSelStop->Pos());
            if (pos > fMouseDownPos) {
                SetSelStart(pos);
                SetSelLength(from - pos);
            } else {
                SetSelStart(pos);
                SetSelLength(to - pos);
            }
            SelectWords(pos >= fSelStop->Pos());
            UpdateCaret();
            if (fDestroyPending) return;
        }
    }
    TCustomControl::MouseMove(Shift, X, Y);
}

// Moves or copies the selected text to the mouse position and selects it there. The text is read
// before anything is deleted. Moving 1..3 of "abcdef" to 5 deletes "bc", which shifts the drop
// position to 3, and inserting there gives "adebcf".
void TVelinEdit::DropSelection(bool Copy) {
    const int32_t start = fSelStart->Pos(), stop = fSelStop->Pos();
    const UnicodeString text = GetTextPart(start, stop);
    // Follows the deletion of the dragged text.
    TVelinNavigator drop(this);
    drop.SetPos(fMouseNav->Pos());
    {
        // Deletion and insertion share one update lock, so modifications are completed once, after
        // both.
        TUpdateScope locked(*this);
        // For a copy the selection is only collapsed; otherwise it would be deleted.
        if (Copy)
            SetSelStart(fcp->Pos());
        else
            SetSelTextBuf(nullptr);
        if (fDestroyPending) return;
        SetSelStart(drop.Pos());
        SetSelText(text);
        if (fDestroyPending) return;
        // The caret is after the inserted text, so a negative length selects back over it.
        SetSelLength(-int32_t(text.size()));
    }
}

// Reports a click on text that carries a context number, together with the range of its attribute.
// A handler that sets LastContext to 0 keeps the popup menu from opening.
void TVelinEdit::ContextClick(TMouseButton Button, bool& SuppressPopup) {
    if (fMouseNav->Pos() >= CharCount()) return;
    const int32_t context = fMouseNav->Context();
    if (context == 0) return;
    // The run of the attribute in force: from its record's start to the next record.
    TVelinNavigator from(this), to(this);
    from.Assign(*fMouseNav);
    to.Assign(*fMouseNav);
    int32_t start = 0;
    // With no record before the click, the run begins at the start of the text.
    if (from.BackToDyn(0)) start = from.Pos();
    const int32_t stop = to.ForwardToDyn(CharCount()) ? to.Pos() : CharCount();
    LastContext = context;
    DoNotify(fNotifyList.get(), TveEvents{Button == mbRight ? veeRightContext : veeContext});
    if (fDestroyPending) return;
    if (OnContext) OnContext(this, context, start, stop);
    if (fDestroyPending) return;
    SuppressPopup = LastContext == 0;
}

// Ends what the press began. A finished drag is handled completely in its own branch; other
// releases may report a context click, open the popup menu or scroll the caret into view.
void TVelinEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TRunningScope running(*this);
    MousePosition(X, Y);
    if (Button == mbLeft && fDblClick) {
        fExtraCols = 0;
        UpdateCaret();
        if (fDestroyPending) return;
    }
    if (Button == mbLeft) {
        // Clearing these also ends an AutoScrollLoop that is still running further up the call
        // stack.
        fMouseDown = false;
        fDblClick = false;
        fMouseScroll = msNoScroll;
    }
    if (Button == mbRight && fMouseInSel) {
        fMouseInSel = false;
        RestoreCursor();
    }
    bool suppressPopup = false;
    if (Button == mbLeft && fDragging) {
        fDragging = false;
        ShowScreenCursor(crDefault);
        fMouseInSel = false;
        RestoreCursor();
        // During the drag the caret may stand apart from the selection; it returns to the end that
        // the sign of fSelLen names before the text is moved.
        if (fcp == fIndependantCpNav) fcp = fSelLen < 0 ? fSelStop : fSelStart;
        // A release outside the window leaves text and selection as they are.
        if (ClientRect().Contains(TPoint{X, Y})) {
            const int32_t pos = fMouseNav->Pos();
            // A drop strictly inside the selection counts as a click and places the caret there;
            // at either end it is still a drop.
            if (pos <= fSelStart->Pos() || pos >= fSelStop->Pos()) {
                DropSelection(Shift.Contains(ssCtrl));
            } else {
                InvalidateSelection();
                SetSelStart(pos);
            }
            if (fDestroyPending) return;
        }
        UpdateCaret(true);
        if (fDestroyPending) return;
        ScrollInView();
        if (fDestroyPending) return;
        // A move without the left button runs the hover code, so the cursor suits what is now
        // under the mouse.
        TShiftState hover = Shift;
        hover.Exclude(ssLeft);
        MouseMove(hover, X, Y);
        if (fDestroyPending) return;
        TCustomControl::MouseUp(Button, Shift, X, Y);
        return;
    }
    // A left release counts as a context click only where the button went down, so selecting text
    // does not trigger one.
    if (Button == mbRight || fMouseNav->Pos() == fMouseDownPos) {
        ContextClick(Button, suppressPopup);
        if (fDestroyPending) return;
    }
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (fDestroyPending) return;
    if (Button == mbRight) {
        // The built-in menu is the last resort: an assigned menu, the option or a context handler
        // keeps it away.
        if (PopupMenu() == nullptr && !fOptions.Contains(veoNoDefaultPopup) && !suppressPopup) {
            const TPoint at = ClientToScreen(TPoint{X, Y});
            TPopupMenu* menu = InternalPopup();
            menu->SetPopupComponent(this);
            menu->Popup(at.X, at.Y);
        }
        return;
    }
    if (Button == mbLeft && !fDisplayOnly) ScrollInView();
}

bool TVelinEdit::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    TRunningScope running(*this);
    int32_t perNotch = fMouseWheelFact;
    // A negative factor means the system's setting, and a negative system value means a page,
    // which leaves two displayed lines of overlap.
    if (perNotch < 0) {
        const int32_t system = Screen().WheelScrollLines();
        perNotch = system < 0 ? std::max(fDisplayLines - 2, 1) : system;
    }
    // Small wheel movements add up, as one notch is 120. With 3 lines per notch a delta of 30
    // gives 90 and no line; the next makes 180, scrolls one line and keeps 60. The bounds keep the
    // sum within 32 bits.
    const int64_t acc = std::clamp<int64_t>(int64_t(fMouseWheelAcc) + int64_t(WheelDelta) * perNotch,
                                            -int64_t(1) << 30, int64_t(1) << 30);
    const int64_t visible = fParagraphs->fVisibleLineCount;
    int64_t line = int64_t(fDisplayTop->VisibleLineNumber()) - acc / WHEEL_DELTA;
    fMouseWheelAcc = int32_t(acc % WHEEL_DELTA);
    line = std::clamp<int64_t>(line, 0, std::max<int64_t>(visible - fDisplayLines + 1, 0));
    int64_t top = line * fLineHeight;
    // With fine scrolling the top may stop between two lines, where the text's end is 3 pixels
    // above the bottom edge.
    if (!fOptions.Contains(veoNoFineScroll))
        top = std::min(top, std::max<int64_t>(visible * fLineHeight - EditRect().Bottom + 3, 0));
    const bool wasInternal = fInternalScroll;
    fInternalScroll = true;
    SetTopLeft(int32_t(std::min<int64_t>(top, std::numeric_limits<int32_t>::max())), fDisplayLeft, 0);
    fInternalScroll = wasInternal;
    if (fDestroyPending) return true;
    TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos);
    return true;
}

// Sets the selection aside so that an edit at the caret does not replace it. With persistent
// blocks it hands out two navigators and leaves an update lock, and EndKeepBlock must follow to
// free the one and release the other. Without them the selection is simply dropped.
void TVelinEdit::PrepareKeepBlock(TVelinNavigator*& Nav1, TVelinNavigator*& Nav2, TPoint& Offsets) {
    Nav1 = nullptr;
    Nav2 = nullptr;
    if (!fOptions.Contains(veoPersistentBlocks)) {
        SetSelStart(fcp->Pos());
        return;
    }
    // The lowest value in X marks an ordinary selection; a column block overwrites it below.
    Offsets = TPoint{std::numeric_limits<int32_t>::min(), 0};
    if (fBlockSelection) {
        // The caret's column belongs to the end it is at.
        const bool caretAtTop = fSelLen >= 0;
        const int32_t topCol = caretAtTop ? fBlockStopCol : fBlockStartCol;
        const int32_t bottomCol = caretAtTop ? fBlockStartCol : fBlockStopCol;
        const bool codes = fParagraphs->fStaticFormat;
        // The distance from the text position's column to the block's edge is kept, not the column
        // itself. An edge at 12 over text at 9 stores 3; if the edit moves the text to 11, the
        // edge returns at 14.
        Offsets.X = topCol - OffsetToCol(*fSelStart->Par(), fSelStart->ParOffset(), BlockTabWidth(), codes);
        Offsets.Y = bottomCol - OffsetToCol(*fSelStop->Par(), fSelStop->ParOffset(), BlockTabWidth(), codes);
    }
    fBlockSelection = false;
    Nav1 = new TVelinNavigator(this);
    Nav2 = new TVelinNavigator(this);
    Nav1->Assign(*fSelStart);
    Nav2->Assign(*fSelStop);
    SetSelStart(fcp->Pos());
    BeginUpdate();
}

// Restores the selection PrepareKeepBlock set aside, at the places its navigators have after the
// edit, and leaves the caret where the edit put it. Null navigators mean nothing was kept, so no
// lock is released either.
void TVelinEdit::EndKeepBlock(TVelinNavigator*& Nav1, TVelinNavigator*& Nav2, TPoint& Offsets) {
    if (!fOptions.Contains(veoPersistentBlocks) || Nav1 == nullptr || Nav2 == nullptr) return;
    // The caret is copied first, as fcp may be one of the two selection ends about to move.
    fIndependantCpNav->Assign(*fcp);
    const int32_t start = std::min(Nav1->Pos(), Nav2->Pos()), stop = std::max(Nav1->Pos(), Nav2->Pos());
    delete Nav1;
    delete Nav2;
    Nav1 = nullptr;
    Nav2 = nullptr;
    if (Offsets.X == std::numeric_limits<int32_t>::min()) {
        fSelStart->SetPos(start);
        fSelStop->SetPos(stop);
        fSelLen = stop - start;
    } else {
        TVelinNavigator top(this), bottom(this);
        top.SetPos(start);
        bottom.SetPos(stop);
        const bool codes = fParagraphs->fStaticFormat;
        const int32_t topCol = OffsetToCol(*top.Par(), top.ParOffset(), BlockTabWidth(), codes) + Offsets.X;
        const int32_t bottomCol =
            OffsetToCol(*bottom.Par(), bottom.ParOffset(), BlockTabWidth(), codes) + Offsets.Y;
        SelectBlock(topCol, top.ParNumber(), bottomCol, bottom.ParNumber());
    }
    fExtraCols = 0;
    // From here the caret is independent of the selection, so moving one does not move the other.
    fcp = fIndependantCpNav;
    EndUpdate();
    // Inside an outer update lock, scrolling is left until later, as the layout is not yet
    // complete.
    if (fLockedCount == 0) ScrollInView();
}

} // namespace velin
