// The editor's placing values: initial values, font metrics on the headless font, styles and
// fonts, and the update lock.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "platform/Canvas.h"

#include <gtest/gtest.h>

using namespace velin;

namespace {

class EditMetricsTest : public ::testing::Test {
protected:
    void SetUp() override { headless::InstallHeadlessBackEnd().Reset(); }
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }
};

} // namespace

TEST_F(EditMetricsTest, InitialValues) {
    TVelinEdit edit(nullptr);
    EXPECT_EQ(8, edit.TabStops());
    EXPECT_EQ(8, edit.LeftMargin());
    EXPECT_EQ(8, edit.RightMargin());
    EXPECT_FALSE(edit.Justified());
    EXPECT_EQ(0, edit.LeftOrigin());
    EXPECT_EQ(0, edit.TopOrigin());
    EXPECT_EQ(1, edit.SpaceWidth());
    EXPECT_EQ(4096, edit.MaxOneShotChars());
    EXPECT_EQ(u"Arial", edit.Font().Name());
    EXPECT_EQ(crIBeam, edit.Cursor());
    EXPECT_EQ(100, edit.Width());
    EXPECT_EQ(60, edit.Height());
    EXPECT_TRUE(edit.TabStop());
    EXPECT_EQ(clRed, edit.SpecUnderline().Color());
    // Before any measuring the automatic height follows the font's height: |-11| + 1.
    EXPECT_EQ(-11, edit.Font().Height());
    EXPECT_EQ(12, edit.LineHeightRT());
    edit.Font().SetHeight(-20);
    EXPECT_EQ(21, edit.LineHeightRT());
}

