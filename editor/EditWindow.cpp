// TVelinEdit as a window: the message routine with its listeners, the messages the control handles
// itself, window creation and destruction, bounds, focus and caret, and the display refresh.
#include "editor/VelinEdit.h"

#include "support/FormatThread.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace velin {

namespace {

// Saturates instead of wrapping, so a pixel position beyond the 32-bit range stays at the nearest
// end and keeps its sign.
int32_t ClampToInt32(int64_t Value) noexcept {
    return int32_t(
        std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

// A missing list is accepted and ignored. The running scope keeps the editor alive while listeners
// run, so callers have to test fDestroyPending afterwards.
void TVelinEdit::DoNotify(TveNotifyList* List, TveEvents Events) {
    if (List == nullptr) return;
    TRunningScope running(*this);
    List->Notify(this, Events);
}

void TVelinEdit::WndProc(TMessage& Message) {
    // An editor waiting for destruction handles nothing more.
    if (fDestroyPending) return;
    TRunningScope running(*this);
    // Listeners see the message through WinMsg, a copy. Setting its Result to 127 there keeps the
    // control from handling the message, while Message itself stays unchanged.
    WinMsg = Message;
    DoNotify(fMsgList.get(), TveEvents{veeMessage});
    if (fDestroyPending) return;
    if (WinMsg.Result != 127) TCustomControl::WndProc(Message);
    if (fDestroyPending) return;
    // The level stays raised over the after-message walk as well, so that a listener freeing the
    // editor there does not pull the list from under the walk.
    WinMsg = Message;
    DoNotify(fMsgList.get(), TveEvents{veeAfterMessage});
}

void TVelinEdit::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
    case VEUpdateBkg:
        UpdateBkg(Message);
        return;
    case WM_SETFOCUS:
        TCustomControl::Dispatch(Message);
        // The flag has to be set before the caret is made, because CreateEditCaret does nothing
        // without focus.
        fFocused = true;
        if (!fDisplayOnly) CreateEditCaret();
        // A selection hidden without focus looks different from now on, so its lines need
        // repainting; WM_KILLFOCUS does the same in the other direction.
        if (fHideSelection && fSelLen != 0 && fLockedCount == 0) InvalidateSelection();
        return;
    case WM_KILLFOCUS:
        TCustomControl::Dispatch(Message);
        fFocused = false;
        if (!fDisplayOnly) DestroyEditCaret();
        if (fHideSelection && fSelLen != 0 && fLockedCount == 0) InvalidateSelection();
        return;
    case WM_GETDLGCODE:
        Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
        // Without this bit the dialog keeps Tab for moving between controls and TabKey is not
        // reached.
        if (fWantTabs && !fDisplayOnly) Message.Result |= DLGC_WANTTAB;
        return;
    case WM_ERASEBKGND:
        // Painting covers every pixel.
        Message.Result = 1;
        return;
    case CM_FONTCHANGED:
        TCustomControl::Dispatch(Message);
        FontChangedHandler();
        return;
    case WM_VSCROLL:
        WMVScroll(Message);
        return;
    case WM_HSCROLL:
        WMHScroll(Message);
        return;
    case CM_CTL3DCHANGED:
        TCustomControl::Dispatch(Message);
        // CreateParams picks the border style from Ctl3D, so the window must be created anew for
        // the change to show.
        RecreateWnd();
        return;
    // ---- Keyboard ----
    case WM_CHAR:
        TCustomControl::Dispatch(Message);
        // The typed character may have moved the caret, and an open composition window has to
        // follow it. The inherited call can run handlers, hence the test for destruction.
        if (!fDestroyPending && fInComposition) PlaceCompositionWindow(false);
        return;
    case WM_IME_STARTCOMPOSITION:
        WMImeStartComposition(Message);
        return;
    case WM_IME_COMPOSITION:
        WMImeComposition(Message);
        return;
    case WM_IME_ENDCOMPOSITION:
        WMImeEndComposition(Message);
        return;
    // ---- end of keyboard ----
    // ---- Mouse cursor and clipboard (EditMouse.cpp, EditClipboard.cpp) ----
    case WM_SETCURSOR:
        // The low word of LParam is the hit-test code. While a line selection is under way the
        // arrow replaces the usual cursor in the client area, and the result 1 stops further
        // cursor handling.
        if (LoWord(uintptr_t(Message.LParam)) == HTCLIENT && fStartLineSelection >= 0 && HandleAllocated()) {
            Handle().SetCursorNow(crVERightArrow);
            Message.Result = 1;
            return;
        }
        TCustomControl::Dispatch(Message);
        return;
    case WM_CUT:
        CutToClipboard();
        // Cutting changes the text and so can run handlers that ask for destruction; the view is
        // not touched after that.
        if (!fDestroyPending) ScrollInView();
        return;
    case WM_COPY:
        CopyToClipboard();
        return;
    case WM_PASTE:
        PasteFromClipboard();
        if (!fDestroyPending) ScrollInView();
        return;
    // ---- end of mouse cursor and clipboard ----
    default:
        // Painting, the cursor, characters and composition, scrolling, and cut, copy, paste and
        // undo join here as their handlers come.
        TCustomControl::Dispatch(Message);
    }
}

// Runs in a fixed order: change listeners, then CM_TEXTCHANGED if message listeners exist, then
// OnChange. Any of them may ask for destruction, which ends the chain.
void TVelinEdit::Change() {
    TRunningScope running(*this);
    DoNotify(fNotifyList.get(), TveEvents{veeChange});
    if (fDestroyPending) return;
    if (fMsgList->Count() > 0) {
        Perform(CM_TEXTCHANGED);
        if (fDestroyPending) return;
    }
    if (OnChange) OnChange(this);
}

void TVelinEdit::CreateParams(TCreateParams& Params) {
    TCustomControl::CreateParams(Params);
    if (fVScrollBar) Params.Style |= WS_VSCROLL;
    if (fHScrollBar) Params.Style |= WS_HSCROLL;
    // The host's controls are new-style: with the 3-D look a single border is the client edge.
    if (fBorderStyle == bsSingle) {
        // The two borders exclude each other: leaving WS_BORDER set beside the client edge would
        // draw a second frame.
        if (Ctl3D()) {
            Params.Style &= ~WS_BORDER;
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        } else {
            Params.Style |= WS_BORDER;
        }
    }
}

// Also runs when the window is recreated, so it resets the view to the top and drops pending
// columns. The order matters: the line width comes from the new client area, and the font fields
// must be current before Reformat measures the text.
void TVelinEdit::CreateWnd() {
    TCustomControl::CreateWnd();
    fExtraCols = 0;
    fXCaretRunningPos = std::numeric_limits<int32_t>::min();
    fLineWidth = ClientWidth();
    fLineBitmap = std::make_unique<TBitmap>(fLineWidth, std::max(fLineHeight, 1));
    UpdateFontDependantFields();
    if (fUpdateMode == umBackground) StartFormatThread();
    Reformat();
    fDisplayLeft = 0;
    fTopOrigin = 0;
    fDisplayTop->SetPos(0);
    UpdateScrollBars();
    if (fVScrollBar) Handle().SetScrollPos(SB_VERT, 0, true);
    if (fHScrollBar) Handle().SetScrollPos(SB_HORZ, 0, true);
    if (OnVScroll) OnVScroll(this);
}

void TVelinEdit::DestroyWindowHandle() {
    fLineBitmap.reset();
    // The formatting thread is stopped while the window still exists; CreateWnd starts it again in
    // background mode.
    StopFormatThread(false);
    fCaretCreated = false;
    TCustomControl::DestroyWindowHandle();
}

int64_t TVelinEdit::TextHeight() const noexcept {
    // Multiplied in 64 bits: 200000 lines of 65535 pixels come to about 13 billion, far beyond 32
    // bits.
    return int64_t(fParagraphs->fVisibleLineCount) * fLineHeight;
}

void TVelinEdit::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    const bool live = HandleAllocated();
    bool reachedBelow = false;
    // Taken before the resize, as it asks whether the old window was still filled with text to
    // about its lower edge. If it was not, the empty space below was there already and the view is
    // left where it is.
    if (live) reachedBelow = fTopOrigin < TextHeight() - EditRect().Bottom + 5;
    TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (!HandleAllocated() || fInScrollParams) return;
    // One more than the whole lines that fit, to count the partly visible one: 300 pixels at 20
    // per line give 16.
    fDisplayLines = ClientHeight() / fLineHeight + 1;
    UpdateScrollBars();
    if (!live || !reachedBelow) return;
    // Keeps a growing window from showing needless space below the text. With a text height of
    // 1000, an origin of 650 and the bottom moving from 300 to 500, the last origin is 503, so the
    // view moves back to 503. A text shorter than the window gives a negative value, held at 0.
    const int64_t lastOrigin = TextHeight() - EditRect().Bottom + 3;
    if (lastOrigin < fTopOrigin) {
        fTopOrigin = ClampToInt32(std::max<int64_t>(lastOrigin, 0));
        fDisplayTop->SetVisibleLineNumber(fTopOrigin / fLineHeight);
        Invalidate();
    }
}

