// Colours, fonts, pens, brushes, pictures and image lists.
#include "platform/Graphics.h"
#include "headless/HeadlessBackEnd.h"
#include "platform/Canvas.h"
#include "platform/Cursors.h"
#include "platform/Messages.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

using namespace velin;
using namespace velin::headless;

namespace {
class GraphicsTest : public ::testing::Test {
protected:
    // The tests share one back end, and resetting it here also makes sure that the bitmaps use the
    // headless device that ImageListDrawsOnlyUnmaskedPixels casts to.
    void SetUp() override { InstallHeadlessBackEnd().Reset(); }
};
} // namespace

TEST_F(GraphicsTest, ColorToRGBResolvesSystemColoursOnly) {
    struct Case {
        TColor in, out;
    };
    // A system colour has 0xFF in its top byte and an index below it. The indexes 0x19 and 0xFF
    // give black, while -1 comes back unchanged although its top byte is 0xFF too. Results have
    // blue in the high byte and red in the low one, so 0xE1FFFF is a pale yellow.
    const Case cases[] = {
        {clWindow, 0xFFFFFF},
        {clWindowText, 0x000000},
        {clHighlight, 0xD77800},
        {clInfoBk, 0xE1FFFF},
        {clBtnFace, 0xF0F0F0},
        {TColor(0xFF000019), clBlack},
        {TColor(0xFF0000FF), clBlack},
        {-1, -1},
        {clNone, clNone},
        {clDefault, clDefault},
        {clSkyBlue, clSkyBlue},
        {0x123456, 0x123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ColorToRGB(c.in), c.out);
    }
    // These values are what forms store, so they must not move: clWindow is 0xFF000005 read as a
    // signed number, clNone is 0x1FFFFFFF.
    EXPECT_EQ(clWindow, -16777211);
    EXPECT_EQ(clNone, 536870911);
    EXPECT_EQ(ColorToString(clInfoBk), u"clInfoBk");
    EXPECT_EQ(ColorToString(0x00ABCDEF), u"$00ABCDEF");
}

TEST_F(GraphicsTest, FontSizeAndHeightAreTwoViewsOfOneValue) {
    struct Case {
        int ppi;
        int size;
        int height;
        int sizeBack;
    };
    // Height is minus size times resolution over 72, rounded to nearest: 10 * 96 / 72 = 13.3 gives
    // -13. Going back, 13 * 72 / 96 = 9.75 must round to 10, where cutting off would give 9. A
    // negative size gives a positive height and keeps its sign on the way back.
    const Case cases[] = {
        {96, 8, -11, 8},    {96, 10, -13, 10}, {96, 12, -16, 12}, {96, -12, 16, -12},
        {600, 10, -83, 10}, {72, 9, -9, 9},    {96, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ppi) + "/" + std::to_string(c.size));
        TFont f;
        f.SetPixelsPerInch(c.ppi);
        f.SetSize(c.size);
        EXPECT_EQ(f.Height(), c.height);
        EXPECT_EQ(f.Size(), c.sizeBack);
    }
    TFont screen;
    EXPECT_EQ(screen.Size(), DefaultFontSize);
    EXPECT_EQ(screen.Name(), DefaultFontName);
    EXPECT_EQ(screen.Color(), clWindowText);
}

TEST_F(GraphicsTest, FontChangesFireOnceAndAssignKeepsThePointSizeAcrossResolutions) {
    TFont source;
    source.SetName(u"Arial");
    source.SetSize(10);
    source.SetStyle({fsBold, fsUnderline});
    source.SetColor(clRed);
    TFont printer;
    printer.SetPixelsPerInch(600);
    int changes = 0;
    printer.OnChange = [&](TObject*) { ++changes; };
    printer.Assign(&source);
    // Name, size, style and colour all differ, yet Assign reports them as one change.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(printer.Size(), 10);
    // The point size is carried over, not the height: 10 * 600 / 72 = 83.3 gives -83, where the
    // source at 96 has -13.
    EXPECT_EQ(printer.Height(), -83);
    EXPECT_EQ(printer.Name(), u"Arial");
    EXPECT_EQ(printer.Style(), (TFontStyles{fsBold, fsUnderline}));
    EXPECT_EQ(printer.Color(), clRed);
    printer.Assign(&source); // nothing new
    printer.SetColor(clRed);
    EXPECT_EQ(changes, 1);
    printer.SetHeight(-20);
    EXPECT_EQ(changes, 2);

    TPen pen;
    int penChanges = 0;
    pen.OnChange = [&](TObject*) { ++penChanges; };
    pen.SetWidth(7);
    pen.SetColor(clSkyBlue);
    pen.SetColor(clSkyBlue);
    pen.SetMode(pmMask);
    // Four calls but three changes, since setting the same colour again does nothing.
    EXPECT_EQ(penChanges, 3);
    TPen copy;
    copy.Assign(&pen);
    EXPECT_EQ(copy.Data(), pen.Data());
    EXPECT_EQ(copy.Mode(), pmMask);
    // A pen cannot take its values from a font, so Assign raises instead of ignoring the source.
    EXPECT_THROW(copy.Assign(&source), EAssignError);

    TBrush brush;
    brush.SetStyle(bsClear);
    brush.SetColor(clYellow); // a colour makes a clear brush solid
    EXPECT_EQ(brush.Style(), bsSolid);
}