TEST_F(EditMetricsTest, FontMetricsOnTheHeadlessFont) {
    // The headless font of height h: character height E (-h; h - h div 9 for h > 0; 11 for 0),
    // internal leading IL (E div 8; h div 9 for h > 0), cell H = E + IL, descent D = H div 4,
    // advance E div 2 (+1 bold), which is also the widest character. Worked out by hand from
    //   line height LH = H + 1 (automatic), capped at 2147483647 div visible lines;
    //   base = LH - D - (LH - H + 1) div 2, else LH - IL, else LH (the two fallbacks);
    //   descent line = base + D; space = advance; chunk = 16384 div widest;
    //   amplitude A = pen width * 3 div 2 + 1 (at least 1); wavy position = descent line, or
    //   LH - A - 1 when it is not above LH - A.
    // The alternate font never enters the formulas: rows with one differ in nothing.
    const struct {
        const char* what;
        int32_t fontHeight;
        TFontStyles style;
        int32_t fixedLineHeight, penWidth, altHeight, visibleLines;
        int32_t lineHeight, base, descentLine, space, chunk, wavyPos, amplitude;
    } cases[] = {
        // E 11, IL 1, H 12, D 3: LH 13, base 13-3-1 = 9, 16384 div 5, 12 >= 13-2 so 13-2-1.
        {"8 pt", -11, {}, 0, 1, 0, 1, 13, 9, 12, 5, 3276, 10, 2},
        {"default height 0", 0, {}, 0, 1, 0, 1, 13, 9, 12, 5, 3276, 10, 2},
        // E 16, IL 2, H 18, D 4: LH 19, base 19-4-1 = 14.
        {"16 px", -16, {}, 0, 1, 0, 1, 19, 14, 18, 8, 2048, 16, 2},
        {"16 px italic underlined", -16, {fsItalic, fsUnderline}, 0, 1, 0, 1, 19, 14, 18, 8, 2048, 16, 2},
        // Bold: advance 9, 16384 div 9 = 1820.
        {"16 px bold", -16, {fsBold}, 0, 1, 0, 1, 19, 14, 18, 9, 1820, 16, 2},
        // Positive height 20 = cell: E 18, IL 2, H 20, D 5: LH 21, base 21-5-1 = 15.
        {"cell height 20", 20, {}, 0, 1, 0, 1, 21, 15, 20, 9, 1820, 18, 2},
        // E 100, IL 12, H 112, D 28: LH 113, base 113-28-1 = 84; pen 3: A = 9 div 2 + 1 = 5.
        {"100 px, pen 3", -100, {}, 0, 3, 0, 1, 113, 84, 112, 50, 327, 107, 5},
        {"16 px, pen 4", -16, {}, 0, 4, 0, 1, 19, 14, 18, 8, 2048, 11, 7},
        // A negative pen width: A = -6 + 1 = -5, mended to 1; 18 >= 19-1 so 19-1-1.
        {"16 px, pen -4", -16, {}, 0, -4, 0, 1, 19, 14, 18, 8, 2048, 17, 1},
        // Fixed 30: base 30-4-13 div 2 = 20; the wavy line stays on the descent line (24 < 28).
        {"fixed 30", -16, {}, 30, 1, 0, 1, 30, 20, 24, 8, 2048, 24, 2},
        // Fixed 14: 14-4-(-3 div 2 = -1) = 11 < H-IL-D = 12, so LH - IL = 12 (first fallback).
        {"fixed 14", -16, {}, 14, 1, 0, 1, 14, 12, 16, 8, 2048, 11, 2},
        // Fixed 10: 10-4+3 = 9 < 12; LH - IL = 8 < 12 too, so base = LH (second fallback).
        {"fixed 10", -16, {}, 10, 1, 0, 1, 10, 10, 14, 8, 2048, 7, 2},
        {"16 px beside a 40 px bold alternate font", -16, {}, 0, 1, -40, 1, 19, 14, 18, 8, 2048, 16, 2},
        // 65535 fixed over 40000 lines: 2147483647 div 40000 = 53687; base 53687-4-26835.
        {"fixed 65535 over 40000 lines", -16, {}, 65535, 1, 0, 40000, 53687, 26848, 26852, 8, 2048, 26852, 2},
        // As many lines as positions: LH 1; 1-4+8 = 5 < 12, 1-2 < 12, so base 1; 5 >= 1-2: 1-2-1.
        {"2147483647 lines", -16, {}, 0, 1, 0, 2147483647, 1, 1, 5, 8, 2048, -2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVelinEdit edit(nullptr);
        edit.Font().SetHeight(c.fontHeight);
        edit.Font().SetStyle(c.style);
        edit.SetLineHeight(c.fixedLineHeight);
        edit.SpecUnderline().SetWidth(c.penWidth);
        if (c.altHeight != 0) {
            edit.AltFont().SetHeight(c.altHeight);
            edit.AltFont().SetStyle(TFontStyles{fsBold});
        }
        edit.IParList()->fVisibleLineCount = c.visibleLines;
        edit.UpdateFontDependantFields();
        EXPECT_EQ(c.lineHeight, edit.LineHeightRT());
        EXPECT_EQ(c.base, edit.LineBase());
        EXPECT_EQ(c.descentLine, edit.LineDescent());
        EXPECT_EQ(c.space, edit.SpaceWidth());
        EXPECT_EQ(c.chunk, edit.MaxOneShotChars());
        EXPECT_EQ(c.wavyPos, edit.WavyLinePos());
        EXPECT_EQ(c.amplitude, edit.WavyLineAmplitude());
        EXPECT_LE(int64_t(edit.LineHeightRT()) * c.visibleLines, int64_t(INT32_MAX));
        edit.IParList()->fVisibleLineCount = 1;
    }
}

TEST_F(EditMetricsTest, TheAlternateFontIsMeasuredWithItsOwnMetrics) {
    // SetupFont hands the alternate font to layout and painting; measured, it has the headless
    // metrics of its own height and style, not the main font's.
    TVelinEdit edit(nullptr);
    edit.Font().SetHeight(-16);
    edit.AltFont().SetHeight(-40);
    TFont font;
    edit.SetupFont(font, 0x20 | 0x01);
    TCanvas& canvas = edit.MeasuringCanvas();
    canvas.Font().Assign(&font);
    const TTextMetric tm = vesFontContext(canvas).TextMetrics();
    EXPECT_EQ(45, tm.Height);  // E 40 + IL 5
    EXPECT_EQ(11, tm.Descent); // 45 div 4
    EXPECT_EQ(5, tm.InternalLeading);
    EXPECT_EQ(21, tm.MaxCharWidth); // 40 div 2, +1 bold
}

TEST_F(EditMetricsTest, MetricsThatWouldDivideByZeroOrOverflowAreBounded) {
    auto& fonts = headless::HeadlessFonts();
    // The chunk is 16384 div the widest character, never below 1.
    const struct {
        int32_t widest, chunk;
    } widths[] = {{8192, 2}, {8193, 1}, {16384, 1}, {16385, 1}, {20000, 1}};
    for (const auto& w : widths) {
        SCOPED_TRACE(w.widest);
        fonts.SetCharAdvance(u'W', w.widest);
        TVelinEdit edit(nullptr);
        edit.UpdateFontDependantFields();
        EXPECT_EQ(w.chunk, edit.MaxOneShotChars());
    }
    fonts.SetCharAdvance(u' ', 0); // a space without width
    TVelinEdit edit(nullptr);
    edit.UpdateFontDependantFields();
    EXPECT_EQ(1, edit.SpaceWidth());

    // Line positions of every visible line stay within 32 bits.
    edit.SetLineHeight(100000);
    edit.IParList()->fVisibleLineCount = 100000;
    edit.UpdateFontDependantFields();
    EXPECT_EQ(21474, edit.LineHeightRT());
    EXPECT_LE(int64_t(edit.LineHeightRT()) * 100000, int64_t(INT32_MAX));
    edit.IParList()->fVisibleLineCount = 1;
    edit.UpdateFontDependantFields();
    EXPECT_EQ(65535, edit.LineHeightRT());
}

TEST_F(EditMetricsTest, TabStopsZeroAndASpaceWithoutWidthDivideNothing) {
    // "a\tb" on the 16 px font (advance 8): 'b' stands after the tab stop that follows x = 8,
    // counted from the left margin (8). TabStops 0 is a tab that advances nothing.
    const struct {
        int32_t tabStops, spaceAdvance, x;
    } cases[] = {
        {8, -1, 8 + 64},
        {3, -1, 8 + 24},
        {-30, -1, 8 + 30},
        {-5, -1, 8 + 10},
        {0, -1, 8 + 8},
        // A space measured 0 counts as 1 pixel: stops every 8 pixels.
        {8, 0, 8 + 16},
        {0, 0, 8 + 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tabStops * 10 + c.spaceAdvance);
        auto& fonts = headless::HeadlessFonts();
        fonts.ClearCharAdvances();
        if (c.spaceAdvance >= 0) fonts.SetCharAdvance(u' ', c.spaceAdvance);
        TVelinEdit edit(nullptr);
        edit.Font().SetHeight(-16);
        edit.UpdateFontDependantFields();
        edit.SetWordWrap(false);
        edit.SetTabStops(c.tabStops);
        edit.SetText(u"a\tb\r\n\t\t\t");
        TVelinNavigator nav(&edit);
        nav.SetPos(2);
        EXPECT_EQ(c.x, nav.DisplayX());
        // Laid out with word wrap as well.
        edit.SetWordWrap(true);
        nav.SetPos(edit.CharCount());
        EXPECT_GE(nav.DisplayX(), 8);
        EXPECT_NO_THROW(edit.CheckIntegrity());
    }
}

TEST_F(EditMetricsTest, LineHeightPropertyReadsZeroAtDesignTimeWhileAutomatic) {
    TVelinEdit edit(nullptr);
    edit.SetLineHeight(0);
    EXPECT_EQ(12, edit.LineHeight());
    edit.SetComponentState(csDesigning, true);
    EXPECT_EQ(0, edit.LineHeight());
    edit.SetLineHeight(30);
    EXPECT_EQ(30, edit.LineHeight());
    EXPECT_EQ(30, edit.LineHeightRT());
}

TEST_F(EditMetricsTest, StylesAndFonts) {
    TVelinEdit edit(nullptr);
    const TVelinFontStyles bold{vfsBold};
    EXPECT_EQ(0x01, edit.AttrToExtFontStyles(bold, 0));
    EXPECT_EQ(0x00, edit.AttrToExtFontStyles({}, 0x05)); // inactive: the static style decides
    // Active: bits 3 and 4 together ask for the wavy underline instead.
    EXPECT_EQ(0x81, edit.AttrToExtFontStyles(bold, 0x80 | 0x18 | 0x01));
    EXPECT_EQ(0x29, edit.AttrToExtFontStyles({}, 0x80 | 0x40 | 0x28 | 0x01));
    // Static codes toggle the main font's own styles.
    edit.Font().SetStyle(TFontStyles{fsBold, fsItalic});
    EXPECT_EQ(0x02, edit.AttrToExtFontStyles(bold, 0));

    edit.AltFont().SetHeight(-30);
    TFont font;
    edit.SetupFont(font, 0x20 | 0x04 | 0x10);
    EXPECT_EQ(-30, font.Height());
    EXPECT_EQ(TFontStyles{fsUnderline}, font.Style());
    edit.SetupFont(font, 0x01);
    EXPECT_EQ(edit.Font().Height(), font.Height());
    EXPECT_EQ(u"Arial", font.Name());
    EXPECT_EQ(TFontStyles{fsBold}, font.Style());
}

TEST_F(EditMetricsTest, MeasuresWithoutAWindowAndOnItsCanvasWithOne) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed);
    EXPECT_FALSE(edit.HandleAllocated());
    TCanvas& offscreen = edit.MeasuringCanvas();
    EXPECT_NE(&edit.Canvas(), &offscreen);
    edit.UpdateFontDependantFields();
    EXPECT_FALSE(edit.HandleAllocated()); // measuring did not create the window
    EXPECT_EQ(5, edit.SpaceWidth());
    EXPECT_EQ(100, edit.DisplayClientWidth());
    edit.HandleNeeded();
    EXPECT_EQ(&edit.Canvas(), &edit.MeasuringCanvas());
    EXPECT_EQ(edit.ClientWidth(), edit.DisplayClientWidth());
}

