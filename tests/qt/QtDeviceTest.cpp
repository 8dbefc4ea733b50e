// The QPainter device context on images at pixel ratios 1 and 2: glyphs inside the extents the
// font gives, lines without their end point, raster modes, clipping, blits and justification.
#include "qt/QtDevice.h"
#include "QtApp.h"

#include <gtest/gtest.h>

using namespace velin;
using namespace velin::qt;

namespace {

// Draws on images through GDI-style device calls and reads the pixels back to see where the ink
// landed. The QtDeviceRatio tests run at each pixel ratio but state their expectations in logical
// pixels; one box helper asks the device for logical pixels, the other scans the image itself and
// scales back. A negative font height asks for that em size, a positive one for that cell height.
// Pen, font, current position and clip are state of the device, so they are set before the drawing
// that uses them.
TFontData Font(int32_t height, TFontStyles style = {}) {
    TFontData f;
    f.Name = u"Sans Serif";
    f.Height = height;
    f.Style = style;
    return f;
}

// Bounding box (logical pixels) of the pixels that are not white; empty when all are white.
TRect InkBox(TQtImageDevice& d) {
    TRect box;
    bool any = false;
    for (int32_t y = 0; y < d.Height(); ++y)
        for (int32_t x = 0; x < d.Width(); ++x)
            if (d.Pixel(x, y) != clWhite) {
                box = any ? UnionRect(box, Bounds(x, y, 1, 1)) : Bounds(x, y, 1, 1);
                any = true;
            }
    return box;
}

// Same, on the image's own (device) pixels, scaled back to logical ones with rounding outward.
TRect DeviceInkBox(TQtImageDevice& d) {
    const QImage& image = d.Image();
    double r = d.PixelRatio();
    // The start values are inside out so that the first inked pixel sets all four edges; rr stays
    // -1 when there is none.
    int l = image.width(), t = image.height(), rr = -1, b = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                l = std::min(l, x), t = std::min(t, y), rr = std::max(rr, x), b = std::max(b, y);
            }
    if (rr < 0) return {};
    // The casts round left and top down, ceil rounds right and bottom up. At ratio 2, device
    // columns 21 to 30 give 10 and ceil(31 / 2) = 16.
    return {int32_t(l / r), int32_t(t / r), int32_t(std::ceil((rr + 1) / r)),
            int32_t(std::ceil((b + 1) / r))};
}

class QtDeviceRatio : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override { test::QtBackEnd(); }
};

TEST_P(QtDeviceRatio, GlyphsFallInsideTheirTextExtent) {
    TQtImageDevice d(240, 60, GetParam());
    EXPECT_EQ(d.Image().width(), int(240 * GetParam()));
    for (const char16_t* text : {u"Hello, world", u"gjpqy|", u"WWW MMM"}) {
        // The trace shows only the length, 12, 6 or 7, which is enough to tell the three texts
        // apart.
        SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)).size());
        d.ResetState();
        d.FillSolidRect({0, 0, 240, 60}, clWhite);
        d.SelectFont(Font(-16));
        TTextMetric tm = d.TextMetrics();
        EXPECT_EQ(tm.Height, tm.Ascent + tm.Descent);
        EXPECT_GT(tm.Ascent, 8);
        EXPECT_GE(tm.InternalLeading, 0);
        EXPECT_GT(tm.MaxCharWidth, 0);
        TSize size = d.TextExtent(text);
        EXPECT_EQ(size.cy, tm.Height);
        EXPECT_GT(size.cx, 20);
        d.SetBkMode(TRANSPARENT);
        d.SetTextColor(clBlack);
        d.SetTextAlign(TA_BASELINE | TA_UPDATECP);
        d.MoveTo(10, 40);
        // TA_UPDATECP makes TextOut ignore its coordinates, draw at the current position and move
        // that on by the advance.
        d.TextOut(0, 0, text);
        EXPECT_EQ(d.CurrentPosition(), (TPoint{10 + size.cx, 40}));
        TRect cell{10, 40 - tm.Ascent, 10 + size.cx, 40 + tm.Descent};
        TRect ink = DeviceInkBox(d);
        ASSERT_FALSE(ink.IsEmpty());
        // Antialiasing may reach one pixel past the advance on either side.
        TRect allowed{cell.Left - 1, cell.Top, cell.Right + 1, cell.Bottom};
        // The ink lies inside the allowed box exactly when cutting it to that box changes nothing.
        EXPECT_EQ(IntersectRect(ink, allowed), ink)
            << ink.Left << "," << ink.Top << "," << ink.Right << "," << ink.Bottom << " cell " << cell.Left
            << "," << cell.Top << "," << cell.Right << "," << cell.Bottom;
    }
}