TEST_F(GraphicsTest, ImageListDrawsOnlyUnmaskedPixels) {
    TBitmap strip(6, 2); // two 3x2 images, white is transparent
    strip.Canvas().Brush().SetColor(clWhite);
    strip.Canvas().FillRect({0, 0, 6, 2});
    strip.Canvas().SetPixels(0, 0, clRed);
    strip.Canvas().SetPixels(4, 1, clBlue);
    strip.Canvas().SetPixels(5, 0, clBlack);
    TImageList images(nullptr, 3, 2);
    // The result is the index of the first image added. The strip is cut by the list's image
    // width, so 6 columns make two images.
    EXPECT_EQ(images.AddMasked(strip, clWhite), 0);
    EXPECT_EQ(images.Count(), 2);

    TBitmap target(5, 3);
    target.Canvas().Brush().SetColor(clLime);
    target.Canvas().FillRect({0, 0, 5, 3});
    // Image 1 is columns 3 to 5 of the strip. Its blue pixel at strip (4, 1) is (1, 1) in the
    // image and lands on (2, 2); the black one at (5, 0) is (2, 0) and lands on (3, 1). White
    // pixels leave the lime showing, and the red of image 0 must not appear.
    images.Draw(target.Canvas(), 1, 1, 1);
    auto& dc = static_cast<THeadlessDevice&>(target.Device());
    EXPECT_EQ(dc.PixelArt({0, 0, 5, 3}, {{clLime, '.'}, {clBlue, 'b'}, {clBlack, '#'}, {clRed, 'r'}}),
              ".....\n"
              "...#.\n"
              "..b..\n");
    // Indexes run from 0 to 1, so 2, the count itself, is already out of range.
    EXPECT_THROW(images.Draw(target.Canvas(), 0, 0, 2), EListError);
}

TEST_F(GraphicsTest, PictureHoldsACopyAndReportsChanges) {
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    TBitmap bitmap(4, 3);
    bitmap.Canvas().SetPixels(1, 1, clRed);
    picture.SetGraphic(&bitmap);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Height(), 3);
    ASSERT_NE(picture.Graphic(), &bitmap);
    // The resize goes to the bitmap inside the picture, yet it has to reach the picture's own
    // OnChange. The pixel at (1, 1) lies within both sizes and survives.
    picture.Bitmap().SetSize(5, 3);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(picture.Bitmap().Canvas().Pixels(1, 1), clRed);

    TBitmap canvasTarget(6, 4);
    // Drawing one column to the right moves the red pixel from (1, 1) to (2, 1).
    canvasTarget.Canvas().Draw(1, 0, picture.Graphic());
    EXPECT_EQ(canvasTarget.Canvas().Pixels(2, 1), clRed);

    TPicture other;
    other.Assign(&picture);
    EXPECT_EQ(other.Width(), 5);
    other.Assign(nullptr);
    EXPECT_EQ(other.Graphic(), nullptr);
}

TEST(Messages, PointsPackIntoLParamAndReadBackSignedOrUnsigned) {
    // The x value takes the low 16 bits and y the next 16. -5 is stored as 0xFFFB, which reads
    // back as -5 when signed and as 65536 - 5 = 65531 when not.
    intptr_t lp = MakeLParam(-5, 70);
    EXPECT_EQ(LParamX(lp), -5);
    EXPECT_EQ(LParamY(lp), 70);
    EXPECT_EQ(LParamXUnsigned(lp), 65531);
    EXPECT_EQ(LParamYUnsigned(lp), 70);
    EXPECT_EQ(WM_USER + 1, 1025u);
    EXPECT_EQ(CM_FONTCHANGED, 0xB00Eu);
    EXPECT_EQ(CM_CTL3DCHANGED, 0xB010u);
    EXPECT_EQ(CM_TEXTCHANGED, 0xB012u);
    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS, 0x85);
    TMessage key = KeyMessage(WM_KEYUP, VK_F3, {ssAlt});
    EXPECT_EQ(CharCode(key), 114);
    // The second argument holds no shift state, so ssAlt can come only from the key data packed
    // into the message.
    EXPECT_TRUE(KeyDataToShiftState(KeyData(key), {}).Contains(ssAlt));
}

TEST(Cursors, NamesNumbersAndRegisteredCursors) {
    EXPECT_EQ(CursorToString(crHandPoint), u"crHandPoint");
    EXPECT_EQ(IdentToCursor(u"crHSplit"), crHSplit);
    EXPECT_EQ(crVSplit, -15);
    EXPECT_FALSE(IdentToCursor(u"crBogus").has_value());
    Screen().RegisterCursor(1, u"VERIGHTARROW");
    EXPECT_EQ(Screen().CursorName(1), u"VERIGHTARROW");
    EXPECT_EQ(Screen().CursorFromName(u"VERIGHTARROW"), 1);
    // A number in text form is accepted as well as a name. Text that is neither gives the second
    // argument, as the next line shows.
    EXPECT_EQ(Screen().CursorFromName(u"-21"), crHandPoint);
    EXPECT_EQ(Screen().CursorFromName(u"nonsense", crArrow), crArrow);
    EXPECT_EQ(Screen().CursorNames().front(), u"crDefault");
    EXPECT_THROW(Screen().RegisterCursor(0, u"X"), EListError);
}
