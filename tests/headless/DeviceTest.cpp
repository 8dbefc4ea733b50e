// The headless device: font metrics, baseline output at the current position, justification,
// raster modes, shapes, clipping, rectangle text and blits.
#include "headless/HeadlessBackEnd.h"
#include "platform/Canvas.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <random>

using namespace velin;
using namespace velin::headless;

namespace {

// Both ends of a test reset the one back end that InstallHeadlessBackEnd hands out. Tests change
// its font model and leave it changed, one of them even with measuring switched to fail, so they
// rely on this reset to start from default advances.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { InstallHeadlessBackEnd().Reset(); }
    void TearDown() override { InstallHeadlessBackEnd().Reset(); }

    // The sign of the height matters: a negative one gives the character height without internal
    // leading, a positive one the whole cell. -16 and 18 therefore name the same size here.
    static TFontData Font(int32_t height, TFontStyles style = {}) {
        TFontData f;
        f.Name = u"Sans Serif";
        f.Height = height;
        f.Style = style;
        return f;
    }
};

} // namespace

TEST_F(DeviceTest, FontMetricsFollowTheDocumentedRule) {
    // One requested font and the metrics it must yield. The first two numbers of m are cell height
    // and ascent, and the last two are the average and the maximum width.
    struct Case {
        int32_t height;
        bool bold;
        TTextMetric m;
    };
    // Height -16 gives a cell of 16 + 2 leading = 18, split into ascent 14 and descent 4. Bold
    // widens each character by one pixel and leaves the heights alone. Height 0 falls back to the
    // metrics of -11, and the smallest font still has a width of 1.
    const Case cases[] = {
        {-16, false, {18, 14, 4, 2, 0, 8, 8}}, {-16, true, {18, 14, 4, 2, 0, 9, 9}},
        {-11, false, {12, 9, 3, 1, 0, 5, 5}},  {0, false, {12, 9, 3, 1, 0, 5, 5}},
        {18, false, {18, 14, 4, 2, 0, 8, 8}},  {-1, false, {1, 1, 0, 0, 0, 1, 1}},
    };
    // A device without any pixels is enough, since measuring needs only the selected font.
    THeadlessDevice dc(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        dc.SelectFont(Font(c.height, c.bold ? TFontStyles{fsBold} : TFontStyles{}));
        EXPECT_EQ(dc.TextMetrics(), c.m);
        // Starts as false so that the true checked below can only come from the call.
        bool ok = false;
        EXPECT_EQ(dc.TextExtent(u"abcd", &ok), (TSize{4 * c.m.AveCharWidth, c.m.Height}));
        EXPECT_TRUE(ok);
    }
}

TEST_F(DeviceTest, OverriddenAdvancesAndMeasuringFailure) {
    THeadlessFontModel& fonts = InstallHeadlessBackEnd().Fonts();
    // Advances belong to the shared font model and not to a device, so they can be set before the
    // device exists. An override is taken as it is: under the bold font W stays 20 while its
    // neighbours get 8 + 1 = 9.
    fonts.SetCharAdvance(u'W', 20);
    fonts.SetCharAdvance(u'\u200B', 0);
    THeadlessDevice dc(0, 0);
    dc.SelectFont(Font(-16, {fsBold}));
    EXPECT_EQ(dc.TextExtent(u"aW\u200Bb").cx, 9 + 20 + 0 + 9);
    // The widest override raises the maximum width; without it the bold font reports 9.
    EXPECT_EQ(dc.TextMetrics().MaxCharWidth, 20);
    int32_t widths[3] = {};
    // Both ends of the range are included, so V to X fills three entries and the buffer must hold
    // last - first + 1 widths.
    ASSERT_TRUE(dc.CharWidths(u'V', u'X', widths));
    EXPECT_EQ(widths[0], 9);
    EXPECT_EQ(widths[1], 20);
    EXPECT_EQ(widths[2], 9);

    // From here measuring fails for each query. The flag starts as true to prove that the failing
    // call writes false, and the extent comes back as zero instead of keeping an old value. The
    // switch stays on until the fixture resets the back end.
    fonts.SetMeasureFailure(true);
    bool ok = true;
    EXPECT_EQ(dc.TextExtent(u" ", &ok), (TSize{0, 0}));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(dc.CharWidths(u'a', u'b', widths));
}

