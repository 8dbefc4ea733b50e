// Moving text with its dynamic attributes between editors: what DynText gives for random ranges of
// highlighted text reads back through SetDynText with the same text, static styles and attributes;
// values it could not have made are refused before anything changes.
#include "editor/VelinEdit.h"
#include "support/DynInfoStore.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/HighlightSetup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace velin;

namespace {

// Highlighted with golden/c_like.keys; \x02 and \x01 are static bold and italic codes.
const char* const sourceText = "/* counts.c: \x02vowels\x02 of words */\n"
                               "#include <stdio.h>\n"
                               "\n"
                               "// Counts the \x01vowels\x01 of a word.\n"
                               "static int vowels(const char* word) {\n"
                               "    int count = 0;\n"
                               "    for (const char* p = word; *p != '\\0'; ++p)\n"
                               "        if (*p == 'a' || *p == 'e') ++count; /* two\n"
                               "   lines */ return count;\n"
                               "}\n"
                               "int main(void) {\n"
                               "    const char* w[] = {\"while\", \"if \x02<b>\x02\", \"/* no */\"};\n"
                               "    while (1) return vowels(w[0]); // TODO done\n"
                               "}";

// What an attribute stands for once transferred: set ones become fixed (no start-stop level, not
// content-dependent); the collapsed mark and the key lengths do not travel.
std::string Transferred(DynInfoRec Rec) {
    if (Rec.DynStyle & vesDynActive) {
        Rec.Level = int8_t(-1);
        Rec.DynStyle &= uint8_t(~vesDynHasLevel);
    } else {
        Rec = DefaultDynInfo;
    }
    Rec.CollpsState.Exclude(vedCollapsed);
    return DumpDynRecord(Rec, false);
}

std::string AttributeAt(TVelinEdit& Edit, int32_t Pos) {
    TVelinNavigator nav(&Edit);
    nav.SetPos(Pos);
    nav.RightOfDyn();
    return Transferred(nav.DynAttr());
}

uint8_t StyleAt(TVelinEdit& Edit, int32_t Pos) {
    TVelinNavigator nav(&Edit);
    nav.SetPos(Pos);
    return nav.Style().Bits();
}

class DynTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        source.SetWordWrap(false);
        source.SetStaticFormat(true);
        test::LoadKeys(source, test::ReadFile("golden/c_like.keys"));
        test::LoadAndHighlight(source, sourceText);
        // A fixed attribute laid by the application as well, across a break.
        source.SetDynStyle(40, 75, TVelinFontStyles{vfsUnderline}, false, 9, 0, TColor(0xFF00), vesClNone,
                           false);
    }
    static void Fresh(TVelinEdit& Edit) {
        Edit.SetWordWrap(false);
        Edit.SetStaticFormat(true);
    }
    // Moves a position off the middle of a break.
    int32_t OffBreak(int32_t Pos) {
        if (Pos > 0 && Pos < source.CharCount() && source.Chars(Pos) == u'\n') --Pos;
        return Pos;
    }
    TVelinEdit source{nullptr};
};

TEST_F(DynTransfer, RandomRangesReadBackWithTheirTextStylesAndAttributes) {
    std::mt19937 random(23);
    const int32_t count = source.CharCount();
    for (int round = 0; round < 60; ++round) {
        int32_t a = OffBreak(int32_t(random() % uint32_t(count + 1)));
        int32_t b = OffBreak(int32_t(random() % uint32_t(count + 1)));
        if (a > b) std::swap(a, b);
        if (a == b) continue;
        SCOPED_TRACE(::testing::Message() << a << ".." << b);
        const UnicodeString transfer = source.DynText(a, b);
        TVelinEdit target(nullptr);
        Fresh(target);
        // Pasted into the middle of other text, over a selection.
        target.SetText(u"head tail");
        target.SetDynText(5, 7, transfer);
        const int32_t at = 5, length = b - a;
        EXPECT_EQ(source.GetTextPart(a, b), target.GetTextPart(at, at + length));
        EXPECT_NO_THROW(target.CheckIntegrity());
        // Static styles: codes toggle and the style runs on over breaks, so the styles agree
        // relative to the style at the range's start.
        for (int32_t i = 0; i < length; ++i) {
            EXPECT_EQ(StyleAt(source, a + i) ^ StyleAt(source, a),
                      StyleAt(target, at + i) ^ StyleAt(target, at))
                << "style at " << i;
            EXPECT_EQ(AttributeAt(source, a + i), AttributeAt(target, at + i)) << "attribute at " << i;
        }
        // And the transfer of the copy is the transfer of the original, fixed.
        TVelinEdit again(nullptr);
        Fresh(again);
        again.SetDynText(0, 0, target.DynText(at, at + length));
        for (int32_t i = 0; i < length; ++i)
            EXPECT_EQ(AttributeAt(source, a + i), AttributeAt(again, i)) << "second copy at " << i;
    }
}

