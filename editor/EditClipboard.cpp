// TVelinEdit and the clipboard: copy, cut and paste of plain text and column blocks (marked by a
// registered format), inserting a column block, the built-in popup menu and the edit-action queries.
#include "editor/VelinEdit.h"

#include "editor/EditLocks.h"

#include "platform/Clipboard.h"
#include "platform/Menus.h"
#include "support/ParRecords.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace velin {

namespace {

// The format other editors use to mark clipboard text as a column block: one byte, 2.
constexpr const char16_t* vesColumnBlockFormatName = u"Borland IDE Block Type";
constexpr uint8_t vesColumnBlockMarker = 2;

// Opening in the constructor and closing in the destructor keeps the two paired on early returns
// and exceptions. Copying is deleted because each copy would close the board once more.
class TClipboardScope {
public:
    explicit TClipboardScope(TClipboard& Board) : fBoard(Board) { fBoard.Open(); }
    ~TClipboardScope() { fBoard.Close(); }
    TClipboardScope(const TClipboardScope&) = delete;
    TClipboardScope& operator=(const TClipboardScope&) = delete;

private:
    TClipboard& fBoard;
};

// Keeps the selection around an edit with veoNoOverwriteBlocks, on every exit path.
class TKeptBlock {
public:
    TKeptBlock(TVelinEdit& Edit, bool Keep) : fEdit(Edit), fKeep(Keep) {
        // With Keep false nothing is prepared and both navigators stay null. The destructor tests
        // the same flag, so EndKeepBlock runs only after a matching PrepareKeepBlock.
        if (fKeep) fEdit.PrepareKeepBlock(fNav1, fNav2, fOffsets);
    }
    // Ending the block releases its lock, whose change reports may raise: that passes on to the
    // caller, unless the scope is already left by an exception, which then goes on alone.
    ~TKeptBlock() noexcept(false) {
        if (!fKeep || fEdit.DestroyPending()) return;
        // Compared with the count at construction, not with zero: a scope created while another
        // exception is already unwinding starts at 1, and only a count of 2 means that this scope
        // itself is being left by an exception.
        if (std::uncaught_exceptions() > fUnwinding) {
            // An exception escaping a destructor during unwinding would end the program through
            // std::terminate.
            try {
                fEdit.EndKeepBlock(fNav1, fNav2, fOffsets);
            } catch (...) {
                // The exception that is leaving the scope is the one to report.
            }
            return;
        }
        fEdit.EndKeepBlock(fNav1, fNav2, fOffsets);
    }
    TKeptBlock(const TKeptBlock&) = delete;
    TKeptBlock& operator=(const TKeptBlock&) = delete;

private:
    TVelinEdit& fEdit;
    bool fKeep;
    TVelinNavigator* fNav1 = nullptr;
    TVelinNavigator* fNav2 = nullptr;
    TPoint fOffsets;
    int fUnwinding = std::uncaught_exceptions();
};

// Lines as a string list splits text: at CR LF, CR or LF; a break at the very end opens no line.
std::vector<UnicodeString> SplitBlockLines(const UnicodeString& Text) {
    std::vector<UnicodeString> lines;
    size_t start = 0;
    const size_t n = Text.size();
    // "a\r\n\nb" gives "a", "" and "b": the CR LF is taken as one break and the lone LF ends an
    // empty line. Empty text gives no lines, so InsertBlock then inserts nothing.
    while (start < n) {
        size_t end = start;
        while (end < n && Text[end] != u'\r' && Text[end] != u'\n') ++end;
        lines.emplace_back(Text, start, end - start);
        if (end < n && Text[end] == u'\r') {
            ++end;
            if (end < n && Text[end] == u'\n') ++end;
        } else if (end < n) {
            ++end;
        }
        start = end;
    }
    return lines;
}

struct TPopupItemDef {
    const char16_t* Caption;
    int Tag;
};
// The position in this table is also the index into fInternalPopupItems, and the tag selects the
// case in PopupClickHandler. Moving an entry means changing the indices used there; the separators
// hold places 2 and 6.
constexpr TPopupItemDef vesPopupItems[8] = {{u"&Undo", 100}, {u"&Redo", 101},      {u"-", 0},
                                            {u"Cu&t", 102},  {u"&Copy", 103},      {u"&Paste", 104},
                                            {u"-", 0},       {u"&Select all", 105}};

} // namespace

