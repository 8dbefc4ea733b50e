// TVelinEdit key-down and key-up: moves by characters, words, lines, pages and to the text's ends
// (Shift extends the selection, Alt+Shift a column block), deletion, hot keys, and the scrolling
// a display-only editor does instead of moving a caret.
#include "editor/VelinEdit.h"

#include "platform/Menus.h"
#include "support/ParRecords.h"

#include <algorithm>
#include <limits>

namespace velin {

namespace {

// Turns keys into caret moves, selections, scrolling and edits. KeyDown offers a key to dragging,
// display-only scrolling, hot keys and navigation in that order, and sets it to 0 once it is used
// up. A move is worked out on a separate target navigator and then committed by ApplyMove, while
// deletions select a range and replace it with nothing. The handlers share the caret pointer fcp,
// the x remembered across vertical moves, which vesNoX marks as unset, and fExtraCols, the columns
// the caret stands beyond real text. Calls that can lead to the editor's destruction are followed
// by a test of fDestroyPending.
constexpr int32_t vesNoX = std::numeric_limits<int32_t>::min();

bool IsBlank(WideChar C) noexcept {
    return C == u' ' || C == u'\t';
}

// Only the modifier keys: the carried state may hold mouse buttons as well.
TShiftState Modifiers(TShiftState Shift) noexcept {
    return Shift * TShiftState{ssShift, ssAlt, ssCtrl};
}

const TShiftState vesShiftAlt{ssShift, ssAlt};

} // namespace

// Whole spaces only: 50 pixels at a space width of 8 give 6. The width is taken as at least 1, so
// an unset one can't divide by zero.
int32_t TVelinEdit::SpacesIn(int32_t Pixels) const noexcept {
    return Pixels <= 0 ? 0 : std::min(Pixels / std::max(fSpaceWidth, 1), MaxExtraCols);
}

void TVelinEdit::EndBlockSelection(bool Keep) {
    if (fBlockSelection) {
        // With Keep, what stays selected is the stream between the block's corners.
        InvalidateSelection();
        fBlockSelection = false;
    }
    // An independent caret has to come back to fSelStart even when nothing is selected, hence the
    // second test.
    if (Keep || (fSelLen == 0 && fcp != fIndependantCpNav)) return;
    InvalidateSelection();
    TVelinNavigator& caret = *fcp;
    fSelStart->Assign(caret);
    fSelStop->Assign(caret);
    fcp = fSelStart;
    fSelLen = 0;
}

void TVelinEdit::RunKeepingBlock(const std::function<void()>& Operation) {
    // Both options and an existing selection are needed; otherwise the operation runs directly and
    // may replace the selection.
    const bool kept = fOptions.Contains(veoNoOverwriteBlocks) && fOptions.Contains(veoPersistentBlocks) &&
                      (fSelLen != 0 || fBlockSelection);
    if (!kept) {
        Operation();
        return;
    }
    // The block's ends follow the edit made at the caret and are selected again afterwards.
    TVelinNavigator* nav1 = nullptr;
    TVelinNavigator* nav2 = nullptr;
    TPoint offsets{};
    PrepareKeepBlock(nav1, nav2, offsets);
    try {
        Operation();
    } catch (...) {
        // A failed operation still gets its block back before the exception goes on.
        if (!fDestroyPending) EndKeepBlock(nav1, nav2, offsets);
        throw;
    }
    // A deleted editor frees its navigators itself.
    if (fDestroyPending) return;
    EndKeepBlock(nav1, nav2, offsets);
    // Paints asked for while the block was set aside found the update lock and drew nothing.
    if (HandleAllocated()) Invalidate();
}

// With veoNoOverwriteBlocks this drops the selection and leaves the caret where it is, so that the
// edit that follows inserts there. Without the option the selection stays and the edit replaces
// it.
void TVelinEdit::KeepSelection() {
    if (!fOptions.Contains(veoNoOverwriteBlocks)) return;
    if (fSelLen == 0 && !fBlockSelection && fcp != fIndependantCpNav) return;
    EndBlockSelection(false);
}

// Takes the ends in either order and does nothing when they are equal. The range becomes the
// selection, so whatever was selected before is lost.
void TVelinEdit::DeleteRange(int32_t From, int32_t To) {
    if (From > To) std::swap(From, To);
    if (From == To) return;
    fSelStart->SetPos(From);
    fSelStop->SetPos(To);
    fcp = fSelStart;
    fSelLen = To - From;
    fBlockSelection = false;
    SetSelTextBuf(nullptr);
}

// Counts from the start of the navigator's line, not of its paragraph, and stops at Limit. A tab
// counts as one character, whatever its width.
int32_t TVelinEdit::LeadingBlanks(TVelinNavigator& Nav, int32_t Limit) {
    const ParInfo& par = *Nav.Par();
    const LineInfo line = vesLineAt(par, Nav.ParLine());
    const UnicodeStringView text = vesParText(par);
    int32_t count = 0;
    for (int32_t i = std::max(line.Start, 0);
         i < std::min<int32_t>(line.Stop, int32_t(text.size())) && count < Limit; ++i) {
        if (!IsBlank(text[size_t(i)])) break;
        ++count;
    }
    return count;
}

void TVelinEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    TRunningScope running(*this);
    TCustomControl::KeyDown(Key, Shift);
    // A handler called by the base class may have used the key up by setting it to 0.
    if (fDestroyPending || Key == 0) return;
    const TShiftState mods = Modifiers(Shift);
    // A block operation begins with exactly Shift+Alt and then lasts as long as Alt is held, even
    // if Shift is let go.
    fBlockOperation = (fBlockOperation && mods.Contains(ssAlt)) || mods == vesShiftAlt;
    if (fLockedCount > 0) return;
    if (fDragging) {
        DragKey(Key, true);
        return;
    }
    const bool wasInternal = fInternalScroll;
    fInternalScroll = true;
    struct TRestore {
        bool& Flag;
        bool Old;
        // Puts the flag back on every way out. It writes to a member of the editor, so it is
        // declared after the running scope and is destroyed before it.
        ~TRestore() { Flag = Old; }
    } restore{fInternalScroll, wasInternal};