// The unit-width table is a promise that sums of its entries are the measured widths: it must
// follow the selected font and every change of the advances, and vanish when it cannot hold.
TEST_F(DeviceTest, UnitWidthTableAgreesWithMeasuringAndFollowsTheFont) {
    THeadlessFontModel& fonts = InstallHeadlessBackEnd().Fonts();
    THeadlessDevice dc(0, 0);
    // Checks the table twice: entry by entry against CharWidths, then as a sum against the extent
    // of one string that holds every unit of the table once. An ASSERT in here leaves only the
    // lambda, so the test body goes on after a failed check.
    auto checkAgainstMeasuring = [&](const char* what) {
        SCOPED_TRACE(what);
        // The table is asked for anew on each check, because a font selection or a changed advance
        // may have replaced its contents.
        const int32_t* table = dc.UnitWidthTable();
        ASSERT_NE(table, nullptr);
        std::vector<int32_t> widths(TDeviceContext::UnitWidthTableSize);
        // The last unit is size - 1 because the range includes its end; passing the size itself
        // would write one entry past the vector.
        ASSERT_TRUE(dc.CharWidths(0, char16_t(widths.size() - 1), widths.data()));
        UnicodeString all;
        int64_t sum = 0;
        for (size_t c = 0; c < widths.size(); ++c) {
            EXPECT_EQ(table[c], widths[c]) << "unit " << c;
            all += char16_t(c);
            sum += table[c];
        }
        EXPECT_EQ(dc.TextExtent(all).cx, sum);
    };
    dc.SelectFont(Font(-16));
    checkAgainstMeasuring("plain");
    EXPECT_EQ(dc.UnitWidthTable()[u'a'], 8);
    // Selecting another font on the same device must renew the table: a goes from 8 to 9.
    dc.SelectFont(Font(-16, {fsBold}));
    checkAgainstMeasuring("bold");
    EXPECT_EQ(dc.UnitWidthTable()[u'a'], 9);
    fonts.SetCharAdvance(u'W', 20);
    fonts.SetCharAdvance(u' ', 0);       // a zero width is a width like any other
    fonts.SetCharAdvance(u'\u4E00', 30); // beyond the table: measured as runs
    checkAgainstMeasuring("overrides");
    EXPECT_EQ(dc.UnitWidthTable()[u'W'], 20);
    EXPECT_EQ(dc.UnitWidthTable()[u' '], 0);
    // Back in the plain font, the override for W holds because it belongs to the model, while a
    // loses the extra pixel of bold.
    dc.SelectFont(Font(-16));
    EXPECT_EQ(dc.UnitWidthTable()[u'W'], 20);
    EXPECT_EQ(dc.UnitWidthTable()[u'a'], 8);
    fonts.ClearCharAdvances();
    checkAgainstMeasuring("cleared");
    // Restoring a saved state brings its font back, and its table.
    const int saved = dc.SaveDC();
    // This font has an advance of 5, so a table left over from either font is told apart by its
    // value for a: 5 here, 8 after the restore.
    dc.SelectFont(Font(-11));
    EXPECT_EQ(dc.UnitWidthTable()[u'a'], 5);
    dc.RestoreDC(saved);
    EXPECT_EQ(dc.UnitWidthTable()[u'a'], 8);
    // No table where sums would not be the widths, nor while measuring fails.
    fonts.SetCharAdvance(u'\uFFFF', -3);
    // U+FFFF lies beyond the table's units, just as U+4E00 above. The advance of 30 left the table
    // in place, but a negative one takes the whole table away, so callers must be ready for null
    // and measure instead.
    EXPECT_EQ(dc.UnitWidthTable(), nullptr);
    fonts.ClearCharAdvances();
    // The advances are cleared first, so the null that follows can come only from the failure
    // switch. Once that is off, the table must return without a new font selection.
    fonts.SetMeasureFailure(true);
    EXPECT_EQ(dc.UnitWidthTable(), nullptr);
    fonts.SetMeasureFailure(false);
    checkAgainstMeasuring("measuring again");
}

