// Paragraph layout on the headless font: tables of wrapping cases with the exact line records,
// the widest line, unwrapped and unmeasured paragraphs, and re-laying from a line after an edit
// compared with laying the paragraph out whole.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessFont.h"
#include "platform/SysUtils.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <tuple>

using namespace velin;

namespace {

constexpr uint8_t kAlt = vesDynActive | 0x20;
constexpr uint8_t kBold = vesDynActive | 0x01;
constexpr uint8_t kEnd = 0; // back to static formatting

struct HeadlessInstalled {
    HeadlessInstalled() { headless::InstallHeadlessBackEnd().Reset(); }
    ~HeadlessInstalled() { headless::InstallHeadlessBackEnd().Reset(); }
};

// "Start-Stop LineWidth/TotalWidth sSpaces jJustifyStart", then "aBits" for a start style and
// "dN" for a first attribute index other than 0; lines separated by " | ".
std::string DumpLines(const ParInfo& Par) {
    std::ostringstream out;
    for (int32_t i = 0; i < GetLineCount(Par); ++i) {
        const LineInfo l = vesLineAt(Par, i);
        if (i > 0) out << " | ";
        out << l.Start << '-' << l.Stop << ' ' << l.LineWidth << '/' << l.TotalWidth << " s" << l.Spaces
            << " j" << l.JustifyStart;
        if (!l.StartAttrib.Empty()) out << " a" << int(l.StartAttrib.Bits());
        if (l.StartDynNb != 0) out << " d" << l.StartDynNb;
    }
    return out.str();
}

// Text with tabs and style codes spelt out.
std::string Escaped(UnicodeStringView Text) {
    std::string out;
    for (WideChar c : Text) {
        if (c == u'\t')
            out += "\\t";
        else if (c < 32)
            out.append(1, '\\').append(std::to_string(int(c)));
        else
            out += char(c);
    }
    return out;
}

std::vector<LineInfo> LinesOf(const ParInfo& Par) {
    std::vector<LineInfo> lines;
    for (int32_t i = 0; i < GetLineCount(Par); ++i) lines.push_back(vesLineAt(Par, i));
    return lines;
}

bool SameLine(const LineInfo& A, const LineInfo& B) {
    return A.Start == B.Start && A.Stop == B.Stop && A.LineWidth == B.LineWidth &&
           A.TotalWidth == B.TotalWidth && A.Spaces == B.Spaces && A.JustifyStart == B.JustifyStart &&
           A.StartAttrib == B.StartAttrib && A.StartDynNb == B.StartDynNb;
}

struct LayoutResult {
    int32_t first = 0, last = 0, change = 0, count = 0;
};

// An editor on the headless back end: main font advance 5 (bold 6), alternate font advance 8.
class LayoutFixture : public ::testing::Test {
protected:
    HeadlessInstalled installed;
    TVelinEdit edit{nullptr};
    TParagraphsList& list = *edit.IParList();
    int32_t spaceRun = 0, spaceKern = 0;

    void SetUp() override {
        edit.SetApplyKeyWords(false);
        edit.AltFont().SetHeight(-16);
        edit.UpdateFontDependantFields();
        ASSERT_EQ(5, edit.SpaceWidth());
    }

    void Load(const std::vector<UnicodeString>& Pars) {
        test::LoadParagraphs(list, Pars);
        for (int32_t i = 0; i < list.Count(); ++i) list.ParPointers(i)->ParState.Include(vepKeywDone);
    }
    // Pixel mode wrapping at Width pixels of text (the margins are added to the control's width).
    void SetTextWidth(int32_t Width) { edit.SetWidth(Width + edit.LeftMargin() + edit.RightMargin()); }
    void Attribute(int32_t Par, int32_t Offset, uint8_t Style) {
        test::AddAttribute(list, Par, Offset);
        list.ParPointers(Par)->ParExtra->DynCodes.back().DynStyle = Style;
    }