TEST_F(DynTransfer, ARangeWithoutBoundariesIsOneRecordAndArrivesAsAFixedAttribute) {
    // Inside the first comment: one start-stop range, no boundary.
    const UnicodeString transfer = source.DynText(5, 12);
    ASSERT_EQ(66u + 7u, transfer.size());
    EXPECT_EQ(1u, transfer[0] | (uint32_t(transfer[1]) << 16));
    EXPECT_EQ(source.GetTextPart(5, 12), transfer.substr(66));
    TVelinEdit target(nullptr);
    Fresh(target);
    target.SetText(u"xy");
    target.SetDynText(1, 1, transfer);
    EXPECT_EQ(u"x" + source.GetTextPart(5, 12) + u"y", target.Text());
    TVelinNavigator nav(&target);
    nav.SetPos(3);
    nav.RightOfDyn();
    const DynInfoRec rec = nav.DynAttr();
    EXPECT_EQ(vesDynActive, rec.DynStyle & (vesDynActive | vesDynHasLevel)) << DumpDynRecord(rec);
    EXPECT_EQ(-1, rec.Level);
    EXPECT_EQ(AttributeAt(source, 6), AttributeAt(target, 3));
    // The text after the pasted range keeps what it had.
    EXPECT_EQ(AttributeAt(target, 8), Transferred(DefaultDynInfo));
    EXPECT_EQ(u"", source.DynText(9, 9));
}

TEST_F(DynTransfer, TheSelectionIsCarriedOverTheEdit) {
    struct TCase {
        int32_t SelStart, SelLength;
        int32_t NewSelStart, NewSelLength;
    };
    // "0123456789": replacing 2..4 by three characters ("abc") from a one-record transfer.
    const TCase cases[] = {{6, 2, 7, 2}, {8, -2, 9, -2}, {0, 1, 0, 1}, {1, 6, 1, 7}, {7, -6, 8, -7}};
    TVelinEdit donor(nullptr);
    donor.SetText(u"abc");
    const UnicodeString transfer = donor.DynText(0, 3);
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.SelStart << "," << c.SelLength);
        TVelinEdit edit(nullptr);
        edit.SetText(u"0123456789");
        edit.SetSelStart(c.SelStart);
        edit.SetSelLength(c.SelLength);
        edit.SetDynText(4, 2, transfer);
        EXPECT_EQ(u"01abc456789", edit.Text());
        EXPECT_EQ(c.NewSelStart, edit.SelStart());
        EXPECT_EQ(c.NewSelLength, edit.SelLength());
    }
}

// A transfer string built from parts: records as (offset, attribute), then the text.
UnicodeString Build(uint32_t Count, const std::vector<std::pair<uint32_t, DynInfoRec>>& Records,
                    UnicodeStringView Text) {
    UnicodeString s(4 + 62 * Records.size(), u'\0');
    s[0] = WideChar(Count & 0xFFFF);
    s[1] = WideChar(Count >> 16);
    for (size_t k = 0; k < Records.size(); ++k) {
        uint8_t bytes[vesDynInfoStoredSize];
        vesWriteDynInfoRec(Records[k].second, bytes);
        WideChar* at = s.data() + 4 + 62 * k;
        for (size_t i = 0; i < 29; ++i) at[i] = WideChar(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        at[58] = WideChar(Records[k].first & 0xFFFF);
        at[59] = WideChar(Records[k].first >> 16);
    }
    return s + UnicodeString(Text);
}

TEST_F(DynTransfer, ValuesItCouldNotHaveMadeAreRefusedAndChangeNothing) {
    DynInfoRec bold = DefaultDynInfo;
    bold.DynStyle = vesDynActive | 1;
    DynInfoRec badLevel = bold;
    badLevel.CollpsLevel = -7;
    struct TCase {
        const char* Name;
        UnicodeString Value;
    };
    UnicodeString strayState = Build(1, {{0, bold}}, u"ab");
    strayState[4 + 3] = WideChar(strayState[4 + 3] | 0x0400); // collapse-state byte, bit 2
    const TCase cases[] = {
        {"shorter than the count", UnicodeString(u"\x01\0", 2)},
        {"no record", Build(0, {}, u"ab")},
        {"more records than the string holds", Build(3, {{0, bold}}, u"ab")},
        {"a count near 2^32", Build(0xFFFFFFFFu, {{0, bold}}, u"ab")},
        {"first offset not 0", Build(1, {{1, bold}}, u"ab")},
        {"offsets going back", Build(3, {{0, bold}, {2, bold}, {1, bold}}, u"abc")},
        {"an offset past the text", Build(2, {{0, bold}, {4, bold}}, u"abc")},
        {"a 0 in the text", Build(2, {{0, bold}, {2, bold}}, UnicodeString(u"a\0bc", 4))},
        {"a lone LF", Build(1, {{0, bold}}, u"a\nb")},
        {"a lone CR", Build(1, {{0, bold}}, u"a\rb")},
        {"LF CR", Build(1, {{0, bold}}, u"a\n\rb")},
        {"an offset between CR and LF", Build(2, {{0, bold}, {2, bold}}, u"a\r\nb")},
        {"unknown collapse-state bits", strayState},
        {"a collapse level below -1", Build(1, {{0, badLevel}}, u"ab")},
    };
    const UnicodeString text = source.Text();
    const std::string dump = test::DumpHighlight(*source.IParList());
    source.SetSelStart(10);
    source.SetSelLength(4);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(source.SetDynText(3, 8, c.Value), EVelinInternalError);
        EXPECT_EQ(text, source.Text());
        EXPECT_EQ(dump, test::DumpHighlight(*source.IParList()));
        EXPECT_EQ(10, source.SelStart());
        EXPECT_EQ(4, source.SelLength());
        EXPECT_EQ(0, source.LockedCount());
        EXPECT_NO_THROW(source.CheckIntegrity());
    }
    // The smallest accepted values.
    source.SetDynText(3, 8, Build(1, {{0, bold}}, u""));
    source.SetDynText(0, 0, Build(2, {{0, bold}, {3, DefaultDynInfo}}, u"a\r\nb"));
    EXPECT_NO_THROW(source.CheckIntegrity());
}

} // namespace
