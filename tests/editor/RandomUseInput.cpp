// The operations of the random-use driver that come from the user's hands and the editor's own
// commands: keys and characters, the mouse, the clipboard, undo and redo, folding, style commands
// and attribute transfers, each with its weight and, where it can be stated, its effect on the model.
#include "tests/editor/RandomUse.h"

#include "headless/HeadlessWindowHost.h"
#include "platform/Clipboard.h"
#include "platform/Messages.h"

#include <algorithm>

namespace velin::test {

namespace {

headless::THeadlessWindowHost* Host(TRandomUse& U) {
    if (!U.Edit.HandleAllocated()) return nullptr;
    return &headless::HeadlessHost(U.Edit);
}

void Key(TRandomUse& U, uint16_t VK, TShiftState Shift) {
    headless::THeadlessWindowHost* host = Host(U);
    if (host == nullptr) return;
    host->Send(KeyMessage(WM_KEYDOWN, VK, Shift));
    host->Send(KeyMessage(WM_KEYUP, VK, Shift));
}

TShiftState SomeShift(TRandomUse& U) {
    TShiftState shift;
    if (U.OneIn(2)) shift.Include(ssShift);
    if (U.OneIn(4)) shift.Include(ssCtrl);
    return shift;
}

// A point inside the client area: the mouse never leaves the window, so no auto-scroll starts.
TPoint Inside(TRandomUse& U) {
    return {U.Below(std::max(1, U.Edit.ClientWidth())), U.Below(std::max(1, U.Edit.ClientHeight()))};
}

// A character typed where nothing but the selection can change: no pending columns before the
// caret, no column block, insert mode.
bool TypingIsPlain(TRandomUse& U) {
    return U.Edit.ExtraCols() == 0 && !U.Edit.ColumnBlockSelection() && !U.Edit.Overwrite();
}

bool Type(TRandomUse& U) {
    static const char16_t letters[] = u"abxyz0129_.()";
    headless::THeadlessWindowHost* host = Host(U);
    if (host == nullptr) return true;
    host->SetFocus();
    bool stated = true;
    for (int n = 1 + U.Below(6); n > 0; --n) {
        const WideChar c = letters[U.Below(int32_t(std::size(letters)) - 1)];
        const bool plain = stated && TypingIsPlain(U);
        const int32_t from = U.Edit.SelStartNav()->Pos(), to = U.Edit.SelStopNav()->Pos();
        host->Send(KeyMessage(WM_CHAR, c));
        if (plain) {
            U.ReplaceInModel(from, to, UnicodeString(1, c));
            U.SettleStyleCodes();
        } else {
            stated = false;
        }
    }
    return stated;
}

bool Move(TRandomUse& U) {
    static const uint16_t keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT};
    if (headless::THeadlessWindowHost* host = Host(U)) host->SetFocus();
    for (int n = 1 + U.Below(4); n > 0; --n) Key(U, keys[U.Below(int32_t(std::size(keys)))], SomeShift(U));
    // Leaving a line may discard the blanks typed before its end.
    return false;
}

bool EditKey(TRandomUse& U) {
    static const uint16_t keys[] = {VK_BACK, VK_DELETE, VK_RETURN, VK_TAB};
    if (headless::THeadlessWindowHost* host = Host(U)) host->SetFocus();
    const uint16_t vk = keys[U.Below(int32_t(std::size(keys)))];
    TShiftState shift;
    if (U.OneIn(4)) shift.Include(ssShift);
    Key(U, vk, shift);
    // Return and Tab come as characters too, as the platform sends them after the key.
    if (Host(U) != nullptr && (vk == VK_RETURN || vk == VK_TAB))
        Host(U)->Send(KeyMessage(WM_CHAR, vk == VK_RETURN ? 13 : 9, shift));
    return false;
}

bool Click(TRandomUse& U) {
    headless::THeadlessWindowHost* host = Host(U);
    if (host == nullptr) return true;
    const TPoint p = Inside(U);
    TShiftState shift;
    if (U.OneIn(3)) shift.Include(ssShift);
    TShiftState down = shift;
    down.Include(ssLeft);
    host->Send(MouseMessage(WM_MOUSEMOVE, p.X, p.Y, shift));
    if (U.OneIn(5)) {
        host->DoubleClick(p.X, p.Y, shift);
    } else {
        host->Send(MouseMessage(WM_LBUTTONDOWN, p.X, p.Y, down));
        host->Send(MouseMessage(WM_LBUTTONUP, p.X, p.Y, shift));
    }
    return true;
}

// A press, moves and a release inside the window; a press on the selection drags it, which moves
// or copies text, so the model is read back.
bool Drag(TRandomUse& U) {
    headless::THeadlessWindowHost* host = Host(U);
    if (host == nullptr) return true;
    TShiftState held;
    held.Include(ssLeft);
    if (U.OneIn(4)) held.Include(ssCtrl);
    const TPoint from = Inside(U);
    host->Send(MouseMessage(WM_LBUTTONDOWN, from.X, from.Y, held));
    TPoint at = from;
    for (int n = 1 + U.Below(5); n > 0; --n) {
        at = Inside(U);
        host->Send(MouseMessage(WM_MOUSEMOVE, at.X, at.Y, held));
    }
    TShiftState up = held;
    up.Exclude(ssLeft);
    host->Send(MouseMessage(WM_LBUTTONUP, at.X, at.Y, up));
    return false;
}

bool Wheel(TRandomUse& U) {
    headless::THeadlessWindowHost* host = Host(U);
    if (host == nullptr) return true;
    const TPoint p = Inside(U);
    host->Send(WheelMessage((U.Below(9) - 4) * WHEEL_DELTA / (U.OneIn(3) ? 3 : 1), p.X, p.Y));
    return true;
}

bool ClipboardOp(TRandomUse& U) {
    const bool block = U.Edit.ColumnBlockSelection();
    const int32_t from = U.Edit.SelStartNav()->Pos(), to = U.Edit.SelStopNav()->Pos();
    switch (U.Below(3)) {
    case 0: {
        const UnicodeString selected = U.Edit.SelText();
        U.Edit.CopyToClipboard();
        if (!block && from != to && Clipboard().Text() != selected)
            throw std::runtime_error("the clipboard holds another text than the selection: " +
                                     TextDifference(selected, Clipboard().Text()));
        return true;
    }
    case 1:
        U.Edit.CutToClipboard();

        if (block) return false;
        U.ReplaceInModel(from, to, u"");
        return true;
    default: {
        const bool blockOnBoard = Clipboard().HasFormat(TVelinEdit::ColumnBlockClipboardFormat());
        const bool any = Clipboard().HasText();
        const UnicodeString text = Clipboard().Text();
        U.Edit.PasteFromClipboard();
        if (!any) return true;

        if (block || blockOnBoard) return false;
        U.ReplaceInModel(from, to, text);
        return true;
    }
    }
}

bool UndoRedo(TRandomUse& U) {
    switch (U.Below(3)) {
    case 0:
        for (int n = 1 + U.Below(4); n > 0; --n) U.Edit.Undo();
        return false;
    case 1:
        for (int n = 1 + U.Below(4); n > 0; --n) U.Edit.Redo();
        return false;
    default: {
        // An undo and the redo after it leave the text as it was.
        const bool could = U.Edit.CanUndo();
        U.Edit.Undo();
        if (could) U.Edit.Redo();
        return true;
    }
    }
}

bool Folding(TRandomUse& U) {
    const int32_t pars = U.Edit.ParagraphCount();
    const int32_t a = U.Below(pars), b = U.Below(pars);
    switch (U.Below(6)) {
    case 0:
        U.Edit.MakeCollapsibleBlock(std::min(a, b), std::max(a, b));
        break;
    case 1:
        U.Edit.CollapseBlock(a, 1 + U.Below(3));
        break;
    case 2:
        U.Edit.ExpandBlock(a, 1 + U.Below(3));
        break;
    case 3:
        if (U.OneIn(2))
            U.Edit.CollapseAll(U.OneIn(2), U.OneIn(2), U.OneIn(2));
        else
            U.Edit.ExpandAll(U.OneIn(2), U.OneIn(2), U.OneIn(2));
        break;
    case 4:
        U.Edit.RemoveCollapsibleBlock(a);
        break;
    default:
        if (U.OneIn(2))
            U.Edit.CollapseSel();
        else
            U.Edit.ExpandSel();
    }
    return true;
}

bool StyleCommand(TRandomUse& U) {
    const int32_t a = U.Position(), b = U.Position();
    switch (U.Below(4)) {
    case 0: {
        static const WideChar codes[] = {veCodeBold, veCodeItalic, veCodeUnderline, veCodeHighlight,
                                         veCodeAltFont};
        U.Edit.SetSelAttrib(codes[U.Below(int32_t(std::size(codes)))]);
        // With static styles the codes go around the selection; without, nothing changes.
        return !U.Edit.StaticFormat();
    }
    case 1:
        U.FixedAttributes = true;
        U.Edit.SetDynStyle(a, b, U.OneIn(2) ? TVelinFontStyles{} : TVelinFontStyles{vfsBold}, false,
                           U.Below(3), crDefault, U.OneIn(2) ? clNone : TColor(0xFF00), clNone, U.OneIn(2));
        return true;
    case 2:
        U.FixedAttributes = true;
        U.Edit.ClearStyle(a);
        return true;
    default:
        U.FixedAttributes = true;
        U.Edit.ClearStyleRange(a, b);
        return true;
    }
}

// The text and attributes of one range laid over another: the text that comes in is the text
// part of the transfer value.
bool DynTransfer(TRandomUse& U) {
    const int32_t a = U.Position(), b = std::min(U.Edit.CharCount(), a + U.Below(40));
    const UnicodeString value = U.Edit.DynText(a, b);
    if (value.empty()) return true;
    const uint32_t records = uint32_t(value[0]) | uint32_t(value[1]) << 16;
    // A 32-bit count in a header of four units, then 62 units a record.
    const size_t textAt = 4 + size_t(records) * 62;
    if (textAt > value.size()) throw std::runtime_error("DynText holds fewer records than it counts");
    const int32_t c = U.Position(), d = std::min(U.Edit.CharCount(), c + U.Below(10));
    U.FixedAttributes = true;
    U.Edit.SetDynText(c, d, value);
    U.ReplaceInModel(c, d, UnicodeStringView(value).substr(textAt));
    return true;
}

} // namespace

void AddInputOps(std::vector<TRandomOp>& Ops) {
    const TRandomOp more[] = {
        {"type", 10, Type},
        {"key-move", 6, Move},
        {"key-edit", 5, EditKey},
        {"click", 4, Click},
        {"drag", 3, Drag},
        {"wheel", 2, Wheel},
        {"clipboard", 4, ClipboardOp},
        {"undo-redo", 5, UndoRedo},
        {"folding", 3, Folding},
        {"style-command", 2, StyleCommand},
        {"dyn-transfer", 1, DynTransfer},
    };
    Ops.insert(Ops.end(), std::begin(more), std::end(more));
}

} // namespace velin::test
