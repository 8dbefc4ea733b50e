// TVelinEdit: its keyword and start-stop lists, the switches of the highlighting passes, the
// upper-cased paragraph copy they match on, and the parse-ahead operations.
#include "editor/VelinEdit.h"

#include "support/KeywordMatching.h"
#include "support/StartStopMatching.h"

#include <algorithm>

namespace velin {

// Keeps the highlighting switches and the results that depend on them. A changed switch is applied
// at once only in the designer; at run time it is just stored, and the work is left to a later
// ReApplyKeywords, which wipes the parse results of the paragraphs and reformats. DoDynParse then
// catches up on demand, start-stop keys before keywords, skipping what is already marked as done.
void TVelinEdit::SetApplyKeyWords(bool Value) {
    if (Value == fApplyKeyWords) return;
    fApplyKeyWords = Value;
    if (ComponentState().Contains(csDesigning)) ReApplyKeywords();
}

void TVelinEdit::SetApplyStartStopKeys(bool Value) {
    if (Value == fApplyStartStopKeys) return;
    fApplyStartStopKeys = Value;
    if (ComponentState().Contains(csDesigning)) ReApplyKeywords();
}

void TVelinEdit::SetUpperCaseType(TveUpperCase Value) {
    // Both lists get the value before the early return, so they are set even when the editor's own
    // mode already matches.
    fKeywords->SetUpperCaseType(Value);
    fStartStopKeys->SetUpperCaseType(Value);
    if (Value == fUpperCaseType) return;
    fUpperCaseType = Value;
    InvalidateUpText();
    if (ComponentState().Contains(csDesigning)) ReApplyKeywords();
}

// Paragraph number -1 matches no real paragraph, so the next GetUpText rebuilds. The cache is
// keyed by number alone and can't notice changed text by itself.
void TVelinEdit::InvalidateUpText() noexcept {
    fUpParNb = -1;
    fUpOffset = 0;
    fUpLength = 0;
}

// Returns a pointer into the shared buffer at the character Start, so a later call may move or
// overwrite it. With 10 to 20 cached, a request for 5 to 15 puts 5 to 10 in front and returns the
// buffer's beginning.
const WideChar* TVelinEdit::GetUpText(const ParInfo* Par, int32_t ParNb, int32_t Start, int32_t Len) {
    if (Par == nullptr) Par = fParagraphs->ParPointers(ParNb);
    const UnicodeStringView text = vesParText(*Par);
    const int32_t length = int32_t(text.size());
    Start = std::clamp(Start, 0, length);
    Len = std::clamp(Len, 0, length - Start);
    const int32_t stop = Start + Len;
    const int32_t cachedStop = fUpOffset + fUpLength;
    auto upper = [&](int32_t From, int32_t To) {
        return veUpperCaseCopy(fUpperCaseType, text.substr(size_t(From), size_t(To - From)));
    };
    // A gap between the cached and the wanted range forces a rebuild, since the buffer must stay
    // one unbroken stretch.
    if (fUpParNb != ParNb || stop < fUpOffset || Start > cachedStop) {
        // Rebuilt in place: searches ask for one paragraph after another.
        if (Len > 0)
            fUpText.assign(text.data() + Start, size_t(Len));
        else
            fUpText.clear();
        veUpperCaseBuffer(fUpperCaseType, fUpText.data(), fUpText.size());
        fUpParNb = ParNb;
        fUpOffset = Start;
        fUpLength = Len;
    } else {
        // Overlapping or touching: only the missing parts are upper-cased.
        if (Start < fUpOffset) fUpText.insert(0, upper(Start, fUpOffset));
        if (stop > cachedStop) fUpText += upper(cachedStop, stop);
        fUpOffset = std::min(fUpOffset, Start);
        fUpLength = int32_t(fUpText.size());
    }
    return fUpText.data() + (Start - fUpOffset);
}

void TVelinEdit::ReApplyKeywords() {
    if (ComponentState().Contains(csLoading)) return;
    TParagraphsList& list = *fParagraphs;
    for (int32_t i = 0, n = list.Count(); i < n; ++i) {
        ParInfo& par = *list.ParPointers(i);
        par.ParState.Exclude(vepFormatted).Exclude(vepSSDone).Exclude(vepKeywDone);
        if (par.ParState.Contains(vepHasExtra)) {
            par.ParExtra->DynCodes.clear();
            par.ParExtra->FirstLine.StartDynNb = 0;
            for (LineInfo& line : par.ParExtra->Lines) line.StartDynNb = 0;
        }
        SetStartDynAttrib(par, nullptr, false);
    }
    for (TVelinNavigator* nav : fNavigators) nav->Invalidate();
    InvalidateUpText();
    // Makes the next ParseStartStopNow begin at paragraph 0 again.
    list.fLastStartStopParsed = -1;
    Reformat();
    if (HandleAllocated()) Invalidate();
}

// Parses without gaps from the last parsed paragraph on: with 10 done and 14 asked for, 11 to 14
// are parsed. A request at or below the mark does nothing.
void TVelinEdit::ParseStartStopNow(int32_t Upto) {
    TParagraphsList& list = *fParagraphs;
    Upto = std::min(Upto, list.Count() - 1);
    const int32_t from = list.fLastStartStopParsed + 1;
    if (from > Upto) return;
    vesParseStartStopUpTo(*this, from, Upto, fOldFinalDyn);
    list.fLastStartStopParsed = std::max(list.fLastStartStopParsed, Upto);
}

void TVelinEdit::DoDynParse(int32_t StartPar, int32_t StopPar, bool SectionsOnly) {
    TParagraphsList& list = *fParagraphs;
    StopPar = std::min(StopPar, list.Count() - 1);
    // Start-stop parsing ignores StartPar, because it continues from its own mark.
    ParseStartStopNow(StopPar);
    if (SectionsOnly) return;
    // Every paragraph's own flag is checked: a paragraph before the layout's pending start has
    // normally had its keywords laid by layout, and then it is marked.
    if (fHighlighter == nullptr) {
        // The same pass without a highlighter to call: no navigators needed.
        vesApplyEditorKeywordsToPars(*this, StartPar, StopPar, fKeywordThreads);
    } else {
        for (int32_t i = std::max(StartPar, 0); i <= StopPar; ++i) {
            ParInfo& par = *list.ParPointers(i);
            if (par.ParState.Contains(vepKeywDone)) continue;
            ftmpnav1->setParNb(i);
            ftmpnav2->setParNb(i);
            ftmpnav2->setParOffset(GetParLength(par));
            ApplyKeywordsListP(*ftmpnav1, *ftmpnav2);
            par.ParState.Include(vepKeywDone);
        }
    }
    // Both scratch navigators end at position 0, so a caller sharing them must set its own
    // position afterwards.
    ftmpnav1->Invalidate();
    ftmpnav1->SetPos(0);
    ftmpnav2->Invalidate();
    ftmpnav2->SetPos(0);
}

} // namespace velin