    if (fDisplayOnly) {
        if (DisplayOnlyKey(Key, mods)) Key = 0;
        return;
    }
    if (HotKey(Key, mods)) {
        Key = 0;
        return;
    }
    if (fDestroyPending) return;
    if (Key == VK_APPS) {
        if (PopupMenu() != nullptr || !fOptions.Contains(veoNoDefaultPopup)) {
            UpdateCaret();
            const TPoint at = ClientToScreen({fCaretX, fCaretY});
            if (PopupMenu() != nullptr) {
                PopupMenu()->SetPopupComponent(this);
                PopupMenu()->Popup(at.X, at.Y);
            }
            // The built-in menu, when none is assigned, opens with the clipboard's commands.
        }
        return;
    }
    // Codes from 48 on are the digits and letters; they are left alone here so that they can still
    // arrive as typed characters.
    if (Key < 48 && NavigationKey(Key, mods) && !fDestroyPending) Key = 0;
}

bool TVelinEdit::DisplayOnlyKey(uint16_t Key, TShiftState Shift) {
    const int32_t page = fDisplayLines;
    const int32_t top = fDisplayTop->VisibleLineNumber();
    // Leaves one row free below the text: 100 lines with 20 displayed give 81 as the last top
    // line.
    const int32_t lastPage = std::max(fParagraphs->fVisibleLineCount - page + 1, 0);
    const int32_t width = ClientWidth();
    // Stays 0 when the text fits. A width of 1000 with a margin of 10 in a client area of 600
    // gives 410.
    const int32_t rightmost = std::max(std::max(fMaxLineWidth, 0) + fRightMargin - width, 0);
    switch (Key) {
    case VK_PRIOR:
        SetFirstVisibleLine(Shift.Contains(ssCtrl) ? 0 : std::max(top - page + 1, 0));
        return true;
    case VK_NEXT:
        SetFirstVisibleLine(Shift.Contains(ssCtrl) ? lastPage : std::min(top + page - 1, lastPage));
        return true;
    case VK_UP:
        SetFirstVisibleLine(std::max(top - 1, 0));
        return true;
    case VK_DOWN:
        SetFirstVisibleLine(std::min(top + 1, lastPage));
        return true;
    case VK_HOME:
        SetTopLeft(fTopOrigin, 0, fScrollTime);
        return true;
    case VK_END:
        SetTopLeft(fTopOrigin, rightmost, fScrollTime);
        return true;
    case VK_LEFT:
        // The extra pixel keeps the step above 0 in a very narrow window; at a width of 600 it is
        // 121.
        SetTopLeft(fTopOrigin, std::max(fDisplayLeft - width / 5 - 1, 0), fScrollTime);
        return true;
    case VK_RIGHT:
        SetTopLeft(fTopOrigin, std::min(fDisplayLeft + width / 5 + 1, rightmost), fScrollTime);
        return true;
    default:
        return false;
    }
}