int32_t TVelinEdit::FirstVisibleLine() const noexcept {
    return fTopOrigin / fLineHeight;
}

void TVelinEdit::RefreshDisplay() {
    if (!HandleAllocated()) return;
    const int32_t lastTop = std::max(fParagraphs->fVisibleLineCount - fDisplayLines + 1, 0);
    if (fDisplayTop->VisibleLineNumber() > lastTop) {
        fDisplayTop->SetVisibleLineNumber(lastTop);
        fTopOrigin = ClampToInt32(int64_t(lastTop) * fLineHeight);
    }
    Invalidate();
    Update();
    UpdateCaret();
}

// Both lines are included and may come in either order.
void TVelinEdit::InvalidateLines(int32_t Line1, int32_t Line2, bool Erase) {
    if (!HandleAllocated()) return;
    if (Line1 > Line2) std::swap(Line1, Line2);
    const int64_t top = int64_t(Line1) * fLineHeight - fTopOrigin;
    const int64_t bottom = (int64_t(Line2) + 1) * fLineHeight - fTopOrigin;
    const int32_t height = ClientHeight();
    if (bottom <= 0 || top >= height) return;
    const TRect band{0, int32_t(std::max<int64_t>(top, 0)), fLineWidth,
                     int32_t(std::min<int64_t>(bottom, height))};
    InvalidateRect(&band, Erase);
}

