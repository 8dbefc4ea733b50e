// TVelinNavigator: conversions between positions and client-area pixels (tabs, style codes, the
// fonts of dynamic attributes, justification, alignment, margins, scrolling).
#include "support/Navigator.h"

#include "support/ParagraphsList.h"
#include "support/TextOutput.h"

#include <algorithm>
#include <limits>

namespace velin {

namespace {

constexpr uint8_t vesExtHighlight = 0x10; // changes colours only, never the font

int32_t Clamp32(int64_t V) noexcept {
    return int32_t(
        std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Walks one display line from its start, keeping the static style, the attribute in force and
// the font in step with the text. Both conversions use it, so that they agree with each other and,
// through TTextJustifier, with what the device paints.
class TLineWalker {
public:
    TLineWalker(TCustomVelinEditBase& Edit, const ParInfo& Par, const LineInfo& Line)
        : fEdit(Edit), fCanvas(Edit.MeasuringCanvas()), fLine(Line), fText(vesParText(Par)),
          fDyns(GetDynArray(Par)), fStartAttr(GetStartDynAttrib(Par)), fStaticFormat(Edit.StaticFormat()),
          fStyle(Line.StartAttrib), fMaxChunk(Edit.MaxOneShotChars()) {
        fStop = std::clamp<int32_t>(Line.Stop, 0, int32_t(fText.size()));
        fPos = std::clamp<int32_t>(Line.Start, 0, fStop);
        fLineJustified = Edit.Justified() && Line.JustifyStart < Line.Stop;
        if (Edit.Justified() && Line.Spaces > 0) {
            const int64_t extra =
                int64_t(Edit.DisplayClientWidth()) - Edit.LeftMargin() - Edit.RightMargin() - Line.LineWidth;
            fJustifier = TTextJustifier(Clamp32(extra), Line.Spaces);
        }
        ApplyAttributes();
        SetFont();
    }

    int32_t Pos() const noexcept { return fPos; }
    int32_t Stop() const noexcept { return fStop; }
    WideChar Char() const noexcept { return fText[size_t(fPos)]; }
    bool IsCode() const noexcept { return fStaticFormat && vesIsStyleCode(Char()); }
    int64_t TextX() const noexcept { return fTextX; }
    int64_t JustifyX() const noexcept { return fJustifyX; }
    int32_t NextAttributeOffset() const noexcept {
        return fNext < fDyns.size() ? fDyns[fNext].DynOffset : std::numeric_limits<int32_t>::max();
    }

    // Pixels of the line's left edge inside the client area, before scrolling.
    int64_t LineLeft() noexcept {
        const int64_t left = fEdit.LeftMargin();
        if (fLineJustified || fEdit.Alignment() == taLeftJustify) return left;
        const int64_t free =
            int64_t(fEdit.DisplayClientWidth()) - fEdit.RightMargin() - fLine.LineWidth - left;
        return fEdit.Alignment() == taRightJustify ? left + free : left + free / 2;
    }

    // x after a tab standing at text x X, counted from the line start.
    int64_t TabStop(int64_t X) const noexcept {
        const int64_t tabs = fEdit.TabStops();
        const int64_t step = tabs > 0 ? tabs * fEdit.SpaceWidth() : -tabs;
        if (step <= 0) return X;
        return (X / step + 1) * step;
    }

    // Takes the attributes starting at or before the position; true when the font changed.
    bool ApplyAttributes() {
        bool moved = false;
        while (fNext < fDyns.size() && fDyns[fNext].DynOffset <= fPos) {
            ++fNext;
            moved = true;
        }
        return moved && SetFont();
    }

    // Passes a style code or a tab at the position; true when the font changed.
    bool PassSpecial() {
        if (Char() == u'\t') {
            fTextX = TabStop(fTextX);
            ++fPos;
            return false;
        }
        XORStyleCode(fStyle, Char());
        ++fPos;
        return SetFont();
    }

    // Moves over an ordinary run from the position to Stop (no tab, code or attribute start inside).
    void PassRun(int32_t RunStop) {
        fTextX += GetTextWidth(*fDC, fText.data() + fPos, RunStop - fPos, fMaxChunk);
        fJustifyX += JustifyShare(fPos, RunStop);
        fPos = RunStop;
    }

    // End of the ordinary run starting at the position, at most Limit.
    int32_t RunEnd(int32_t Limit) const noexcept {
        const int32_t limit = std::min(Limit, NextAttributeOffset());
        int32_t end = fPos;
        while (end < limit && fText[size_t(end)] != u'\t' &&
               !(fStaticFormat && vesIsStyleCode(fText[size_t(end)])))
            ++end;
        return end;
    }

    // Width of the ordinary character at the position: with the character before it, less that
    // character alone (exact edges where a font kerns), or alone after a font change.
    int32_t CharWidth(bool AfterSameFont) {
        const WideChar* at = fText.data() + fPos;
        if (!AfterSameFont) return GetTextWidth(*fDC, at, 1, fMaxChunk);
        return GetTextWidth(*fDC, at - 1, 2, fMaxChunk) - GetTextWidth(*fDC, at - 1, 1, fMaxChunk);
    }
    // Passes the ordinary character at the position whose width was measured.
    void PassChar(int32_t Width) {
        fTextX += Width;
        ++fPos;
    }
    // Justification pixels of the spaces in From..To that stretch (consumed in text order).
    int32_t JustifyShare(int32_t From, int32_t To) {
        if (!fJustifier.Active()) return 0;
        const int32_t from = std::max(From, fLine.JustifyStart);
        if (from >= To) return 0;
        return fJustifier.Consume(fText.substr(size_t(from), size_t(To - from)));
    }
    void AddJustify(int32_t Pixels) noexcept { fJustifyX += Pixels; }

private:
    // Sets the font up for the extended style when it changed in a bit that affects the font.
    bool SetFont() {
        const DynInfoRec& attr = fNext == 0 ? *fStartAttr : fDyns[fNext - 1];
        const uint8_t style = uint8_t(fEdit.AttrToExtFontStyles(fStyle, attr.DynStyle) & ~vesExtHighlight);
        if (fDC != nullptr && style == fFontStyle) return false;
        fFontStyle = style;
        fEdit.SetupFont(fCanvas.Font(), style);
        fDC = &vesFontContext(fCanvas);
        return true;
    }

    TCustomVelinEditBase& fEdit;
    TCanvas& fCanvas;
    TDeviceContext* fDC = nullptr;
    const LineInfo fLine;
    const UnicodeStringView fText;
    const TDynInfoArray& fDyns;
    const DynInfoRec* fStartAttr;
    const bool fStaticFormat;
    TVelinFontStyles fStyle;
    const int32_t fMaxChunk;
    size_t fNext = 0; // records before it start at or before the position
    uint8_t fFontStyle = 0;
    int32_t fStop = 0;
    int32_t fPos = 0;
    bool fLineJustified = false;
    TTextJustifier fJustifier;
    int64_t fTextX = 0;    // text width from the line start, tabs included
    int64_t fJustifyX = 0; // justification pixels added so far
};

} // namespace

int32_t TVelinNavigator::DisplayX() {
    TCustomVelinEditBase& edit = Edit();
    EnsurePar();
    const LineInfo line = vesLineAt(*fPar, GetParLine());
    TLineWalker walk(edit, *fPar, line);
    const int32_t target = std::clamp(fOffset, walk.Pos(), walk.Stop());
    while (walk.Pos() < target) {
        walk.ApplyAttributes();
        if (walk.Char() == u'\t' || walk.IsCode())
            walk.PassSpecial();
        else
            walk.PassRun(walk.RunEnd(target));
    }
    return Clamp32(walk.LineLeft() + walk.TextX() + walk.JustifyX() - edit.LeftOrigin());
}

void TVelinNavigator::SetDisplayX(int32_t X) {
    TCustomVelinEditBase& edit = Edit();
    EnsurePar();
    const int32_t lineNb = GetParLine();
    const LineInfo line = vesLineAt(*fPar, lineNb);
    TLineWalker walk(edit, *fPar, line);
    const int64_t target = int64_t(X) + edit.LeftOrigin() - walk.LineLeft();
    const int32_t start = walk.Pos();
    bool sameFont = false; // the character before was measured in the current font
    while (walk.Pos() < walk.Stop()) {
        if (walk.ApplyAttributes()) sameFont = false;
        const int64_t left = walk.TextX() + walk.JustifyX();
        if (walk.IsCode()) {
            // Takes no width: passed when its edge is at or left of the target.
            if (left > target) break;
            walk.PassSpecial();
            sameFont = false;
            continue;
        }
        const bool tab = walk.Char() == u'\t';
        int64_t width = tab ? walk.TabStop(walk.TextX()) - walk.TextX() : walk.CharWidth(sameFont);
        const int32_t share = walk.Char() == u' ' ? walk.JustifyShare(walk.Pos(), walk.Pos() + 1) : 0;
        width += share;
        if (2 * left + width > 2 * target) break; // its middle lies right of the target
        if (tab) {
            walk.PassSpecial();
            sameFont = false;
        } else {
            walk.PassChar(int32_t(width - share));
            walk.AddJustify(share);
            sameFont = true;
        }
    }
    SetColNb(walk.Pos() - start);
    fParLine = lineNb;
}

int32_t TVelinNavigator::DisplayY() {
    TCustomVelinEditBase& edit = Edit();
    return Clamp32(int64_t(VisibleLineNumber()) * edit.LineHeightRT() + edit.LineBase() - edit.TopOrigin());
}

void TVelinNavigator::SetDisplayY(int32_t Y) {
    TCustomVelinEditBase& edit = Edit();
    const int64_t height = std::max(edit.LineHeightRT(), 1);
    const int64_t y = int64_t(Y) + edit.TopOrigin();
    if (y < int64_t(List().fVisibleLineCount) * height)
        SetVisibleLineNumber(Clamp32(std::max<int64_t>(y, 0) / height));
    else
        SetPos(edit.CharCount());
}

void TVelinNavigator::SetDisplayPos(TPoint P) {
    TCustomVelinEditBase& edit = Edit();
    const int64_t height = std::max(edit.LineHeightRT(), 1);
    const int64_t y = int64_t(P.Y) + edit.TopOrigin();
    const int64_t line = y >= 0 ? y / height : -1;
    if (line >= List().fVisibleLineCount) {
        SetPos(edit.CharCount());
        return;
    }
    SetVisibleLineNumber(Clamp32(std::max<int64_t>(line, 0)));
    SetDisplayX(P.X);
}

int32_t TVelinNavigator::DisplayWidth() {
    TCustomVelinEditBase& edit = Edit();
    EnsurePar();
    if (fOffset >= GetParLength(*fPar)) return 0;
    RightOfDyn();
    const uint8_t style =
        uint8_t(edit.AttrToExtFontStyles(Style(), AttrInForce()->DynStyle) & ~vesExtHighlight);
    TCanvas& canvas = edit.MeasuringCanvas();
    edit.SetupFont(canvas.Font(), style);
    return GetTextWidth(vesFontContext(canvas), vesParText(*fPar).data() + fOffset, 1,
                        edit.MaxOneShotChars());
}

} // namespace velin