TEST_F(DeviceTest, BaselineOutputAtTheCurrentPositionAdvancesByTheMeasuredWidth) {
    InstallHeadlessBackEnd().Fonts().SetCharAdvance(u'W', 20);
    THeadlessDevice dc(100, 40);
    dc.SelectFont(Font(-16));
    dc.SetBkMode(TRANSPARENT);
    // With TA_UPDATECP each output starts at the current position and moves it on by the width
    // drawn. TA_BASELINE makes the y of that position the baseline, so it stays at 30 throughout.
    dc.SetTextAlign(TA_BASELINE | TA_UPDATECP);
    dc.MoveTo(10, 30);
    // The widths are 24, 20, 0 and 32, which takes x from 10 through 34, 54 and 54 to 86. The
    // empty run must leave the position where it is.
    const char16_t* runs[] = {u"abc", u"W", u"", u"de f"};
    int32_t x = 10;
    for (const char16_t* run : runs) {
        SCOPED_TRACE(Utf16ToUtf8(run));
        int32_t w = dc.TextExtent(run).cx;
        dc.TextOut(999, 999, run); // ignored under TA_UPDATECP
        x += w;
        EXPECT_EQ(dc.CurrentPosition(), (TPoint{x, 30}));
    }
    // Four outputs make four runs, so the empty string is kept as a run as well.
    ASSERT_EQ(dc.TextRuns().size(), 4u);
    EXPECT_EQ(dc.TextRuns()[0].Cell, (TRect{10, 16, 34, 34})); // top = baseline - ascent 14
    EXPECT_EQ(dc.TextRuns()[0].Baseline, 30);
    EXPECT_EQ(dc.TextRuns()[1].Cell.Left, 34);
    // The record shows the position really used, 54 and 30, and not the 999 passed in.
    EXPECT_EQ(dc.RecordLines().back(), "TextOut(54,30,\"de f\") w=32");

    // Right alignment with the current position draws to its left and moves it back.
    dc.SetTextAlign(TA_RIGHT | TA_TOP | TA_UPDATECP);
    // The text is 16 wide and ends at x 50, so its cell starts at 34 and the position moves there.
    // With TA_TOP the y is the top of the cell, hence 0 to 18.
    dc.MoveTo(50, 0);
    dc.TextOut(0, 0, u"ab");
    EXPECT_EQ(dc.CurrentPosition(), (TPoint{34, 0}));
    EXPECT_EQ(dc.TextRuns().back().Cell, (TRect{34, 0, 50, 18}));
}

TEST_F(DeviceTest, JustificationSpreadsTheExtraPixelsOverTheSpaces) {
    // A number of extra pixels, the number of spaces that share them, and what each NextBreak call
    // must return in turn.
    struct Case {
        int32_t extra, count;
        std::vector<int32_t> shares;
    };
    // Each space gets the quotient q, and a running remainder decides which ones get one pixel
    // more. For 2 over 4, q is 0 and r is 2: an accumulator that starts at 1 goes to 3, then to 5,
    // which passes 4, gives a pixel and leaves 1, so every second space gets one. Negative extras
    // narrow the spaces in the same way.
    const Case cases[] = {
        {7, 3, {2, 2, 3}}, // q 2, r 1: the accumulator starts at 0 and reaches 3 at the third space
        {5, 3, {2, 1, 2}}, // r 2: starts at 1, so the first space already gets the extra pixel
        {6, 3, {2, 2, 2}}, {2, 4, {0, 1, 0, 1}},
        {-3, 2, {-1, -2}}, {4, 2, {2, 2, 0, 0}}, // breaks beyond the count get nothing
        {0, 3, {0, 0, 0}}, {9, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.extra) + " over " + std::to_string(c.count));
        // The justifier keeps its remainder between calls, so each case needs a new one and the
        // breaks must be asked for in text order.
        TTextJustifier j(c.extra, c.count);
        std::vector<int32_t> got;
        for (size_t i = 0; i < c.shares.size(); ++i) got.push_back(j.NextBreak());
        EXPECT_EQ(got, c.shares);
    }

    // The device uses the same rule, carried from one output to the next.
    THeadlessDevice dc(200, 20);
    dc.SelectFont(Font(-16));
    dc.SetTextAlign(TA_TOP | TA_UPDATECP);
    dc.MoveTo(0, 0);
    // 5 over 2 gives shares of 2 and 3. Each output below holds one space, so the first is 24 + 2
    // = 26 wide, the second 24 + 3 = 27, and the third finds both breaks used up and stays at 24.
    dc.SetTextJustification(5, 2);
    dc.TextOut(0, 0, u"a b");
    dc.TextOut(0, 0, u"c d");
    dc.TextOut(0, 0, u"e f");
    EXPECT_EQ(dc.CurrentPosition().X, 3 * 24 + 5);
    const std::vector<std::string>& r = dc.RecordLines();
    // The j field gives the extra pixels that went into this output and is left out when there are
    // none, as in the third line.
    EXPECT_EQ(r[r.size() - 3], "TextOut(0,0,\"a b\") w=26 j=2");
    EXPECT_EQ(r[r.size() - 2], "TextOut(26,0,\"c d\") w=27 j=3");
    EXPECT_EQ(r[r.size() - 1], "TextOut(53,0,\"e f\") w=24");
}