    // Lays paragraph Par out from line First, then keeps the list's totals and later start lines
    // in step as a formatting pass does, and checks the list.
    LayoutResult Lay(int32_t Par, int32_t First = 0, bool Full = true, TCanvas* Canvas = nullptr,
                     bool UseCanvas = true) {
        ParInfo& p = *list.ParPointers(Par);
        const int32_t visibleBefore = vesParVisibleLineCount(p);
        LayoutResult r;
        r.first = First;
        ReformatParP(edit, UseCanvas ? (Canvas ? Canvas : &edit.MeasuringCanvas()) : nullptr, true,
                     edit.DisplayClientWidth(), nullptr, Par, r.first, r.last, Full, spaceRun, spaceKern,
                     r.change, r.count);
        const int32_t visibleChange = vesParVisibleLineCount(p) - visibleBefore;
        list.fTrueLineCount += r.change;
        list.fVisibleLineCount += visibleChange;
        if (visibleChange != 0) list.UpdateLines(Par + 1, visibleChange);
        EXPECT_EQ("", list.CheckInvariants());
        EXPECT_EQ(GetLineCount(p), r.count);
        return r;
    }
};

// ---- Tables of wrapping cases ----

struct WrapCase {
    WrapCase(const char* Name, UnicodeString Text, int32_t ColumnWrap, int32_t Width, std::string Expected,
             int32_t TabStops = 8, UnicodeString WrapChars = u"", bool StaticFormat = false)
        : name(Name), text(std::move(Text)), columnWrap(ColumnWrap), width(Width),
          expected(std::move(Expected)), tabStops(TabStops), wrapChars(std::move(WrapChars)),
          staticFormat(StaticFormat) {}
    const char* name;
    UnicodeString text;
    int32_t columnWrap; // > 0: columns; otherwise pixel mode at `width`
    int32_t width;
    std::string expected;
    int32_t tabStops;
    UnicodeString wrapChars;
    bool staticFormat;
};

TEST_F(LayoutFixture, WrapsTextIntoTheExpectedLines) {
    const std::vector<WrapCase> cases = {
        // Column mode: widths count characters.
        {"trailing space belongs to the line before", u"aaaa bbbb cccc", 6, 0,
         "0-5 4/5 s0 j0 | 5-10 4/5 s0 j5 | 10-14 4/4 s0 j14"},
        {"word longer than a line is broken", u"abcdefghijklmnopqrstuvwxy", 10, 0,
         "0-10 10/10 s0 j10 | 10-20 10/10 s0 j20 | 20-25 5/5 s0 j25"},
        {"long word after a short one", u"ab abcdefghijkl", 6, 0,
         "0-3 2/3 s0 j0 | 3-9 6/6 s0 j9 | 9-15 6/6 s0 j15"},
        {"several spaces at a break", u"aaaa    bbbb", 6, 0, "0-8 4/8 s0 j0 | 8-12 4/4 s0 j12"},
        {"stretchable spaces exclude the run at the break", u"aa bb cc dd ee", 12, 0,
         "0-12 11/12 s3 j0 | 12-14 2/2 s0 j14"},
        {"fits exactly", u"aa bb", 5, 0, "0-5 5/5 s0 j5"},
        {"leading blanks of the paragraph stay on its first line", u"   aaaaaa", 6, 0,
         "0-3 0/3 s0 j0 | 3-9 6/6 s0 j9"},
        {"trailing blanks of the paragraph", u"aa bb   ", 6, 0, "0-8 8/8 s0 j8"},
        {"tab in column mode goes to the next multiple of TabStops", u"abc\tdef ghijklmn", 12, 0,
         "0-8 11/12 s0 j3 | 8-16 8/8 s0 j16"},
        {"tab clears the stretchable spaces before it", u"a b\tc d e", 7, 0, "0-4 3/8 s0 j3 | 4-9 5/5 s0 j9"},
        {"negative TabStops do nothing in column mode", u"a\tb", 8, 0, "0-3 2/2 s0 j3", -40},
        {"word wrap character ends a word", u"well-known fact", 8, 0,
         "0-5 5/5 s0 j0 | 5-11 5/6 s0 j5 | 11-15 4/4 s0 j15", 8, u"-"},
        {"any of several word wrap characters", u"a/b-cdefgh", 4, 0,
         "0-4 4/4 s0 j0 | 4-8 4/4 s0 j8 | 8-10 2/2 s0 j10", 8, u"-/"},
        {"style codes take no width and carry the style to the next line",
         u"\x02"
         u"aaaa bbbb\x02 cc",
         5, 0, "0-6 4/5 s0 j0 | 6-12 4/5 s0 j6 a1 | 12-14 2/2 s0 j14", 8, u"", true},
        {"without static formatting codes are characters",
         u"\x02"
         u"aaaa bb",
         5, 0, "0-6 5/6 s0 j0 | 6-8 2/2 s0 j8"},
        {"empty paragraph", u"", 6, 0, "0-0 0/0 s0 j0"},
        // Pixel mode: every character 5 px, bold 6 px.
        {"pixel widths", u"aaaa bbbb cccc", 0, 50, "0-10 45/50 s1 j0 | 10-14 20/20 s0 j14"},
        {"tab every TabStops space widths", u"ab\tcd ef", 0, 60, "0-6 50/55 s0 j2 | 6-8 10/10 s0 j8"},
        {"tab every 40 pixels with negative TabStops", u"a\tb\tc", 0, 100, "0-5 85/85 s0 j5", -40},
        {"TabStops 0: a tab advances nothing", u"ab\tcd", 0, 100, "0-5 20/20 s0 j5", 0},
        {"bold code widens the word",
         u"aaa \x02"
         u"bbbb\x02 c",
         0, 40, "0-5 15/20 s0 j0 | 5-12 34/34 s0 j12 a1", 8, u"", true},
        {"alternate-font code",
         u"ab \x04"
         u"cd\x04 ef",
         0, 40, "0-8 31/36 s1 j0 | 8-10 10/10 s0 j10", 8, u"", true},
        {"long word broken at pixel width", u"abcdefghijk", 0, 22,
         "0-4 20/20 s0 j4 | 4-8 20/20 s0 j8 | 8-11 15/15 s0 j11"},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        edit.SetColumnWrap(c.columnWrap);
        SetTextWidth(c.width);
        edit.SetTabStops(c.tabStops);
        edit.SetWordWrapChars(c.wrapChars);
        list.SetStaticFormat(c.staticFormat);
        Load({c.text});
        Lay(0);
        EXPECT_EQ(c.expected, DumpLines(*list.ParPointers(0)));
    }
}

TEST_F(LayoutFixture, FontsOfDynamicAttributesChangeWidths) {
    // "aa bb cc dd ee": "bb" in the alternate font (8 px), everything else 5 px.
    SetTextWidth(50);
    Load({u"aa bb cc dd ee"});
    Attribute(0, 3, kAlt);
    Attribute(0, 5, kEnd);
    Lay(0);
    EXPECT_EQ("0-9 46/51 s2 j0 | 9-14 25/25 s0 j14 d2", DumpLines(*list.ParPointers(0)));

    // An attribute over a space: the running space width is the alternate font's.
    SetTextWidth(40);
    Load({u"aa bb cc"});
    Attribute(0, 2, kAlt);
    Attribute(0, 3, kEnd);
    Lay(0);
    EXPECT_EQ("0-6 28/33 s1 j0 | 6-8 10/10 s0 j8 d2", DumpLines(*list.ParPointers(0)));
}

TEST_F(LayoutFixture, AttributeInsideALongWordKeepsTheCharacterBeforeIt) {
    // Width 22: "abcd" (20) fits; "e" overflows. It is kept (and the line is wider than the
    // width) when an attribute starts right after it.
    SetTextWidth(22);
    Load({u"abcdefgh"});
    Attribute(0, 5, kEnd);
    Lay(0);
    EXPECT_EQ("0-5 25/25 s0 j5 | 5-8 15/15 s0 j8", DumpLines(*list.ParPointers(0)));
}

TEST_F(LayoutFixture, ZeroWidthSpacesAndFailedMeasuringDoNotStopLayout) {
    headless::HeadlessFonts().SetCharAdvance(u' ', 0);
    edit.UpdateFontDependantFields();
    ASSERT_EQ(1, edit.SpaceWidth()); // never 0: a tab stop is a multiple of it
    SetTextWidth(100);
    Load({u"a b\tc  d"});
    Lay(0);
    EXPECT_EQ("0-8 26/26 s0 j8", DumpLines(*list.ParPointers(0)));
    EXPECT_EQ(0, spaceRun);

    headless::HeadlessFonts().SetMeasureFailure(true);
    Load({u"aaaa bbbb"});
    Lay(0);
    EXPECT_EQ(1, spaceRun);
    EXPECT_EQ(0, spaceKern);
    EXPECT_EQ("0-9 1/1 s0 j9", DumpLines(*list.ParPointers(0)));
}

TEST_F(LayoutFixture, KeywordsAreLaidFirstAndTheWholeParagraphIsLaidAgain) {
    SetTextWidth(60);
    Load({u"aa wide bb cc"});
    Lay(0);
    ASSERT_EQ("0-11 50/55 s2 j0 | 11-13 10/10 s0 j13", DumpLines(*list.ParPointers(0)));

    // "wide" becomes a keyword (context 1) in the alternate font (8 px); the paragraph's keywords
    // are not done.
    edit.SetApplyKeyWords(true);
    edit.Keywords()->AddKeyWord(u"wide", {woMatchCase}, {vfsAltFont}, 1, crDefault, clNone, clNone);
    list.ParPointers(0)->ParState.Exclude(vepKeywDone);
    const LayoutResult r = Lay(0, 1, false);
    const ParInfo& p = *list.ParPointers(0);
    EXPECT_TRUE(p.ParState.Contains(vepKeywDone));
    ASSERT_GT(GetDynCount(p), 0);
    EXPECT_EQ(0, r.first);
    const std::string records = " d" + std::to_string(vesLineAt(p, 1).StartDynNb);
    EXPECT_EQ("0-8 47/52 s1 j0 | 8-13 25/25 s0 j13" + records, DumpLines(p));

    // Laid again with keywords done: no second pass, the same lines.
    const int32_t count = GetDynCount(p);
    Lay(0);
    EXPECT_EQ(count, GetDynCount(p));
    EXPECT_EQ("0-8 47/52 s1 j0 | 8-13 25/25 s0 j13" + records, DumpLines(p));
}

// The display conversions stretch what the layout counted: on every justified line the end of the
// text before the blanks at the break lands exactly at the right margin.
TEST_F(LayoutFixture, JustifiedLinesFillTheWidthInDisplayCoordinates) {
    edit.SetJustified(true);
    list.SetStaticFormat(true);
    const UnicodeString text = u"Lorem ipsum \x02"
                               u"dolor\x02 sit amet, consectetur  adipiscing elit, sed\tdo "
                               u"eiusmod tempor incididunt ut labore et dolore magna aliqua WWW.";
    headless::HeadlessFonts().SetCharAdvance(u'W', 11);
    for (int32_t width = 60; width <= 200; width += 7) {
        SCOPED_TRACE("width " + std::to_string(width));
        SetTextWidth(width);
        Load({text});
        Attribute(0, 18, kAlt);
        Attribute(0, 29, kEnd);
        Lay(0);
        const ParInfo& p = *list.ParPointers(0);
        int justified = 0;
        for (int32_t l = 0; l < GetLineCount(p); ++l) {
            const LineInfo line = vesLineAt(p, l);
            if (line.Spaces == 0) continue;
            int32_t end = line.Stop;
            while (end > line.Start && (text[size_t(end - 1)] == u' ' || text[size_t(end - 1)] == u'\t' ||
                                        vesIsStyleCode(text[size_t(end - 1)])))
                --end;
            if (end == line.Stop) continue; // broken after a word-wrap character: no blanks
            TVelinNavigator nav(&edit);
            nav.SetPos(end);
            ASSERT_EQ(l, nav.ParLine());
            EXPECT_EQ(edit.DisplayClientWidth() - edit.RightMargin(), nav.DisplayX()) << "line " << l;
            ++justified;
        }
        EXPECT_GT(justified, 0);
    }
}

TEST_F(LayoutFixture, LayoutSettingsAgreeWithTheEditorsProperties) {
    edit.SetWordWrap(false);
    edit.SetAlignment(taCenter);
    list.SetStaticFormat(true);
    edit.SetColumnWrap(-300);
    edit.SetTabStops(-40);
    edit.SetLeftMargin(3);
    edit.SetRightMargin(4);
    edit.SetWordWrapChars(u"-/");
    const TveLayoutSettings fast = edit.LayoutSettings();
    const TveLayoutSettings each = edit.TCustomVelinEditBase::LayoutSettings();
    EXPECT_EQ(std::tie(each.WordWrap, each.Alignment, each.StaticFormat, each.ColumnWrap, each.TabStops,
                       each.SpaceWidth, each.LeftMargin, each.RightMargin, each.MaxOneShotChars,
                       each.WordWrapChars),
              std::tie(fast.WordWrap, fast.Alignment, fast.StaticFormat, fast.ColumnWrap, fast.TabStops,
                       fast.SpaceWidth, fast.LeftMargin, fast.RightMargin, fast.MaxOneShotChars,
                       fast.WordWrapChars));
}

// ---- Unwrapped paragraphs, the widest line, no canvas ----

TEST_F(LayoutFixture, WithoutWordWrapEveryParagraphIsOneLineAndTheWidestIsNoted) {
    edit.SetWordWrap(false);
    SetTextWidth(20);
    Load({u"short", u"a much longer paragraph", u"mid size"});
    for (int32_t i = 0; i < 3; ++i) Lay(i);
    EXPECT_EQ("0-23 115/115 s0 j23", DumpLines(*list.ParPointers(1)));
    EXPECT_EQ(115, edit.MaxLineWidth());
    EXPECT_EQ(1, edit.MaxLineNumber());
}

TEST_F(LayoutFixture, NoWrapParagraphIsNeverWrapped) {
    SetTextWidth(20);
    Load({u"aaaa bbbb cccc"});
    list.ParPointers(0)->ParState.Include(vepNoWrap);
    Lay(0);
    EXPECT_EQ("0-14 70/70 s0 j14", DumpLines(*list.ParPointers(0)));
    // With word wrap only the width of the widest line is kept, not where it was.
    EXPECT_EQ(70, edit.MaxLineWidth());
    EXPECT_EQ(-1, edit.MaxLineNumber());
}

TEST_F(LayoutFixture, WithoutCanvasAParagraphIsReducedToOneLine) {
    edit.SetColumnWrap(4);
    Load({u"aaa bbb ccc", u"next"});
    Lay(0);
    ASSERT_EQ(3, GetLineCount(*list.ParPointers(0)));
    EXPECT_EQ(3, list.ParPointers(1)->StartLine);
    const LayoutResult r = Lay(0, 2, true, nullptr, false);
    EXPECT_EQ(-2, r.change);
    EXPECT_EQ(0, r.first);
    EXPECT_EQ(0, r.last);
    EXPECT_EQ("0-11 0/0 s0 j0", DumpLines(*list.ParPointers(0)));
    EXPECT_EQ(1, list.ParPointers(1)->StartLine);
    EXPECT_TRUE(list.ParPointers(0)->ParState.Contains(vepFormatted));
}

TEST_F(LayoutFixture, LayoutMarksTheParagraphFormattedAndKeepsShortOnesCompact) {
    SetTextWidth(200);
    Load({u"a line"});
    list.ParPointers(0)->ParState.Exclude(vepFormatted);
    Lay(0);
    const ParInfo& p = *list.ParPointers(0);
    EXPECT_TRUE(p.ParState.Contains(vepFormatted));
    EXPECT_FALSE(p.ParState.Contains(vepHasExtra));
    EXPECT_EQ(30, p.Short.LineWidth);
}

// ---- Re-laying from a line ----

TEST_F(LayoutFixture, DeletingTheFirstWordOfALineLetsLaterWordsMoveUp) {
    edit.SetColumnWrap(12);
    Load({u"aaaa bbbb cccccc dd ee ff"});
    Lay(0);
    ASSERT_EQ("0-10 9/10 s1 j0 | 10-23 12/13 s2 j10 | 23-25 2/2 s0 j25", DumpLines(*list.ParPointers(0)));

    // Delete "cccccc " (the first word of line 1 and its blank) through the store.
    TVelinNavigator a(&edit), b(&edit);
    a.SetPos(10);
    b.SetPos(17);
    int32_t lengthChange = 0, linesChange = 0;
    bool removed = false;
    list.InsertBuf(u"", a, b, false, false, lengthChange, linesChange, removed);
    const LayoutResult r = Lay(0, 1, false);
    EXPECT_EQ(0, r.first); // the line before changed
    EXPECT_EQ("0-13 12/13 s2 j0 | 13-18 5/5 s0 j18", DumpLines(*list.ParPointers(0)));
}

TEST_F(LayoutFixture, PartialLayoutStopsWhereTheBreaksMeetTheOldOnes) {
    edit.SetColumnWrap(10);
    Load({u"aaaa bbbb cccc dddd eeee ffff gggg hhhh"});
    Lay(0);
    const std::vector<LineInfo> before = LinesOf(*list.ParPointers(0));
    ASSERT_EQ(4u, before.size());
    // Retype a character of line 1 in place: that line is laid again, and the next one to see
    // that it comes out as before.
    list.ParPointers(0)->ParText[11] = u'x';
    const LayoutResult r = Lay(0, 1, false);
    EXPECT_EQ(1, r.first);
    EXPECT_EQ(2, r.last);
    EXPECT_EQ(0, r.change);
}

// The headless device hands out a table of unit widths that the layout adds up instead of
// measuring runs. Random paragraphs (overridden, zero-width and beyond-the-table units, style
// codes, attributes) get the same records with the table as when every run is measured: a
// negative advance for an unused unit makes the device withhold the table.
TEST_F(LayoutFixture, AddedUnitWidthsGiveTheRecordsOfMeasuredRuns) {
    headless::THeadlessFontModel& fonts = headless::HeadlessFonts();
    fonts.SetCharAdvance(u'W', 11);
    fonts.SetCharAdvance(u'\u200B', 0);
    fonts.SetCharAdvance(u'\u4E00', 13);
    list.SetStaticFormat(true);
    std::mt19937 rng(20240612);
    const UnicodeString alphabet = u"abcWW\u200B\u200B\u4E00\u00E9--    \t\x02\x04";
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        UnicodeString text;
        for (uint32_t n = rng() % 90; n > 0; --n) text += alphabet[rng() % alphabet.size()];
        if (round % 3 == 0)
            for (uint32_t n = rng() % 400; n > 0; --n) {
                text.push_back(alphabet[rng() % 6]);
                text.append(rng() % 3, u' ');
            }
        SetTextWidth(int32_t(10 + rng() % 120));
        edit.SetWordWrapChars(rng() % 2 == 0 ? u"-" : u"");
        // A third of the rounds never wrap: their words are added up a stretch at a time.
        edit.SetWordWrap(round % 3 != 0);
        std::vector<int32_t> offsets;
        for (uint32_t n = rng() % 4; n > 0; --n)
            offsets.push_back(int32_t(rng() % uint32_t(text.size() + 1)));
        std::sort(offsets.begin(), offsets.end());
        const std::vector<uint8_t> styles = [&] {
            std::vector<uint8_t> v;
            for (size_t k = 0; k < offsets.size(); ++k)
                v.push_back(std::array<uint8_t, 3>{kAlt, kBold, kEnd}[rng() % 3]);
            return v;
        }();
        auto layOut = [&] {
            Load({text});
            for (size_t k = 0; k < offsets.size(); ++k) Attribute(0, offsets[k], styles[k]);
            Lay(0);
            return DumpLines(*list.ParPointers(0)) + " run " + std::to_string(spaceRun) + " kern " +
                   std::to_string(spaceKern);
        };
        fonts.SetCharAdvance(u'\uFFFF', 1);
        ASSERT_NE(nullptr, vesFontContext(edit.MeasuringCanvas()).UnitWidthTable());
        const std::string added = layOut();
        fonts.SetCharAdvance(u'\uFFFF', -1);
        ASSERT_EQ(nullptr, vesFontContext(edit.MeasuringCanvas()).UnitWidthTable());
        EXPECT_EQ(layOut(), added) << "text \"" << Escaped(text) << "\", width " << edit.DisplayClientWidth();
    }
}