TEST_P(QtDeviceRatio, OpaqueTextFillsItsCell) {
    TQtImageDevice d(120, 40, GetParam());
    d.SelectFont(Font(-14));
    d.SetBkMode(OPAQUE);
    d.SetBkColor(clYellow);
    d.SetTextColor(clBlue);
    d.TextOut(5, 5, u"abc");
    TSize size = d.TextExtent(u"abc");
    EXPECT_EQ(InkBox(d), Bounds(5, 5, size.cx, size.cy));
    EXPECT_EQ(d.Pixel(5, 5), clYellow);
}

TEST_P(QtDeviceRatio, LinesLeaveOutTheirEndPointAndAreSharp) {
    TQtImageDevice d(40, 20, GetParam());
    d.MoveTo(5, 5);
    d.LineTo(15, 5);
    EXPECT_EQ(InkBox(d), (TRect{5, 5, 15, 6}));
    EXPECT_EQ(DeviceInkBox(d), (TRect{5, 5, 15, 6})); // whole logical pixels at any ratio
    EXPECT_EQ(d.CurrentPosition(), (TPoint{15, 5}));
    d.SelectPen({clRed, 3, psSolid});
    d.MoveTo(20, 2);
    d.LineTo(20, 12);
    // A width of 3 centred on x = 20 covers columns 19 to 21; the end point at y = 12 stays out,
    // so row 11 is the last.
    EXPECT_EQ(d.Pixel(19, 2), clRed);
    EXPECT_EQ(d.Pixel(21, 11), clRed);
    EXPECT_EQ(d.Pixel(22, 5), clWhite);
}

TEST_P(QtDeviceRatio, RasterModesCombineWithTheDestination) {
    TQtImageDevice d(30, 10, GetParam());
    d.FillSolidRect({0, 0, 30, 10}, RGB(0x10, 0x20, 0x30));
    d.SelectPen({RGB(0xFF, 0x0F, 0x00), 1, psSolid});
    d.SetRop2(R2_XORPEN);
    d.MoveTo(0, 1);
    d.LineTo(10, 1);
    // Each channel combines on its own, in hex: 10 xor FF = EF, 20 xor 0F = 2F, 30 xor 00 = 30.
    EXPECT_EQ(d.Pixel(3, 1), RGB(0xEF, 0x2F, 0x30));
    d.MoveTo(0, 1);
    d.LineTo(10, 1); // XOR twice gives the pixels back
    EXPECT_EQ(d.Pixel(3, 1), RGB(0x10, 0x20, 0x30));
    d.SetRop2(R2_MASKPEN);
    d.MoveTo(0, 2);
    d.LineTo(10, 2);
    EXPECT_EQ(d.Pixel(3, 2), RGB(0x10, 0x00, 0x00));
    d.SetRop2(R2_NOP);
    d.MoveTo(0, 3);
    d.LineTo(10, 3);
    EXPECT_EQ(d.Pixel(3, 3), RGB(0x10, 0x20, 0x30));
    d.InvertRect({0, 5, 4, 6});
    EXPECT_EQ(d.Pixel(2, 5), RGB(0xEF, 0xDF, 0xCF));
    EXPECT_EQ(d.Pixel(5, 5), RGB(0x10, 0x20, 0x30));
}