void TVelinEdit::InvalidateSelection() {
    if ((fSelLen == 0 && !fBlockSelection) || !HandleAllocated()) return;
    InvalidateLines(fSelStart->VisibleLineNumber(), fSelStop->VisibleLineNumber(), false);
}

int32_t TVelinEdit::CaretWidthRT() const noexcept {
    // A width of 0 means automatic, growing with the line height: 28 pixels give 28 / 14 + 1 = 3.
    return fCaretWidth == 0 ? fLineHeight / 14 + 1 : fCaretWidth;
}

// A negative Height stands for the full line height, and 0 is raised to 1. An existing caret is
// replaced, which is how a new size takes effect.
void TVelinEdit::CreateEditCaret(int32_t Height) {
    if (!HandleAllocated() || !fFocused || fDisplayOnly) return;
    TWindowHost& host = Handle();
    if (fCaretCreated) host.DestroyCaret();
    host.CreateCaret(std::max(1, CaretWidthRT()), Height < 0 ? fLineHeight : std::max(1, Height));
    fCaretCreated = true;
    // The caret is placed before it is shown, so it does not flash at its old position.
    UpdateCaret();
    host.ShowCaret();
}

void TVelinEdit::DestroyEditCaret() {
    if (!fCaretCreated) return;
    // Cleared even when the window is already gone, so the next focus creates a new caret.
    fCaretCreated = false;
    if (HandleAllocated()) Handle().DestroyCaret();
}

void TVelinEdit::FontChangedHandler() {
    if (fAutoLineHeight) {
        // Font heights may be negative, so the absolute value counts: -13 gives a line height of
        // 14. Widening first keeps the smallest 32-bit value from overflowing, and the lower bound
        // of 1 keeps the divisions by fLineHeight valid.
        const int64_t height = std::llabs(int64_t(Font().Height())) + 1;
        fLineHeight = int32_t(std::clamp<int64_t>(height, 1, 65535));
    }
    if (HandleAllocated()) {
        UpdateFontDependantFields();
        Invalidate();
        Reformat();
        fDisplayLeft = 0;
        fTopOrigin = 0;
        fDisplayTop->SetPos(0);
        UpdateScrollBars();
        if (fVScrollBar) Handle().SetScrollPos(SB_VERT, 0, true);
        if (fHScrollBar) Handle().SetScrollPos(SB_HORZ, 0, true);
        if (OnVScroll) OnVScroll(this);
        // The caret was made for the old line height and is rebuilt for the new one.
        if (fCaretCreated) CreateEditCaret();
    }
    DoNotify(fNotifyList.get(), TveEvents{veeFontChanged});
}

void TVelinEdit::Loaded() {
    TCustomControl::Loaded();
    ResolvePendingReferences();
    // The text is read before StaticFormat (the stream holds the properties in name order), so its
    // paragraphs did not take the styles that the codes of the ones before leave open: the text is
    // read again under the setting, as the setter does, stray codes and Modified kept.
    if (fParagraphs->fStaticFormat && CharCount() > 0) {
        const bool modified = fModified;
        TMemoryStream text;
        // Switched off for the saving alone, so that stray codes reach the stream; it is restored
        // on the exception path as well, and before the text is loaded again.
        const bool strip = std::exchange(fStripStrayCtrlCodes, false);
        try {
            SaveToStream(text, false);
        } catch (...) {
            fStripStrayCtrlCodes = strip;
            throw;
        }
        fStripStrayCtrlCodes = strip;
        text.SetPosition(0);
        LoadFromStream(text, false);
        // Reading the text again is not an edit by the user, so the flag from before is put back.
        fModified = modified;
    }
    // Cleared after the possible second load, so that no undo step leads back into a state from
    // before loading finished.
    ClearUndo();
    // Keywords, start-stop keys or a highlighter require their styles to be applied to the loaded
    // text; without them formatting alone is enough.
    if ((fApplyKeyWords && fKeywords->Count() > 0) || (fApplyStartStopKeys && fStartStopKeys->Count() > 0) ||
        fHighlighter != nullptr)
        ReApplyKeywords();
    else
        Reformat();
}

} // namespace velin