bool TVelinEdit::HotKey(uint16_t& Key, TShiftState Shift) {
    // Ctrl together with Alt is not a hot key, since AltGr arrives as that pair on many keyboard
    // layouts.
    const bool ctrl = Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt);
    if (ctrl) {
        // Style and position are noted for every Ctrl key, before the read-only test can return.
        fsStyle = SelStyle();
        fsPos = fcp->Pos();
    }
    if (fReadOnly || !fEnableHotKeys) return false;
    bool handled = false;
    if (ctrl) {
        switch (Key) {
        case VK_T:
        case VK_P:
            RunKeepingBlock([&] {
                // Under RunKeepingBlock the block has been set aside already; otherwise this
                // decides whether the inserted text replaces the selection.
                KeepSelection();
                SetSelTextBuf(Key == VK_T ? u"\t" : u"\r\n\f");
            });
            handled = true;
            break;
        case VK_B:
        case VK_J:
        case VK_U:
        case VK_H:
        case VK_F:
            handled = HandleStyleHotKey(Key);
            break;
        case VK_Z:
            handled = HandleEditHotKey(Key, Shift);
            break;
        default:
            break;
        }
    }
    if (handled && !fDestroyPending) ScrollInView();
    return handled;
}

bool TVelinEdit::HandleStyleHotKey(uint16_t Key) {
    switch (Key) {
    case VK_B:
        SetBold();
        return true;
    case VK_J:
        SetItalic();
        return true;
    case VK_U:
        SetUnderline();
        return true;
    case VK_H:
        SetHighlight();
        return true;
    case VK_F:
        SetAltFont();
        return true;
    default:
        return false;
    }
}

bool TVelinEdit::HandleEditHotKey(uint16_t Key, TShiftState Shift) {
    // Ctrl is tested before Shift for Insert, so Ctrl+Shift+Insert copies.
    const bool shift = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
    switch (Key) {
    case VK_Z:
        if (shift)
            Redo();
        else
            Undo();
        return true;
    case VK_C:
        CopyToClipboard();
        return true;
    case VK_X:
        CutToClipboard();
        return true;
    case VK_V:
        PasteFromClipboard();
        return true;
    case VK_INSERT:
        // Ctrl+Insert copies, Shift+Insert pastes.
        if (ctrl)
            CopyToClipboard();
        else if (shift)
            PasteFromClipboard();
        else
            return false;
        return true;
    case VK_DELETE:
        if (!shift) return false;
        CutToClipboard();
        return true;
    default:
        return false;
    }
}