TEST_P(QtDeviceRatio, ClipOriginAndSavedStates) {
    TQtImageDevice d(50, 50, GetParam());
    int level = d.SaveDC();
    d.SetViewportOrigin({10, 10});
    d.IntersectClipRect({0, 0, 20, 20});
    d.ExcludeClipRect({5, 5, 10, 10});
    // The excluded hole lies inside the clip, so the bounding box does not shrink.
    EXPECT_EQ(d.ClipBox(), (TRect{0, 0, 20, 20}));
    d.FillSolidRect({-10, -10, 40, 40}, clBlack);
    EXPECT_EQ(d.Pixel(0, 0), clBlack);   // device (10, 10)
    EXPECT_EQ(d.Pixel(7, 7), clWhite);   // excluded
    EXPECT_EQ(d.Pixel(20, 20), clWhite); // outside the clip
    EXPECT_TRUE(d.RestoreDC(level));
    EXPECT_EQ(d.ViewportOrigin(), (TPoint{0, 0}));
    EXPECT_EQ(d.ClipBox(), (TRect{0, 0, 50, 50}));
    EXPECT_EQ(d.Pixel(10, 10), clBlack);
    EXPECT_EQ(d.Pixel(9, 9), clWhite);
    EXPECT_FALSE(d.RestoreDC(-1));
}

TEST_P(QtDeviceRatio, BlitsCopyPixelsBetweenRatios) {
    TQtImageDevice line(40, 10, GetParam());
    line.FillSolidRect({0, 0, 40, 10}, clGreen);
    line.FillSolidRect({0, 0, 5, 10}, clRed);
    // 3 - ratio turns 1 into 2 and 2 into 1, so source and target always differ and both
    // directions are covered.
    TQtImageDevice window(60, 30, 3 - GetParam());
    EXPECT_TRUE(window.Blit(10, 10, 40, 10, line, 0, 0));
    EXPECT_EQ(window.Pixel(10, 10), clRed);
    EXPECT_EQ(window.Pixel(16, 19), clGreen);
    EXPECT_EQ(window.Pixel(50, 10), clWhite);
    EXPECT_EQ(window.Pixel(10, 20), clWhite);
    // Source pixels of the given colour are skipped: columns 0 to 4 are red and leave the window
    // white, columns 5 to 9 arrive green.
    EXPECT_TRUE(window.MaskBlit(0, 0, 10, 5, line, 0, 0, clRed));
    EXPECT_EQ(window.Pixel(2, 2), clWhite);
    EXPECT_EQ(window.Pixel(7, 2), clGreen);
}

TEST_P(QtDeviceRatio, JustifiedTextAdvancesByTheExtraPixels) {
    TQtImageDevice d(200, 30, GetParam());
    d.SelectFont(Font(-12));
    d.SetTextAlign(TA_BASELINE | TA_UPDATECP);
    int32_t w = d.TextExtent(u"a b c").cx;
    // Eleven pixels do not divide evenly over two spaces, so a remainder lost in the split would
    // show in the final position.
    d.SetTextJustification(11, 2);
    d.MoveTo(0, 20);
    d.TextOut(0, 0, u"a b c");
    EXPECT_EQ(d.CurrentPosition().X, w + 11);
}

INSTANTIATE_TEST_SUITE_P(Ratios, QtDeviceRatio, ::testing::Values(1.0, 2.0));

TEST(QtDevice, FontsFollowTheRequestedHeight) {
    test::QtBackEnd();
    TQtImageDevice d(10, 10);
    d.SelectFont(Font(-20));
    TTextMetric em = d.TextMetrics();
    // Height less InternalLeading is the em size, which a height of -20 fixes at 20.
    EXPECT_EQ(em.InternalLeading, em.Height - 20);
    d.SelectFont(Font(24));
    EXPECT_NEAR(d.TextMetrics().Height, 24, 1);
    d.SelectFont(Font(-20, {fsBold}));
    EXPECT_GE(d.TextExtent(u"mmmm").cx, TQtImageDevice(10, 10).TextExtent(u"mmmm").cx);
    int32_t widths[3] = {};
    EXPECT_TRUE(d.CharWidths(u'a', u'c', widths));
    EXPECT_GT(widths[0], 0);
    TRect r{0, 0, 60, 0};
    // DT_CALCRECT draws nothing; it wraps at the width of 60 and writes the height needed into
    // r.Bottom, which starts at 0.
    int32_t h = d.DrawText(u"one two three four", r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GT(h, d.TextMetrics().Height); // wrapped onto several lines
    EXPECT_EQ(r.Bottom, h);
}

} // namespace
