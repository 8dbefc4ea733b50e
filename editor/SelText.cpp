// TVelinEdit: the selection and its replacement, the one road by which the text changes.
#include "editor/VelinEdit.h"

#include "editor/EditLocks.h"

#include "support/AttributeRuns.h"
#include "support/KeywordMatching.h"
#include "support/StartStopMatching.h"
#include "support/TextStreams.h"

#include <algorithm>
#include <limits>

namespace velin {

namespace {

// Sets a flag for a scope and restores its previous value on every exit path.
class TFlagScope {
public:
    TFlagScope(bool& Flag, bool Value) : fFlag(Flag), fOld(Flag) { fFlag = Value; }
    ~TFlagScope() { fFlag = fOld; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& fFlag;
    bool fOld;
};

} // namespace

void TVelinEdit::SetSelStart(int32_t Value) {
    if (fBlockSelection) {
        InvalidateSelection();
        fBlockSelection = false;
    }
    fSelLen = 0;
    fExtraCols = 0;
    fXCaretRunningPos = std::numeric_limits<int32_t>::min();
    fSelStart->SetPos(std::clamp(Value, 0, CharCount()));
    fSelStop->Assign(*fSelStart);
    fcp = fSelStart;
    fUndoBreak = true;
    if (HandleAllocated()) UpdateCaret();
}

void TVelinEdit::SetSelLength(int32_t Value) {
    if (fBlockSelection) {
        InvalidateSelection();
        fBlockSelection = false;
    }
    if (Value == fSelLen) return;
    const int32_t oldFirst = fSelStart->Pos(), oldLast = fSelStop->Pos();
    const int32_t caret = fcp == fIndependantCpNav ? fSelStart->Pos() : fcp->Pos();
    if (Value <= 0) {
        Value = std::max(Value, -caret);
        fSelStop->SetPos(caret);
        fSelStart->SetPos(caret + Value);
        fcp = fSelStop;
    } else {
        Value = std::min(Value, CharCount() - caret);
        fSelStart->SetPos(caret);
        fSelStop->SetPos(caret + Value);
        fcp = fSelStart;
    }
    fSelLen = Value;
    fUndoBreak = true;
    if (HandleAllocated() && fLockedCount == 0 &&
        (oldFirst != fSelStart->Pos() || oldLast != fSelStop->Pos())) {
        TVelinNavigator from(this), to(this);
        from.SetPos(std::min(oldFirst, fSelStart->Pos()));
        to.SetPos(std::max(oldLast, fSelStop->Pos()));
        InvalidateLines(from.VisibleLineNumber(), to.VisibleLineNumber(), false);
    }
    // A live editor reports the new selection at once; inside an edit's own steps it is not final.
    if (HandleAllocated() && fLockedCount == 0 && !fInStripCodes) ReportCaretMove();
}

void TVelinEdit::SelectAll() {
    {
        // The caret's stop at the end is not a move of its own: the selection is reported once.
        ++fSelMoveUpdateCount;
        struct TRelease {
            int32_t& Count;
            ~TRelease() { --Count; }
        } release{fSelMoveUpdateCount};
        SetSelStart(CharCount());
    }
    SetSelLength(-CharCount());
}

UnicodeString TVelinEdit::SelText() {
    if (fBlockSelection) return ColumnBlockText();
    if (fSelLen == 0) return {};
    return GetTextPart(fSelStart->Pos(), fSelStop->Pos());
}

int32_t TVelinEdit::SelLine() {
    return fcp->TrueLineNumber();
}

void TVelinEdit::SetSelLine(int32_t Value) {
    HandleNeeded();
    TParagraphsList& list = *fParagraphs;
    TVelinNavigator nav(this);
    if (fWordWrap) {
        // Lines of paragraphs not laid out yet are not known: lay out up to the one holding the line
        // asked for, which laying out can only bring nearer; half the way at a time, so that little
        // beyond it is laid.
        for (;;) {
            nav.SetTrueLineNumber(std::clamp(Value, 0, std::max(list.fTrueLineCount - 1, 0)));
            const int32_t par = nav.ParNumber();
            const int32_t from = list.fUpdateStartPar;
            if (PendingEmpty() || par < from) break;
            FormatNow(from, from + (par - from) / 2, false, false);
        }
    }
    nav.SetTrueLineNumber(std::clamp(Value, 0, std::max(list.fTrueLineCount - 1, 0)));
    SetSelStart(nav.Pos());
}

int32_t TVelinEdit::SelCol() {
    return fcp->Col() + fExtraCols;
}

void TVelinEdit::SetSelCol(int32_t Value) {
    TVelinNavigator lineStart(this);
    lineStart.Assign(*fcp);
    lineStart.SetCol(0);
    const int32_t lineLength = fcp->Line().size();
    const int32_t start = lineStart.Pos();
    SetSelStart(start + std::clamp(Value, 0, lineLength));
    if (fOptions.Contains(veoKeepColumnPos) && !fWordWrap && Value > lineLength)
        fExtraCols = std::min(Value - lineLength, MaxExtraCols);
    if (HandleAllocated()) UpdateCaret();
}

void TVelinEdit::SetSelPar(int32_t Value) {
    const TParagraphsList& list = *fParagraphs;
    Value = std::clamp(Value, 0, list.Count() - 1);
    SetSelStart(list.ParPointers(Value)->StartOffset);
}

void TVelinEdit::SetTextBuf(const WideChar* t) {
    SelectAll();
    SetSelTextBuf(t);
    SetSelStart(0);
    if (fLockedCount == 0) {
        fTopOrigin = 0;
        fDisplayTop->SetPos(0);
        // Setting the scroll-bar position joins here with the scroll state.
    }
}

void TVelinEdit::SetSelTextBuf(const WideChar* t) {
    const bool restoring = t != nullptr && t == fRestoredText.Text;
    const int32_t knownLength = restoring ? fRestoredText.Length : -1;
    TParagraphsList::TTextDonation* const donation = restoring ? fRestoredText.Donation : nullptr;
    fRestoredText = {};
    // A handler below that deletes the editor only marks it until this returns.
    TRunningScope running(*this);
    if (OnBeforeChange) OnBeforeChange(this, t);
    DoNotify(fNotifyList.get(), TveEvents{veeBeforeChange});
    if (fDestroyPending) return;

    // A position between CR and LF is not a place to edit: such an end goes back to the CR.
    for (TVelinNavigator* end : {fSelStart, fSelStop}) {
        const int32_t length = GetParLength(*end->Par());
        if (end->ParOffset() > length) end->SetParOffset(length);
    }
    const int32_t selected = fSelStop->Pos() - fSelStart->Pos();
    fSelLen = fSelLen < 0 ? -selected : selected;
    if (selected == 0 && (t == nullptr || t[0] == 0)) return;
    if (selected > 0) {
        // Records that open or end folds may go with the replaced text: those folds open first.
        TTempLock locked(fLockedCount);
        ExpandFoldsOver(fSelStart->Pos(), fSelStop->Pos());
    }

    if (fBlockSelection) {
        // The block goes paragraph by paragraph; the text then goes in once, where the last line's
        // columns began.
        const bool insert = t != nullptr && t[0] != 0;
        {
            TTempLock locked(fLockedCount);
            DeleteColumnBlock();
        }
        if (fDestroyPending) return;
        if (!insert) {
            if (fLockedCount == 0) EndModifications();
            return;
        }
    }
    fExtraCols = 0;
    fXCaretRunningPos = std::numeric_limits<int32_t>::min();
    fModified = true;
    TParagraphsList& list = *fParagraphs;
    const int32_t oldStop = fSelStop->Pos();
    const int32_t oldStopPar = fSelStop->ParNumber();
    const int32_t oldStartPar = fSelStart->ParNumber();
    fSelStop->RightOfDyn();
    fOldFinalDyn = fSelStop->DynAttr();
    if (fMaxLineNumber >= 0) {
        const ParInfo& last = *fSelStop->Par();
        if (fMaxLineNumber >= fSelStart->Par()->StartLine &&
            fMaxLineNumber < last.StartLine + GetLineCount(last))
            fMaxLineNumber = -1;
    }
    fStartLineSelection = -1;
    TUndoEntry* const undoRecord = RecordReplacement();
    const bool trimming = fOptions.Contains(veoDiscardTrailingSpaces) && !fInUndo;
    const UnicodeString blanksBefore =
        undoRecord != nullptr && trimming ? BlanksBeforeSelection() : UnicodeString();

    const int32_t oldCount = list.Count();
    int32_t lengthChange = 0, linesChange = 0;
    bool removedDyn = false;
    try {
        TTempLock locked(fLockedCount);
        // An undo or redo puts back exactly the text recorded: no restore codes, no trimming.
        list.InsertBuf(t, *fSelStart, *fSelStop, trimming, !fNoCheckFormat && !fInUndo, lengthChange,
                       linesChange, removedDyn, knownLength, donation);
    } catch (...) {
        DropRecorded(undoRecord);
        throw;
    }
    if (undoRecord != nullptr) FinishRecord(*undoRecord, blanksBefore);
    const int32_t parChange = list.Count() - oldCount;
    if (fLockedCount > 0) fSelStart->Par()->ParState.Exclude(vepFormatted);
    if (fUpParNb >= oldStartPar) {
        if (fUpParNb > oldStopPar)
            fUpParNb += parChange;
        else
            InvalidateUpText();
    }
    AdjustNavigators(oldStop, oldStopPar, lengthChange, parChange);
    if (removedDyn) list.fNoCompleteFormat = false;

    // What the new text lies in: an attribute laid by the application (not content-dependent) does
    // not reach into replaced text, and the text after the edit keeps its own.
    const DynInfoRec atStart = fSelStart->DynAttr();
    bool reparse = true;
    if ((atStart.DynStyle & vesDynActive) && !(atStart.DynStyle & vesDynHasLevel)) {
        if (removedDyn) {
            DynInfoRec end = atStart;
            end.DynStyle = 0;
            fSelStart->AddDyn(end);
            fSelStop->Invalidate(); // its attribute index counted before the record added
            if ((fOldFinalDyn.DynStyle & vesDynActive) && !(fOldFinalDyn.DynStyle & vesDynHasLevel) &&
                fSelStop->Pos() < CharCount())
                fSelStop->AddDyn(fOldFinalDyn);
            InvalidateNavs(fNavigators, fSelStart->Pos(), fSelStop->ParNumber());
        } else {
            // Text typed inside a fixed attribute simply continues it.
            reparse = false;
        }
    }
    ParInfo& first = *fSelStart->Par();
    if (first.ParState.Contains(vepParseAll)) {
        first.ParState.Exclude(vepParseAll);
        reparse = true;
    }
    if (reparse) {
        if (OnParse) {
            first.ParState.Exclude(vepFormatted);
            TTempLock locked(fLockedCount);
            OnParse(this, fSelStart->Pos(), fSelStop->Pos());
        }
        if (fLockedCount == 0) {
            RehighlightEdit();
        } else {
            // The passes run once the lock is gone (the formatting schedule parses ahead).
            const int32_t from = fSelStart->ParNumber(), to = fSelStop->ParNumber();
            for (int32_t p = from; p <= to; ++p)
                list.ParPointers(p)->ParState.Exclude(vepSSDone).Exclude(vepKeywDone);
            list.fLastStartStopParsed = std::min(list.fLastStartStopParsed, from - 1);
        }
    }

    fExtraCols = 0;
    fSelLen = 0;
    fBlockSelection = false;
    if (fInStripCodes) return; // the left end stays at the start of the inserted text
    // Undoing puts back stray pairs as they were; redoing removes them as recorded.
    if (StaticFormat() && fStripStrayCtrlCodes && !fInUndo)
        RemoveStrayCodes(fSelStart->ParNumber(), fSelStop->ParNumber());
    fSelStart->Assign(*fSelStop);
    fcp = fSelStart;
    if (fLockedCount == 0)
        EndModifications(); // clears fNoCompleteFormat once the layout has used it
    else
        list.fNoCompleteFormat = false;
}

void TVelinEdit::RehighlightEdit() {
    TParagraphsList& list = *fParagraphs;
    const int32_t par = fSelStart->ParNumber();
    const int32_t last = fSelStop->ParNumber();
    // Paragraphs of the new text after the first are parsed in text order from the watermark on.
    for (int32_t p = par + 1; p <= last; ++p)
        list.ParPointers(p)->ParState.Exclude(vepSSDone).Exclude(vepKeywDone).Exclude(vepFormatted);
    ParInfo& first = *fSelStart->Par();
    if (!first.ParState.Contains(vepSSDone)) {
        // Parsed later in text order; keywords laid before that pass would not survive it.
        first.ParState.Exclude(vepKeywDone);
        list.fLastStartStopParsed = std::min(list.fLastStartStopParsed, par - 1);
        return;
    }
    const bool kwDone = first.ParState.Contains(vepKeywDone);
    const size_t recordsBefore = vesDyns(first).size();
    // The whole paragraph is parsed again: a key of any length may now begin or end anywhere in it.
    fformnav1->setParNb(par);
    fformnav2->setParNb(par);
    fformnav2->setParOffset(GetParLength(first));
    const int32_t parStart = fformnav1->Pos(), parEnd = fformnav2->Pos();
    if (fHighlighter != nullptr) {
        fHighlighter->FixRange(fformnav1, fformnav2, fKeywords->Count(), fStartStopKeys->Count());
        if (fformnav1->Pos() > parStart) fformnav1->SetPos(parStart);
        if (fformnav2->Pos() < parEnd) fformnav2->SetPos(parEnd);
    }
    const int32_t parsedBefore = list.fLastStartStopParsed;
    ApplyStartStopKeyListP(*fformnav1, *fformnav2, fOldFinalDyn);
    const int32_t parsedTo = list.fLastStartStopParsed;
    // The watermark only ever covers parsing done in text order: a paragraph parsed beyond it
    // does not vouch for those between.
    list.fLastStartStopParsed = parsedBefore >= par - 1 ? std::max(parsedBefore, parsedTo) : parsedBefore;
    // A changed state handed over leaves the next paragraph to be parsed and laid out again.
    if (parsedTo + 1 < list.Count() && !list.ParPointers(parsedTo + 1)->ParState.Contains(vepSSDone))
        list.fLastStartStopParsed = std::min(list.fLastStartStopParsed, parsedTo);
    ParInfo& again = *list.ParPointers(par);
    if (kwDone) {
        InvalidateUpText();
        fformnav1->setParNb(par);
        fformnav2->setParNb(par);
        fformnav2->setParOffset(GetParLength(again));
        ApplyKeywordsListP(*fformnav1, *fformnav2);
        again.ParState.Include(vepKeywDone);
    }
    // Attributes change the widths of the lines before the edit too.
    if (recordsBefore != 0 || !vesDyns(again).empty()) list.fNoCompleteFormat = false;
}

void TVelinEdit::AdjustNavigators(int32_t OldStop, int32_t OldStopPar, int32_t LengthChange,
                                  int32_t ParChange) {
    const int32_t newStart = fSelStart->Pos();
    const int32_t startPar = fSelStart->ParNumber();
    // An edit over a break, or one that makes breaks, rebuilds the start paragraph as one line: the
    // lines before the start are gone until the paragraph is laid out again. Its attributes before
    // the start are kept as they were.
    const bool startParRebuilt = ParChange != 0 || OldStopPar != startPar;
    std::vector<TVelinNavigator*> doomed;
    for (TVelinNavigator* nav : fNavigators) {
        if (nav == fSelStart || nav == fSelStop) continue;
        const int32_t pos = nav->fPos;
        if (pos < newStart) {
            if (startParRebuilt && nav->fPar != nullptr && nav->fParNb == startPar) nav->fParLine = -1;
            continue;
        }
        if (pos > OldStop) {
            if (nav->fPar != nullptr) {
                if (nav->fParNb == OldStopPar) {
                    // It was in the paragraph whose tail now ends the inserted text.
                    nav->fPar = fSelStop->Par();
                    nav->fParNb = fSelStop->ParNumber();
                    nav->fOffset = fSelStop->ParOffset() + (pos - OldStop);
                    nav->fDynNb = -1;
                    nav->fParLine = -1;
                } else if (ParChange != 0) {
                    nav->fParNb += ParChange;
                    nav->fPar = fParagraphs->ParPointers(nav->fParNb);
                }
                nav->PointLines();
            }
            nav->fPos = pos + LengthChange;
        } else if (nav->fAdjustRight) {
            if (nav->fFreeOnDelete && pos < OldStop)
                doomed.push_back(nav);
            else
                nav->Assign(*fSelStop);
        } else {
            if (nav->fFreeOnDelete && pos > newStart)
                doomed.push_back(nav);
            else
                nav->Assign(*fSelStart);
        }
    }
    // Destroyed after the walk: an OnFree handler may destroy or create navigators itself.
    for (TVelinNavigator* nav : doomed)
        if (std::find(fNavigators.begin(), fNavigators.end(), nav) != fNavigators.end()) delete nav;
}

void TVelinEdit::RemoveStrayCodes(int32_t FromPar, int32_t ToPar) {
    // Marks the end of the inserted text across the deletions below.
    TVelinNavigator end(this);
    end.SetAdjustRight(true);
    end.Assign(*fSelStop);
    {
        TFlagScope stripping(fInStripCodes, true);
        TFlagScope noFormat(fNoCheckFormat, true);
        for (int32_t p = FromPar; p <= ToPar; ++p) {
            size_t from = 0, first = 0, second = 0;
            while (vesFindStrayCodePair(vesParText(*fParagraphs->ParPointers(p)), from, first, second)) {
                const int32_t start = fParagraphs->ParPointers(p)->StartOffset;
                for (size_t at : {second, first}) {
                    SetSelStart(start + int32_t(at));
                    SetSelLength(1);
                    SetSelTextBuf(nullptr);
                }
                from = first;
            }
        }
    }
    fSelStop->Assign(end);
}

} // namespace velin
