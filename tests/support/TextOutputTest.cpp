// Chunked measuring and drawing of runs, the wavy underline and the character helpers, checked
// against the headless device's record (font height -16: every code unit 8 pixels wide).
#include "support/TextOutput.h"
#include "headless/HeadlessBackEnd.h"
#include "platform/StrBuf.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velin;
using velin::headless::THeadlessDevice;

namespace {

// A headless device that also remembers the length of every run it measured.
class TMeasureLog : public THeadlessDevice {
public:
    TMeasureLog() : THeadlessDevice(400, 40) {}
    TSize TextExtent(UnicodeStringView text, bool* ok = nullptr) override {
        Measured.push_back(int(text.size()));
        return THeadlessDevice::TextExtent(text, ok);
    }
    std::vector<int> Measured;
};

class TextOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::InstallHeadlessBackEnd().Reset();
        TFontData font;
        font.Name = u"Sans Serif";
        font.Height = -16;
        dc.SelectFont(font);
        dc.SetTextAlign(TA_BASELINE | TA_UPDATECP);
        dc.ClearRecord();
        dc.Measured.clear();
    }
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }

    // Draws Text from (X, 20) and returns the record; X receives where drawing stopped.
    std::string Put(const UnicodeString& Text, int32_t& X, int32_t Chunk, int32_t Clip = 10000,
                    bool ShowSpaces = false, int32_t SpaceAdvance = 0, bool Upper = false) {
        TPoint p{X, 20};
        PutText(dc, p, Text.data(), int32_t(Text.size()), Chunk, Clip, ShowSpaces, SpaceAdvance, Upper);
        X = p.X;
        EXPECT_EQ(20, p.Y);
        return dc.Record();
    }

    TMeasureLog dc;
};

} // namespace

TEST_F(TextOutputTest, GetTextWidthMeasuresInChunks) {
    const UnicodeString text = u"abcdefghij";
    EXPECT_EQ(80, GetTextWidth(dc, text.data(), 10, 3));
    EXPECT_EQ((std::vector<int>{3, 3, 3, 1}), dc.Measured);
    dc.Measured.clear();
    // A chunk below 1 counts as 1 instead of never ending.
    EXPECT_EQ(24, GetTextWidth(dc, text.data(), 3, 0));
    EXPECT_EQ((std::vector<int>{1, 1, 1}), dc.Measured);
    EXPECT_EQ(0, GetTextWidth(dc, text.data(), 0, 3));
    EXPECT_EQ(0, GetTextWidth(dc, text.data(), -5, 3));
    // A failed measurement counts as 0.
    headless::HeadlessFonts().SetMeasureFailure(true);
    EXPECT_EQ(0, GetTextWidth(dc, text.data(), 10, 4));
    EXPECT_EQ("", dc.Record()); // measuring draws nothing
}

TEST_F(TextOutputTest, PutTextDrawsChunksAtTheCurrentPosition) {
    int32_t x = 5;
    EXPECT_EQ("MoveTo(5,20)\n"
              "TextOut(5,20,\"abcd\") w=32\n"
              "MoveTo(37,20)\n"
              "TextOut(37,20,\"efgh\") w=32\n"
              "MoveTo(69,20)\n"
              "TextOut(69,20,\"ij\") w=16\n",
              Put(u"abcdefghij", x, 4));
    EXPECT_EQ(85, x);
}

TEST_F(TextOutputTest, PutTextOnlyMeasuresWhatLiesFarLeft) {
    // -16420 and -16388 are at or left of -16384: those two chunks are measured, not drawn.
    int32_t x = -16420;
    EXPECT_EQ("MoveTo(-16356,20)\n"
              "TextOut(-16356,20,\"ij\") w=16\n",
              Put(u"abcdefghij", x, 4));
    EXPECT_EQ(-16340, x);
    EXPECT_EQ(4, dc.Measured.at(0));
    EXPECT_EQ(4, dc.Measured.at(1));
}

TEST_F(TextOutputTest, PutTextStopsAtTheRightClip) {
    int32_t x = 0;
    EXPECT_EQ("MoveTo(0,20)\n"
              "TextOut(0,20,\"abcd\") w=32\n"
              "MoveTo(32,20)\n"
              "TextOut(32,20,\"efgh\") w=32\n",
              Put(u"abcdefghij", x, 4, 40));
    EXPECT_EQ(64, x);

    dc.ClearRecord();
    x = 40;
    EXPECT_EQ("", Put(u"abcdefghij", x, 4, 40));
    EXPECT_EQ(40, x);
}