// A device that measures for a whole session (an editor's measuring bitmap selects a font at
// every style change) must not grow its record without bound.
TEST_F(DeviceTest, RecordKeepsTheLatestCallsWithinItsLimit) {
    THeadlessDevice dc(0, 0);
    EXPECT_EQ(dc.RecordLimit(), THeadlessDevice::DefaultRecordLimit);
    // With a limit of 8 the lines go four at a time. By the end 16 of the 21 are gone and heights
    // -17 to -21 remain.
    dc.SetRecordLimit(8);
    for (int i = 1; i <= 21; ++i) {
        dc.SelectFont(Font(-i));
        ASSERT_LE(dc.RecordLines().size(), 8u);
        EXPECT_EQ(dc.RecordLines().back(), "SelectFont(\"Sans Serif\"," + std::to_string(-i) + ",[])");
    }
    // The older half went when the limit was reached: 21 calls leave the last 5.
    ASSERT_EQ(dc.RecordLines().size(), 5u);
    EXPECT_EQ(dc.RecordLines().front(), "SelectFont(\"Sans Serif\",-17,[])");
    // A call that appends to its own line keeps it whole across a drop.
    dc.SetRecordLimit(2);
    ASSERT_EQ(dc.RecordLines().size(), 2u);
    dc.SetTextAlign(TA_TOP);
    dc.TextOut(0, 0, u"ab");
    EXPECT_EQ(dc.RecordLines().back(), "TextOut(0,0,\"ab\") w=20"); // font -21: advance 10
}

TEST_F(DeviceTest, LayoutArithmeticAgreesWithThePaintedPositions) {
    // The fixed seed repeats the same texts on each run, and the standard defines the output of
    // mt19937, so a failure can be reproduced on another platform.
    std::mt19937 random(20240611);
    THeadlessDevice dc(0, 0);
    dc.SelectFont(Font(-13));
    // One advance serves for x and for the space, because no advance is overridden here.
    const int32_t advance = dc.TextExtent(u"x").cx;
    for (int round = 0; round < 200; ++round) {
        std::u16string text;
        int spaces = 0;
        int length = 1 + int(random() % 30);
        for (int i = 0; i < length; ++i) {
            bool space = random() % 3 == 0;
            text += space ? u' ' : u'x';
            spaces += space;
        }
        // The range is -50 to 149, so spaces are narrowed as well as widened, at times by more
        // than their own advance.
        int32_t extra = int32_t(random() % 200) - 50;
        dc.SetTextAlign(TA_BASELINE | TA_UPDATECP);
        dc.MoveTo(0, 20);
        // Setting the justification anew also restarts the device's remainder. The justifier below
        // gets the same two numbers, so both begin each round in the same state.
        dc.SetTextJustification(extra, spaces);
        TTextJustifier layout(extra, spaces);
        int32_t x = 0;
        for (char16_t c : text) {
            x += advance + (c == u' ' ? layout.NextBreak() : 0);
            // Output goes one character at a time, which is the hardest case for the device: its
            // remainder has to carry over from one call to the next for the positions to match.
            dc.TextOut(0, 0, std::u16string_view(&c, 1));
            ASSERT_EQ(dc.CurrentPosition().X, x) << Utf16ToUtf8(text) << " extra " << extra;
        }
        // When there is at least one space the shares add up to exactly extra, with no rounding
        // loss. Without spaces the extra is ignored.
        EXPECT_EQ(x, advance * length + (spaces > 0 ? extra : 0));
        dc.ClearRecord();
        dc.ClearTextRuns();
    }
}