// Returns true when the key counts as used, even if nothing happened, as with Delete in a
// read-only editor. The first switch finishes the editing keys and turns away what isn't a move;
// the second works out the target.
bool TVelinEdit::NavigationKey(uint16_t& Key, TShiftState Shift) {
    const bool shift = Shift.Contains(ssShift), alt = Shift.Contains(ssAlt), ctrl = Shift.Contains(ssCtrl);
    const bool arrow = Key >= VK_LEFT && Key <= VK_DOWN;
    const bool persistent = fOptions.Contains(veoPersistentBlocks);
    switch (Key) {
    case VK_BACK:
        RunKeepingBlock([&] { BackspaceKey(Shift); });
        return true;
    case VK_TAB:
        return !alt;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_INSERT:
        if (alt) return false;
        break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        break;
    case VK_DELETE:
        if (!fReadOnly) RunKeepingBlock([&] { DeleteKey(Shift); });
        return true;
    default:
        return false;
    }
    if (Key == VK_INSERT) {
        // Copying is allowed in a read-only editor, pasting is not.
        if ((shift && !fReadOnly) || ctrl) {
            HandleEditHotKey(Key, Shift);
        } else if (!shift && fOptions.Contains(veoInsertKeyActive)) {
            SetOverwrite(!fOverWrite);
            if (OnStyleChange) OnStyleChange(this);
        }
        if (!fDestroyPending) ScrollInView();
        return true;
    }

    // Lines and columns are asked for below, so the caret's paragraph needs a current layout
    // first.
    LayOutParagraph(fcp->ParNumber());
    if (Shift == vesShiftAlt && fOptions.Contains(veoBlockSelection) && !fWordWrap && !fBlockSelection &&
        arrow) {
        // Columns in space widths from the caret's x, as the block's other end is measured: an
        // offset would count a tab as one column.
        UpdateCaret();
        const int32_t col = CaretBlockColumn();
        InvalidateSelection();
        // Both ends start at the caret with equal columns, so the block has no width until the
        // move below is applied.
        fSelStart->Assign(*fcp);
        fSelStop->Assign(*fcp);
        fcp = fSelStart;
        fSelLen = 0;
        fBlockSelection = true;
        fBlockStartCol = col;
        fBlockStopCol = col;
    }
    if (arrow && alt && !fBlockSelection) return false;
    // The caret itself must stay put while the target moves, because ApplyMove reads the old
    // position as the anchor of a selection.
    TVelinNavigator target(this);
    target.Assign(*fcp);
    switch (Key) {
    case VK_END:
    case VK_HOME:
        fExtraCols = 0;
        // With Shift only the column mode ends and the stream selection goes on; without it the
        // selection collapses to the caret.
        if (!persistent) EndBlockSelection(shift);
        fXCaretRunningPos = vesNoX;
        if (ctrl)
            target.SetPos(Key == VK_END ? CharCount() : 0);
        else
            target.SetCol(Key == VK_END ? std::numeric_limits<int32_t>::max() : 0);
        break;
    case VK_LEFT:
    case VK_RIGHT:
        if (!HorizontalTarget(target, Key == VK_LEFT, Shift)) {
            TCustomControl::KeyDown(Key, Shift);
            return true;
        }
        break;
    case VK_UP:
    case VK_DOWN:
        if (Key == VK_UP && fcp->VisibleLineNumber() == 0) {
            TCustomControl::KeyDown(Key, Shift);
            return true;
        }
        VerticalMove(target, Key == VK_UP ? -1 : 1, Shift);
        break;
    case VK_PRIOR:
    case VK_NEXT:
        PageMove(target, Key == VK_PRIOR, Shift);
        break;
    default:
        return false;
    }
    if (fDestroyPending) return true;
    ApplyMove(target, Shift);
    return true;
}