// Random paragraphs and widths: after a random edit through the store, laying out from the edited
// line (stopping early) gives the records of laying the paragraph out whole, and the lines outside
// the returned range are the old ones.
TEST_F(LayoutFixture, PartialLayoutAfterAnEditEqualsFullLayout) {
    headless::HeadlessFonts().SetCharAdvance(u'W', 11);
    list.SetStaticFormat(true);
    std::mt19937 rng(20240611);
    const UnicodeString alphabet = u"abcdeWW----      \t\x02\x04";
    auto randomText = [&](int32_t MaxLength) {
        UnicodeString s;
        const int32_t n = int32_t(rng() % uint32_t(MaxLength + 1));
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t r = rng() % 100;
            if (r < 60)
                s += WideChar(u'a' + rng() % 5);
            else
                s += alphabet[rng() % alphabet.size()];
        }
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool columns = rng() % 2 == 0;
        edit.SetColumnWrap(columns ? int32_t(3 + rng() % 20) : 0);
        SetTextWidth(int32_t(15 + rng() % 150));
        edit.SetTabStops(rng() % 4 == 0 ? -int32_t(10 + rng() % 30) : int32_t(1 + rng() % 8));
        Load({u"before", randomText(120), u"after"});
        edit.SetWordWrapChars(rng() % 2 == 0 ? u"-" : u"");
        // Up to three attributes in order: the alternate font, bold, or back to static formatting.
        std::vector<int32_t> offsets;
        for (uint32_t n = rng() % 4; n > 0; --n)
            offsets.push_back(int32_t(rng() % uint32_t(GetParLength(*list.ParPointers(1)) + 1)));
        std::sort(offsets.begin(), offsets.end());
        for (int32_t o : offsets) Attribute(1, o, std::array<uint8_t, 3>{kAlt, kBold, kEnd}[rng() % 3]);
        Lay(0);
        Lay(1);
        Lay(2);
        const std::string textBefore = Escaped(vesParText(*list.ParPointers(1)));
        const std::string linesBefore = DumpLines(*list.ParPointers(1));

        // A random replacement inside paragraph 1.
        const int32_t length = GetParLength(*list.ParPointers(1));
        const int32_t from = int32_t(rng() % uint32_t(length + 1));
        const int32_t to = from + int32_t(rng() % uint32_t(std::min(8, length - from) + 1));
        const int32_t start = list.ParPointers(1)->StartOffset;
        TVelinNavigator a(&edit), b(&edit);
        a.SetPos(start + from);
        b.SetPos(start + to);
        int32_t lengthChange = 0, linesChange = 0;
        bool removed = false;
        const UnicodeString inserted = randomText(6);
        list.InsertBuf(inserted.c_str(), a, b, false, false, lengthChange, linesChange, removed);
        ASSERT_EQ("", list.CheckInvariants());
        const int32_t editLine = a.ParLine();
        const std::vector<LineInfo> old = LinesOf(*list.ParPointers(1));

        const std::string oldDump = DumpLines(*list.ParPointers(1));
        const LayoutResult r = Lay(1, editLine, false);
        const std::vector<LineInfo> partial = LinesOf(*list.ParPointers(1));
        ASSERT_LE(r.first, editLine);
        for (int32_t k = 0; k < r.first; ++k) EXPECT_TRUE(SameLine(old[size_t(k)], partial[size_t(k)])) << k;
        for (int32_t k = r.last + 1; k < int32_t(partial.size()); ++k)
            EXPECT_TRUE(SameLine(old[size_t(k - r.change)], partial[size_t(k)])) << k;

        const std::string partialDump = DumpLines(*list.ParPointers(1));
        Lay(1);
        ASSERT_EQ(DumpLines(*list.ParPointers(1)), partialDump)
            << "text \"" << Escaped(vesParText(*list.ParPointers(1))) << "\" after replacing " << from << ".."
            << to << " by \"" << Escaped(inserted) << "\"; column wrap " << edit.ColumnWrap() << ", width "
            << edit.DisplayClientWidth() << ", tab stops " << edit.TabStops() << "\nbefore: " << textBefore
            << "\n"
            << linesBefore << "\nold " << oldDump << "\nfrom line " << editLine << " -> " << r.first << ".."
            << r.last;
    }
}

} // namespace

