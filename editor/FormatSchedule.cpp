// TVelinEdit: when paragraphs are laid out (at once, on need or in background chunks), completing
// a modification, re-laying everything, and laying out for another device.
#include "editor/VelinEdit.h"

#include "editor/EditLocks.h"

#include "platform/Clock.h"
#include "support/FormatThread.h"
#include "support/ParagraphLayout.h"

#include <algorithm>
#include <limits>

namespace velin {

namespace {

class TNoPaintScope {
public:
    explicit TNoPaintScope(bool& Flag) noexcept : fFlag(Flag), fOld(Flag) { fFlag = true; }
    ~TNoPaintScope() { fFlag = fOld; }
    TNoPaintScope(const TNoPaintScope&) = delete;
    TNoPaintScope& operator=(const TNoPaintScope&) = delete;

private:
    bool& fFlag;
    bool fOld;
};

constexpr uint32_t ChunkMilliseconds = 25;

} // namespace

TCanvas* TVelinEdit::LayoutCanvas() {
    if (fAltCanvas != nullptr) return fAltCanvas;
    return HandleAllocated() ? &MeasuringCanvas() : nullptr;
}

int32_t TVelinEdit::LayoutWidth() {
    if (fAltCanvas != nullptr) return fAltWidth;
    return HandleAllocated() ? fLineWidth : Width();
}

// A pass sets the font up for every paragraph: carrying the canvas font over from the paragraph
// before is sound only when that one was laid to its end in the same pass with the same running
// space metrics and ended in the style this one starts with, which a pass skipping laid-out
// paragraphs, or a paragraph whose attribute ends at its break, does not keep.
int32_t TVelinEdit::LayOutParagraph(TCanvas* Canvas, int32_t Width, bool SetupFont, ParInfo* Par,
                                    int32_t ParNb, int32_t FirstLine, bool Full, int32_t& TrueChange,
                                    int32_t& VisibleChange) {
    const int32_t visibleBefore = vesParVisibleLineCount(*Par);
    int32_t last = 0, change = 0, count = 0, spaceWidth = fSpaceWidth, kern = 0;
    ReformatParP(*this, Canvas, SetupFont, Width, Par, ParNb, FirstLine, last, Full, spaceWidth, kern, change,
                 count);
    TrueChange += change;
    if (!Par->ParState.Contains(vepHidden)) VisibleChange += vesParVisibleLineCount(*Par) - visibleBefore;
    return FirstLine;
}

bool TVelinEdit::PendingEmpty() const noexcept {
    const TParagraphsList& list = *fParagraphs;
    return list.fUpdateStartPar >= list.Count() || list.fUpdateStopPar < list.fUpdateStartPar;
}

void TVelinEdit::ClosePendingIfEmpty() noexcept {
    if (!PendingEmpty()) return;
    fParagraphs->fUpdateStartPar = fParagraphs->Count();
    fParagraphs->fUpdateStopPar = -1;
}

void TVelinEdit::SignalFormatThread() {
    if (fUpdateMode != umBackground || fFormatThread == nullptr || !HandleAllocated() ||
        ComponentState().Contains(csDesigning) || PendingEmpty())
        return;
    fFormatThread->FormatEvent()->SetEvent();
}

void TVelinEdit::FormatPending() {
    // Laying out may hand changed states on to paragraphs behind the range: repeat until none wait.
    while (!PendingEmpty()) {
        const int32_t before = fParagraphs->fUpdateStartPar;
        FormatNow(before, fParagraphs->fUpdateStopPar, true, false);
        if (fParagraphs->fUpdateStartPar <= before) break; // no progress: stop rather than loop
    }
    ClosePendingIfEmpty();
}

int32_t TVelinEdit::FirstParBelowWindow() {
    const TParagraphsList& list = *fParagraphs;
    const int32_t limit = fTopOrigin / std::max(fLineHeight, 1) + fDisplayLines;
    int32_t p = std::clamp(fDisplayTop->ParNumber(), 0, list.Count() - 1);
    while (p < list.Count() - 1 && list.ParPointers(p)->StartLine <= limit) ++p;
    return p;
}

void TVelinEdit::FormatNow(int32_t StartPar, int32_t StopPar, bool WithProgress, bool All) {
    TParagraphsList& list = *fParagraphs;
    StopPar = std::min(StopPar, list.Count() - 1);
    if (!All) StartPar = std::max(StartPar, list.fUpdateStartPar);
    StartPar = std::max(StartPar, 0);
    if (StopPar < StartPar) return;
    const bool progress = WithProgress && bool(OnProgress);
    if (!progress) ParseStartStopNow(StopPar);
    const int32_t pendingAtEntry = list.fUpdateStartPar;
    const bool live = HandleAllocated();
    TCanvas* canvas = LayoutCanvas();
    const int32_t width = LayoutWidth();
    int32_t totalChange = 0, visibleChange = 0;
    bool laidAny = false, caretLaid = false;
    const int32_t caretPar = fcp->ParNumber();
    int32_t running = list.ParPointers(StartPar)->StartLine;
    {
        TNoPaintScope noPaint(fNoPaint);
        uint32_t lastReport = GetTickCount();
        for (int32_t i = StartPar; i <= StopPar; ++i) {
            if (progress) ParseStartStopNow(i);
            ParInfo* par = list.ParPointers(i);
            par->StartLine = running;
            if (All || !par->ParState.Contains(vepFormatted)) {
                if (progress && TickDiff(lastReport, GetTickCount()) > fProgressInterval) {
                    lastReport = GetTickCount();
                    OnProgress(this);
                    par = list.ParPointers(i);
                }
                LayOutParagraph(canvas, width, true, par, i, 0, true, totalChange, visibleChange);
                laidAny = true;
                if (i == caretPar) {
                    fcp->fParLine = -1;
                    caretLaid = true;
                }
            }
            list.fUpdateStartPar = i + 1;
            running += vesParVisibleLineCount(*par);
        }
    }
    if (laidAny) {
        if (fStartLineSelection >= 0)
            fStartLineSelection = fStartLineSelection > running ? fStartLineSelection + visibleChange : -1;
        InvalidateNavs(fNavigators, list.ParPointers(StartPar)->StartOffset, StopPar);
        list.fTrueLineCount += totalChange;
        const bool forOtherDevice = fAltCanvas != nullptr && All;
        if (visibleChange != 0) {
            list.fVisibleLineCount += visibleChange;
            if (StopPar + 1 < list.Count()) list.UpdateLines(StopPar + 1, visibleChange);
            if (live && !forOtherDevice && fTopOrigin >= 0) {
                fTopOrigin = fDisplayTop->VisibleLineNumber() * fLineHeight + fTopOrigin % fLineHeight;
                // Setting the vertical scroll parameters (and ending here when that changed the
                // window width, which lays out again) joins here with the scroll state.
            }
        }
        if (live && !forOtherDevice && (caretLaid || (visibleChange != 0 && caretPar > StopPar)))
            UpdateCaret();
    }
    if (StartPar == pendingAtEntry) {
        const bool done = PendingEmpty();
        ClosePendingIfEmpty();
        if (progress && done) OnProgress(this);
    } else {
        list.fUpdateStartPar = pendingAtEntry;
    }
}

void TVelinEdit::EndModifications() {
    // OnChange may delete the editor: it goes when this returns.
    TRunningScope running(*this);
    TParagraphsList& list = *fParagraphs;
    if (list.fModStartLine >= 0 && list.fModStopPar >= 0 && list.fModStartPar < list.Count()) {
        const bool live = HandleAllocated();
        TCanvas* canvas = live ? &MeasuringCanvas() : nullptr;
        const int32_t width = live ? fLineWidth : Width();
        const int32_t belowWindow = FirstParBelowWindow();
        {
            TTempLock locked(fLockedCount);
            ParseStartStopNow(std::max(belowWindow, list.fModStartPar));
        }
        const int32_t start = list.fModStartPar;
        const int32_t stop = std::clamp(list.fModStopPar, start, list.Count() - 1);
        const int32_t topPar = fDisplayTop->ParNumber();
        ParInfo* par = list.ParPointers(start);
        const int32_t firstModLine = std::max(list.fModStartLine - par->StartLine, 0);
        int32_t totalChange = 0, visibleChange = 0;
        const bool full = !(start == stop && list.fNoCompleteFormat && par->ParState.Contains(vepFormatted));
        const int32_t firstLaid =
            LayOutParagraph(canvas, width, true, par, start, firstModLine, full, totalChange, visibleChange);

        // The paragraphs after it that are shown (and changed, or not laid out yet) are laid at once.
        int32_t j = start;
        const int32_t limit = fTopOrigin / std::max(fLineHeight, 1) + fDisplayLines;
        int32_t running = par->StartLine + vesParVisibleLineCount(*par);
        if (start >= topPar || stop >= topPar) {
            while (j + 1 < list.Count() && running <= limit) {
                ParInfo* next = list.ParPointers(j + 1);
                if (j + 1 > stop && next->ParState.Contains(vepFormatted)) break;
                ++j;
                next->StartLine = running;
                LayOutParagraph(canvas, width, true, next, j, 0, true, totalChange, visibleChange);
                running += vesParVisibleLineCount(*next);
            }
        }
        // Paragraphs before the pending start stay laid out. A pending start further on stays where
        // it is when everything changed was laid now (a changed state handed on below raises the
        // modified stop): laying out never walks again over what is done.
        if (list.fUpdateStartPar >= start && list.fUpdateStartPar <= j + 1)
            list.fUpdateStartPar = j + 1;
        else if (stop > j)
            list.fUpdateStartPar = std::min(list.fUpdateStartPar, j + 1);
        if (stop > j) list.fUpdateStopPar = std::max(list.fUpdateStopPar, stop);
        ClosePendingIfEmpty();

        if (j + 1 < list.Count() && visibleChange != 0) list.UpdateLines(j + 1, visibleChange);
        list.fTrueLineCount += totalChange;
        list.fVisibleLineCount += visibleChange;
        const int32_t delta = visibleChange + list.fModLinesOffset;

        // Cached lines of the navigators in the re-laid paragraphs.
        const int32_t firstLine = list.ParPointers(start)->StartLine + std::min(firstLaid, firstModLine);
        for (TVelinNavigator* nav : fNavigators) {
            if (nav->fPar == nullptr || nav->fParNb < start || nav->fParNb > j) continue;
            if (nav->fParNb > start || nav->fParLine < 0 ||
                list.ParPointers(start)->StartLine + nav->fParLine >= firstLine)
                nav->fParLine = -1;
        }

        if (live) {
            const int32_t oldOrigin = fTopOrigin;
            if (fTopOrigin >= 0)
                fTopOrigin = fDisplayTop->VisibleLineNumber() * fLineHeight + fTopOrigin % fLineHeight;
            const int32_t lastLaidLine =
                list.ParPointers(j)->StartLine + vesParVisibleLineCount(*list.ParPointers(j));
            if (delta != 0 || fTopOrigin != oldOrigin) {
                // Scrolling the window content instead (no background picture) joins here with the
                // scroll state; until then what lies below the re-laid lines is painted again.
                InvalidateLines(std::min(firstLine, lastLaidLine - std::max(delta, 0)),
                                fTopOrigin / fLineHeight + fDisplayLines, false);
                // The vertical scroll parameters and position join here with the scroll state.
            }
            if ((!fWordWrap || fColumnWrap > 0) && fMaxLineNumber < 0) {
                // The widest first line of every paragraph.
                for (int32_t p = 0; p < list.Count(); ++p) {
                    const ParInfo& each = *list.ParPointers(p);
                    const int32_t lineWidth = vesLineAt(each, 0).LineWidth;
                    if (lineWidth > fMaxLineWidth || fMaxLineNumber < 0) {
                        fMaxLineWidth = lineWidth;
                        fMaxLineNumber = each.StartLine;
                    }
                }
            }
            InvalidateLines(firstLine, lastLaidLine, false);
            if (delta != 0) UpdateScrollBars();
        }
        list.fModStartLine = list.fTrueLineCount;
        list.fModStartPar = list.Count();
        list.fModStopPar = -1;
        list.fModLinesOffset = 0;
        // What waits for layout is laid at once (immediate) or by the format thread (background)
        // after every modification: a single-paragraph edit may leave paragraphs pending too.
        if (live && fUpdateMode == umImmediate) FormatPending();
        SignalFormatThread();
    }
    list.fNoCompleteFormat = false;
    if (HandleAllocated()) UpdateCaret();
    if (list.fModified) {
        list.fModified = false;
        Change();
    }
}

void TVelinEdit::Reformat() {
    fMaxLineWidth = -1;
    fMaxLineNumber = -1;
    fStartLineSelection = -1;
    if (ComponentState().Contains(csLoading)) return;
    TParagraphsList& list = *fParagraphs;
    const bool live = HandleAllocated();
    // Setting the horizontal scroll parameters when live joins here with the scroll state.
    if (fLockedCount > 0) {
        list.MarkUnformatted();
        list.ExtendMods(0, 0, list.Count() - 1);
        return;
    }
    if (fAltCanvas != nullptr || (ComponentState().Contains(csDesigning) && live)) {
        FormatNow(0, list.Count() - 1, true, true);
        return;
    }
    list.MarkUnformatted();
    if (!live) return;
    if (fUpdateMode == umImmediate)
        FormatPending();
    else
        SignalFormatThread();
}

void TVelinEdit::SetUpdateMode(TveUpdateMode Value) {
    if (Value == fUpdateMode) return;
    StopFormatThread(false);
    fUpdateMode = Value;
    if (ComponentState().Contains(csDesigning) || !HandleAllocated()) return;
    if (Value == umImmediate) {
        FormatPending();
    } else if (Value == umBackground) {
        StartFormatThread();
        SignalFormatThread();
    }
}

void TVelinEdit::FormatText(TCanvas* Canvas, int32_t Width) {
    fAltCanvas = Canvas;
    fAltWidth = Canvas != nullptr ? Width : 0;
    if (Canvas == nullptr && !HandleAllocated()) return;
    UpdateFontDependantFields();
    Reformat();
}

void TVelinEdit::UpdateBkg(TMessage&) {
    TParagraphsList& list = *fParagraphs;
    if (fLockedCount > 0 || list.fUpdateStartPar >= list.Count()) return;
    TCanvas* canvas = LayoutCanvas();
    const int32_t width = LayoutWidth();
    const uint32_t deadline = GetTickCount() + ChunkMilliseconds;
    const int32_t first = list.fUpdateStartPar;
    const int32_t caretPar = fcp->ParNumber();
    int32_t totalChange = 0, visibleChange = 0;
    bool laidAny = false, caretLaid = false;
    int32_t running = list.ParPointers(first)->StartLine;
    {
        TNoPaintScope noPaint(fNoPaint);
        while (!PendingEmpty() && !TickReached(GetTickCount(), deadline)) {
            const int32_t i = list.fUpdateStartPar;
            ParInfo* par = list.ParPointers(i);
            par->StartLine = running;
            if (!par->ParState.Contains(vepFormatted)) {
                ParseStartStopNow(i);
                par = list.ParPointers(i);
                LayOutParagraph(canvas, width, true, par, i, 0, true, totalChange, visibleChange);
                laidAny = true;
                caretLaid = caretLaid || i == caretPar;
            }
            list.fUpdateStartPar = i + 1;
            running += vesParVisibleLineCount(*par);
        }
    }
    const int32_t next = list.fUpdateStartPar;
    if (laidAny) {
        if (fStartLineSelection >= 0 && fStartLineSelection > running) fStartLineSelection += visibleChange;
        InvalidateNavs(fNavigators, list.ParPointers(first)->StartOffset, next - 1);
        list.fTrueLineCount += totalChange;
        list.fVisibleLineCount += visibleChange;
        if ((!fWordWrap || fColumnWrap > 0) && fMaxLineNumber >= running - visibleChange)
            fMaxLineNumber += visibleChange;
        if (visibleChange != 0 && next < list.Count()) list.UpdateLines(next, visibleChange);
        if (HandleAllocated() && fTopOrigin >= 0)
            fTopOrigin = fDisplayTop->VisibleLineNumber() * fLineHeight + fTopOrigin % fLineHeight;
        if (visibleChange != 0) UpdateScrollBars();
        if (caretLaid && HandleAllocated()) UpdateCaret();
    }
    if (OnProgress && TickDiff(fLastProgress, GetTickCount()) > fProgressInterval) {
        fLastProgress = GetTickCount();
        OnProgress(this);
    }
    if (PendingEmpty()) {
        ClosePendingIfEmpty();
        if (OnProgress) OnProgress(this);
    } else if (!Application().Terminated() && fFormatThread != nullptr) {
        fFormatThread->FormatEvent()->SetEvent();
    }
}

} // namespace velin