// Moves Target one step or word and returns false only for Left at the very start of the text.
// Right at the very end returns true with the target unmoved.
bool TVelinEdit::HorizontalTarget(TVelinNavigator& Target, bool Left, TShiftState Shift) {
    const bool shift = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
    const bool codes = fPassOver && fParagraphs->fStaticFormat;
    const bool discard = fOptions.Contains(veoDiscardTrailingSpaces);
    // A sideways move makes the remembered x worthless, so the next vertical move takes a new one
    // from the caret.
    fXCaretRunningPos = vesNoX;
    if (Left) {
        if (!shift && !fOptions.Contains(veoBlockSelection)) EndBlockSelection(false);
        if (Target.Pos() == 0 && fExtraCols == 0) return false;
        const int32_t startPar = Target.ParNumber();
        if (ctrl) {
            fExtraCols = 0;
            Target.ToPreviousWord(fDelimiters);
        } else if (fExtraCols > 0) {
            // Columns beyond the text are used up first: with 3 of them, three presses of Left
            // bring the caret to the real line end and the fourth moves over a character.
            --fExtraCols;
            return true;
        } else {
            Target.SetPos(Target.Pos() - 1);
            if (codes)
                while (Target.ParOffset() > 0 && vesIsStyleCode(Target.Text()))
                    Target.SetPos(Target.Pos() - 1);
        }
        if (!ctrl && Target.ParNumber() < startPar && fBlockSelection) {
            // A column block does not reach over paragraph breaks.
            Target.setParNb(startPar);
        } else if (!ctrl && Target.ParNumber() < startPar) {
            // Stepping back over a paragraph break lands on the end of the previous paragraph.
            Target.setParOffset(GetParLength(*Target.Par()));
            // With trailing spaces discarded, the end of a paragraph is the place after its last
            // non-blank: offset 2 for two letters followed by two spaces.
            if (discard) {
                const UnicodeStringView text = vesParText(*Target.Par());
                int32_t offset = Target.ParOffset();
                while (offset > 0 && IsBlank(text[size_t(offset - 1)])) --offset;
                Target.setParOffset(offset);
            }
        }
        if (!Target.IsVisible()) {
            // Inside a folded block: the end of the visible line above (a hidden paragraph's line
            // number is that of the visible line after the fold).
            Target.SetVisibleLineNumber(Target.VisibleLineNumber() - 1);
            Target.SetCol(std::numeric_limits<int32_t>::max());
        }
        return true;
    }

    if (!shift && !fOptions.Contains(veoPersistentBlocks)) EndBlockSelection(false);
    const ParInfo& par = *Target.Par();
    const int32_t length = GetParLength(par);
    if (ctrl) {
        fExtraCols = 0;
        const bool large = fOptions.Contains(veoLargeWordSelect);
        // Extending by words stops at the end of a word, so the blanks after it stay out of the
        // selection; the other cases go to the start of the next word.
        if (large || !shift) {
            Target.ToNextWord(fDelimiters);
        } else {
            const int32_t start = Target.Pos();
            const int32_t startPar = Target.ParNumber();
            const bool atParEnd = Target.ParOffset() >= length;
            Target.ToEndOfWord(fDelimiters);
            // No movement means that the caret stood at a word's end already, so the next word is
            // looked for and its end taken.
            if (Target.Pos() == start) {
                Target.ToNextWord(fDelimiters);
                if (Target.ParNumber() != startPar && !atParEnd) {
                    // The next word begins in a later paragraph: stop at the end of this one.
                    Target.SetPos(Target.Pos() - 2);
                } else {
                    Target.ToEndOfWord(fDelimiters);
                }
            }
        }
    } else if (Target.ParOffset() >= length && (fBlockSelection || (fOptions.Contains(veoKeepColumnPos) &&
                                                                    !fOptions.Contains(veoWrapCaret)))) {
        // At the paragraph's end the position can't grow without entering the next paragraph, so
        // the step is counted in extra columns up to MaxExtraCols.
        fExtraCols = std::min(fExtraCols + 1, MaxExtraCols);
    } else if (Target.Pos() < CharCount()) {
        fExtraCols = 0;
        const UnicodeStringView text = vesParText(par);
        int32_t offset = Target.ParOffset();
        if (codes)
            while (offset < length && vesIsStyleCode(text[size_t(offset)])) ++offset;
        // Blanks are skipped only if nothing but blanks follows up to the end; the step then goes
        // straight to the next paragraph.
        if (discard && !fBlockSelection) {
            int32_t blanks = offset;
            while (blanks < length && IsBlank(text[size_t(blanks)])) ++blanks;
            if (blanks >= length) offset = blanks;
        }
        // A paragraph starting at 100 with length 5 leads from offset 5 to 107, past the two-unit
        // break, and from offset 2 to 103.
        if (offset >= length)
            Target.SetPos(par.StartOffset + length + 2);
        else
            Target.SetPos(par.StartOffset + offset + 1);
    }
    if (!Target.IsVisible()) {
        // Inside a folded block: the start of the visible line holding it.
        Target.SetVisibleLineNumber(Target.VisibleLineNumber());
        Target.SetCol(0);
    }
    return true;
}