// Words far longer than a line (a line is looked at only as far as it reaches): every piece holds
// as many characters as fit, with the measured and the added-up widths, in pixels and in columns,
// with an attribute that changes the width inside the word and with word-wrap characters.
TEST_F(LayoutFixture, WordsLongerThanManyLinesAreBrokenIntoFullLines) {
    headless::THeadlessFontModel& fonts = headless::HeadlessFonts();
    for (const int32_t length : {255, 256, 257, 1000, 3001}) {
        for (const bool table : {true, false}) {
            for (const int mode : {0, 1, 2, 3}) { // pixels, columns, an attribute, wrap characters
                SCOPED_TRACE(testing::Message()
                             << "length " << length << " table " << table << " mode " << mode);
                fonts.SetCharAdvance(u'\uFFFF', table ? 1 : -1);
                edit.SetColumnWrap(mode == 1 ? 17 : 0);
                SetTextWidth(17 * 5);
                edit.SetWordWrapChars(mode == 3 ? u"-" : u"");
                UnicodeString text = u"xy ";
                for (int32_t i = 0; i < length; ++i)
                    text.push_back(mode == 3 && i % 700 == 699 ? u'?' : u'a');
                Load({text});
                // From offset 503 on, bold: 6 pixels a character.
                if (mode == 2 && int32_t(text.size()) > 503) Attribute(0, 503, kBold);
                Lay(0);
                const std::vector<LineInfo> lines = LinesOf(*list.ParPointers(0));
                ASSERT_GE(lines.size(), 2u);
                EXPECT_EQ(0, lines[0].Start);
                EXPECT_EQ(3, lines[0].Stop); // the long word does not fit after "xy "
                int32_t pos = 3;
                for (size_t i = 1; i < lines.size(); ++i) {
                    EXPECT_EQ(pos, lines[i].Start) << "line " << i;
                    const int32_t perChar = mode == 2 && lines[i].Start >= 503 ? 6 : 5;
                    const int32_t fits = mode == 1 ? 17 : 85 / perChar;
                    const int32_t expected = std::min<int32_t>(pos + fits, int32_t(text.size()));
                    if (!(mode == 2 && lines[i].Start < 503 && lines[i].Stop > 503))
                        EXPECT_EQ(expected, lines[i].Stop) << "line " << i;
                    pos = lines[i].Stop;
                }
                EXPECT_EQ(int32_t(text.size()), pos);
            }
        }
    }
    fonts.SetCharAdvance(u'\uFFFF', 1);
}