TEST_F(DeviceTest, RasterModesCombinePenAndDestination) {
    // The two colours differ in bits of each byte, so the modes give distinct results. For the
    // first byte, 0x0F and 0x33 give 0x03 under mask, 0x3C under xor and 0x3F under merge.
    const TColor dest = 0x336699, pen = 0x0F55F0;
    // A pen mode, the raster operation it must map to, the pixel that results, and the word the
    // record uses for it.
    struct Case {
        TPenMode mode;
        TRop2 rop;
        uint32_t expected;
        const char* name;
    };
    // Complements are cut to 24 bits, because inverting a whole integer would also set the top
    // byte, which is not part of a colour.
    const Case cases[] = {
        {pmCopy, R2_COPYPEN, uint32_t(pen), "copy"},
        {pmMask, R2_MASKPEN, uint32_t(pen & dest), "mask-pen"},
        {pmXor, R2_XORPEN, uint32_t(pen ^ dest), "xor"},
        {pmNotXor, R2_NOTXORPEN, uint32_t(~(pen ^ dest)) & 0xFFFFFF, "not-xor"},
        {pmNot, R2_NOT, uint32_t(~dest) & 0xFFFFFF, "not"},
        {pmMerge, R2_MERGEPEN, uint32_t(pen | dest), "merge-pen"},
        {pmNop, R2_NOP, uint32_t(dest), "nop"},
        {pmBlack, R2_BLACK, 0, "black"},
        {pmWhite, R2_WHITE, 0xFFFFFF, "white"},
        {pmNotCopy, R2_NOTCOPYPEN, uint32_t(~pen) & 0xFFFFFF, "not-copy-pen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PenModeToRop2(c.mode), c.rop);
        TBitmap bitmap(6, 3);
        TCanvas& canvas = bitmap.Canvas();
        canvas.Brush().SetColor(dest);
        canvas.FillRect({0, 0, 6, 3});
        canvas.Pen().SetColor(pen);
        // The mode is set after the fill, so the bitmap holds plain dest before the line combines
        // with it.
        canvas.Pen().SetMode(c.mode);
        canvas.MoveTo(1, 1);
        canvas.LineTo(5, 1);
        EXPECT_EQ(uint32_t(canvas.Pixels(1, 1)), c.expected);
        EXPECT_EQ(uint32_t(canvas.Pixels(4, 1)), c.expected);
        EXPECT_EQ(canvas.Pixels(5, 1), dest); // the end point is not drawn
        EXPECT_EQ(canvas.Pixels(0, 1), dest);
        EXPECT_EQ(canvas.Pixels(2, 0), dest);
        // The cast is valid because the fixture installs the headless back end, whose bitmaps draw
        // on a THeadlessDevice.
        auto& dc = static_cast<THeadlessDevice&>(bitmap.Device());
        // The record writes colours as red, green, blue while TColor keeps red in the lowest byte,
        // so 0x0F55F0 appears as F0550F.
        EXPECT_EQ(dc.RecordLines().back(), "LineTo(5,1) pen=#F0550F/1/solid/" + std::string(c.name));
    }
}

TEST_F(DeviceTest, XorDrawnTwiceRestoresAndInvertIsItsOwnInverse) {
    THeadlessDevice dc(8, 4);
    dc.FillSolidRect({0, 0, 8, 4}, 0x123456);
    dc.SelectPen({clBlack, 1, psDash});
    dc.SetRop2(R2_NOTXORPEN); // black under not-xor inverts: visible, and erased by drawing again
    dc.MoveTo(0, 2);
    dc.LineTo(8, 2);
    EXPECT_EQ(dc.Pixel(3, 2), TColor(~0x123456 & 0xFFFFFF));
    // LineTo left the position at the end point, so the line must be started again from the same
    // place for its dashes to meet the same pixels.
    dc.MoveTo(0, 2);
    dc.LineTo(8, 2);
    dc.InvertRect({2, 0, 4, 4});
    dc.InvertRect({2, 0, 4, 4});
    // Every pixel is compared, including the gaps between the dashes and the area that was
    // inverted twice.
    for (uint32_t p : dc.Pixels()) EXPECT_EQ(p, 0x123456u);
}

TEST_F(DeviceTest, PenPatternsRectanglesAndClipping) {
    THeadlessDevice dc(14, 6);
    // The dot pattern is three pixels on and three off, counted from the start of the line. 14
    // pixels hold two full periods and two pixels of a third.
    dc.SelectPen({clBlack, 1, psDot});
    dc.MoveTo(0, 0);
    dc.LineTo(14, 0);
    dc.SelectPen({clRed, 1, psSolid});
    dc.SelectBrush({clBlue, bsSolid});
    // Right and bottom are not included, so this covers columns 0 to 4 and rows 1 to 4, with a
    // brushed interior of three by two.
    dc.Rectangle({0, 1, 5, 5});
    // A wider pen grows inwards: the rectangle stays within columns 6 to 11, and two pixels on
    // each side leave a hole of two by one. The clear brush keeps that hole white.
    dc.SelectPen({clRed, 2, psSolid});
    dc.SelectBrush({clBlue, bsClear});
    dc.Rectangle({6, 1, 12, 6});
    const std::vector<std::pair<TColor, char>> legend = {
        {clWhite, '.'}, {clBlack, '#'}, {clRed, 'r'}, {clBlue, 'b'}};
    EXPECT_EQ(dc.PixelArt({0, 0, 14, 6}, legend), "###...###...##\n"
                                                  "rrrrr.rrrrrr..\n"
                                                  "rbbbr.rrrrrr..\n"
                                                  "rbbbr.rr..rr..\n"
                                                  "rrrrr.rrrrrr..\n"
                                                  "......rrrrrr..\n");

    THeadlessDevice clipped(6, 3);
    int level = clipped.SaveDC();
    clipped.ExcludeClipRect({1, 1, 5, 2});
    clipped.FillSolidRect({0, 0, 6, 3}, clBlack);
    // The clip box is the bounding rectangle of the clip region, so a hole in its middle does not
    // show.
    EXPECT_EQ(clipped.ClipBox(), (TRect{0, 0, 6, 3}));
    EXPECT_TRUE(clipped.RestoreDC(level));
    // Drawing and clipping coordinates now count from device pixel (2,1). The clip box is reported
    // in the same shifted coordinates, whereas PixelArt below still reads from the corner of the
    // bitmap.
    clipped.SetViewportOrigin({2, 1});
    clipped.IntersectClipRect({0, 0, 1, 1});
    EXPECT_EQ(clipped.ClipBox(), (TRect{0, 0, 1, 1}));
    clipped.FillSolidRect({-5, -5, 5, 5}, clRed);
    EXPECT_EQ(clipped.PixelArt({0, 0, 6, 3}, legend), "######\n"
                                                      "#.r..#\n"
                                                      "######\n");
    // The earlier restore used up the only saved state, so there is none left to go back to.
    EXPECT_FALSE(clipped.RestoreDC(-1));
}

TEST_F(DeviceTest, RectangleTextWrapsAtWordsAndAligns) {
    THeadlessDevice dc(60, 60);
    dc.SelectFont(Font(-11)); // advance 5, cell 12
    dc.SetBkMode(TRANSPARENT);
    TRect r{0, 0, 40, 60};
    // 40 pixels hold eight characters. "aaa bbb" takes 35 and is centred at (40 - 35) / 2 = 2,
    // without the space at which it was broken. Three lines of 12 give the result 36, and
    // DT_NOPREFIX keeps the ampersand as a character.
    EXPECT_EQ(dc.DrawText(u"aaa bbb ccc\r\ndd & e", r, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX), 36);
    const std::vector<std::string>& rec = dc.RecordLines();
    ASSERT_GE(rec.size(), 4u);
    EXPECT_EQ(rec[rec.size() - 3], "  line(2,0,\"aaa bbb\") w=35");
    EXPECT_EQ(rec[rec.size() - 2], "  line(12,12,\"ccc\") w=15");
    EXPECT_EQ(rec[rec.size() - 1], "  line(5,24,\"dd & e\") w=30");
    EXPECT_EQ(dc.CurrentPosition(), (TPoint{0, 0}));

    // The rectangle is only 10 wide and "abcdef" cannot be broken, so its right edge moves to 10 +
    // 6 * 5 = 40. Two lines of 12 put the bottom at 34.
    TRect calc{10, 10, 20, 10};
    EXPECT_EQ(dc.DrawText(u"abcdef gh", calc, DT_WORDBREAK | DT_CALCRECT), 24);
    EXPECT_EQ(calc, (TRect{10, 10, 40, 34})); // the longest word widens the rectangle
    TRect right{0, 0, 40, 12};
    dc.DrawText(u"ab", right, DT_RIGHT | DT_SINGLELINE);
    EXPECT_EQ(dc.RecordLines().back(), "  line(30,0,\"ab\") w=10");
}

TEST_F(DeviceTest, TextCoveredByASolidFillOrABlitIsGone) {
    // A line composed again and again in one bitmap keeps only the text it shows last.
    THeadlessDevice line(40, 6);
    THeadlessDevice window(40, 30);
    line.SelectFont(Font(-3));
    for (int i = 0; i < 5; ++i) {
        // The fill covers the whole bitmap, which drops the run of the previous round; without it
        // the runs would pile up.
        line.FillSolidRect({0, 0, 40, 6}, clWhite);
        line.TextOut(2, 0, i % 2 ? u"odd" : u"even");
        ASSERT_EQ(1u, line.TextRuns().size());
        EXPECT_TRUE(window.Blit(0, 6 * i, 40, 6, line, 0, 0));
    }
    // Each blit went to its own strip of six rows, so no run covered another.
    EXPECT_EQ(5u, window.TextRuns().size());
    // The run under this strip goes and the copied one takes its place, so the count stays at
    // five.
    EXPECT_TRUE(window.Blit(0, 0, 40, 6, line, 0, 0)); // over the first line's run
    EXPECT_EQ(5u, window.TextRuns().size());
    // A fill that covers only part of a run, or a hatched one, leaves it.
    line.FillSolidRect({0, 0, 3, 6}, clWhite);
    line.FillRect({0, 0, 40, 6}, TBrushData{clBlack, bsCross});
    EXPECT_EQ(1u, line.TextRuns().size());
}

TEST_F(DeviceTest, BlitsCopyPixelsAndTextRuns) {
    THeadlessDevice line(10, 4);
    line.FillSolidRect({0, 0, 10, 4}, clYellow);
    line.SetPixel(1, 1, clRed);
    line.SelectFont(Font(-3));
    line.SetBkMode(TRANSPARENT);
    line.TextOut(2, 0, u"x");
    THeadlessDevice window(12, 8);
    // Copied pixels and runs both move by (1,4): the red pixel from (1,1) to (2,5), the text cell
    // from (2,0) to (3,4). Column 0 lies outside the target and keeps the white of a new device.
    EXPECT_TRUE(window.Blit(1, 4, 10, 4, line, 0, 0));
    EXPECT_EQ(window.Pixel(2, 5), clRed);
    EXPECT_EQ(window.Pixel(1, 4), clYellow);
    EXPECT_EQ(window.Pixel(0, 4), clWhite);
    ASSERT_EQ(window.TextRuns().size(), 1u);
    EXPECT_EQ(window.TextRuns()[0].Cell.Left, 3);
    EXPECT_EQ(window.TextRuns()[0].Cell.Top, 4);
    EXPECT_EQ(window.RecordLines().back(), "Blit(1,4,10,4 <- 0,0)");

    // Overlapping copy within one device reads the pixels as they were.
    THeadlessDevice strip(4, 1);
    for (int x = 0; x < 4; ++x) strip.SetPixel(x, 0, TColor(x));
    // Copying in place from left to right would spread the first pixel and give 0, 0, 0, 0.
    strip.Blit(1, 0, 3, 1, strip, 0, 0);
    EXPECT_EQ(strip.Pixels(), (std::vector<uint32_t>{0, 0, 1, 2}));
}

TEST_F(DeviceTest, FillsAndBlitsUnderOneClipRectangleMatchPlottingEachPixel) {
    // One clip rectangle takes the row-by-row path, two take the pixel-by-pixel one; both give the
    // same pixels (apart from the column the second excludes).
    THeadlessDevice source(20, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) source.SetPixel(x, y, TColor(x * 10 + y));
    for (const bool twoRects : {false, true}) {
        SCOPED_TRACE(twoRects);
        THeadlessDevice plain(30, 20);
        // With this origin the clip rectangle covers device columns 5 to 26 and rows 3 to 15, and
        // the excluded column 10 is device column 12.
        plain.SetViewportOrigin({2, 1});
        plain.IntersectClipRect({3, 2, 25, 15});
        if (twoRects) plain.ExcludeClipRect({10, 0, 11, 20});
        plain.FillSolidRect({-5, -5, 40, 40}, clRed);
        // The target begins at device (3,4), two columns left of the clip. The copy must skip
        // those two columns in the source as well, or the whole picture would shift.
        EXPECT_TRUE(plain.Blit(1, 3, 18, 9, source, 1, 0));
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                if (x == 12) continue; // the excluded column, in device coordinates
                const bool clipped = x >= 5 && x < 27 && y >= 3 && y < 16;
                const bool copied = x >= 3 && x < 21 && y >= 4 && y < 13;
                TColor expected = clWhite;
                // Each source pixel holds x * 10 + y, so its colour tells where it came from.
                // Device column 3 matches source column 1, hence the + 1.
                if (clipped) expected = copied ? TColor((x - 3 + 1) * 10 + (y - 4)) : clRed;
                // Pixel takes coordinates relative to the origin, so the device position is
                // shifted back by (2,1).
                ASSERT_EQ(expected, plain.Pixel(x - 2, y - 1)) << x << "," << y;
            }
    }
}