// Keeps the caret near one x over several moves, so passing a short line doesn't lose the column.
// The x includes the horizontal scroll and is turned back into a window coordinate for the target.
void TVelinEdit::VerticalMove(TVelinNavigator& Target, int32_t Lines, TShiftState Shift) {
    const bool shift = Shift.Contains(ssShift);
    const bool persistent = fOptions.Contains(veoPersistentBlocks);
    const bool keepColumn = fOptions.Contains(veoKeepColumnPos);
    const int32_t parNb = Target.ParNumber();
    const int32_t parLine = Target.ParLine();
    // The neighbouring paragraph is laid out first, as its lines must be known before one is
    // chosen by number.
    if (Lines < 0 && parLine == 0) LayOutParagraph(parNb - 1);
    if (Lines > 0 && parLine >= GetLineCount(*Target.Par()) - 1) LayOutParagraph(parNb + 1);
    fExtraCols = 0;
    if (!shift && !persistent) EndBlockSelection(false);
    // With extra spaces allowed, no word wrap and no kept column, the x is taken from the caret
    // again on each move.
    if (fXCaretRunningPos == vesNoX || (!fWordWrap && fOptions.Contains(veoPutExtraSpaces) && !keepColumn))
        fXCaretRunningPos = fCaretX + fDisplayLeft;
    const int32_t line =
        std::clamp(fcp->VisibleLineNumber() + Lines, 0, std::max(fParagraphs->fVisibleLineCount - 1, 0));
    Target.SetVisibleLineNumber(line);
    Target.SetDisplayX(fXCaretRunningPos - fDisplayLeft);
    // Where the line ends, or a tab lies, short of the remembered x, the rest becomes extra
    // columns: x 200 against an end at 120 with 8-pixel spaces gives 10.
    if ((fBlockSelection || keepColumn) && (!shift || fBlockSelection || persistent)) {
        const bool atEnd = Target.ParOffset() >= GetParLength(*Target.Par());
        if (atEnd || Target.Text() == u'\t')
            fExtraCols = SpacesIn(fXCaretRunningPos - (Target.DisplayX() + fDisplayLeft));
    }
}

// Moves by one line less than is displayed. If the caret is on screen and Ctrl is up, the view
// scrolls by the same amount first, so the caret keeps its row except near the text's ends.
void TVelinEdit::PageMove(TVelinNavigator& Target, bool Up, TShiftState Shift) {
    const int32_t caretLine = fcp->VisibleLineNumber();
    const int32_t step = std::max(fDisplayLines - 1, 1);
    const int32_t caretPar = fcp->ParNumber();
    TVelinNavigator far(this);
    far.SetVisibleLineNumber(Up ? caretLine - fDisplayLines : caretLine + fDisplayLines);
    if (Up)
        LayOutParagraphs(far.ParNumber(), caretPar);
    else
        LayOutParagraphs(caretPar, far.ParNumber());
    const bool onScreen = fCaretY >= 0 && fCaretY < ClientHeight();
    if (!Shift.Contains(ssCtrl) && onScreen && HandleAllocated()) {
        // Computed in 64 bits, since lines times height may pass the 32-bit range before it is
        // limited.
        const int64_t pixels = int64_t(step) * fLineHeight;
        if (Up) {
            SetTopLeft(int32_t(std::max<int64_t>(fTopOrigin - pixels, 0)), fDisplayLeft, fScrollTime);
        } else {
            const int64_t last = std::max<int64_t>(0, int64_t(fParagraphs->fVisibleLineCount) * fLineHeight -
                                                          EditRect().Bottom + 3);
            SetTopLeft(int32_t(std::min<int64_t>(fTopOrigin + pixels, last)), fDisplayLeft, fScrollTime);
        }
        // VerticalMove may take its x from the caret's coordinates, so they must match the view
        // just scrolled.
        UpdateCaret();
    }
    // Read after the layout above, which can change the number of visible lines.
    const int32_t lastLine = std::max(fParagraphs->fVisibleLineCount - 1, 0);
    const int32_t line = Up ? std::max(caretLine - step, 0) : std::min(caretLine + step, lastLine);
    VerticalMove(Target, line - caretLine, Shift);
}

