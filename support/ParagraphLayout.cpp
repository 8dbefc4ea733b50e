// Paragraph layout: blank runs, words measured in segments between font changes, wrapping before a
// word that does not fit, breaking a word longer than a line, moving blanks and words up to the
// line before the first re-laid one, and stopping where the new breaks meet the old ones.
#include "support/ParagraphLayout.h"

#include "platform/Canvas.h"
#include "support/KeywordMatching.h"
#include "support/Navigator.h"
#include "support/ParagraphsList.h"
#include "support/ScratchNavigators.h"
#include "support/TextOutput.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace velin {

namespace {

constexpr int64_t NoWrapWidth = std::numeric_limits<int32_t>::max();
// Characters of a word between two comparisons of its width with a line's.
constexpr int32_t kWordProbe = 256;
constexpr int32_t NoMoreAttributes = std::numeric_limits<int32_t>::max();
constexpr uint8_t ExtHighlight = 0x10; // changes colours only, never the font

int32_t Saturate(int64_t V) noexcept {
    return int32_t(
        std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A place in the text with the style and attribute state there.
struct TTextState {
    int32_t Pos;
    TVelinFontStyles Style;
    size_t DynNb; // records of the run taken so far: all those starting at or before the last synced offset
};

// One layout of one paragraph. Widths are in pixels, or in characters in column mode.
class TParagraphLayout {
public:
    TParagraphLayout(TCustomVelinEditBase& Edit, TCanvas& Canvas, ParInfo& Par, int32_t& RunningSpaceWidth,
                     int32_t& SpaceKern, std::vector<LineInfo>& NewLines)
        : fEdit(Edit), fCanvas(Canvas), fPar(Par), fSpaceRun(RunningSpaceWidth), fSpaceKern(SpaceKern),
          fNew(NewLines), fDyns(GetDynArray(Par)), fStartAttr(GetStartDynAttrib(Par)),
          fSet(Edit.LayoutSettings()), fStaticFormat(fSet.StaticFormat), fColumnMode(fSet.ColumnWrap > 0),
          fWrapChars(*fSet.WordWrapChars), fMaxChunk(fSet.MaxOneShotChars) {
        static const WideChar empty = 0;
        fText = Par.ParText != nullptr ? Par.ParText : &empty;
        fLen = GetParLength(Par);
        fNew.clear();
    }

    void Run(bool SetupFontFirst, int32_t AvailableWidth, int32_t& FirstLine, int32_t& LastLine, bool Full,
             int32_t& LineCountChange, int32_t& NewLineCount);

private:
    TCustomVelinEditBase& fEdit;
    TCanvas& fCanvas;
    ParInfo& fPar;
    int32_t& fSpaceRun;  // width a space adds in the current font
    int32_t& fSpaceKern; // taken off once from a word that ends in text
    std::vector<LineInfo>& fNew;
    const TDynInfoArray& fDyns;
    const DynInfoRec* fStartAttr;
    const TveLayoutSettings fSet;
    const bool fStaticFormat;
    const bool fColumnMode;
    const UnicodeString& fWrapChars;
    const int32_t fMaxChunk;
    const int64_t fTabStep = TabStep(); // distance of tab stops; <= 0: tabs advance nothing
    const WideChar* fText = nullptr;
    int32_t fLen = 0;
    int64_t fW = 1; // widest line allowed

    // Where the text is read, and the font set up for it.
    int32_t fPos = 0;
    TVelinFontStyles fStyle;
    size_t fDynNb = 0;
    int32_t fNextAttr = NoMoreAttributes; // offset of record fDynNb
    TDeviceContext* fDC = nullptr;        // null until needed when the canvas font is taken as it is
    const int32_t* fUnitWidths = nullptr; // fDC's UnitWidthTable for the font set up, when it has one
    int fFontExt = -1; // extended style the font is set up for (highlight bit cleared); -1: none

    // The line being built.
    int32_t fLineStart = 0;
    TVelinFontStyles fLineStyle;
    int64_t fX = 0;
    int32_t fSpaces = 0; // stretchable spaces since the line start or its last tab
    int32_t fJustifyStart = 0;
    int64_t fXBeforeBlanks = 0;
    int32_t fRunSpaces = 0; // spaces of the last blank run after its last tab

    // The last word measured.
    TTextState fWord{};
    int64_t fXBeforeWord = 0;
    int64_t fWordWidth = 0;

    // The line before the first re-laid one, as it may be changed (blanks and words moved up).
    int32_t fFirst = 0;
    LineInfo fPrev{};
    bool fPrevChanged = false;

    // The early stop: new lines examined, and the old line a new one met (-1: none).
    size_t fChecked = 0;
    int32_t fCandidate = -1;

    const DynInfoRec& AttrInForce() const noexcept { return fDynNb == 0 ? *fStartAttr : fDyns[fDynNb - 1]; }
    int32_t OffsetOf(size_t DynNb) const noexcept {
        return DynNb < fDyns.size() ? fDyns[DynNb].DynOffset : NoMoreAttributes;
    }
    // Records of the run starting before Offset.
    uint32_t CountBefore(int32_t Offset) const noexcept {
        const auto it = std::partition_point(fDyns.begin(), fDyns.end(),
                                             [Offset](const DynInfoRec& r) { return r.DynOffset < Offset; });
        return uint32_t(it - fDyns.begin());
    }

    TTextState State() const noexcept { return {fPos, fStyle, fDynNb}; }
    void Restore(const TTextState& S) {
        fPos = S.Pos;
        fStyle = S.Style;
        fDynNb = S.DynNb;
        fNextAttr = OffsetOf(fDynNb);
        UpdateFont();
    }
    // Takes every record starting at or before the position.
    void Sync() {
        while (fDynNb < fDyns.size() && fDyns[fDynNb].DynOffset <= fPos) ++fDynNb;
        fNextAttr = OffsetOf(fDynNb);
        UpdateFont();
    }
    void UpdateFont() {
        if (fColumnMode) return;
        const int ext = fEdit.AttrToExtFontStyles(fStyle, AttrInForce().DynStyle) & ~ExtHighlight;
        if (ext != fFontExt) SetupFont(ext);
    }
    void SetupFont(int Ext);

    TDeviceContext& DC() {
        if (fDC == nullptr) TakeFontContext();
        return *fDC;
    }
    void TakeFontContext() {
        fDC = &vesFontContext(fCanvas);
        fUnitWidths = fDC->UnitWidthTable();
    }
    // GetTextWidth of the run, or (the same on a device that offers it) the sum of its units' widths.
    int64_t Measure(int32_t From, int32_t Count) {
        if (Count <= 0) return 0;
        if (fColumnMode) return Count;
        TDeviceContext& dc = DC();
        if (fUnitWidths != nullptr) {
            const WideChar* p = fText + From;
            const WideChar* const end = p + Count;
            int64_t width = 0;
            for (; p != end && *p < TDeviceContext::UnitWidthTableSize; ++p) width += fUnitWidths[*p];
            if (p == end) return Saturate(width);
        }
        return GetTextWidth(dc, fText + From, Count, fMaxChunk);
    }
    int64_t TabStep() const noexcept;
    int64_t NextTab(int64_t X) const noexcept;
    bool IsWrapChar(WideChar C) const noexcept { return fWrapChars.find(C) != UnicodeString::npos; }
    // A unit the word sweep adds up from the unit widths: above the space (no blank, tab or style
    // code) and inside the table. One unsigned comparison, as it runs for every character.
    static bool IsSummedUnit(WideChar C) noexcept {
        return uint16_t(C - 0x21) < uint16_t(TDeviceContext::UnitWidthTableSize - 0x21);
    }
    // A line holding one piece of a word broken over lines is never stretched: its JustifyStart
    // is its Stop.
    static bool IsWordPiece(const LineInfo& Line) noexcept { return Line.JustifyStart >= Line.Stop; }
    // A line starting at Offset continues a word from the line before (style codes count as part
    // of a word here, which at worst re-lays one line more).
    bool SplitsWord(int32_t Offset) const noexcept {
        if (Offset <= 0 || Offset >= fLen) return false;
        const WideChar before = fText[Offset - 1], at = fText[Offset];
        return before != u' ' && before != u'\t' && at != u' ' && at != u'\t' && !IsWrapChar(before);
    }

    int32_t CurrentLine() const noexcept { return fFirst + int32_t(fNew.size()); }
    LineInfo& PreviousLine() noexcept { return fNew.empty() ? fPrev : fNew.back(); }
    void RestartLine() noexcept {
        fLineStart = fPos;
        fLineStyle = fStyle;
        fX = 0;
        fSpaces = 0;
        fJustifyStart = fPos;
    }
    LineInfo MakeLine(int32_t Stop, int64_t LineWidth, int64_t TotalWidth, int32_t Spaces,
                      int32_t JustifyStart) const;
    void AddLine(const LineInfo& Line);

    void BlankRun();
    // Without wrapping: whole words and the spaces after them added up in one pass.
    void SweepUnwrapped();
    void Word();
    bool MoveWordUp();
    void Wrap();
    void BreakWord();
    int32_t TrailingSpaces(const LineInfo& Line) const noexcept;
    bool MeetsOldLines(int32_t Requested, int32_t OldCount, int32_t& Last);
    void EndParagraphAt(LineInfo& Line);
    void Store(int32_t First, int32_t Last, int32_t OldCount, int32_t& FirstLine, int32_t& LastLine,
               int32_t& LineCountChange, int32_t& NewLineCount);
};

void TParagraphLayout::SetupFont(int Ext) {
    fEdit.SetupFont(fCanvas.Font(), uint8_t(Ext));
    TakeFontContext();
    fFontExt = Ext;
    if (fUnitWidths != nullptr) {
        // The widths of one and two spaces, as the table promises the device measures them.
        const int32_t one = fUnitWidths[u' '];
        const int32_t two = Saturate(2 * int64_t(one));
        fSpaceRun = two - one;
        fSpaceKern = int32_t(2 * int64_t(one) - two);
        return;
    }
    const WideChar spaces[2] = {u' ', u' '};
    bool ok1 = false, ok2 = false;
    TSize one{}, two{};
    try {
        one = fDC->TextExtent(UnicodeStringView(spaces, 1), &ok1);
        two = fDC->TextExtent(UnicodeStringView(spaces, 2), &ok2);
    } catch (...) {
        ok1 = ok2 = false;
    }
    if (ok1 && ok2) {
        fSpaceRun = two.cx - one.cx;
        fSpaceKern = 2 * one.cx - two.cx;
    } else {
        fSpaceRun = 1;
        fSpaceKern = 0;
    }
}

int64_t TParagraphLayout::TabStep() const noexcept {
    const int64_t tabs = fSet.TabStops;
    if (fColumnMode) return tabs > 0 ? tabs : 0;
    return tabs > 0 ? tabs * fSet.SpaceWidth : -tabs;
}

int64_t TParagraphLayout::NextTab(int64_t X) const noexcept {
    // No stop (TabStops 0, or a space of no width): the tab advances nothing.
    if (fTabStep <= 0) return X;
    return (X / fTabStep + 1) * fTabStep;
}

LineInfo TParagraphLayout::MakeLine(int32_t Stop, int64_t LineWidth, int64_t TotalWidth, int32_t Spaces,
                                    int32_t JustifyStart) const {
    LineInfo line{};
    line.Start = fLineStart;
    line.Stop = Stop;
    line.LineWidth = Saturate(LineWidth);
    line.TotalWidth = Saturate(TotalWidth);
    line.Spaces = Spaces;
    line.JustifyStart = JustifyStart;
    line.StartAttrib = fLineStyle;
    line.StartDynNb = CountBefore(fLineStart);
    return line;
}

void TParagraphLayout::AddLine(const LineInfo& Line) {
    fNew.push_back(Line);
    if (Line.LineWidth > fEdit.MaxLineWidth()) {
        fEdit.SetMaxLineWidth(Line.LineWidth);
        if (!fSet.WordWrap || fColumnMode) fEdit.SetMaxLineNumber(fPar.StartLine);
    }
}

// Spaces, tabs and (with static formatting) style codes. Blanks at the start of any line but the
// paragraph's first belong to the line before: they are measured as continuing it, so that a tab
// among them reaches that line's next stop, exactly as when the line was laid out whole.
void TParagraphLayout::BlankRun() {
    if (fPos < fNextAttr && fPos < fLen && fText[fPos] == u' ' &&
        !(CurrentLine() > 0 && fPos == fLineStart)) {
        // The common case: spaces inside one attribute stretch, followed by a character that ends
        // the run (or by the paragraph's end). What the loop below does for them, without it.
        const int32_t limit = std::min(fNextAttr, fLen);
        int32_t end = fPos + 1;
        while (end < limit && fText[end] == u' ') ++end;
        if (end == fLen ||
            (end < limit && fText[end] != u'\t' && !(fStaticFormat && vesIsStyleCode(fText[end])))) {
            const int32_t n = end - fPos;
            fRunSpaces = n;
            fXBeforeBlanks = fX;
            fX += int64_t(n) * (fColumnMode ? 1 : fSpaceRun);
            fSpaces += n;
            fPos = end;
            return;
        }
    }
    const bool moving = CurrentLine() > 0 && fPos == fLineStart;
    int64_t x = moving ? PreviousLine().TotalWidth : fX;
    const int32_t runStart = fPos;
    int32_t runSpaces = 0;
    int32_t lastTab = -1;
    while (fPos < fLen) {
        if (fPos >= fNextAttr) Sync();
        const WideChar c = fText[fPos];
        if (c == u' ') {
            // Spaces up to the next attribute in one sweep.
            const int32_t limit = std::min(fNextAttr, fLen);
            int32_t end = fPos + 1;
            while (end < limit && fText[end] == u' ') ++end;
            const int32_t n = end - fPos;
            x += int64_t(n) * (fColumnMode ? 1 : fSpaceRun);
            runSpaces += n;
            fPos = end;
            continue;
        } else if (c == u'\t') {
            x = NextTab(x);
            runSpaces = 0;
            lastTab = fPos;
        } else if (fStaticFormat && vesIsStyleCode(c)) {
            XORStyleCode(fStyle, c);
            UpdateFont();
        } else {
            break;
        }
        ++fPos;
    }
    fRunSpaces = runSpaces;
    if (fPos == runStart) {
        fXBeforeBlanks = fX;
        return;
    }
    if (moving) {
        LineInfo& prev = PreviousLine();
        prev.Stop = fPos;
        prev.TotalWidth = Saturate(x);
        if (lastTab >= 0) {
            prev.JustifyStart = lastTab;
            prev.Spaces = 0;
        }
        if (fNew.empty()) fPrevChanged = true;
        RestartLine();
        fXBeforeBlanks = 0;
        fRunSpaces = 0;
        return;
    }
    fXBeforeBlanks = fX;
    fX = x;
    if (lastTab >= 0) {
        fSpaces = runSpaces;
        fJustifyStart = lastTab;
    } else {
        fSpaces += runSpaces;
    }
}

// Up to the next space, tab or the end, or right after a word-wrap character. Style codes inside
// take no width; each stretch between font changes is measured in one call.
void TParagraphLayout::Word() {
    fWord = State();
    fXBeforeWord = fX;
    if (!fColumnMode) DC(); // the unit widths, when the device has them, are added up while sweeping
    if (fUnitWidths != nullptr && !fColumnMode && fWrapChars.empty()) {
        // The common case: units of the table up to a blank or the paragraph's end, inside one
        // attribute stretch. What the loop below gives for them, without its bookkeeping.
        const WideChar* const begin = fText + fPos;
        const WideChar* const stop = fText + std::min(fNextAttr, fLen);
        const WideChar* p = begin;
        const int32_t* const widths = fUnitWidths;
        int64_t sum = 0;
        while (p != stop && sum <= fW && IsSummedUnit(*p)) sum += widths[*p++];
        if (sum > fW) {
            // Wider than a line already: where the rest of it ends does not matter.
            fPos = int32_t(p - fText);
            fWordWidth = Saturate(sum);
            fX += fWordWidth;
            return;
        }
        const bool clean = p == fText + fLen || (p != stop && (*p == u' ' || *p == u'\t'));
        if (p != begin && clean) {
            fPos = int32_t(p - fText);
            fWordWidth = Saturate(sum) - fSpaceKern;
            fX += fWordWidth;
            return;
        }
    }
    int64_t width = 0;
    int32_t segment = fPos;
    // [segment, summedTo) has been added up from the unit widths, to summed.
    int32_t summedTo = fPos;
    int64_t summed = 0;
    bool endsInText = false;
    const bool wrapChars = !fWrapChars.empty();
    auto restart = [&] {
        segment = summedTo = fPos;
        summed = 0;
    };
    auto flush = [&] {
        if (fPos > segment) {
            width += summedTo == fPos ? Saturate(summed) : Measure(segment, fPos - segment);
            endsInText = true;
        }
        restart();
    };
    // A word wider than a line is looked at only as far as a line reaches: every kWordProbe
    // characters the width so far (the open stretch measured from its start, so that the
    // measuring stays the same) is compared with a line's.
    int32_t probed = fPos;
    const bool wrapping = fW < NoWrapWidth / 2;
    while (fPos < fLen) {
        if (wrapping && fPos - probed >= kWordProbe) {
            probed = fPos;
            const int64_t open = fPos == segment    ? 0
                                 : summedTo == fPos ? summed
                                                    : Measure(segment, fPos - segment);
            if (width + open > fW) {
                fWordWidth = Saturate(width + open);
                fX += fWordWidth;
                return;
            }
        }
        if (fPos >= fNextAttr) {
            flush();
            Sync();
        }
        const WideChar c = fText[fPos];
        if (c == u' ' || c == u'\t') break;
        if (c < u' ' && fStaticFormat && vesIsStyleCode(c)) {
            flush();
            endsInText = false;
            XORStyleCode(fStyle, c);
            ++fPos;
            restart();
            UpdateFont();
            continue;
        }
        ++fPos;
        if (wrapChars) {
            if (IsWrapChar(c)) break;
            continue;
        }
        // Ordinary characters up to the next attribute in one sweep, their widths added up while
        // all of them are in the table.
        // (Locals, so that the table's reads need not be ordered with the member writes.)
        const WideChar* p = fText + fPos;
        const WideChar* const stop =
            fText + (wrapping ? std::min({fNextAttr, fLen, probed + kWordProbe}) : std::min(fNextAttr, fLen));
        if (fUnitWidths != nullptr && summedTo == fPos - 1 && IsSummedUnit(c)) {
            const int32_t* const widths = fUnitWidths;
            int64_t sum = summed + widths[c];
            while (p != stop && IsSummedUnit(*p)) sum += widths[*p++];
            summed = sum;
            summedTo = int32_t(p - fText);
        }
        while (p != stop && *p > u' ') ++p;
        fPos = int32_t(p - fText);
    }
    flush();
    if (!fColumnMode && endsInText) width -= fSpaceKern;
    fWordWidth = width;
    fX += width;
}

// A line that never wraps takes its words one after another: the words of an attribute stretch
// that a space ends, each with the space run after it, are added up here in one pass, exactly as
// Word and BlankRun would add them (a word: its units less the space kern; a space: the space run).
// It stops before the stretch's last word, and before anything else (tabs, style codes, units
// outside the table, word-wrap characters): the ordinary sweeps take it from there.
void TParagraphLayout::SweepUnwrapped() {
    if (fW < NoWrapWidth / 2 || fColumnMode || !fWrapChars.empty() || CurrentLine() != 0) return;
    if (fPos >= fLen || fPos >= fNextAttr) return;
    DC();
    const int32_t* const widths = fUnitWidths;
    if (widths == nullptr) return;
    const WideChar* const begin = fText + fPos;
    const WideChar* const stop = fText + std::min(fNextAttr, fLen);
    const WideChar* p = begin;
    const WideChar* done = begin; // the end of the last word and space run taken
    int64_t x = fX, xBeforeBlanks = fXBeforeBlanks, wordWidth = fWordWidth;
    int32_t spaces = 0, runSpaces = fRunSpaces;
    for (;;) {
        const WideChar* const word = p;
        int64_t sum = 0;
        while (p != stop && IsSummedUnit(*p)) sum += widths[*p++];
        if (p == word || p == stop || *p != u' ') break;
        const WideChar* const blanks = p;
        while (p != stop && *p == u' ') ++p;
        if (p == stop || !IsSummedUnit(*p)) break;
        const int32_t n = int32_t(p - blanks);
        wordWidth = Saturate(sum) - fSpaceKern;
        xBeforeBlanks = x + wordWidth;
        x = xBeforeBlanks + int64_t(n) * fSpaceRun;
        runSpaces = n;
        spaces += n;
        done = p;
    }
    if (done == begin) return;
    fX = x;
    fXBeforeBlanks = xBeforeBlanks;
    fWordWidth = wordWidth;
    fRunSpaces = runSpaces;
    fSpaces += spaces;
    fPos = int32_t(done - fText);
}

// A word that starts the first re-laid line joins the line before when it fits there.
bool TParagraphLayout::MoveWordUp() {
    if (!fNew.empty() || fFirst < 1 || fWord.Pos != fLineStart || fPos == fWord.Pos) return false;
    if (int64_t(fPrev.TotalWidth) + fWordWidth > fW) return false;
    fPrev.Spaces += TrailingSpaces(fPrev);
    fPrev.Stop = fPos;
    fPrev.TotalWidth = Saturate(int64_t(fPrev.TotalWidth) + fWordWidth);
    fPrev.LineWidth = fPrev.TotalWidth;
    fPrevChanged = true;
    RestartLine();
    return true;
}

// Spaces at the end of Line after its last tab: they stretch once a word follows them.
int32_t TParagraphLayout::TrailingSpaces(const LineInfo& Line) const noexcept {
    int32_t count = 0;
    for (int32_t p = std::min(Line.Stop, fLen) - 1; p >= Line.Start; --p) {
        const WideChar c = fText[p];
        if (c == u' ')
            ++count;
        else if (!(fStaticFormat && vesIsStyleCode(c)))
            break;
    }
    return count;
}

// Closes the line before the word that made it too wide, or breaks a word that starts the line.
void TParagraphLayout::Wrap() {
    if (fWord.Pos == fLineStart) {
        BreakWord();
        return;
    }
    AddLine(MakeLine(fWord.Pos, fXBeforeBlanks, fXBeforeWord, fSpaces - fRunSpaces, fJustifyStart));
    fLineStart = fWord.Pos;
    fLineStyle = fWord.Style;
    fSpaces = 0;
    fJustifyStart = fWord.Pos;
    if (fWordWidth > fW) {
        // Wider than a line on its own: broken in the next pass, where it starts the line.
        Restore(fWord);
        fX = 0;
    } else {
        fX = fWordWidth;
    }
}

// Places the word's characters one by one while the line is not full; the one that overflowed is
// taken back unless a style code or an attribute follows it.
void TParagraphLayout::BreakWord() {
    Restore(fWord);
    int64_t width = 0;
    int32_t placed = 0;
    TTextState before = State();
    int64_t widthBefore = 0;
    while (width <= fW && fPos < fLen) {
        if (fPos >= fNextAttr) Sync();
        before = State();
        widthBefore = width;
        const WideChar c = fText[fPos];
        if (fStaticFormat && vesIsStyleCode(c)) {
            XORStyleCode(fStyle, c);
            UpdateFont();
        } else if (c == u'\t') {
            width = NextTab(width);
        } else {
            width += Measure(fPos, 1);
        }
        ++fPos;
        ++placed;
    }
    // Only a character that overflowed is taken back: when the text ended first, all of it fits.
    if (placed > 1 && width > fW) {
        const bool codeNext = fPos < fLen && fStaticFormat && vesIsStyleCode(fText[fPos]);
        const bool attributeNext = fNextAttr == fPos;
        if (!codeNext && !attributeNext) {
            Restore(before);
            width = widthBefore;
        }
    }
    AddLine(MakeLine(fPos, width, width, 0, fPos));
    RestartLine();
}

void TParagraphLayout::Run(bool SetupFontFirst, int32_t AvailableWidth, int32_t& FirstLine, int32_t& LastLine,
                           bool Full, int32_t& LineCountChange, int32_t& NewLineCount) {
    const int32_t oldCount = GetLineCount(fPar);
    int32_t first = std::clamp(FirstLine, 0, oldCount - 1);
    // The line asked for is laid again before any stop: the lines before it may match the old ones.
    const int32_t requested = first;
    // Lines before the one asked for whose breaks depend on its text are laid again too: the line
    // just before when it was broken inside a word (the whole word decides that break), and any
    // piece of a word whose break looked at a character of it (one past the break).
    if (first > 0) {
        const int32_t changedFrom = vesLineAt(fPar, first).Start;
        const LineInfo before = vesLineAt(fPar, first - 1);
        if (IsWordPiece(before) || SplitsWord(before.Stop)) --first;
        for (int32_t k = first - 1; k >= 0; --k) {
            const LineInfo line = vesLineAt(fPar, k);
            if (int64_t(line.Stop) + 1 < changedFrom) break;
            if (IsWordPiece(line)) first = k;
        }
    }
    LineInfo start = vesLineAt(fPar, first);
    if (first > 0 && (start.Start < 0 || start.Start > fLen)) {
        // Records that no longer fit the text: lay the paragraph out whole.
        first = 0;
        Full = true;
        start = GetFirstLine(fPar);
    }
    fFirst = first;
    if (first > 0) fPrev = vesLineAt(fPar, first - 1);
    fPos = first == 0 ? 0 : start.Start;
    fStyle = fStaticFormat ? start.StartAttrib : TVelinFontStyles{};
    fDynNb = CountBefore(fPos);
    fNextAttr = OffsetOf(fDynNb);
    if (!fColumnMode) {
        const int ext = fEdit.AttrToExtFontStyles(fStyle, AttrInForce().DynStyle) & ~ExtHighlight;
        if (SetupFontFirst) {
            SetupFont(ext);
        } else {
            fDC = nullptr; // taken from the canvas when text is first measured
            fUnitWidths = nullptr;
            fFontExt = ext;
        }
    }

    if (fPar.ParState.Contains(vepNoWrap))
        fW = NoWrapWidth;
    else if (!fSet.WordWrap && fSet.Alignment == taLeftJustify)
        fW = NoWrapWidth - fSet.RightMargin;
    else if (fSet.ColumnWrap > 0)
        fW = fSet.ColumnWrap;
    else if (fSet.ColumnWrap < 0)
        fW = -int64_t(fSet.ColumnWrap);
    else
        fW = int64_t(AvailableWidth) - fSet.LeftMargin - fSet.RightMargin;
    fW = std::max<int64_t>(fW, 1);

    RestartLine();
    int32_t last = first;
    bool stopped = false;
    for (;;) {
        BlankRun();
        SweepUnwrapped();
        if (fPos >= fLen) break;
        // The new lines are final here: blanks only join a line right after it was closed.
        if (!Full && MeetsOldLines(requested, oldCount, last)) {
            stopped = true;
            break;
        }
        Word();
        if (MoveWordUp()) continue;
        if (fX > fW) Wrap();
        if (fPos >= fLen) break;
    }
    if (!stopped) {
        // Leaves the font of the paragraph's end set up, for a next paragraph laid without setting
        // it up.
        if (fNextAttr <= fLen) {
            fPos = fLen;
            Sync();
        }
        // A text that ends where a line ends needs no empty line after it, unless it is the only one.
        if (!(fLineStart == fLen && (!fNew.empty() || fFirst > 0)))
            AddLine(MakeLine(fLen, fX, fX, 0, fLen));
        else
            EndParagraphAt(fNew.empty() ? fPrev : fNew.back());
        last = oldCount - 1;
    }
    Store(first, last, oldCount, FirstLine, LastLine, LineCountChange, NewLineCount);
}

// The text ended where a line ended: that line, which may have taken the last words or blanks
// only now, is the paragraph's last and gets what a last line has (no stretching, its whole width).
void TParagraphLayout::EndParagraphAt(LineInfo& Line) {
    if (Line.Spaces == 0 && Line.JustifyStart == fLen && Line.LineWidth == Line.TotalWidth) return;
    Line.Spaces = 0;
    Line.JustifyStart = fLen;
    Line.LineWidth = Line.TotalWidth;
    if (fNew.empty()) fPrevChanged = true;
}

// The early stop. A new line that ends where an old line ended, with the old line after it
// starting in the same static style, is a candidate; the stop is taken once the next new line
// comes out equal to that old line. Checking that one line guards against records the text store
// has only patched after an edit (a line whose text changed under it keeps its old widths).
// Nothing stops before the line asked for is laid again. Last follows the old lines passed.
bool TParagraphLayout::MeetsOldLines(int32_t Requested, int32_t OldCount, int32_t& Last) {
    for (; fChecked < fNew.size(); ++fChecked) {
        const LineInfo& line = fNew[fChecked];
        if (fCandidate >= 0) {
            const LineInfo old = vesLineAt(fPar, fCandidate + 1);
            if (old.Start == line.Start && old.Stop == line.Stop && old.LineWidth == line.LineWidth &&
                old.TotalWidth == line.TotalWidth && old.Spaces == line.Spaces &&
                old.JustifyStart == line.JustifyStart && old.StartAttrib == line.StartAttrib &&
                old.StartDynNb == line.StartDynNb) {
                Last = fCandidate + 1;
                fNew.resize(fChecked + 1);
                return true;
            }
            fCandidate = -1;
        }
        if (fFirst + int32_t(fChecked) < Requested) continue;
        while (Last < OldCount && vesLineAt(fPar, Last).Stop < line.Stop) ++Last;
        const TVelinFontStyles next =
            fChecked + 1 < fNew.size() ? fNew[fChecked + 1].StartAttrib : fLineStyle;
        if (Last < OldCount - 1 && vesLineAt(fPar, Last).Stop == line.Stop &&
            vesLineAt(fPar, Last + 1).StartAttrib == next)
            fCandidate = Last;
    }
    return false;
}

// Replaces the old lines First..Last by the new ones (preceded by the line before First when it
// was changed).
void TParagraphLayout::Store(int32_t First, int32_t Last, int32_t OldCount, int32_t& FirstLine,
                             int32_t& LastLine, int32_t& LineCountChange, int32_t& NewLineCount) {
    if (fPrevChanged) {
        fNew.insert(fNew.begin(), fPrev);
        --First;
    }
    const int32_t n = int32_t(fNew.size());
    const int32_t change = n - (Last - First + 1);
    if (!fPar.ParState.Contains(vepHasExtra) && n == 1 && OldCount == 1) {
        SetFirstLine(fPar, fNew.front());
    } else {
        SetParExtras(fPar);
        std::vector<LineInfo>& lines = fPar.ParExtra->Lines;
        size_t k = 0;
        if (First == 0) {
            // n >= 1 here: a layout from line 0 always produces a line.
            fPar.ParExtra->FirstLine = fNew.front();
            k = 1;
        }
        // Old lines max(First, 1) .. Last are Lines[from .. from + removed).
        const size_t from = size_t(std::max(First, 1) - 1);
        const size_t removed = size_t(std::max(0, Last - std::max(First, 1) + 1));
        const size_t added = fNew.size() - k;
        if (added > removed)
            lines.insert(lines.begin() + std::ptrdiff_t(from + removed), added - removed, LineInfo{});
        else if (added < removed)
            lines.erase(lines.begin() + std::ptrdiff_t(from + added),
                        lines.begin() + std::ptrdiff_t(from + removed));
        std::copy(fNew.begin() + std::ptrdiff_t(k), fNew.end(), lines.begin() + std::ptrdiff_t(from));
    }
    FirstLine = First;
    LastLine = Last + change;
    LineCountChange = change;
    NewLineCount = OldCount + change;
}

// Reduces the paragraph to one line of no width (there is no device to measure with).
void ResetToOneLine(ParInfo& Par, int32_t& FirstLine, int32_t& LastLine, int32_t& LineCountChange,
                    int32_t& NewLineCount) {
    FirstLine = 0;
    LastLine = 0;
    LineCountChange = 0;
    NewLineCount = 1;
    if (!Par.ParState.Contains(vepHasExtra)) return;
    ParExtraInfo& extra = *Par.ParExtra;
    extra.FirstLine.Start = 0;
    extra.FirstLine.Stop = extra.ParLength;
    extra.FirstLine.LineWidth = extra.FirstLine.TotalWidth = 0;
    extra.FirstLine.Spaces = 0;
    extra.FirstLine.JustifyStart = 0;
    LineCountChange = -int32_t(extra.Lines.size());
    extra.Lines.clear();
}

} // namespace

void ReformatParP(TCustomVelinEditBase& Edit, TCanvas* Canvas, bool SetupFontFirst, int32_t AvailableWidth,
                  ParInfo* Par, int32_t ParNb, int32_t& FirstLine, int32_t& LastLine, bool Full,
                  int32_t& RunningSpaceWidth, int32_t& SpaceKern, int32_t& LineCountChange,
                  int32_t& NewLineCount) {
    ParInfo& par = Par != nullptr ? *Par : *Edit.IParList()->getParPointers(ParNb);
    if (!par.ParState.Contains(vepKeywDone) && (Edit.ApplyKeyWords() || Edit.Highlighter() != nullptr)) {
        if (Edit.Highlighter() == nullptr) {
            // Without a highlighter to hand navigators to, the same pass runs on offsets.
            Edit.InvalidateUpText();
            int32_t newStart = 0, newStop = 0;
            vesApplyEditorKeywords(Edit, ParNb, 0, GetParLength(par), newStart, newStop, &par);
        } else {
            TveScratchAttach navs(Edit, {0, 1});
            navs[0].setParNb(ParNb);
            navs[1].setParNb(ParNb);
            navs[1].setParOffset(GetParLength(par));
            ApplyKeywordsListP(navs[0], navs[1]);
        }
        // The new attributes may change the width of any line.
        FirstLine = 0;
        Full = true;
    }
    par.ParState.Include(vepFormatted).Include(vepKeywDone);
    if (Canvas == nullptr) {
        ResetToOneLine(par, FirstLine, LastLine, LineCountChange, NewLineCount);
        return;
    }
    // One scratch list of new lines serves every call on a thread (the layout is not re-entrant).
    thread_local std::vector<LineInfo> newLines;
    TParagraphLayout layout(Edit, *Canvas, par, RunningSpaceWidth, SpaceKern, newLines);
    layout.Run(SetupFontFirst, AvailableWidth, FirstLine, LastLine, Full, LineCountChange, NewLineCount);
}

} // namespace velin