TEST_F(TextOutputTest, PutTextShowsSpacesAsDotsWithTheSpaceAdvance) {
    int32_t x = 0;
    EXPECT_EQ("MoveTo(0,20)\n"
              "TextOut(0,20,\"a\") w=8\n"
              "TextOut(8,20,\"\xC2\xB7\") w=8\n"
              "MoveTo(14,20)\n"
              "TextOut(14,20,\"\xC2\xB7\") w=8\n"
              "MoveTo(20,20)\n"
              "TextOut(20,20,\"b\") w=8\n",
              Put(u"a  b", x, 100, 10000, true, 6));
    EXPECT_EQ(28, x);
}

TEST_F(TextOutputTest, PutTextUpperCasesOnlyAsciiLetters) {
    int32_t x = 0;
    const UnicodeString text = u"\u00E4bz!";
    EXPECT_EQ("MoveTo(0,20)\n"
              "TextOut(0,20,\"\xC3\xA4"
              "BZ!\") w=32\n",
              Put(text, x, 100, 10000, false, 0, true));
    EXPECT_EQ(u"\u00E4bz!", text); // the caller's text is not changed
}

TEST_F(TextOutputTest, WavyLineCutsTheLastStrokeOnTheZigzag) {
    const struct {
        int32_t x1, x2, amplitude;
        const char* record;
    } cases[] = {
        // Rising stroke cut 1 before its top: ends 1 below the top.
        {0, 11, 4,
         "MoveTo(0,14)\nLineTo(4,10) pen=#000000/1/solid/copy\nLineTo(8,14) pen=#000000/1/solid/copy\n"
         "LineTo(11,11) pen=#000000/1/solid/copy\n"},
        // Falling stroke cut 2 before its bottom: ends 2 above the bottom.
        {0, 6, 4,
         "MoveTo(0,14)\nLineTo(4,10) pen=#000000/1/solid/copy\nLineTo(6,12) pen=#000000/1/solid/copy\n"},
        // Ending exactly at a corner.
        {3, 7, 2,
         "MoveTo(3,12)\nLineTo(5,10) pen=#000000/1/solid/copy\nLineTo(7,12) pen=#000000/1/solid/copy\n"},
        // Clamped to the 16-bit range.
        {-40000, -32766, 1,
         "MoveTo(-32768,11)\nLineTo(-32767,10) pen=#000000/1/solid/copy\nLineTo(-32766,11) "
         "pen=#000000/1/solid/copy\n"},
        // An amplitude of 0 or below, or an empty range, draws nothing.
        {0, 11, 0, ""},
        {0, 11, -3, ""},
        {11, 11, 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x1);
        dc.ClearRecord();
        WavyLine(dc, c.x1, c.x2, 10, c.amplitude);
        EXPECT_EQ(c.record, dc.Record());
    }
}

TEST(CharacterHelpers, ScanUpperCaseBufferSizesAndClamps) {
    UnicodeString text = u"abc\u00E9x";
    EXPECT_EQ(text.data() + 1, veStrScan(text.data(), u'b'));
    EXPECT_EQ(nullptr, veStrScan(text.data(), u'q'));
    EXPECT_EQ(nullptr, veStrScan(text.data(), 0));
    EXPECT_EQ(nullptr, veStrScan(static_cast<const WideChar*>(nullptr), u'a'));

    EXPECT_EQ(254, veChar(254));
    EXPECT_EQ(255, veChar(255));
    EXPECT_EQ(255, veChar(256));
    EXPECT_EQ(255, veChar(0x4E00));

    veCharUpper(text.data());
    EXPECT_EQ(u"ABC\u00C9X", text);
    veCharUpper(nullptr);

    WideChar* buffer = StrAlloc(17);
    EXPECT_EQ(17, veStrBufSize(buffer));
    StrDispose(buffer);
    EXPECT_EQ(0, veStrBufSize(nullptr));

    TRect r{-40000, -50000, 40000, 50000};
    veRect16(r);
    EXPECT_EQ((TRect{-32768, -50000, 32767, 50000}), r);
    EXPECT_EQ(3, veMaxOf(-2, 3));
    EXPECT_EQ(-2, veMinOf(-2, 3));
}