// Commits a move in one of three ways: Shift extends the selection from its fixed end, persistent
// blocks leave the selection and move the independent caret, and otherwise the selection collapses
// at the target.
void TVelinEdit::ApplyMove(TVelinNavigator& Target, TShiftState Shift) {
    const int32_t oldLine = fcp->VisibleLineNumber();
    if (Shift.Contains(ssShift)) {
        int32_t anchor;
        // The anchor is the end opposite the caret, and it is read before either end is moved.
        if (fcp == fSelStart && fSelLen != 0)
            anchor = fSelStop->Pos();
        else if (fcp == fSelStop && fSelLen != 0)
            anchor = fSelStart->Pos();
        else if (fcp == fIndependantCpNav)
            anchor = fcp->Pos(); // the independent caret starts a new selection where it stands
        else
            anchor = fcp->Pos();
        if (fBlockSelection) InvalidateSelection();
        const int32_t target = Target.Pos();
        if (target <= anchor) {
            fSelStart->Assign(Target);
            fSelStop->SetPos(anchor);
            fcp = fSelStart;
        } else {
            fSelStart->SetPos(anchor);
            fSelStop->Assign(Target);
            fcp = fSelStop;
        }
        // The sign tells where the caret is: anchor 10 and target 14 give -4 with the caret at
        // fSelStop, while a caret at fSelStart gives a positive length or 0. Tests for a selection
        // must therefore compare with 0, not ask for more than 0.
        fSelLen = anchor - target;
        if (!fBlockSelection) InvalidateLines(oldLine, fcp->VisibleLineNumber(), false);
    } else if ((fSelLen != 0 || fBlockSelection) && fOptions.Contains(veoPersistentBlocks)) {
        fIndependantCpNav->Assign(Target);
        fcp = fIndependantCpNav;
    } else {
        InvalidateSelection();
        fBlockSelection = false;
        fSelStart->Assign(Target);
        fSelStop->Assign(Target);
        fcp = fSelStart;
        fSelLen = 0;
    }
    fUndoBreak = true;
    UpdateCaret();
    if (fBlockSelection && Shift.Contains(ssShift)) {
        // The column is measured from the caret's x, so this has to follow UpdateCaret. The block
        // is then invalidated again in its new shape.
        fBlockStopCol = CaretBlockColumn();
        InvalidateSelection();
    }
    ScrollInView();
    fReceivedKeyUp = false;
    if (HandleAllocated()) Update();
}

// Finds the start of the range to delete, from a word, an indent, a character or a paragraph
// break, and removes it up to the caret. A selection still present after KeepSelection is deleted
// instead.
void TVelinEdit::BackspaceKey(TShiftState Shift) {
    fXCaretRunningPos = vesNoX;
    if (fReadOnly) return;
    KeepSelection();
    const int32_t lineBefore = fcp->VisibleLineNumber();
    // Where the caret lands when nothing but the range goes (trailing blanks discarded may take more).
    int32_t expectedX = vesNoX;
    if (fSelLen == 0 && !fBlockSelection) {
        const int32_t caret = fcp->Pos();
        TVelinNavigator nav(this);
        nav.Assign(*fcp);
        int32_t from = caret;
        if (Shift.Contains(ssCtrl)) {
            nav.ToPreviousWord(fDelimiters);
            from = nav.Pos();
        } else if (fcp->ParOffset() > 0 || fExtraCols > 0) {
            if (fOptions.Contains(veoBackIndent) && fExtraCols == 0) {
                const int32_t col = fcp->Col();
                // The limit of col + 1 shows whether the caret stands right after the indent: a
                // further blank at the caret would make the count col + 1, and the test fails.
                if (col > 0 && LeadingBlanks(nav, col + 1) == col) {
                    int32_t wanted = 0;
                    TVelinNavigator above(this);
                    for (int32_t line = fcp->VisibleLineNumber() - 1; line >= 0; --line) {
                        above.SetVisibleLineNumber(line);
                        const int32_t blanks = LeadingBlanks(above, col);
                        // The nearest line above with a smaller indent sets the goal: at column 8
                        // under lines indented by 8 and then 4, four blanks are removed. If there
                        // is none, the indent goes to 0.
                        if (blanks < col) {
                            wanted = blanks;
                            break;
                        }
                    }
                    from = caret - (col - wanted);
                }
            }
            if (from == caret) {
                // No text lies under these columns, so one is given up and nothing is deleted.
                if (fExtraCols > 0) {
                    --fExtraCols;
                    UpdateCaret();
                    ScrollInView();
                    return;
                }
                from = caret - 1;
                if (fParagraphs->fStaticFormat) {
                    // Style codes take no room: the step goes on to the visible character before them.
                    nav.SetPos(from);
                    while (from > 0 && vesIsStyleCode(nav.Text())) {
                        // A style code at the start of a paragraph is left by 2, over the break
                        // before it.
                        from -= nav.ParOffset() == 0 ? 2 : 1;
                        nav.SetPos(from);
                    }
                }
            }
        } else if (caret > 0) {
            // At a paragraph's start the two-unit break goes, which joins it to the previous one.
            from = caret - 2;
        }
        if (from == caret) {
            ScrollInView();
            return;
        }
        // Measured before the deletion and only if the caret stays on its line, as x means nothing
        // on another one.
        if (fOptions.Contains(veoKeepColumnPos) && HandleAllocated()) {
            nav.SetPos(from);
            if (nav.VisibleLineNumber() == lineBefore) expectedX = nav.DisplayX();
        }
        DeleteRange(from, caret);
    } else {
        SetSelTextBuf(nullptr);
    }
    if (fDestroyPending) return;
    if (expectedX != vesNoX) {
        UpdateCaret();
        // A caret further left than expected gets the gap as extra columns: 64 expected and 40
        // reached with 8-pixel spaces give 3.
        if (fcp->VisibleLineNumber() == lineBefore && fCaretX < expectedX)
            fExtraCols = SpacesIn(expectedX - fCaretX);
    }
    UpdateCaret();
    ScrollInView();
}

