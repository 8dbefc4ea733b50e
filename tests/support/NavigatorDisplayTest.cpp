// Display coordinates of the navigator: every offset of sample paragraphs (tabs, style codes,
// fonts of dynamic attributes, justification) under each alignment, checked against an
// independent model of the headless font, converted back, and clicked between characters.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace velin;

namespace {

constexpr uint8_t kAlt = 0x80 | 0x20;
constexpr uint8_t kBold = 0x80 | 0x01;
constexpr uint8_t kEnd = 0; // ends the attribute before it

struct Attr {
    int32_t offset;
    uint8_t style;
};
struct Sample {
    UnicodeString text;
    std::vector<Attr> attrs;
    std::vector<int32_t> stops; // line ends; empty: one line
};

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {u"ab\tcd e\tf", {}, {}},
        {u"x\x02"
         u"bo\x02ld \x15u\x15\x02\x02 end",
         {},
         {}},
        {u"plain alt fonts here", {{6, kAlt}, {10, kEnd}, {16, kBold}}, {}},
        {u"aa b cc dd e\tf g hh ii jj", {{15, kBold}}, {11, 20, 25}},
        {u"", {}, {}},
        {u"\tAB\tC", {{0, kAlt}}, {}},
        // A word broken across lines: the first line is not justified.
        {u"abcdefghij klm", {}, {6, 14}},
    };
    return samples;
}

struct HeadlessInstalled {
    HeadlessInstalled() { headless::InstallHeadlessBackEnd().Reset(); }
    ~HeadlessInstalled() { headless::InstallHeadlessBackEnd().Reset(); }
};

// The expected geometry of one display line, computed character by character from the headless
// font's advances (independently of the navigator's run measuring).
struct LineModel {
    LineInfo info{};
    std::vector<int64_t> edge; // x of each offset Start..Stop from the line start, justification included
    std::vector<bool> code;    // the character is a style code (no width)
};

class DisplayFixture : public ::testing::Test {
protected:
    HeadlessInstalled installed;
    TVelinEdit edit{nullptr};
    TParagraphsList& list = *edit.IParList();
    std::vector<std::vector<LineModel>> models;

    void SetUp() override {
        edit.SetWidth(301);
        edit.AltFont().SetHeight(-16); // advance 8; the main font (-11) advances 5, bold 6
        edit.UpdateFontDependantFields();
        ASSERT_EQ(5, edit.SpaceWidth());
        list.SetStaticFormat(true);
        std::vector<UnicodeString> pars;
        for (const Sample& s : Samples()) pars.push_back(s.text);
        test::LoadParagraphs(list, pars);
        for (int32_t p = 0; p < int32_t(Samples().size()); ++p) {
            for (const Attr& a : Samples()[size_t(p)].attrs) {
                test::AddAttribute(list, p, a.offset);
                list.ParPointers(p)->ParExtra->DynCodes.back().DynStyle = a.style;
            }
        }
        test::ChainStartAttributes(list);
        for (int32_t p = 0; p < int32_t(Samples().size()); ++p) LayOut(p);
        ASSERT_EQ("", list.CheckInvariants());
    }

    int32_t Advance(uint8_t ext, WideChar c) {
        TFont font;
        edit.SetupFont(font, uint8_t(ext & ~0x10));
        return headless::HeadlessFonts().Advance(font.Data(), c);
    }

    int64_t TabStop(int64_t x) const { return (x / (8 * 5) + 1) * (8 * 5); }

