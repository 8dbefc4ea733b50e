// TVelinEdit character handler: typing and overwriting, Enter with automatic indentation, Tab
// with smart tabs, pending virtual columns at line ends, and the control characters.
#include "editor/VelinEdit.h"

#include "support/ParRecords.h"

#include <algorithm>

namespace velin {

namespace {

bool IsBlank(WideChar C) noexcept {
    return C == u' ' || C == u'\t';
}

} // namespace

// The running scope spans the whole key, since inherited handling, change handlers and listeners
// may ask for the editor's destruction; fDestroyPending is therefore tested after the inherited
// call, which may also set Key to 0 to swallow the character.
void TVelinEdit::KeyPress(WideChar& Key) {
    TRunningScope running(*this);
    TCustomControl::KeyPress(Key);
    if (fDestroyPending || Key == 0) return;
    if (fBlockOperation) {
        // The character that ends an Alt+Shift column operation is not typed.
        fBlockOperation = false;
        return;
    }
    if (fLockedCount > 0 || fDisplayOnly || fDragging) return;
    // Of the characters, Ctrl+C (3) alone passes in a read-only text, because copying leaves the
    // text as it is.
    if (fReadOnly && Key != 3) return;
    // Select all (1), copy (3), paste (22) and cut (24) go straight to CharacterKey. The other
    // keys run inside RunKeepingBlock with KeepSelection called before the text can change.
    if (Key != 1 && Key != 3 && Key != 22 && Key != 24)
        RunKeepingBlock([&] {
            KeepSelection();
            CharacterKey(Key);
        });
    else
        CharacterKey(Key);
}

void TVelinEdit::CharacterKey(WideChar Key) {
    // Codes up to 30 and 127 insert nothing by themselves: those without a case below are
    // swallowed, though the caret is still scrolled into view. Code 31 and everything from the
    // space upwards except 127 is typed.
    if (Key <= 30 || Key == 127) {
        switch (Key) {
        case 1:
            SelectAll();
            break;
        case 3:
            HandleEditHotKey(VK_C, TShiftState{ssCtrl});
            break;
        case 5:
            Invalidate();
            CheckIntegrity();
            break;
        case 9:
            TabKey();
            break;
        case 13:
            EnterKey();
            break;
        case 22:
            HandleEditHotKey(VK_V, TShiftState{ssCtrl});
            break;
        case 24:
            HandleEditHotKey(VK_X, TShiftState{ssCtrl});
            break;
        default:
            break;
        }
    } else {
        TypeCharacter(Key);
    }
    if (fDestroyPending) return;
    ScrollInView();
    // A set fReceivedKeyUp is used up here and skips one forced repaint; otherwise the change is
    // painted at once instead of waiting for the next paint message.
    if (fReceivedKeyUp)
        fReceivedKeyUp = false;
    else if (HandleAllocated())
        Update();
}

void TVelinEdit::TypeText(const UnicodeString& Text) {
    // Pending virtual columns become real spaces in front of what is typed.
    if (fExtraCols > 0 && fOptions.Contains(veoPutExtraSpaces) && !(fBlockSelection && fSelLen != 0)) {
        UnicodeString text(size_t(fExtraCols), u' ');
        text += Text;
        SetSelTextBuf(text.c_str());
    } else {
        SetSelTextBuf(Text.c_str());
    }
}

bool TVelinEdit::CaretAtParEnd() {
    // The paragraph length leaves out the line break, so an offset between CR and LF also counts
    // as the end.
    return fcp->ParOffset() >= GetParLength(*fcp->Par());
}

void TVelinEdit::TypeCharacter(WideChar Key) {
    const bool nothingSelected = fSelLen == 0 && !fBlockSelection;
    // Overwriting stops at the paragraph end, where the next character would be the line break;
    // there the key is inserted and the lines stay apart.
    if (fOverWrite && nothingSelected && !CaretAtParEnd()) {
        // The character under the caret is replaced.
        const int32_t at = fcp->Pos();
        fSelStart->SetPos(at);
        fSelStop->SetPos(at + 1);
        // The one-character selection is built by hand, and the caret has to be one of its two
        // ends before the text is replaced.
        fcp = fSelStart;
        fSelLen = 1;
    } else if (Key == u' ' && nothingSelected && fOptions.Contains(veoDiscardTrailingSpaces) &&
               CaretAtParEnd()) {
        // A trailing space would be discarded: it waits as a virtual column.
        fExtraCols = std::min(fExtraCols + 1, MaxExtraCols);
        UpdateCaret();
        return;
    }
    const WideChar text[2] = {Key, 0};
    TypeText(text);
}

void TVelinEdit::EnterKey() {
    const bool nothingSelected = fSelLen == 0 && !fBlockSelection;
    if (fOverWrite && nothingSelected) {
        const int32_t line = fcp->VisibleLineNumber();
        TVelinNavigator target(this);
        // In overwrite mode Enter inserts nothing while a visible line follows; the caret goes to
        // the start of that line. On the last line it goes to the end of the text and a new line
        // is appended.
        if (line < fParagraphs->fVisibleLineCount - 1) {
            target.SetVisibleLineNumber(line + 1);
            fExtraCols = 0;
            ApplyMove(target, {});
        } else {
            target.SetPos(CharCount());
            ApplyMove(target, {});
            SetSelTextBuf(u"\r\n");
        }
        return;
    }
    if (nothingSelected && fOptions.Contains(veoAutoIndent)) {
        const int32_t col = fcp->Col();
        // The nearest line at or above the caret's that is not empty gives the indentation.
        TVelinNavigator nav(this);
        UnicodeString indent;
        for (int32_t line = fcp->VisibleLineNumber(); line >= 0; --line) {
            nav.SetVisibleLineNumber(line);
            const LineInfo info = vesLineAt(*nav.Par(), nav.ParLine());
            // Lines without characters are passed over, so Enter below an empty line still takes
            // the indentation of the text above it. If no line qualifies, indent stays empty and a
            // bare line break is inserted.
            if (info.Stop <= info.Start) continue;
            const int32_t count = LeadingBlanks(nav, col);
            indent = UnicodeString(vesParText(*nav.Par()).substr(size_t(info.Start), size_t(count)));
            break;
        }
        if (fOptions.Contains(veoDiscardTrailingSpaces) && CaretAtParEnd()) {
            int64_t columns = 0;
            // The indentation becomes virtual columns because real blanks on the new line would be
            // trailing ones. With fTabStops at 8, a tab and two spaces give 8 + 1 + 1 = 10
            // columns.
            for (WideChar c : indent) columns += c == u'\t' && fTabStops > 0 ? fTabStops : 1;
            SetSelTextBuf(u"\r\n");
            // The insertion can run change handlers, so the editor may be waiting for destruction
            // here. The columns are set after it because they belong to the caret's new line.
            if (fDestroyPending) return;
            fExtraCols = int32_t(std::min<int64_t>(columns, MaxExtraCols));
            UpdateCaret();
        } else {
            SetSelTextBuf((u"\r\n" + indent).c_str());
        }
        return;
    }
    SetSelTextBuf(u"\r\n");
}

void TVelinEdit::TabKey() {
    const bool nothingSelected = fSelLen == 0 && !fBlockSelection;
    if (fOptions.Contains(veoSmartTabs)) {
        if (fBlockSelection) EndBlockSelection(false);
        // The selected text is typed again with the blanks behind it, so a smart tab keeps a
        // selection instead of replacing it. With nothing selected and no stop found the text is
        // empty and the key does nothing.
        const UnicodeString text = SelText() + SmartTabText();
        if (text.empty()) return;
        TypeText(text);
    } else if (nothingSelected && fOptions.Contains(veoDiscardTrailingSpaces) && CaretAtParEnd()) {
        // A tab at the line end would be a trailing blank: the caret moves on to the next tab stop.
        const int32_t tabs = BlockTabWidth();
        const int32_t col =
            OffsetToCol(*fcp->Par(), fcp->ParOffset(), tabs, fParagraphs->fStaticFormat) + fExtraCols;
        // Columns already pending count as part of the position: with tab width 8, offset column 5
        // and 1 pending, col is 6, the next stop is 8 and fExtraCols becomes 1 + 2 = 3.
        fExtraCols = std::min(fExtraCols + (col / tabs + 1) * tabs - col, MaxExtraCols);
        UpdateCaret();
    } else {
        TypeText(u"\t");
    }
}

// Finds the stop in the nearest paragraph above that reaches beyond the caret column: the start of
// its next word. Under "int  foo" a caret at column 1 skips "nt" and both spaces to column 5 and
// gets 4 spaces. The first paragraph has none above it and gets an empty result.
UnicodeString TVelinEdit::SmartTabText() {
    if (fWordWrap) return u"\t";
    const int32_t parNb = fcp->ParNumber();
    if (parNb == 0) return {};
    const int32_t tabs = BlockTabWidth();
    const bool codes = fParagraphs->fStaticFormat;
    const int32_t c = OffsetToCol(*fcp->Par(), fcp->ParOffset(), tabs, codes);
    for (int32_t p = parNb - 1; p >= 0; --p) {
        const ParInfo& par = *fParagraphs->ParPointers(p);
        const int32_t length = GetParLength(par);
        // Columns are compared, not offsets, because tabs and format codes make the two differ
        // between paragraphs.
        if (OffsetToCol(par, length, tabs, codes) <= c) continue;
        const UnicodeStringView text = vesParText(par);
        int32_t offset = ColToOffset(par, c, tabs, codes);
        while (offset < length && !IsBlank(text[size_t(offset)])) ++offset;
        while (offset < length && IsBlank(text[size_t(offset)])) ++offset;
        return UnicodeString(size_t(std::max(OffsetToCol(par, offset, tabs, codes) - c, 0)), u' ');
    }
    return {};
}

} // namespace velin