void TVelinEdit::DeleteKey(TShiftState Shift) {
    const bool selected = fSelLen != 0 || fBlockSelection;
    if (!selected && fOptions.Contains(veoKeepColumnPos)) fXCaretRunningPos = fCaretX + fDisplayLeft;
    // The pipeline forgets the remembered x; the pending spaces below are measured from it.
    const int32_t rememberedX = fXCaretRunningPos;
    if (Shift.Contains(ssShift)) {
        if (selected) {
            HandleEditHotKey(VK_DELETE, Shift);
        } else if (fcp->Pos() > 0) {
            // Only selects what a cut would take: the character before the caret.
            TVelinNavigator target(this);
            target.Assign(*fcp);
            // At a paragraph's start the character before the caret is the break, which counts as
            // 2.
            target.SetPos(fcp->ParOffset() == 0 ? fcp->Pos() - 2 : fcp->Pos() - 1);
            ApplyMove(target, TShiftState{ssShift});
            return;
        }
        if (!fDestroyPending) ScrollInView();
        return;
    }
    // Ctrl+Delete clears from the selection's start to the end of its visible line, so anything
    // selected on that line goes with it. A selection over several lines is handled as by plain
    // Delete.
    if (Shift.Contains(ssCtrl) && !fBlockSelection &&
        fSelStart->VisibleLineNumber() == fSelStop->VisibleLineNumber()) {
        TVelinNavigator end(this);
        end.Assign(*fSelStart);
        end.SetCol(std::numeric_limits<int32_t>::max());
        DeleteRange(fSelStart->Pos(), end.Pos());
    } else {
        KeepSelection();
        if (fSelLen == 0 && !fBlockSelection) {
            const ParInfo& par = *fcp->Par();
            const int32_t length = GetParLength(par);
            int32_t offset = fcp->ParOffset();
            const int32_t from = fcp->Pos();
            if (offset >= length) {
                // Takes the break after the paragraph; at the end of the last one there is none
                // and nothing is deleted.
                if (from + 2 <= CharCount()) DeleteRange(from, from + 2);
            } else {
                const UnicodeStringView text = vesParText(par);
                if (fParagraphs->fStaticFormat)
                    while (offset < length && vesIsStyleCode(text[size_t(offset)])) ++offset;
                // The range starts at the caret, so codes skipped on the way go too: from offset 3
                // with codes at 3 and 4, offsets 3 to 5 are removed. If only codes remain, the
                // break goes with them.
                const int32_t to = offset >= length ? par.StartOffset + std::min(length + 2, offset + 2)
                                                    : par.StartOffset + offset + 1;
                // In the last paragraph no break follows, so the end is held to the text's length.
                DeleteRange(from, std::min(to, CharCount()));
            }
        } else {
            SetSelTextBuf(nullptr);
        }
    }
    if (fDestroyPending) return;
    if (!fWordWrap && fOptions.Contains(veoKeepColumnPos) && rememberedX != vesNoX && HandleAllocated()) {
        UpdateCaret();
        // If the caret ended up left of its former x, extra columns fill the gap and keep it in
        // its column.
        const int32_t spaces = SpacesIn(rememberedX - (fCaretX + fDisplayLeft));
        if (spaces > 0) fExtraCols = spaces;
    }
    UpdateCaret();
    ScrollInView();
}

void TVelinEdit::KeyUp(uint16_t& Key, TShiftState Shift) {
    TRunningScope running(*this);
    fReceivedKeyUp = true;
    TCustomControl::KeyUp(Key, Shift);
    if (fDestroyPending) return;
    // Letting go of Alt ends the block operation that KeyDown began.
    if (Key == VK_MENU) fBlockOperation = false;
    DragKey(Key, false);
}

} // namespace velin