    // Line records as a layout would write them, and the model of each line.
    void LayOut(int32_t p) {
        const Sample& sample = Samples()[size_t(p)];
        const UnicodeString& text = sample.text;
        const int32_t length = int32_t(text.size());
        std::vector<int32_t> stops = sample.stops.empty() ? std::vector<int32_t>{length} : sample.stops;
        const ParInfo& par = *list.ParPointers(p);
        const TDynInfoArray dyns = GetDynArray(par);
        std::vector<LineInfo> infos;
        std::vector<LineModel> lines;
        TVelinFontStyles style;
        int32_t start = 0;
        for (size_t l = 0; l < stops.size(); ++l) {
            const int32_t stop = stops[l];
            const bool last = l + 1 == stops.size();
            LineModel m;
            m.info.Start = start;
            m.info.Stop = stop;
            m.info.StartAttrib = style;
            while (m.info.StartDynNb < dyns.size() && dyns[m.info.StartDynNb].DynOffset < start)
                ++m.info.StartDynNb;
            // Text x of each offset, without justification.
            std::vector<int64_t> x{0};
            for (int32_t o = start; o < stop; ++o) {
                const DynInfoRec* attr = GetStartDynAttrib(par);
                for (const DynInfoRec& d : dyns)
                    if (d.DynOffset <= o) attr = &d;
                const WideChar c = text[size_t(o)];
                m.code.push_back(vesIsStyleCode(c));
                if (c == u'\t')
                    x.push_back(TabStop(x.back()));
                else if (vesIsStyleCode(c))
                    x.push_back(x.back());
                else
                    x.push_back(x.back() + Advance(edit.AttrToExtFontStyles(style, attr->DynStyle), c));
                if (vesIsStyleCode(c)) XORStyleCode(style, c);
            }
            int32_t trimmed = stop;
            while (!last && trimmed > start && text[size_t(trimmed - 1)] == u' ') --trimmed;
            m.info.LineWidth = int32_t(x[size_t(trimmed - start)]);
            m.info.TotalWidth = int32_t(x.back());
            m.info.JustifyStart = last ? length : start;
            for (int32_t o = start; o < trimmed && !last; ++o)
                if (text[size_t(o)] == u'\t') m.info.JustifyStart = o;
            if (!last && text.substr(size_t(start), size_t(stop - start)).find(u' ') == UnicodeString::npos)
                m.info.JustifyStart = stop; // broken inside a word
            for (int32_t o = m.info.JustifyStart; o < trimmed; ++o)
                if (text[size_t(o)] == u' ') ++m.info.Spaces;
            // Justification: q per stretching space, the remainder spread by the accumulator.
            int64_t q = 0, r = 0, acc = 0, given = 0;
            const bool justify = edit.Justified() && m.info.Spaces > 0;
            if (justify) {
                const int64_t extra = 301 - 8 - 8 - m.info.LineWidth;
                q = extra / m.info.Spaces;
                r = extra % m.info.Spaces;
                acc = r / 2;
            }
            int64_t added = 0;
            m.edge.push_back(0);
            for (int32_t o = start; o < stop; ++o) {
                if (justify && text[size_t(o)] == u' ' && o >= m.info.JustifyStart && given < m.info.Spaces) {
                    ++given;
                    added += q;
                    acc += r;
                    if (acc >= m.info.Spaces) {
                        ++added;
                        acc -= m.info.Spaces;
                    }
                }
                m.edge.push_back(x[size_t(o - start + 1)] + added);
            }
            infos.push_back(m.info);
            lines.push_back(m);
            start = stop;
        }
        test::SetLines(list, p, infos);
        models.push_back(lines);
    }

    int64_t LineLeft(const LineModel& m) {
        const bool justified = edit.Justified() && m.info.JustifyStart < m.info.Stop;
        if (justified || edit.Alignment() == taLeftJustify) return 8;
        const int64_t free = 301 - 8 - 8 - m.info.LineWidth;
        return edit.Alignment() == taRightJustify ? 8 + free : 8 + free / 2;
    }
};

class DisplayTest : public DisplayFixture,
                    public ::testing::WithParamInterface<std::tuple<TAlignment, bool, int32_t>> {};

} // namespace

