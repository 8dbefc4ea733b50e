// TVelinEdit scrolling and caret: the origins and the display top, scroll-bar ranges scaled into
// 16-bit positions, animated scrolling on the tick clock, the caret brought into view, and the
// caret's position, shape and width.
#include "editor/VelinEdit.h"

#include "platform/Clock.h"
#include "support/ParagraphLayout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace velin {

namespace {

// Saturates instead of wrapping, so pixel sums taken in 64 bits can be stored in the int32_t
// origins and caret fields. 200,000,000 lines of 20 pixels make 4,000,000,000, which comes back as
// 2,147,483,647; a plain cast would turn it negative and send the view above the text.
int32_t Clamp32(int64_t Value) noexcept {
    return int32_t(
        std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Scroll-bar positions stay at or below this, whatever the text's size.
constexpr int64_t vesMaxScrollPos = 32760;

// Pixels per scroll-bar position for a total of Pixels: never below 1.
int32_t ScrollFactor(int64_t Pixels) noexcept {
    // The added 1 keeps the divisor above zero for an empty text and the quotient under the limit
    // for a long one: 100,000 pixels give 100000 / 32760 + 1 = 4, so positions run to 25,000. The
    // price is precision, as one position then stands for 4 pixels.
    return Clamp32(std::max<int64_t>(Pixels, 0) / vesMaxScrollPos + 1);
}

// Repeated internal scrolls closer together than this are applied at once.
constexpr uint32_t vesScrollRepeatMs = 201;

} // namespace

// Laying out on the way goes through the schedule's FormatNow, the one routine that lays
// paragraphs out: the highlighting passes run first, the schedule's canvas and width are used, and
// the pending range moves only when its start is what gets laid out.
bool TVelinEdit::LayOutParagraph(int32_t ParNb) {
    // The result means "laid out by this very call": false for a number out of range, for a
    // paragraph that was laid out before, and when the state still lacks vepFormatted afterwards.
    // UpdateCaret relies on this to repaint only when lines may have moved.
    TParagraphsList& list = *fParagraphs;
    if (ParNb < 0 || ParNb >= list.Count()) return false;
    if (list.ParPointers(ParNb)->ParState.Contains(vepFormatted)) return false;
    // Everything before the pending start is laid out already; one that is not is laid by itself.
    FormatNow(ParNb, ParNb, false, ParNb < list.fUpdateStartPar);
    return list.ParPointers(ParNb)->ParState.Contains(vepFormatted);
}

// The bounds are clipped to the text, so callers may pass a start below 0 or an end past the last
// paragraph; a range that is empty after clipping returns false. With the pending start at 10 and
// a range of 5 to 20, unformatted paragraphs among 5 to 9 are laid out one by one, and the first
// unformatted one from 10 on starts a single pass that runs to 20.
bool TVelinEdit::LayOutParagraphs(int32_t FromPar, int32_t ToPar) {
    TParagraphsList& list = *fParagraphs;
    FromPar = std::max(FromPar, 0);
    ToPar = std::min(ToPar, list.Count() - 1);
    bool any = false;
    for (int32_t i = FromPar; i <= ToPar; ++i) {
        if (list.ParPointers(i)->ParState.Contains(vepFormatted)) continue;
        if (i < list.fUpdateStartPar) {
            // The call stands left of the || on purpose: the other way round, the first success
            // would short-circuit and leave the later paragraphs without layout.
            any = LayOutParagraph(i) || any;
            continue;
        }
        // From the pending start on, one pass over the rest (line totals moved once).
        FormatNow(i, ToPar, false, false);
        return true;
    }
    return any;
}

// Returns true when the client width differs from fLineWidth, the width last used for layout. The
// scale factor is refreshed even without a window, since StoreOrigins and the thumb code divide
// and multiply by it.
bool TVelinEdit::setVScrollParams() {
    const int64_t textHeight = TextHeight();
    fVScrollfact = ScrollFactor(textHeight);
    bool widthChanged = false;
    if (!HandleAllocated()) return false;
    TWindowHost& host = Handle();
    const int32_t clientHeight = ClientHeight();
    bool needed = false;
    if (fVScrollBar) {
        TScrollInfo info;
        info.Min = 0;
        // Range, page and position are all in scaled units. With 100,000 pixels of text, factor 4
        // and a client height of 400, Max is 25,000 and Page is 397 / 4 = 99. For a text shorter
        // than the window the second operand takes over: with lines of 20 pixels Max is 379
        // against a Page of 397, so the bar is not needed.
        info.Max =
            Clamp32(std::max<int64_t>(textHeight / fVScrollfact, int64_t(clientHeight) - fLineHeight - 1));
        info.Page = std::max(clientHeight - 3, 0) / fVScrollfact;
        if (!fOptions.Contains(veoAutoScrollBars) && info.Max < clientHeight) ++info.Max;
        needed = info.Page < info.Max;
        info.Pos = Clamp32(int64_t(fTopOrigin) / fVScrollfact);
        const TScrollInfo old = host.ScrollInfo(SB_VERT);
        // Pos is left out of the comparison: a mere move of the origin is passed on by
        // StoreOrigins, and setting the same range again would only redraw the bar.
        if (old.Min != info.Min || old.Max != info.Max || old.Page != info.Page)
            host.SetScrollInfo(SB_VERT, info, true);
    }
    // Read only after the scroll info is set, because a vertical bar that appears or disappears
    // changes the client width, and the lines must be laid out for the width that is left.
    const int32_t width = ClientWidth();
    fInScrollParams = true;
    if (width != fLineWidth) {
        widthChanged = true;
        fLineWidth = width;
        if (fLineBitmap) fLineBitmap->SetWidth(width);
        // While updates are locked only the width and the line bitmap follow; neither layout nor
        // painting is started from here.
        if (fLockedCount == 0) {
            // Left-aligned lines without word wrap do not depend on the window's width, so a new
            // horizontal range is enough. In every other layout the width decides where lines
            // break or stand, which takes a full Reformat.
            if (!fWordWrap && fAlignment == taLeftJustify)
                setHScrollParams();
            else
                Reformat();
            Invalidate();
        }
    }
    fInScrollParams = false;
    // The whole text fits now, so an origin left over from a longer text would hide its first
    // lines. Time 0 makes the move immediate.
    if (fVScrollBar && !needed && fTopOrigin != 0) SetTopLeft(0, fDisplayLeft, 0);
    return widthChanged;
}

// The total is the widest line plus both margins. With 1984 + 8 + 8 = 2000 pixels and a window of
// 500, the factor is 1, the last position 1500, the page 500 - 16 = 484 and Max 1500 + 484 - 1 =
// 1983. A scroll bar's furthest position is Max - Page + 1, which gives the 1500 back.
void TVelinEdit::setHScrollParams() {
    const int64_t total = int64_t(std::max(fMaxLineWidth, 0)) + fLeftMargin + fRightMargin;
    fHScrollFact = ScrollFactor(total);
    const int64_t lastPos = std::max<int64_t>(0, (total - fLineWidth) / fHScrollFact);
    if (HandleAllocated()) {
        if (fHScrollBar) {
            TScrollInfo info;
            info.Page = Clamp32(std::max<int64_t>(int64_t(fLineWidth) - fLeftMargin - fRightMargin, 0) /
                                fHScrollFact);
            info.Max = Clamp32(lastPos + info.Page - 1);
            // Text wrapped at the window has nothing to scroll sideways, whatever fMaxLineWidth
            // says; Max = Page - 1 leaves no travel. A column wrap can exceed the window and keeps
            // the computed range.
            if (fWordWrap && fColumnWrap == 0) info.Max = info.Page - 1;
            // The system hides a bar whose page covers its whole range. One more unit keeps it
            // visible: with Page 484, a Max of 483 hides it and 484 shows it.
            if (!fOptions.Contains(veoAutoScrollBars)) ++info.Max;
            if (fAlignment != taLeftJustify) info.Max = info.Page;
            info.Pos = fDisplayLeft / fHScrollFact;
            Handle().SetScrollInfo(SB_HORZ, info, false);
            // No travel is left, so the text goes back to its left edge.
            if (info.Max < info.Page) fDisplayLeft = 0;
        }
        // Counts the line cut off at the bottom as well: 400 / 20 + 1 = 21. The paging code
        // therefore subtracts 1 or 2 to get back to whole lines.
        fDisplayLines = ClientHeight() / fLineHeight + 1;
    }
}

// The vertical bar comes first because it can change fLineWidth, from which the horizontal range
// is computed.
void TVelinEdit::UpdateScrollBars() {
    if (!HandleAllocated()) return;
    setVScrollParams();
    setHScrollParams();
}

// Moves the pixels already on screen and leaves only the uncovered strip to paint. A fixed
// background must stay put while the text moves, and distances beyond 16 bits are not handed to
// the window, so both cases repaint everything.
void TVelinEdit::ScrollContent(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return;
    const bool far = dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767;
    if (fFixedBMPBackground || far) {
        Invalidate();
        return;
    }
    const TRect edit = EditRect();
    Handle().Scroll(dx, dy, &edit);
}

// Changes the origins together with what is measured from them: caret coordinates, scroll-bar
// positions and the display top. Moving the left origin from 0 to 100 turns a caret x of 150 into
// 50. Nothing is painted here; callers follow with ScrollContent, using distances they took before
// the call.
void TVelinEdit::StoreOrigins(int32_t Top, int32_t Left) {
    const int32_t dx = fDisplayLeft - Left;
    if (dx != 0) {
        fCaretX += dx;
        // The smallest int32_t is a marker and not a coordinate; shifting it would make it look
        // like a real position.
        if (fXCaretRunningPos != std::numeric_limits<int32_t>::min()) fXCaretRunningPos += dx;
        fDisplayLeft = Left;
        if (HandleAllocated() && fHScrollBar) Handle().SetScrollPos(SB_HORZ, Left / fHScrollFact, true);
    }
    const int64_t dy = int64_t(fTopOrigin) - Top;
    if (dy != 0) {
        // Must be stored before MoveDisplayTop, which derives the line from fTopOrigin.
        fTopOrigin = Top;
        if (HandleAllocated()) {
            MoveDisplayTop();
            if (fVScrollBar) Handle().SetScrollPos(SB_VERT, Top / fVScrollfact, true);
        }
        fCaretY = Clamp32(fCaretY + dy);
    }
}

void TVelinEdit::MoveDisplayTop() {
    // An origin past the text (a line taller than the window scrolled to the bottom) keeps the
    // display top on the last line.
    const int32_t last = std::max(fParagraphs->fVisibleLineCount - 1, 0);
    fDisplayTop->SetVisibleLineNumber(std::clamp(fTopOrigin / fLineHeight, 0, last));
}

// The common route for scrolling: it picks a jump or a glide, then places the caret and reports.
// ScTime 0 jumps, a positive time glides with the remaining distance, a negative one glides at
// constant speed. Without a window, or when nothing changes, the origins are stored and no event
// is raised.
void TVelinEdit::SetTopLeft(int32_t NewTopOrigin, int32_t NewLeftOrigin, int32_t ScTime) {
    const int32_t oldTop = fTopOrigin;
    const int32_t oldLeft = fDisplayLeft;
    const int64_t dx = int64_t(oldLeft) - NewLeftOrigin;
    const int64_t dy = int64_t(oldTop) - NewTopOrigin;
    if (!HandleAllocated() || (dx == 0 && dy == 0)) {
        StoreOrigins(NewTopOrigin, NewLeftOrigin);
        return;
    }
    const uint32_t now = GetTickCount();
    // With a scroll arrow held down, messages arrive faster than a glide ends; jumping keeps the
    // text level with them.
    const bool repeated = fInternalScroll && TickDiff(fLastScrollTime, now) < vesScrollRepeatMs;
    if (ScTime == 0 || fLockedCount > 0 || repeated) {
        StoreOrigins(NewTopOrigin, NewLeftOrigin);
        ScrollContent(Clamp32(dx), Clamp32(dy));
    } else {
        AnimateScroll(NewTopOrigin, NewLeftOrigin, ScTime);
    }
    // Stamped after the scroll, so the time a glide took does not count towards the gap before the
    // next one.
    if (fInternalScroll) fLastScrollTime = GetTickCount();
    MoveDisplayTop();
    if (fFocused) PlaceCaret();
    // The origins actually reached are compared with the old ones. Both directions go into one
    // notification, sent after the single event handlers.
    TveEvents events;
    if (fDisplayLeft != oldLeft) {
        events.Include(veeHScroll);
        if (OnHScroll) OnHScroll(this);
    }
    if (fTopOrigin != oldTop) {
        events.Include(veeVScroll);
        if (OnVScroll) OnVScroll(this);
    }
    if (!events.Empty()) DoNotify(fNotifyList.get(), events);
}

// One step of the glide: the part of the remaining distance (or, at constant speed, of the whole
// distance) that the elapsed time stands for; at least one pixel, never past the target. Products
// are taken in 64 bits and the time share is applied first, so long distances neither overflow
// nor collapse to single pixels.
int64_t TVelinEdit::ScrollStep(int64_t Total, int64_t Remaining, int32_t ScTime, uint32_t SinceStart,
                               uint32_t SincePrevious) noexcept {
    if (Remaining == 0) return 0;
    const int64_t sign = Remaining < 0 ? -1 : 1;
    const int64_t remaining = Remaining * sign;
    __int128 step;
    // Constant speed: 600 pixels in all, ScTime -300 and 16 ms since the last step give 600 * 16 /
    // 300 = 32 pixels.
    if (ScTime < 0) {
        const __int128 total = Total < 0 ? -__int128(Total) : __int128(Total);
        step = total * SincePrevious / -__int128(ScTime);
    } else {
        // The share of the remaining distance grows with time, from nothing up to one half at the
        // end: 600 pixels left after 30 ms of 300 give 600 * 30 / 600 = 30, and 400 left after 150
        // ms give 100.
        step = __int128(remaining) * SinceStart / (2 * __int128(ScTime));
    }
    // The bounds are in order because a remaining distance of 0 has returned already.
    step = std::clamp<__int128>(step, 1, remaining);
    return int64_t(step) * sign;
}

// Blocks until both origins are at their target. Each pass works from the stored origins, so
// rounding in one step is made up by the next, and the first pass at or after the end time jumps
// the rest of the way.
void TVelinEdit::AnimateScroll(int32_t NewTop, int32_t NewLeft, int32_t ScTime) {
    // Widened before the sign is dropped, as the smallest int32_t has no positive counterpart in
    // 32 bits.
    const int64_t duration = std::llabs(int64_t(ScTime));
    const uint32_t start = GetTickCount();
    // The sum may wrap around just as the tick count does, hence TickReached and TickDiff in place
    // of plain comparisons.
    const uint32_t end = start + uint32_t(duration);
    const int64_t totalY = int64_t(NewTop) - fTopOrigin;
    const int64_t totalX = int64_t(NewLeft) - fDisplayLeft;
    uint32_t previous = start;
    while (fTopOrigin != NewTop || fDisplayLeft != NewLeft) {
        // The loop below waits for the next tick. Without it several steps would fall into one
        // tick, each moving at least a pixel with no time passed.
        uint32_t now = GetTickCount();
        while (now == previous) now = GetTickCount();
        int32_t top, left;
        if (TickReached(now, end)) {
            top = NewTop;
            left = NewLeft;
        } else {
            const uint32_t sinceStart = TickDiff(start, now);
            const uint32_t sincePrevious = TickDiff(previous, now);
            top = Clamp32(fTopOrigin + ScrollStep(totalY, int64_t(NewTop) - fTopOrigin, ScTime, sinceStart,
                                                  sincePrevious));
            left = Clamp32(fDisplayLeft + ScrollStep(totalX, int64_t(NewLeft) - fDisplayLeft, ScTime,
                                                     sinceStart, sincePrevious));
        }
        previous = now;
        const int64_t dx = int64_t(fDisplayLeft) - left;
        const int64_t dy = int64_t(fTopOrigin) - top;
        StoreOrigins(top, left);
        ScrollContent(Clamp32(dx), Clamp32(dy));
        // Paints at once, since control does not return to the message loop between steps.
        Update();
    }
}

// Makes the caret's paragraph laid out and visible, takes fresh caret coordinates, and from them
// works out the smallest suitable move. Does nothing while updates are locked, when coordinates
// are not kept current.
void TVelinEdit::ScrollInView() {
    if (fLockedCount > 0 || !HandleAllocated()) return;
    const int32_t parNb = fcp->ParNumber();
    LayOutParagraph(parNb);
    if (fParagraphs->ParPointers(parNb)->ParState.Contains(vepHidden)) {
        BeginUpdate();
        fcp->ExpandAllLevels();
        // The static blocks that hide it open too, every level of them.
        fParagraphs->CollapseExpandPar(parNb, 0, std::numeric_limits<int32_t>::max(), false);
        EndUpdate();
        LayOutParagraph(fcp->ParNumber());
    }
    UpdateCaret(false);
    int64_t left = fDisplayLeft;
    if ((fWordWrap && fColumnWrap == 0) || (fAlignment != taLeftJustify && fDisplayLeft == 0)) {
        left = 0;
    } else {
        // Sideways the view moves in steps of five spaces, so typing at the edge does not scroll
        // with each character. With a step of 40 and a width of 500, a caret at 530 moves the view
        // by 40 and lands at 490; one at -10 moves it back by 40 and lands at 30.
        const int64_t s = 5 * int64_t(std::max(fSpaceWidth, 1));
        if (fCaretX >= fLineWidth)
            left += s * ((int64_t(fCaretX) - fLineWidth) / s + 1);
        else if (fCaretX < 0)
            left = std::max<int64_t>(left + s * (fCaretX / s - 1), 0);
    }
    int64_t top = fTopOrigin;
    const int64_t caretLine = fcp->VisibleLineNumber();
    const int64_t editBottom = EditRect().Bottom;
    if (fCaretY < 0) {
        top = caretLine * fLineHeight;
    } else if (fCaretY > editBottom - fLineHeight - 3) {
        const bool fromCaret = fScrollTime == 0 || fInternalScroll;
        // Line numbers above the caret must be final before the new top is computed from them. A
        // jump needs about a window's height of paragraphs before the caret; a glide passes over
        // everything from the present top, so it starts there.
        const int32_t topPar = fromCaret ? parNb - fDisplayLines - 1 : fDisplayTop->ParNumber();
        LayOutParagraphs(std::min(topPar, parNb), parNb);
        // Read again, because the layout just done can change how many lines precede the caret.
        const int64_t line = fcp->VisibleLineNumber();
        if (fOptions.Contains(veoNoFineScroll)) {
            top = std::max<int64_t>(line - fDisplayLines + 2, 0) * fLineHeight;
        } else {
            top = line * fLineHeight + fLineHeight - editBottom + 1;
            if (line >= int64_t(fParagraphs->fVisibleLineCount) - 1) top += 2;
        }
        // In a window lower than one line this shows the line's upper part, not its lower one.
        top = std::min(top, line * fLineHeight);
    }
    SetTopLeft(Clamp32(top), Clamp32(left), fScrollTime);
}

int32_t TVelinEdit::GetCaretWidth() {
    if (fSelLen == 0 && fOverWrite && fOptions.Contains(veoWideOverwriteCaret)) return fcp->DisplayWidth();
    return CaretWidthRT();
}

void TVelinEdit::PlaceCaret() {
    if (!fCaretCreated || !HandleAllocated()) return;
    int32_t x = fCaretX;
    // Only the drawn position is held at the last pixel column; fCaretX keeps the true value.
    if (fWordWrap && x >= fLineWidth) x = fLineWidth - 1;
    Handle().SetCaretPos(x, fCaretY);
}

void TVelinEdit::UpdateCaret() {
    UpdateCaret(false);
}

// Recomputes the caret from fcp, places it and reports the move. Under a lock nothing happens, not
// even the report, so whoever unlocks has to bring the caret up to date.
void TVelinEdit::UpdateCaret(bool Recreate) {
    if (fLockedCount > 0) return;
    if (HandleAllocated()) {
        if (LayOutParagraph(fcp->ParNumber())) {
            // Lines moved: the paragraph's new lines may change what follows, so everything repaints.
            Invalidate();
        }
        int64_t x = fcp->DisplayX();
        const int64_t tabs = fTabStops;
        // A positive fTabStops counts columns and a negative one pixels: 8 with spaces of 7 pixels
        // gives 56, and -40 gives 40. With 0 there is no step, and virtual columns advance by
        // spaces.
        const int64_t step = tabs > 0 ? tabs * fSpaceWidth : -tabs;
        if (fExtraCols > 0) {
            // Virtual columns past the line end count as spaces; tab stops need the text's own columns.
            const ParInfo& par = *fParagraphs->ParPointers(fcp->ParNumber());
            const int32_t parLen = GetParLength(par);
            const bool tabsPending =
                fcp->ParOffset() < parLen && vesParText(par)[size_t(fcp->ParOffset())] == u'\t';
            for (int32_t i = 0; i < fExtraCols; ++i) {
                if (tabsPending && step > 0) {
                    // Stops are counted from the start of the text, so scroll offset and margin
                    // come off first and go back on afterwards. With a step of 56, margin 8 and no
                    // scrolling, x = 78 is text column 70, the next stop is 112, and x becomes
                    // 120.
                    const int64_t textX = x + fDisplayLeft - fLeftMargin;
                    x = (textX / step + 1) * step + fLeftMargin - fDisplayLeft;
                } else {
                    x += fSpaceWidth;
                }
            }
        }
        fCaretX = Clamp32(x);
    }
    fCaretY = Clamp32(int64_t(fcp->VisibleLineNumber()) * fLineHeight - fTopOrigin);
    if (HandleAllocated() && fFocused && !fDisplayOnly) {
        // The wide overwrite caret is as wide as the character under it, so each move needs a new
        // one; otherwise the existing caret is just moved.
        if (Recreate || (fOverWrite && fOptions.Contains(veoWideOverwriteCaret))) {
            TWindowHost& host = Handle();
            if (fCaretCreated) host.DestroyCaret();
            host.CreateCaret(std::max(1, GetCaretWidth()), fLineHeight);
            fCaretCreated = true;
            host.ShowCaret();
        }
        PlaceCaret();
    }
    ReportCaretMove();
}

void TVelinEdit::ReportCaretMove() {
    if (fSelMoveUpdateCount > 0) return; // reported when the count is back at 0
    const uint8_t style = SelStyle();
    const int32_t pos = fcp->Pos();
    TveEvents events;
    bool moved = false;
    if (pos != fsPos || fExtraCols != fsExtraCols || fSelLen != fsSelLen) {
        // The reported values are stored before handlers run, so a handler that leads back here
        // does not report the same move again.
        fsPos = pos;
        fsExtraCols = fExtraCols;
        fsSelLen = fSelLen;
        events.Include(veeSelMove);
        moved = true;
    }
    const bool styleChanged = style != fsStyle;
    if (styleChanged) {
        fsStyle = style;
        events.Include(veeStyleChange);
    }
    if (moved && OnSelMove) OnSelMove(this);
    if (styleChanged && OnStyleChange) OnStyleChange(this);
    if (!events.Empty()) DoNotify(fNotifyList.get(), events);
}

// Turns scroll-bar messages into a new top origin. fInternalScroll is raised meanwhile, which lets
// SetTopLeft apply quick repeats at once, and is put back to its former value, not to false, so
// that nested calls work.
void TVelinEdit::WMVScroll(TMessage& Message) {
    Message.Result = 0;
    if (fLockedCount > 0) return;
    const bool wasInternal = fInternalScroll;
    fInternalScroll = true;
    const int64_t lh = fLineHeight;
    const int64_t topLine = fDisplayTop->VisibleLineNumber();
    const int64_t visible = fParagraphs->fVisibleLineCount;
    const uint16_t code = uint16_t(Message.WParam & 0xFFFF);
    const int32_t position = int32_t((Message.WParam >> 16) & 0xFFFF);
    auto scrollTo = [&](int64_t top) { SetTopLeft(Clamp32(top), fDisplayLeft, fScrollTime); };
    switch (code) {
    case SB_LINEUP:
        if (fTopOrigin > 0) {
            // A line cut off at the top is completed first: origin 130 goes to 120, and only the
            // next click goes to 100.
            if (fTopOrigin % lh != 0)
                scrollTo(topLine * lh);
            else
                scrollTo(fTopOrigin - lh);
        }
        break;
    case SB_LINEDOWN:
        if (topLine < visible - 1 && topLine < visible - fDisplayLines + 2) scrollTo((topLine + 1) * lh);
        break;
    case SB_PAGEUP: {
        const int32_t topPar = fDisplayTop->ParNumber();
        LayOutParagraphs(topPar - (fDisplayLines - 2), topPar - 1);
        const int64_t line = fDisplayTop->VisibleLineNumber();
        scrollTo(std::max<int64_t>(line - fDisplayLines + 2, 0) * lh);
        break;
    }
    case SB_PAGEDOWN:
        // Limited so that the last page fills the window: 100 lines of 20 pixels in a height of
        // 400 stop at 2000 - 400 + 3 = 1603.
        scrollTo(std::min(lh * (topLine + fDisplayLines - 1),
                          std::max<int64_t>(0, visible * lh - ClientHeight() + 3)));
        break;
    case SB_THUMBTRACK: {
        // Undoes the scaling: position 25,000 at factor 4 is pixel 100,000. The time is 0 in both
        // branches so that the text follows the thumb, and without fine scrolling the origin is
        // rounded to the nearest line, 130 becoming 140.
        const int64_t pixels = int64_t(position) * fVScrollfact;
        if (fOptions.Contains(veoNoFineScroll))
            SetTopLeft(Clamp32(lh * ((pixels + lh / 2) / lh)), fDisplayLeft, 0);
        else
            SetTopLeft(Clamp32(pixels), fDisplayLeft, 0);
        break;
    }
    case SB_TOP:
        scrollTo(0);
        break;
    case SB_BOTTOM:
        scrollTo(std::max<int64_t>(visible - fDisplayLines + 2, 0) * lh);
        break;
    default:
        break;
    }
    fInternalScroll = wasInternal;
    if (HandleAllocated()) Update();
}

// Works like WMVScroll, in pixels. In a window of 500 an arrow click moves 500 / 20 + 1 = 26 and a
// page 475, which keeps a twentieth of the old view for orientation.
void TVelinEdit::WMHScroll(TMessage& Message) {
    Message.Result = 0;
    if (fLockedCount > 0) return;
    const bool wasInternal = fInternalScroll;
    fInternalScroll = true;
    const int64_t w = ClientWidth();
    const int64_t left = fDisplayLeft;
    const uint16_t code = uint16_t(Message.WParam & 0xFFFF);
    const int32_t position = int32_t((Message.WParam >> 16) & 0xFFFF);
    auto scrollTo = [&](int64_t x) { SetTopLeft(fTopOrigin, Clamp32(x), fScrollTime); };
    switch (code) {
    case SB_LINELEFT:
        scrollTo(std::max<int64_t>(left - w / 20 - 1, 0));
        break;
    case SB_LINERIGHT:
        scrollTo(left + w / 20 + 1);
        break;
    case SB_PAGELEFT:
        scrollTo(std::max<int64_t>(left + w / 20 - w, 0));
        break;
    case SB_PAGERIGHT:
        scrollTo(left + w - w / 20);
        break;
    case SB_THUMBTRACK:
        SetTopLeft(fTopOrigin, Clamp32(int64_t(position) * fHScrollFact), 0);
        break;
    case SB_LEFT:
        scrollTo(0);
        break;
    case SB_RIGHT:
        scrollTo(std::max<int64_t>(
            int64_t(std::max(fMaxLineWidth, 0)) + fLeftMargin + fRightMargin - fLineWidth + 2, 0));
        break;
    default:
        break;
    }
    fInternalScroll = wasInternal;
    if (HandleAllocated()) Update();
}

// Without a window only the origin is stored, with no upper limit. With one, the line is limited
// to the existing lines, and the origin is taken from the line the display top really reached.
void TVelinEdit::SetFirstVisibleLine(int32_t Line) {
    if (!HandleAllocated()) {
        fTopOrigin = Clamp32(int64_t(std::max(Line, 0)) * fLineHeight);
        return;
    }
    fDisplayTop->SetVisibleLineNumber(std::clamp(Line, 0, std::max(fParagraphs->fVisibleLineCount - 1, 0)));
    SetTopLeft(Clamp32(int64_t(fDisplayTop->VisibleLineNumber()) * fLineHeight), fDisplayLeft, fScrollTime);
}

} // namespace velin
