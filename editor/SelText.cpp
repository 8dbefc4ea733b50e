// TVelinEdit: the selection and its replacement, the one road by which the text changes.
#include "editor/VelinEdit.h"

#include "support/TextStreams.h"

#include <algorithm>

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
    fSelLen = 0;
    fSelStart->SetPos(std::clamp(Value, 0, CharCount()));
    fSelStop->Assign(*fSelStart);
    fcp = fSelStart;
    // Clearing pending virtual columns and the running x position, UndoBreak and the caret update
    // join here.
}

void TVelinEdit::SetSelLength(int32_t Value) {
    // Ending a column block joins here.
    if (Value == fSelLen) return;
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
    // UndoBreak, repainting the lines between the old and new ends and OnSelMove join here.
}

void TVelinEdit::SelectAll() {
    SetSelStart(CharCount());
    SetSelLength(-CharCount());
}

UnicodeString TVelinEdit::SelText() {
    if (fSelLen == 0) return {};
    // The text of a column block joins here.
    return GetTextPart(fSelStart->Pos(), fSelStop->Pos());
}

void TVelinEdit::SetTextBuf(const WideChar* t) {
    SelectAll();
    SetSelTextBuf(t);
    SetSelStart(0);
    // Scrolling to the top when no update lock is held joins here.
}

void TVelinEdit::SetSelTextBuf(const WideChar* t) {
    // OnBeforeChange (which may replace t) and the veeBeforeChange notification join here.

    // A position between CR and LF is not a place to edit: such an end goes back to the CR.
    for (TVelinNavigator* end : {fSelStart, fSelStop}) {
        const int32_t length = GetParLength(*end->Par());
        if (end->ParOffset() > length) end->SetParOffset(length);
    }
    const int32_t selected = fSelStop->Pos() - fSelStart->Pos();
    fSelLen = fSelLen < 0 ? -selected : selected;
    if (selected == 0 && (t == nullptr || t[0] == 0)) return;

    // Deleting a column block paragraph by paragraph joins here.
    fModified = true;
    const int32_t oldStop = fSelStop->Pos();
    const int32_t oldStopPar = fSelStop->ParNumber();
    // Saving the attribute at the right end, forgetting the widest line and undo recording join
    // here.

    const int32_t oldCount = fParagraphs->Count();
    int32_t lengthChange = 0, linesChange = 0;
    bool removedDyn = false;
    ++fLockedCount;
    try {
        fParagraphs->InsertBuf(t, *fSelStart, *fSelStop, fOptions.Contains(veoDiscardTrailingSpaces), !fNoCheckFormat,
                               lengthChange, linesChange, removedDyn);
    } catch (...) {
        --fLockedCount;
        throw;
    }
    --fLockedCount;
    AdjustNavigators(oldStop, oldStopPar, lengthChange, fParagraphs->Count() - oldCount);
    // Shifting the cached upper-case paragraph, widening the range to re-highlight by the
    // attributes around the edit, OnParse, FixRange and the start-stop and keyword passes join here.

    fSelLen = 0;
    if (fInStripCodes) return; // the left end stays at the start of the inserted text
    if (StaticFormat() && fStripStrayCtrlCodes) RemoveStrayCodes(fSelStart->ParNumber(), fSelStop->ParNumber());
    fSelStart->Assign(*fSelStop);
    fcp = fSelStart;
    // EndModifications, when no update lock is held, joins here.
    fParagraphs->fNoCompleteFormat = false;
}

void TVelinEdit::AdjustNavigators(int32_t OldStop, int32_t OldStopPar, int32_t LengthChange, int32_t ParChange) {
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