TEST_P(DisplayTest, EveryOffsetConvertsToItsXAndBack) {
    const auto [alignment, justified, leftOrigin] = GetParam();
    edit.SetAlignment(alignment);
    edit.SetJustified(justified);
    edit.SetLeftOrigin(leftOrigin);
    models.clear();
    for (int32_t p = 0; p < int32_t(Samples().size()); ++p) LayOut(p); // justification changes the model
    TVelinNavigator nav(&edit), back(&edit);
    for (int32_t p = 0; p < list.Count(); ++p) {
        const int32_t parStart = list.ParPointers(p)->StartOffset;
        for (size_t l = 0; l < models[size_t(p)].size(); ++l) {
            const LineModel& m = models[size_t(p)][l];
            const bool lastLine = l + 1 == models[size_t(p)].size();
            const int32_t lineLength = m.info.Stop - m.info.Start;
            // The offset a click at an offset's x lands on: style codes are passed.
            auto landing = [&](int32_t i) {
                while (i < lineLength && m.code[size_t(i)]) ++i;
                return i;
            };
            for (int32_t i = 0; i <= lineLength; ++i) {
                if (i == lineLength && !lastLine) break; // that position starts the next line
                SCOPED_TRACE(testing::Message() << "paragraph " << p << " line " << l << " column " << i);
                nav.SetPos(parStart + m.info.Start + i);
                ASSERT_EQ(int32_t(l), nav.ParLine());
                const int64_t expected = LineLeft(m) + m.edge[size_t(i)] - leftOrigin;
                const int32_t x = nav.DisplayX();
                EXPECT_EQ(expected, x);
                back.SetPos(parStart + m.info.Start);
                back.SetDisplayX(x);
                EXPECT_EQ(m.info.Start + landing(i), back.ParOffset());
                EXPECT_EQ(int32_t(l), back.ParLine());
                EXPECT_EQ("", back.CheckCaches());
                if (i == lineLength || m.code[size_t(i)]) continue;
                // Clicking between two characters lands on the nearer one (a tie goes right).
                const int64_t width = m.edge[size_t(i) + 1] - m.edge[size_t(i)];
                back.SetPos(parStart + m.info.Start);
                back.SetDisplayX(int32_t(expected + (width - 1) / 2));
                EXPECT_EQ(m.info.Start + i, back.ParOffset());
                back.SetPos(parStart + m.info.Start);
                back.SetDisplayX(int32_t(expected + (width + 1) / 2));
                // Style codes after it are passed only from their edge on.
                const bool atNextEdge = (width + 1) / 2 >= width;
                EXPECT_EQ(m.info.Start + (atNextEdge ? landing(i + 1) : i + 1), back.ParOffset());
            }
            // Far outside the line: its ends, on the same line.
            back.SetPos(parStart + m.info.Start);
            back.SetDisplayX(-100000);
            EXPECT_EQ(m.info.Start, back.ParOffset());
            back.SetDisplayX(100000);
            EXPECT_EQ(m.info.Stop, back.ParOffset());
            EXPECT_EQ(int32_t(l), back.ParLine());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AlignmentsAndJustification, DisplayTest,
    ::testing::Values(std::make_tuple(taLeftJustify, false, 0), std::make_tuple(taRightJustify, false, 0),
                      std::make_tuple(taCenter, false, 0), std::make_tuple(taLeftJustify, true, 0),
                      std::make_tuple(taRightJustify, true, 7), std::make_tuple(taCenter, true, 0),
                      std::make_tuple(taLeftJustify, false, 13)));

TEST_F(DisplayFixture, LinesAndWidths) {
    TVelinNavigator nav(&edit);
    // Font -11: line height 13, base line 9. Paragraph 3 has three lines: visible lines 3, 4, 5.
    edit.SetTopOrigin(4);
    nav.SetPos(list.ParPointers(3)->StartOffset + 12);
    EXPECT_EQ(4 * 13 + 9 - 4, nav.DisplayY());
    nav.SetDisplayY(5 * 13 - 4); // the first pixel row of line 5
    EXPECT_EQ(3, nav.ParNumber());
    EXPECT_EQ(2, nav.ParLine());
    nav.SetDisplayY(list.fVisibleLineCount * 13 - 5); // the last pixel row of the last line
    EXPECT_EQ(list.Count() - 1, nav.ParNumber());
    EXPECT_EQ(1, nav.ParLine());
    nav.SetDisplayY(list.fVisibleLineCount * 13 - 4); // below the last line
    EXPECT_EQ(edit.CharCount(), nav.Pos());

    // Line 1 is "x", a bold code, "b" (6 wide, from x = 13): left of the middle of "b".
    nav.SetDisplayPos({8 + 7, 1 * 13 + 3 - 4});
    EXPECT_EQ(1, nav.ParNumber());
    EXPECT_EQ(2, nav.ParOffset());
    nav.SetDisplayPos({0, 100000});
    EXPECT_EQ(edit.CharCount(), nav.Pos());
    nav.SetDisplayPos({8, -50});
    EXPECT_EQ(0, nav.Pos());

    const struct {
        int32_t par, offset, width;
    } widths[] = {{2, 0, 5}, {2, 6, 8}, {2, 10, 5}, {2, 16, 6}, {2, 20, 0}, {4, 0, 0}, {5, 1, 8}};
    for (const auto& w : widths) {
        SCOPED_TRACE(w.par * 100 + w.offset);
        nav.SetPos(list.ParPointers(w.par)->StartOffset + w.offset);
        EXPECT_EQ(w.width, nav.DisplayWidth());
    }
}

TEST_F(DisplayFixture, TabStopsInPixelsAndTabsOfNoWidth) {
    TVelinNavigator nav(&edit);
    const int32_t afterTab = list.ParPointers(0)->StartOffset + 3; // "ab\t|cd"
    const struct { int32_t tabStops, x; } cases[] = {{8, 8 + 40}, {-30, 8 + 30}, {-7, 8 + 14}, {0, 8 + 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tabStops);
        edit.SetTabStops(c.tabStops);
        nav.SetPos(afterTab);
        EXPECT_EQ(c.x, nav.DisplayX());
        nav.SetPos(0);
        nav.SetDisplayX(c.x);
        EXPECT_EQ(afterTab, nav.Pos());
    }
}
