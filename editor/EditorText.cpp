// TVelinEdit: loading and saving the text through streams, the update lock, reading text and
// display lines, the adapters and the options that reload the text.
#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"

#include <algorithm>

namespace velin {

void TVelinEdit::LoadFromStream(TStream& Stream, bool Ascii) {
    fModified = true;
    ++fLockedCount;
    const int32_t oldLines = fParagraphs->fTrueLineCount;
    CleanUp();
    ClearUndo();
    // Clearing the cached upper-case paragraph joins the clean-up here.
    fLoadingContent = true;

    // Runs whether or not the load raised: the editor is left consistent and unlocked.
    auto finish = [this, oldLines] {
        fLoadingContent = false;
        TParagraphsList& list = *fParagraphs;
        if (list.Count() == 0) {
            // A load that failed before its first paragraph: the editor always holds one.
            const ParInfo empty{};
            list.Add(&empty);
            list.fTextLen = 0;
            list.fTrueLineCount = list.fVisibleLineCount = 1;
        }
        fSelLen = 0;
        fcp = fSelStart;
        for (TVelinNavigator* nav : fNavigators) {
            nav->Invalidate();
            nav->fPos = 0;
        }
        if (fLockedCount > 0) --fLockedCount;
        if (fLockedCount == 0) {
            list.fModStartLine = list.fTrueLineCount;
            list.fModStartPar = list.Count();
            list.fModStopPar = -1;
            list.fModLinesOffset = 0;
        } else {
            list.fModLinesOffset = list.fTrueLineCount - oldLines;
        }
        // OnParse over the whole text and the scroll origins join here.
        // The text is laid out at once, by the format thread, or as it is shown.
        if (fLockedCount == 0 && HandleAllocated()) {
            if (fUpdateMode == umImmediate)
                FormatPending();
            else
                SignalFormatThread();
        }
    };

    try {
        fLoadStreamSize = Stream.Size();
        TvesLineBreak found = TvesLineBreak(fLineBreak);
        fParagraphs->LoadFromStream(Stream, Ascii, fNull, fOptions.Contains(veoDiscardTrailingSpaces), found,
                                    OnProgress, fProgressInterval);
        if (fOptions.Contains(veoAutoLineBreak)) fLineBreak = TVelinLineBreak(found);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // The last report of the load: all of the stream has been read.
    fParagraphs->fLoadPosition = int32_t(std::min<int64_t>(Stream.Position(), INT32_MAX));
    if (OnProgress) OnProgress(fParagraphs.get());
    // Change and the veeNewContent notification join here.
}

void TVelinEdit::SaveToStream(TStream& Stream, bool Ascii) {
    struct TSavingFlag {
        bool& Flag;
        explicit TSavingFlag(bool& F) : Flag(F) { Flag = true; }
        ~TSavingFlag() { Flag = false; }
    } saving(fSavingContent);
    fParagraphs->SaveToStream(Stream, Ascii, fStripStrayCtrlCodes,
                              fOptions.Contains(veoDiscardTrailingSpaces), TvesLineBreak(fLineBreak),
                              OnProgress, fProgressInterval);
}

void TVelinEdit::Clear() {
    TMemoryStream empty;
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
    const bool trimNow = Value.Contains(veoDiscardTrailingSpaces) &&
                         !old.Contains(veoDiscardTrailingSpaces) && !ComponentState().Contains(csReading);
    fOptions = Value;
    if (trimNow) {
        const bool modified = fModified;
        TMemoryStream text;
        SaveToStream(text, false);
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
    if (Index < 0 || Index >= fParagraphs->fTrueLineCount) return {};
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetTrueLineNumber(Index);
    return nav.Line();
}

TVelinLinesStrings* TVelinEdit::Lines() {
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