TEST(HeadlessDeviceScroll, MovesThePixelsOfTheAreaAndKeepsThoseWithoutASource) {
    constexpr int32_t W = 9, H = 7;
    // Within this size each position gets its own colour, since 1 + x stays below 16, so a pixel
    // taken from the wrong place is noticed.
    auto colourAt = [](int32_t x, int32_t y) { return TColor(1 + x + 16 * y); };
    // The area leaves a margin on every side to show that nothing is written outside it or read
    // from there.
    const TRect area{1, 2, 8, 6};
    // The moves cover each direction and some diagonals. 7 across and 4 up are exactly the size of
    // the area, so from there on no pixel has a source inside it.
    const std::pair<int32_t, int32_t> moves[] = {{0, 0},  {2, 0},  {-3, 0}, {0, 1},  {0, -2}, {1, 1},
                                                 {-2, 3}, {3, -1}, {7, 0},  {0, -4}, {-40, 9}};
    for (auto [dx, dy] : moves) {
        SCOPED_TRACE(testing::Message() << "dx " << dx << " dy " << dy);
        THeadlessDevice dc(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) dc.SetPixel(x, y, colourAt(x, y));
        dc.ScrollPixels(area, dx, dy);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const int32_t sx = x - dx, sy = y - dy;
                const bool inside = x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom;
                const bool fromInside =
                    sx >= area.Left && sx < area.Right && sy >= area.Top && sy < area.Bottom;
                // A pixel changes only if both it and its source lie in the area. With dx 2,
                // column 3 takes column 1, while columns 1 and 2 keep their own colour instead of
                // being cleared.
                const TColor expected = inside && fromInside ? colourAt(sx, sy) : colourAt(x, y);
                ASSERT_EQ(expected, dc.Pixel(x, y)) << "at " << x << "," << y;
            }
    }
}