uint32_t TVelinEdit::ColumnBlockClipboardFormat() {
    static const uint32_t format = RegisterClipboardFormat(vesColumnBlockFormatName);
    return format;
}

bool TVelinEdit::CanCut() const noexcept {
    // fSelLen is negative for a selection that extends to the left, hence the test against zero. A
    // column block counts whatever fSelLen says.
    return !fReadOnly && !fDisplayOnly && (fSelLen != 0 || fBlockSelection);
}

bool TVelinEdit::CanCopy() const noexcept {
    return !fDisplayOnly && (fSelLen != 0 || fBlockSelection);
}

bool TVelinEdit::CanPaste() const noexcept {
    // The clipboard's content is not looked at here; the popup menu adds its own HasText test.
    return !fReadOnly && !fDisplayOnly;
}

bool TVelinEdit::CanSelectAll() const noexcept {
    return !fDisplayOnly && CharCount() > 0;
}

bool TVelinEdit::CanDelete() const noexcept {
    return !fReadOnly && !fDisplayOnly && (fSelLen != 0 || fBlockSelection);
}

void TVelinEdit::CopyToClipboard() {
    // With nothing selected the clipboard keeps what it holds.
    if (fSelLen == 0 && !fBlockSelection) return;
    const bool block = fBlockSelection;
    UnicodeString text = block ? ColumnBlockText() : SelText();
    if (!block && fOptions.Contains(veoPlainClipboard) && StaticFormat()) text = StripCodes(text);
    TClipboard& board = Clipboard();
    // The text is gathered before the board is opened, and the text and its block marker are set
    // within one opening.
    TClipboardScope open(board);
    board.SetText(text);
    if (block) board.SetData(ColumnBlockClipboardFormat(), {vesColumnBlockMarker});
}

void TVelinEdit::CutToClipboard() {
    if (fSelLen == 0 && !fBlockSelection) return;
    // The copy comes first because the deletion removes the selected text; if copying raises,
    // nothing is deleted.
    CopyToClipboard();
    SetSelTextBuf(nullptr);
}

void TVelinEdit::PasteFromClipboard() {
    TRunningScope running(*this);
    // Declared after the running scope and so destroyed before it: the kept block ends while the
    // editor still counts as running.
    TKeptBlock kept(*this, fOptions.Contains(veoNoOverwriteBlocks));
    TClipboard& board = Clipboard();
    bool block = false;
    if (fOptions.Contains(veoBlockSelection) && board.HasFormat(ColumnBlockClipboardFormat())) {
        TClipboardScope open(board);
        const auto marker = board.Data(ColumnBlockClipboardFormat());
        // The format's presence is enough: absent or empty data still means a column block. Only a
        // first byte other than 2 makes it plain text.
        block = !marker || marker->empty() || (*marker)[0] == vesColumnBlockMarker;
    }
    if (!board.HasText()) return;
    // Set on both sides of the insertion, but not afterwards on an editor whose destruction is
    // pending.
    fUndoBreak = true;
    const UnicodeString text = board.Text();
    if (block)
        InsertBlock(text);
    else
        SetSelText(text);
    if (fDestroyPending) return;
    fUndoBreak = true;
}