TEST_F(EditMetricsTest, UpdateLockNestsAndTheLastEndUpdateReportsTheChange) {
    TVelinEdit edit(nullptr);
    int changes = 0;
    edit.OnChange = [&](TObject*) { ++changes; };
    TParagraphsList& list = *edit.IParList();
    edit.BeginUpdate();
    edit.BeginUpdate();
    list.ExtendMods(0, 0, 0);
    list.fModified = true;
    edit.EndUpdate();
    EXPECT_EQ(1, edit.LockedCount());
    EXPECT_EQ(0, changes);
    edit.EndUpdate();
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_EQ(1, changes);
    EXPECT_EQ(-1, list.fModStopPar);
    EXPECT_EQ(list.Count(), list.fModStartPar);
    // Unbalanced: stays at 0 and completes (nothing more to report).
    edit.EndUpdate();
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_EQ(1, changes);
}

TEST_F(EditMetricsTest, DynParseMovesTheStartStopWatermarkWithinTheText) {
    TVelinEdit edit(nullptr);
    TParagraphsList& list = *edit.IParList();
    EXPECT_EQ(-1, list.fLastStartStopParsed);
    edit.DoDynParse(0, 10, true); // beyond the last paragraph
    EXPECT_EQ(0, list.fLastStartStopParsed);
    list.fLastStartStopParsed = -1;
    edit.DoDynParse(0, -1, false);
    EXPECT_EQ(-1, list.fLastStartStopParsed);
}
