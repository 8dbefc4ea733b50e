// The editor's placing values: initial values, font metrics on the headless font, styles and
// fonts, and the update lock.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"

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
    // Headless font of height h < 0: cell -h + (-h) div 8, descent cell div 4, advance -h div 2
    // (+1 bold). Expected: line height, base, descent line, space, chunk, wavy position, amplitude.
    const struct {
        int32_t fontHeight, fixedLineHeight, penWidth;
        int32_t lineHeight, base, descentLine, space, chunk, wavyPos, amplitude;
    } cases[] = {
        {-11, 0, 1, 13, 9, 12, 5, 3276, 10, 2},
        {-16, 0, 1, 19, 14, 18, 8, 2048, 16, 2},
        {-16, 0, 4, 19, 14, 18, 8, 2048, 11, 7},
        // A fixed line height smaller than the font: the base line falls back to the line height.
        {-16, 10, 1, 10, 10, 14, 8, 2048, 7, 2},
        // A negative pen width still gives an amplitude of at least 1.
        {-16, 0, -4, 19, 14, 18, 8, 2048, 17, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontHeight * 1000 + c.fixedLineHeight * 10 + c.penWidth);
        TVelinEdit edit(nullptr);
        edit.Font().SetHeight(c.fontHeight);
        edit.SetLineHeight(c.fixedLineHeight);
        edit.SpecUnderline().SetWidth(c.penWidth);
        edit.UpdateFontDependantFields();
        EXPECT_EQ(c.lineHeight, edit.LineHeightRT());
        EXPECT_EQ(c.base, edit.LineBase());
        EXPECT_EQ(c.descentLine, edit.LineDescent());
        EXPECT_EQ(c.space, edit.SpaceWidth());
        EXPECT_EQ(c.chunk, edit.MaxOneShotChars());
        EXPECT_EQ(c.wavyPos, edit.WavyLinePos());
        EXPECT_EQ(c.amplitude, edit.WavyLineAmplitude());
    }
}

TEST_F(EditMetricsTest, MetricsThatWouldDivideByZeroOrOverflowAreBounded) {
    auto& fonts = headless::HeadlessFonts();
    fonts.SetCharAdvance(u'W', 20000); // widest character beyond 16384 pixels
    fonts.SetCharAdvance(u' ', 0);     // a space without width
    TVelinEdit edit(nullptr);
    edit.UpdateFontDependantFields();
    EXPECT_EQ(1, edit.MaxOneShotChars());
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