void TVelinEdit::InsertBlock(const UnicodeString& Block) {
    TRunningScope running(*this);
    TKeptBlock kept(*this, fOptions.Contains(veoNoOverwriteBlocks));
    const std::vector<UnicodeString> lines = SplitBlockLines(Block);
    const bool codes = fParagraphs->fStaticFormat;
    int32_t column;
    if (HandleAllocated() && fLockedCount == 0) {
        UpdateCaret();
        if (fDestroyPending) return;
        // The caret's x is turned into text coordinates and then into columns: caret 90, scrolled
        // by 0, margin 10 and a space width of 8 give column 10. The max avoids a division by
        // zero.
        column = (fCaretX + fDisplayLeft - fLeftMargin) / std::max(fSpaceWidth, 1);
    } else {
        // No window to measure on: the caret's column in characters.
        column = OffsetToCol(*fcp->Par(), fcp->ParOffset(), BlockTabWidth(), codes) + fExtraCols;
    }
    column = std::clamp(column, 0, MaxExtraCols);
    {
        TUpdateScope locked(*this);
        // Taken once before the loop, since each SetSelStart below moves the caret.
        const int32_t firstPar = fcp->ParNumber();
        for (size_t i = 0; i < lines.size(); ++i) {
            const int32_t parNb = firstPar + int32_t(i);
            // The block reaches below the last paragraph, so a break added at the end of the text
            // makes the next one.
            if (parNb >= fParagraphs->Count()) {
                SetSelStart(CharCount());
                SetSelText(u"\r\n");
                if (fDestroyPending) return;
            }
            const ParInfo& par = *fParagraphs->ParPointers(parNb);
            const int32_t offset = ColToOffset(par, column, BlockTabWidth(), codes);
            const int32_t lacking =
                std::clamp(ColToExtra(par, column, BlockTabWidth(), codes), 0, MaxExtraCols);
            // Read afresh for each line, because the earlier insertions have shifted the
            // paragraphs below them.
            const int32_t start = par.StartOffset;
            SetSelStart(start + offset);
            // A paragraph too short to reach the column is filled up with blanks first, so that
            // the block's lines stay aligned.
            SetSelText(UnicodeString(size_t(lacking), u' ') + lines[i]);
            if (fDestroyPending) return;
        }
    }
    // Reached after the inner scope has released its own lock; a lock held by a caller still
    // prevents scrolling.
    if (fLockedCount == 0) ScrollInView();
}

TPopupMenu* TVelinEdit::InternalPopup() {
    if (fInternalPopup != nullptr) return fInternalPopup;
    auto* menu = new TPopupMenu(this);
    for (size_t i = 0; i < std::size(vesPopupItems); ++i) {
        auto* item = new TMenuItem(nullptr);
        item->SetCaption(vesPopupItems[i].Caption);
        item->SetTag(vesPopupItems[i].Tag);
        item->OnClick = [this](TObject* Sender) { PopupClickHandler(Sender); };
        menu->Items().Add(item);
        fInternalPopupItems[i] = item;
    }
    // The menu and its items share one handler, which tells them apart by Sender.
    menu->OnPopup = [this](TObject* Sender) { PopupClickHandler(Sender); };
    fInternalPopup = menu;
    return menu;
}

void TVelinEdit::PopupClickHandler(TObject* Sender) {
    if (Sender == nullptr) return;
    TRunningScope running(*this);
    if (Sender == fInternalPopup) {
        fInternalPopupItems[0]->SetEnabled(CanUndo());
        fInternalPopupItems[1]->SetEnabled(CanRedo());
        const bool selection = fSelLen != 0 || fBlockSelection;
        const bool writable = !fReadOnly && !fDisplayOnly;
        fInternalPopupItems[3]->SetEnabled(selection && writable);
        fInternalPopupItems[4]->SetEnabled(selection);
        fInternalPopupItems[5]->SetEnabled(writable && Clipboard().HasText());
        // Called after the states are set, so the handler can override them.
        if (OnInternalPopup) OnInternalPopup(fInternalPopup);
        return;
    }
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (item == nullptr) return;
    switch (item->Tag()) {
    case 100:
        Undo();
        // The command may have left the editor waiting for destruction, in which case it must not
        // scroll.
        if (!fDestroyPending) ScrollInView();
        break;
    case 101:
        Redo();
        if (!fDestroyPending) ScrollInView();
        break;
    case 102:
        CutToClipboard();
        if (!fDestroyPending) ScrollInView();
        break;
    case 103:
        CopyToClipboard();
        break;
    case 104:
        PasteFromClipboard();
        if (!fDestroyPending) ScrollInView();
        break;
    case 105:
        SelectAll();
        break;
    default:
        break;
    }
}

} // namespace velin
