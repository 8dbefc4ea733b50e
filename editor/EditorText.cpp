// TVelinEdit: loading and saving the text through streams, the update lock, reading text and
// display lines, the adapters and the options that reload the text.
#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace velin {

// Moves text between streams and the editor, hands out copies of ranges, paragraphs and display
// lines, and applies option changes. Loading is the central path: it raises the lock, discards the
// old paragraphs and undo data, and fills the paragraph list. A common closing step then resets
// caret, selection and navigators, gives the lock back and lays out or schedules layout. Clearing
// the text and switching on the trimming of trailing spaces both go through that same path, so
// they also drop the undo data and raise the change notifications.
void TVelinEdit::LoadFromStream(TStream& Stream, bool Ascii) {
    // Change and the listeners below may delete the editor: it goes when this returns.
    TRunningScope running(*this);
    fModified = true;
    ++fLockedCount;
    const int32_t oldLines = fParagraphs->fTrueLineCount;
    CleanUp();
    ClearUndo();
    // Clearing the cached upper-case paragraph joins the clean-up here.
    fLoadingContent = true;

    // Runs whether or not the load raised: the editor is left consistent and unlocked.
    auto finish = [this, oldLines, &Stream] {
        fLoadingContent = false;
        TParagraphsList& list = *fParagraphs;
        if (list.Count() == 0) {
            // A load that failed before its first paragraph: the editor always holds one.
            const ParInfo empty{};
            list.Add(&empty);
            list.fTextLen = 0;
            list.fTrueLineCount = list.fVisibleLineCount = 1;
        }
        // Negative values mean the widest line is unknown; EndModifications searches for it again
        // when fMaxLineNumber is below zero.
        fMaxLineWidth = -1;
        fMaxLineNumber = -1;
        fStartLineSelection = -1;
        fSelLen = 0;
        fExtraCols = 0;
        fcp = fSelStart;
        fXCaretRunningPos = std::numeric_limits<int32_t>::min();
        for (TVelinNavigator* nav : fNavigators) {
            // Navigators cache a paragraph pointer and number that belong to the old text, so they
            // are reset before OnParse or the layout below can use them.
            nav->Invalidate();
            nav->fPos = 0;
        }
        // The handler's error waits until the lock is given back.
        std::exception_ptr parseError;
        // The lock is still held here, so replacements made by the handler do not each trigger a
        // layout through EndModifications.
        if (OnParse) {
            try {
                OnParse(this, 0, CharCount());
            } catch (...) {
                parseError = std::current_exception();
            }
        }
        if (fLockedCount > 0) --fLockedCount;
        fTopOrigin = 0;
        fDisplayLeft = 0;
        // The last report of the load: the stream position reached (its end unless it failed).
        fParagraphs->fLoadPosition = int32_t(std::min<int64_t>(Stream.Position(), INT32_MAX));
        if (OnProgress) OnProgress(fParagraphs.get());
        if (fLockedCount == 0) {
            // This is the empty modified range: with the start at the count and the stop at -1,
            // EndModifications finds nothing to lay out.
            list.fModStartLine = list.fTrueLineCount;
            list.fModStartPar = list.Count();
            list.fModStopPar = -1;
            list.fModLinesOffset = 0;
        } else {
            // An outer lock is still held, so the line difference is left for EndModifications:
            // 100 lines replaced by 40 give -60.
            list.fModLinesOffset = list.fTrueLineCount - oldLines;
        }
        if (fLockedCount == 0 && !ComponentState().Contains(csReading)) {
            if (fAltCanvas != nullptr || (ComponentState().Contains(csDesigning) && HandleAllocated())) {
                FormatNow(0, list.Count() - 1, true, true);
            } else if (HandleAllocated()) {
                Invalidate();
                if (fUpdateMode == umImmediate)
                    FormatPending();
                else if (fUpdateMode == umBackground)
                    SignalFormatThread();
                UpdateScrollBars();
                UpdateCaret(false);
            }
        }
        if (parseError) std::rethrow_exception(parseError);
    };

    try {
        fLoadStreamSize = Stream.Size();
        // Starts as the current line break and is adopted only after a successful load with
        // veoAutoLineBreak set.
        TvesLineBreak found = TvesLineBreak(fLineBreak);
        fParagraphs->LoadFromStream(Stream, Ascii, fNull, fOptions.Contains(veoDiscardTrailingSpaces), found,
                                    OnProgress, fProgressInterval);
        if (fOptions.Contains(veoAutoLineBreak)) fLineBreak = TVelinLineBreak(found);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    Change();
    // The running scope keeps the object alive until return, but an editor marked for deletion no
    // longer notifies its listeners.
    if (fDestroyPending) return;
    DoNotify(fNotifyList.get(), TveEvents{veeNewContent});
}

void TVelinEdit::SaveToStream(TStream& Stream, bool Ascii) {
    struct TSavingFlag {
        bool& Flag;
        explicit TSavingFlag(bool& F) : Flag(F) { Flag = true; }
        // The destructor lowers the flag even when saving throws.
        ~TSavingFlag() { Flag = false; }
    } saving(fSavingContent);
    fParagraphs->SaveToStream(Stream, Ascii, fStripStrayCtrlCodes,
                              fOptions.Contains(veoDiscardTrailingSpaces), TvesLineBreak(fLineBreak),
                              OnProgress, fProgressInterval);
}

void TVelinEdit::Clear() {
    TMemoryStream empty;
    // The empty stream still leaves one empty paragraph, since the load's closing step adds one if
    // needed.
    LoadFromStream(empty, false);
}

bool TVelinEdit::LoadTruncated() const noexcept {
    return fParagraphs->fLoadStoppedAtNull;
}

void TVelinEdit::SetOptions(TVelinEditOptions Value) {
    if (Value == fOptions) return;
    const TVelinEditOptions old = fOptions;
    fFixedBMPBackground =
        Value.Contains(veoFixedBackground) && fBackground->Width() > 0 && fBackground->Height() > 0;
    // Only switching the option on needs a reload; switching it off cannot bring back blanks
    // already removed.
    const bool trimNow = Value.Contains(veoDiscardTrailingSpaces) &&
                         !old.Contains(veoDiscardTrailingSpaces) && !ComponentState().Contains(csReading);
    // Must be set before the round trip below, because saving and loading both read the trimming
    // option from fOptions.
    fOptions = Value;
    if (trimNow) {
        // LoadFromStream sets fModified, so the earlier value is kept and put back.
        const bool modified = fModified;
        TMemoryStream text;
        SaveToStream(text, false);
        // Saving leaves the position at the end, where the load would find nothing to read.
        text.SetPosition(0);
        LoadFromStream(text, false);
        fModified = modified;
        return;
    }
    if (!HandleAllocated()) return;
    auto changed = [&](TVelinEditOption o) { return old.Contains(o) != Value.Contains(o); };
    if (!changed(veoAutoScrollBars)) {
        if (changed(veoKeepParBackgnd) || changed(veoFixedBackground))
            Invalidate();
        else if (changed(veoWindowsSelColors) || changed(veoFullLineSelect))
            InvalidateSelection();
    } else if (ComponentState().Contains(csDesigning)) {
        ReApplyKeywords();
    }
}

UnicodeString TVelinEdit::GetTextPart(int32_t Start, int32_t Stop) {
    Start = std::max(Start, 0);
    Stop = std::min(Stop, CharCount());
    if (Start >= Stop) return {};
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetPos(Start);
    // Holds one unit more than requested, then shrinks to the count returned: positions 2 to 6 ask
    // for 4 units in a buffer of 5.
    UnicodeString text(size_t(Stop - Start) + 1, u'\0');
    const int32_t n = nav.GetTextBuf(text.data(), Stop - Start);
    text.resize(size_t(n));
    return text;
}

UnicodeString TVelinEdit::ParsArray(int32_t Index) const {
    if (Index < 0 || Index >= fParagraphs->Count()) return {};
    return UnicodeString(vesParText(*fParagraphs->ParPointers(Index)));
}

UnicodeString TVelinEdit::LinesArray(int32_t Index) {
    // The bound is the current line count, which layout changes, so an index may denote other text
    // once pending paragraphs are laid out.
    if (Index < 0 || Index >= fParagraphs->fTrueLineCount) return {};
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetTrueLineNumber(Index);
    return nav.Line();
}

TVelinLinesStrings* TVelinEdit::Lines() {
    // Created on first use and owned by the editor; callers must not delete the returned pointer.
    if (!fLines) fLines = std::make_unique<TVelinLinesStrings>(this);
    return fLines.get();
}

TVelinParaStrings* TVelinEdit::Paragraphs() {
    if (!fParagraphsStrings) fParagraphsStrings = std::make_unique<TVelinParaStrings>(this);
    return fParagraphsStrings.get();
}

void TVelinEdit::SetLines(TStrings* Value) {
    Lines()->Assign(Value);
}

} // namespace velin
