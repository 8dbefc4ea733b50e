// TVelinEdit painting: the display lines of a paint request, each composed in the one-line bitmap
// and copied, cut into runs of equal style, colours and selection; tabs, alignment, justification,
// non-printing characters, the wavy underline, the end-of-text mark, the right line and the
// background picture; and the same lines drawn onto another canvas.
#include "editor/VelinEdit.h"

#include "support/TextOutput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velin {

namespace {

constexpr WideChar vesTabMark = 0x00BB;
constexpr WideChar vesParagraphMark = 0x00B6;
// Tested against the byte returned by AttrToExtFontStyles, where this bit asks for the wavy
// underline that PaintLine draws itself.
constexpr uint8_t vesExtWavy = 0x80;
// Stands for "beyond this paragraph" in selection offsets. It compares greater than any real
// offset, so the run and colour tests need no special case for it.
constexpr int32_t vesMaxOffset = std::numeric_limits<int32_t>::max();

// Coordinates are computed in 64 bits, because a line number times the line height can exceed 32
// bits, and are narrowed here by saturating instead of wrapping.
int32_t Clamp32(int64_t Value) noexcept {
    return int32_t(
        std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Rectangles handed to fills and inversions stay in the 16-bit range.
TRect Rect16(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) noexcept {
    TRect r{Left, Top, Right, Bottom};
    veRect16(r);
    r.Top = std::clamp(r.Top, -32768, 32767);
    r.Bottom = std::clamp(r.Bottom, -32768, 32767);
    return r;
}

// Pixels between two dashes of the right line's pen, so that its dashes stay still while scrolling.
int32_t DashPeriod(TPenStyle Style) noexcept {
    switch (Style) {
    case psDash:
    case psDashDot:
    case psDashDotDot:
        return 24;
    case psDot:
        return 6;
    default:
        // With a period of 1 the remainder taken in PaintLines is 0, so other pen styles start
        // exactly at the top of the paint rectangle.
        return 1;
    }
}

// The remainder is never negative for a positive divisor, as tiling needs when the origin is above
// the text: -10 with a divisor of 100 gives 90, where % alone gives -10.
int32_t FloorMod(int64_t Value, int64_t Divisor) noexcept {
    const int64_t m = Value % Divisor;
    return int32_t(m < 0 ? m + Divisor : m);
}

} // namespace

// The outputs are set only when the result is true. The cast also yields null for an absent
// graphic, so that case and a graphic of another kind both return false. Device points into the
// bitmap held by fBackground and is not owned by the caller.
bool TVelinEdit::BackgroundPicture(TBitmapDevice*& Device, int32_t& Width, int32_t& Height) {
    auto* bitmap = dynamic_cast<TBitmap*>(fBackground->Graphic());
    if (bitmap == nullptr || bitmap->Width() <= 0 || bitmap->Height() <= 0) return false;
    Device = &bitmap->Device();
    Width = bitmap->Width();
    Height = bitmap->Height();
    return true;
}

// Rect is in the coordinates of DC, while Y is the window row that Rect.Top stands for. The two
// differ when a line is composed at row 0 of the line bitmap, and Y is what keeps the picture
// continuous from one line to the next.
void TVelinEdit::BackgroundFill(TDeviceContext& DC, const TRect& Rect, TColor Color, int32_t Y,
                                bool UseBitmap) {
    TBitmapDevice* picture = nullptr;
    int32_t bw = 0, bh = 0;
    // A picture without pixels counts as none: nothing to tile and nothing to divide by.
    if (!UseBitmap || !BackgroundPicture(picture, bw, bh)) {
        DC.FillSolidRect(Rect16(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom), Color);
        return;
    }
    // A fixed picture stays with the window and is drawn once, not tiled. The colour goes down
    // first when the picture is too small to cover the line width or the client height.
    if (fFixedBMPBackground) {
        if (bw < fLineWidth || bh < ClientHeight())
            DC.FillSolidRect(Rect16(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom), Color);
        DC.Blit(Rect.Left, Rect.Top, std::min(Rect.Width(), bw), std::clamp(bh - Y, 0, Rect.Height()),
                *picture, 0, std::clamp(Y, 0, bh));
        return;
    }
    // Adding the origin makes the picture scroll with the text. With bh 100, Y 30 and fTopOrigin
    // 250 the first strip starts at picture row 80 and is at most 20 rows high; later strips start
    // at row 0.
    int32_t sy = FloorMod(int64_t(Y) + fTopOrigin, bh);
    for (int32_t y = Rect.Top; y < Rect.Bottom;) {
        const int32_t h = std::min(bh - sy, Rect.Bottom - y);
        int32_t sx = FloorMod(fDisplayLeft, bw);
        for (int32_t x = Rect.Left; x < Rect.Right;) {
            const int32_t w = std::min(bw - sx, Rect.Right - x);
            DC.Blit(x, y, w, h, *picture, sx, sy);
            x += w;
            sx = 0;
        }
        y += h;
        sy = 0;
    }
}

// Selection offsets of a paragraph: -1 when the end lies in an earlier paragraph, the maximum
// when in a later one, else the offset.
void TVelinEdit::SelectionInPar(int32_t ParNb, int32_t& SelA, int32_t& SelB) {
    auto at = [&](TVelinNavigator* nav) {
        const int32_t p = nav->ParNumber();
        return p < ParNb ? -1 : p > ParNb ? vesMaxOffset : nav->ParOffset();
    };
    SelA = at(fSelStart);
    SelB = at(fSelStop);
}

// Draws one line in a single pass over its characters, with the device's current position as the
// pen: each TextOut advances it, so the caller must have set TA_UPDATECP and TA_BASELINE. The
// selection's extent is worked out first because its two styles act at different times: Windows
// colours fill a band before the text, otherwise the finished line is inverted. The method moves
// ftmpnav1, so callers must not keep a position there.
void TVelinEdit::PaintLine(TCanvas& Canvas, const TLinePaint& L) {
    const ParInfo& par = *L.Par;
    const LineInfo& line = L.Line;
    const UnicodeStringView text = vesParText(par);
    const int32_t parLen = int32_t(text.size());
    // The stored bounds are limited to the text so that indexing stays in range; the last-line
    // test below uses the stored Stop.
    const int32_t stop = std::clamp(line.Stop, 0, parLen);
    int32_t pos = std::clamp(line.Start, 0, stop);
    const bool lastLine = line.Stop >= parLen;
    const bool staticFormat = StaticFormat();
    const TDynInfoArray& dyns = GetDynArray(par);
    const DynInfoRec* startAttr = GetStartDynAttrib(par);
    // next is the index of the first attribute not yet in force. The one in force is dyns[next -
    // 1], or the paragraph's start attribute when next is 0. The stored number is only a starting
    // point, capped and then walked back to fit pos.
    size_t next = std::min<size_t>(line.StartDynNb, dyns.size());
    while (next > 0 && dyns[next - 1].DynOffset > pos) --next;
    // Style codes toggle, so a line cannot find its style from its own text; it starts from the
    // state stored for it.
    TVelinFontStyles style = line.StartAttrib;
    const bool showSpaces = fShowNonPrintChars.Contains(veNPSpace);
    const bool winColors = fOptions.Contains(veoWindowsSelColors);
    const bool fullLine = fOptions.Contains(veoFullLineSelect);
    const int32_t top = L.Top;

    // Horizontal placement.
    const int32_t left = L.Left;
    const int32_t right = L.Right;
    const bool justifiedLine = fJustified && line.JustifyStart < line.Stop;
    int64_t x = left;
    if (!justifiedLine) {
        if (fAlignment == taRightJustify)
            x = int64_t(right) - line.LineWidth;
        else if (fAlignment == taCenter)
            x = (int64_t(left) + right - line.LineWidth) / 2;
    }
    TDeviceContext& dc0 = *Canvas.Handle();
    dc0.MoveTo(Clamp32(x), top + fLineBase);
    // The pixels left over on the line, shared among line.Spaces when justification is on: a width
    // of 500 with margins of 10 and 10 and a text of 450 leaves 30.
    const int32_t extra = Clamp32(int64_t(L.Width) - fLeftMargin - fRightMargin - line.LineWidth);
    bool justifyOn = false;
    // Stretching starts only once pos reaches JustifyStart, so text before it keeps its natural
    // width. The paragraph's last line is not stretched. The setting stays in the device until it
    // is reset after the line.
    auto switchJustify = [&](TDeviceContext& dc) {
        if (!justifyOn && fJustified && line.Spaces > 0 && !lastLine && pos >= line.JustifyStart &&
            line.JustifyStart < line.Stop) {
            dc.SetTextJustification(extra, line.Spaces);
            justifyOn = true;
        }
    };

    // Selection extent.
    int32_t selA = -1, selB = -1;
    const bool columnBlock = fBlockSelection;
    // A column block needs a width of at least one column and a paragraph within its range; an
    // ordinary selection needs a length. Either is hidden without focus if fHideSelection is set.
    bool selShown = L.Selection && (fFocused || !fHideSelection) &&
                    (columnBlock ? fBlockStartCol != fBlockStopCol && L.ParNb >= fSelStart->ParNumber() &&
                                       L.ParNb <= fSelStop->ParNumber()
                                 : fSelLen != 0);
    int32_t selLeft = 0, selRight = 0;
    if (selShown && columnBlock) {
        // The same columns on every line of the block's paragraphs, whatever the text there.
        BlockOffsetsInPar(par, selA, selB);
        // Columns are multiples of the space width: with a space of 8, a margin of 5 and no
        // scrolling or offset, columns 4 and 10 give x from 37 to 85.
        const int64_t base = int64_t(fLeftMargin) - fDisplayLeft + L.XOffset;
        selLeft = Clamp32(int64_t(fSpaceWidth) * std::min(fBlockStartCol, fBlockStopCol) + base);
        selRight = Clamp32(int64_t(fSpaceWidth) * std::max(fBlockStartCol, fBlockStopCol) + base);
        if (winColors) dc0.FillSolidRect(Rect16(selLeft, top, selRight, top + fLineHeight), fSelBackColor);
    } else if (selShown) {
        SelectionInPar(L.ParNb, selA, selB);
        // An offset equal to the end of a wrapped line belongs to the next line, so a selection
        // starting there is not shown here. Equal ends also cover a paragraph wholly before or
        // after the selection, where both are -1 or both the maximum.
        if (selB < line.Start || selA > stop || (selA == stop && !lastLine) || selA == selB) selShown = false;
    }
    // True when the selection ends in a later paragraph, so the paragraph break itself is
    // selected.
    const bool selPastEnd = selShown && !columnBlock && selB > parLen;
    if (selShown && !columnBlock) {
        const int64_t free = int64_t(L.Width) - fLeftMargin - fRightMargin - line.LineWidth;
        // Where the text begins before scrolling, for a selection that started on an earlier line.
        const int64_t lineStartX = (justifiedLine || fAlignment == taLeftJustify) ? fLeftMargin
                                   : fAlignment == taRightJustify
                                       ? int64_t(L.Width) - fRightMargin - line.LineWidth
                                       : fLeftMargin + free / 2;
        if (selA >= line.Start) {
            ftmpnav1->SetPos(par.StartOffset + std::min(selA, parLen));
            selLeft = ftmpnav1->DisplayX() + L.XOffset;
        } else {
            selLeft = Clamp32(lineStartX - fDisplayLeft + L.XOffset);
        }
        // At the end of a wrapped line this test fails on purpose: the navigator's place for that
        // offset may be on the next line, so the right edge is computed from the line's widths
        // below.
        if (selB < stop || (selB == stop && lastLine)) {
            ftmpnav1->SetPos(par.StartOffset + selB);
            selRight = ftmpnav1->DisplayX() + L.XOffset;
        } else if (fullLine) {
            selRight = L.Width + L.XOffset;
        } else {
            // TotalWidth is used so that width beyond LineWidth is covered too. Centred, with a
            // width of 400, margins of 10, LineWidth 300 and TotalWidth 310, free is 80, the text
            // starts at 50 and endX is 360, exactly 310 further on.
            int64_t endX;
            if (fWordWrap && fColumnWrap > 0 && fAlignment == taLeftJustify)
                endX = int64_t(line.TotalWidth) * fSpaceWidth + fLeftMargin;
            else if (justifiedLine || fAlignment == taRightJustify)
                endX = int64_t(L.Width) - fRightMargin + (int64_t(line.TotalWidth) - line.LineWidth);
            else if (fAlignment == taLeftJustify)
                endX = int64_t(fLeftMargin) + line.TotalWidth;
            else
                endX =
                    int64_t(L.Width) - fRightMargin + (int64_t(line.TotalWidth) - line.LineWidth) - free / 2;
            selRight = Clamp32(endX - fDisplayLeft + L.XOffset);
        }
        if (winColors) dc0.FillSolidRect(Rect16(selLeft, top, selRight, top + fLineHeight), fSelBackColor);
    }
    // When the selection is shown by inversion both limits are the maximum, so it neither cuts
    // runs nor changes text colours.
    const int32_t selFrom = selShown && winColors ? std::max(selA, 0) : vesMaxOffset;
    const int32_t selTo = selShown && winColors ? selB : vesMaxOffset;

    const int32_t parFore = vesGetParForegnd(par);
    const int32_t parBack = fOptions.Contains(veoKeepParBackgnd) ? vesGetParBackgnd(par) : vesNoColor;
    // No style byte equals -1, so the first call of applyAttributes sets the font.
    int32_t fontStyle = -1;
    int32_t wavyStart = std::numeric_limits<int32_t>::min();
    // Changing the font can yield another context, so the lambdas and the loop go through this
    // pointer, which applyAttributes refreshes.
    TDeviceContext* dc = &dc0;
    bool opaque = false;
    TColor background = 0;
    bool coloursSet = false;
    TColor lastText = 0, lastBack = 0;
    bool lastOpaque = false;

    auto attrInForce = [&]() -> const DynInfoRec& { return next == 0 ? *startAttr : dyns[next - 1]; };
    // Draws the open underline from its start to the current position. The pen and position are
    // put back because the following text continues from there.
    auto endWavy = [&]() {
        if (wavyStart == std::numeric_limits<int32_t>::min()) return;
        const TPoint cp = dc->CurrentPosition();
        const TPenData old = dc->SelectPen(fSpecUnderlinePen->Data());
        WavyLine(*dc, wavyStart, cp.X, top + fWavyLinePos, fWavyLineAmplitude);
        dc->SelectPen(old);
        dc->MoveTo(cp.X, cp.Y);
        wavyStart = std::numeric_limits<int32_t>::min();
    };
    // Fonts and colours for the position.
    auto applyAttributes = [&]() {
        while (next < dyns.size() && dyns[next].DynOffset <= pos) ++next;
        // Of several attributes at or before pos, the last one counts.
        const DynInfoRec& attr = attrInForce();
        const uint8_t ext = AttrToExtFontStyles(style, attr.DynStyle);
        if (ext != fontStyle) {
            fontStyle = ext;
            SetupFont(Canvas.Font(), ext);
            dc = &vesFontContext(Canvas);
        }
        // The underline stays open while successive runs want it, so it is one continuous wave
        // across changes of font or colour.
        if (!(ext & vesExtWavy))
            endWavy();
        else if (wavyStart == std::numeric_limits<int32_t>::min())
            wavyStart = dc->CurrentPosition().X;
        TColor textColor;
        background = vesNoColor;
        // Highlight colours replace the font's and the paragraph's text colour, but a paragraph
        // background replaces the highlight's.
        if (style.Contains(vfsHighlight)) {
            textColor = fHTColor;
            background = fHBColor;
        } else {
            textColor = vesIsNoColor(parFore) ? Canvas.Font().Color() : parFore;
        }
        if (!vesIsNoColor(parBack)) background = parBack;
        // An active attribute with both colours 0 counts as having none. Otherwise each of its
        // colours applies only where the paragraph sets none, and then also wins over the
        // highlight.
        if ((attr.DynStyle & vesDynActive) && (attr.Foregnd != 0 || attr.Backgnd != 0)) {
            if (vesIsNoColor(parFore) && !vesIsNoColor(attr.Foregnd)) textColor = attr.Foregnd;
            if (vesIsNoColor(parBack) && !vesIsNoColor(attr.Backgnd)) background = attr.Backgnd;
        }
        // Selected text is drawn transparently, since the selection band is already filled beneath
        // it.
        if (pos >= selFrom && pos < selTo) {
            textColor = fSelTextColor;
            background = vesNoColor;
        }
        opaque = !vesIsNoColor(background);
        // The device keeps what was set: only changes are passed on.
        if (!coloursSet || textColor != lastText) dc->SetTextColor(textColor);
        if (!coloursSet || opaque != lastOpaque) dc->SetBkMode(opaque ? OPAQUE : TRANSPARENT);
        if (opaque && (!coloursSet || !lastOpaque || background != lastBack)) dc->SetBkColor(background);
        coloursSet = true;
        lastText = textColor;
        lastOpaque = opaque;
        lastBack = background;
    };
    // Upper case is for text whose active attribute holds a keyword index at its current level;
    // the level is checked before it is used as an index into KeyIndex.
    auto upperCase = [&]() {
        if (!fKeywordsUpperCase) return false;
        const DynInfoRec& attr = attrInForce();
        if (!(attr.DynStyle & vesDynActive) || attr.Level < 0 || attr.Level > 15) return false;
        return attr.KeyIndex[attr.Level] >= 0;
    };
    const int32_t rightClip = Clamp32(int64_t(L.Width) + L.XOffset);
    // Tab stops are measured from here, the aligned start of the line, not from the window edge.
    const int32_t lineLeftX = dc0.CurrentPosition().X;

    // Needed even for an empty line, whose paragraph mark is still drawn in the font set here.
    applyAttributes();
    // Each pass consumes a style code, a tab or a run of at least one character, so the loop ends.
    while (pos < stop) {
        // Style codes take up an offset but no width: they flip the style and draw nothing.
        if (staticFormat && vesIsStyleCode(text[size_t(pos)])) {
            XORStyleCode(style, text[size_t(pos)]);
            ++pos;
            applyAttributes();
            continue;
        }
        if (text[size_t(pos)] == u'\t') {
            applyAttributes();
            TPoint p = dc->CurrentPosition();
            const int32_t startX = p.X;
            if (fShowNonPrintChars.Contains(veNPTab)) {
                const WideChar mark = vesTabMark;
                dc->TextOut(0, 0, UnicodeStringView(&mark, 1));
            }
            // A positive fTabStops counts columns, a negative one pixels, and 0 gives the tab no
            // width. The next stop is strictly to the right: with a step of 32 and a line starting
            // at 10, x 70 goes to 74 and x 74 goes to 106.
            const int64_t step = fTabStops > 0 ? int64_t(fTabStops) * fSpaceWidth : -int64_t(fTabStops);
            int64_t stopX = startX;
            if (step > 0) stopX = lineLeftX + ((int64_t(startX) - lineLeftX) / step + 1) * step;
            if (opaque) dc->FillSolidRect(Rect16(startX, top, Clamp32(stopX), top + fLineHeight), background);
            // The position is set outright, because drawing the tab mark has moved it by the
            // mark's width.
            dc->MoveTo(Clamp32(stopX), p.Y);
            ++pos;
            switchJustify(*dc);
            applyAttributes();
            continue;
        }
        // An ordinary run up to the next boundary.
        int32_t runEnd = stop;
        // The run stops at the next attribute, at either end of the selection and where stretching
        // begins, so font, colours and spacing hold for all of it. The pos + 1 keeps it from being
        // empty.
        if (next < dyns.size()) runEnd = std::min(runEnd, std::max(dyns[next].DynOffset, pos + 1));
        if (selFrom > pos) runEnd = std::min(runEnd, selFrom);
        if (selTo > pos) runEnd = std::min(runEnd, selTo);
        if (justifyOn == false && fJustified && line.JustifyStart > pos)
            runEnd = std::min(runEnd, line.JustifyStart);
        int32_t end = pos;
        while (end < runEnd && text[size_t(end)] != u'\t' &&
               !(staticFormat && vesIsStyleCode(text[size_t(end)])))
            ++end;
        // Spaces at the end of a wrapped line are passed over without being drawn, unless they are
        // to be shown as marks.
        int32_t drawEnd = end;
        if (end == stop && !lastLine && !showSpaces)
            while (drawEnd > pos && text[size_t(drawEnd - 1)] == u' ') --drawEnd;
        switchJustify(*dc);
        if (drawEnd > pos) {
            TPoint p = dc->CurrentPosition();
            PutText(*dc, p, text.data() + pos, drawEnd - pos, fMaxOneShotChars, rightClip, showSpaces,
                    fSpaceWidth, upperCase());
        }
        pos = end;
        applyAttributes();
    }
    // Closes an underline that reaches the end of the line, before the paragraph mark can move the
    // position.
    endWavy();
    // End of the paragraph.
    int32_t markRight = selRight;
    // The mark shows as selected when the paragraph break is selected: its cell gets the selection
    // colours, or markRight grows so that the inversion below covers it.
    if (lastLine && fShowNonPrintChars.Contains(veNPReturn)) {
        const WideChar mark = vesParagraphMark;
        const TPoint p = dc->CurrentPosition();
        const int32_t w = GetTextWidth(*dc, &mark, 1, 1);
        if (selPastEnd && !fullLine) {
            if (winColors) {
                dc->FillSolidRect(Rect16(p.X, top, p.X + w, top + fLineHeight), fSelBackColor);
                dc->SetTextColor(fSelTextColor);
                dc->SetBkMode(TRANSPARENT);
                coloursSet = false;
            }
            markRight = std::max(markRight, p.X + w);
        }
        dc->TextOut(0, 0, UnicodeStringView(&mark, 1));
    }
    // The context outlives this line, and the stretch would otherwise carry over to the next one
    // drawn.
    if (justifyOn) dc->SetTextJustification(0, 0);
    // Inversion has to follow all text, since it works on the pixels already drawn.
    if (selShown && !winColors) dc->InvertRect(Rect16(selLeft, top, markRight, top + fLineHeight));
    if (fShowEndParSelected && !fullLine && selPastEnd && lastLine &&
        !fShowNonPrintChars.Contains(veNPReturn)) {
        // A small block in the middle third of the line stands for the selected break: with a line
        // height of 18 and a space of 8 it is 5 wide and covers rows 6 to 11.
        const TRect block = Rect16(selRight, top + fLineHeight / 3, selRight + fSpaceWidth / 2 + 1,
                                   top + 2 * (fLineHeight / 3));
        if (winColors)
            dc->FillSolidRect(block, fSelBackColor);
        else
            dc->InvertRect(block);
    }
}

void TVelinEdit::PrepareParagraphs(int32_t FromPar, int32_t LastLine, bool& CaretParLaidOut) {
    TParagraphsList& list = *fParagraphs;
    const int32_t caretPar = fcp->ParNumber();
    CaretParLaidOut = false;
    // Only what is shown: every paragraph from FromPar that starts at or before the last line.
    for (int32_t p = std::max(FromPar, 0); p < list.Count(); ++p) {
        // Layout comes before the test on StartLine, so the first paragraph beyond LastLine is
        // laid out too. The caret flag is set only if the caret's paragraph was really laid out by
        // this call.
        if (LayOutParagraph(p) && p == caretPar) CaretParLaidOut = true;
        if (list.ParPointers(p)->StartLine > LastLine) break;
    }
}

// On screen each line is composed in the line bitmap and copied in one step, which avoids flicker,
// and the areas around the text are then painted. Otherwise lines go straight to Out, without
// background, selection or scrolling. Paragraphs must have been prepared first, because the
// visible line count and positions are read from their layout.
void TVelinEdit::PaintLines(TCanvas& Out, int32_t FirstLine, int32_t LastLine, const TRect& PaintRect,
                            bool Screen, TPoint Pos, double VertSpacing) {
    TParagraphsList& list = *fParagraphs;
    const int32_t visible = list.fVisibleLineCount;
    TCanvas* lineCanvas = Screen ? &fLineBitmap->Canvas() : &Out;
    if (!Screen) lineCanvas->Font().Assign(&Font());
    int32_t y = Screen ? Clamp32(int64_t(FirstLine) * fLineHeight - fTopOrigin) : Pos.Y;
    TDeviceContext& out = *Out.Handle();
    TDeviceContext& lineDC = *lineCanvas->Handle();
    // PaintLine depends on this alignment; the old one is restored after the loop.
    const uint32_t oldAlign = lineDC.SetTextAlign(TA_BASELINE | TA_UPDATECP);
    const TColor controlColor = Color();
    const bool usePicture = fBackground->Graphic() != nullptr && !fBackground->Graphic()->Empty();
    // A negative origin leaves a gap above the first line that no line bitmap covers.
    if (Screen && FirstLine == 0 && fTopOrigin < 0)
        BackgroundFill(out, {PaintRect.Left, 0, PaintRect.Right, -fTopOrigin}, controlColor, 0, usePicture);
    if (FirstLine < visible) {
        // The line number is looked up once; from there paragraph and line are stepped along
        // together.
        ftmpnav2->SetVisibleLineNumber(FirstLine);
        int32_t parNb = ftmpnav2->ParNumber();
        int32_t lineInPar = ftmpnav2->ParLine();
        for (int32_t i = FirstLine; i <= LastLine && i < visible && parNb < list.Count(); ++i) {
            ParInfo& par = *list.ParPointers(parNb);
            const LineInfo line = vesLineAt(par, lineInPar);
            TLinePaint lp;
            lp.Par = &par;
            lp.ParNb = parNb;
            lp.Line = line;
            lp.Selection = true;
            if (Screen) {
                const int32_t parBack = vesGetParBackgnd(par);
                const bool none = vesIsNoColor(parBack);
                // The bitmap is reused, so it is filled completely before each line. A paragraph
                // with its own background colour hides the picture.
                BackgroundFill(lineDC, {0, 0, fLineWidth, fLineHeight}, none ? controlColor : parBack, y,
                               none && usePicture);
                lp.Top = 0;
                lp.Width = fLineWidth;
                lp.XOffset = 0;
            } else {
                // Each position is rounded from the first line, so rounding errors do not add up:
                // a spacing of 15.4 gives 0, 15, 31, 46.
                lp.Top = Clamp32(int64_t(Pos.Y) + int64_t(std::llround((i - FirstLine) * VertSpacing)));
                lp.Width = fLineWidth;
                lp.XOffset = Pos.X;
                lp.Selection = false;
            }
            const int32_t scroll = Screen ? fDisplayLeft : 0;
            lp.Left = Clamp32(int64_t(fLeftMargin) - scroll + lp.XOffset);
            lp.Right = Clamp32(int64_t(lp.Width) - fRightMargin - scroll + lp.XOffset);
            PaintLine(*lineCanvas, lp);
            if (Screen) {
                // Called before the copy, so what it draws on the bitmap reaches the window
                // together with the text.
                if (fCollpsHandler != nullptr)
                    fCollpsHandler->PaintLine(this, *lineCanvas, fDisplayLeft, fLineHeight, par, line);
                out.Blit(0, y, fLineWidth, fLineHeight, lineDC, 0, 0);
                y += fLineHeight;
            }
            // Next line, or the next paragraph that is shown.
            if (++lineInPar >= (vesParStartsCollapsedBlock(par) ? 1 : GetLineCount(par))) {
                lineInPar = 0;
                do ++parNb;
                while (parNb < list.Count() && list.ParPointers(parNb)->ParState.Contains(vepHidden));
            }
        }
    }
    lineDC.SetTextAlign(oldAlign);
    if (!Screen) return;
    // Below the text.
    if (y < ClientHeight())
        BackgroundFill(out, {PaintRect.Left, y, PaintRect.Right, ClientHeight()}, controlColor, y,
                       usePicture);
    if (fEndOfTextPen->Color() != -1 && LastLine >= visible && FirstLine <= visible) {
        // Half the pen width puts the stroke just below the last line: 20 lines of 16, an origin
        // of 100 and a pen of 2 give 221.
        const int32_t ey =
            Clamp32(int64_t(fEndOfTextPen->Width() / 2) + int64_t(visible) * fLineHeight - fTopOrigin);
        const TPenData old = out.SelectPen(fEndOfTextPen->Data());
        out.MoveTo(PaintRect.Left, ey);
        out.LineTo(PaintRect.Right, ey);
        out.SelectPen(old);
    }
    if (fRightLinePos != 0) {
        // A positive position counts columns and a negative one pixels from the left margin; 0
        // means no line.
        const int64_t rx = fRightLinePos < 1
                               ? int64_t(fLeftMargin) - fDisplayLeft - fRightLinePos
                               : int64_t(fSpaceWidth) * fRightLinePos + fLeftMargin - fDisplayLeft;
        const int32_t pw = std::max(fRightLinePen->Width(), 1);
        if (rx + pw >= PaintRect.Left && rx - pw < PaintRect.Right) {
            // Starts the line at or above the paint rectangle, on a multiple of the dash period in
            // the text. With an origin of 50, a top of 10 and a period of 24, y0 is -2, which is
            // text row 48.
            const int32_t y0 = PaintRect.Top - FloorMod(int64_t(fTopOrigin) + PaintRect.Top,
                                                        DashPeriod(fRightLinePen->Style()));
            const TPenData old = out.SelectPen(fRightLinePen->Data());
            out.MoveTo(Clamp32(rx), y0);
            out.LineTo(Clamp32(rx), ClientHeight());
            out.SelectPen(old);
        }
    }
}

void TVelinEdit::Paint() {
    if (fLockedCount > 0 || !fLineBitmap) return;
    TCanvas& canvas = Canvas();
    const TRect rect = canvas.ClipRect();
    if (rect.IsEmpty()) return;
    DoDynParse(fDisplayTop->ParNumber(), fDisplayTop->ParNumber(), true);
    const int32_t first = Clamp32(std::max<int64_t>((int64_t(fTopOrigin) + rect.Top) / fLineHeight, 0));
    const int32_t last = Clamp32(std::max<int64_t>((int64_t(rect.Bottom) + fTopOrigin - 1) / fLineHeight, 0));
    bool caretLaidOut = false;
    // Starts at the top displayed paragraph even if the clip begins lower, since laying out a
    // paragraph can change the line numbers of those below it.
    PrepareParagraphs(fDisplayTop->ParNumber(), last, caretLaidOut);
    PaintLines(canvas, first, last, rect, true, {}, 0);
    // A new layout may have moved the caret's place, so the caret is updated once the lines are
    // drawn.
    if (caretLaidOut) UpdateCaret(false);
}

void TVelinEdit::DrawLines(int32_t StartLine, int32_t StopLine, TCanvas& Target, TPoint Pos,
                           double VertSpacing) {
    if (StopLine < StartLine) return;
    // Finds the paragraph to prepare from. PaintLines positions this navigator again after the
    // layout.
    ftmpnav2->SetVisibleLineNumber(std::max(StartLine, 0));
    bool caretLaidOut = false;
    PrepareParagraphs(ftmpnav2->ParNumber(), StopLine, caretLaidOut);
    // The empty rectangle is enough, because PaintLines reads it only when painting the screen.
    PaintLines(Target, std::max(StartLine, 0), StopLine, {}, false, Pos, VertSpacing);
}

} // namespace velin
