// Paragraph records: compact and extended forms, shared start records, style codes, columns,
// block levels and the stored form of a dynamic attribute.
#include "platform/StrBuf.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>

using namespace velin;

namespace {

// A record that owns nothing is a plain compact paragraph; the fixture frees what tests promote.
struct Paragraph {
    ParInfo p{};
    // The destructor also runs when a failed ASSERT leaves the test early, so an extended part or
    // start record taken on by then is still released.
    ~Paragraph() { TParagraphsList::ReleaseParagraph(p); }
};

// Copies the default record and sets the active flag but not vesDynHasLevel, so the context and
// collapse level count while Level stays unread.
DynInfoRec ActiveRec(int8_t collapseLevel = 0) {
    DynInfoRec r = DefaultDynInfo;
    r.DynStyle = vesDynActive;
    r.CollpsLevel = collapseLevel;
    return r;
}

} // namespace

// Each case applies one change to a fresh compact paragraph of length 10 and looks at vepHasExtra.
// Many cases sit in pairs on either side of a limit: length 65534 fits and 65535 does not, while a
// line width may still be 65535.
TEST(ParRecords, PromotionHappensExactlyWhereTheCompactFormStopsFitting) {
    struct Case {
        const char* name;
        std::function<void(ParInfo&)> change;
        bool extended;
    };
    const Case cases[] = {
        {"length 65534", [](ParInfo& p) { SetParLength(p, 65534); }, false},
        {"length 65535", [](ParInfo& p) { SetParLength(p, 65535); }, true},
        {"background -1", [](ParInfo& p) { vesSetParBackgnd(p, -1); }, false},
        {"background clNone", [](ParInfo& p) { vesSetParBackgnd(p, 0x1FFFFFFF); }, false},
        {"background black", [](ParInfo& p) { vesSetParBackgnd(p, 0); }, true},
        {"foreground clNone", [](ParInfo& p) { vesSetParForegnd(p, 0x1FFFFFFF); }, false},
        {"foreground red", [](ParInfo& p) { vesSetParForegnd(p, 255); }, true},
        {"empty start style", [](ParInfo& p) { SetStartAttrib(p, {}); }, false},
        {"bold start style", [](ParInfo& p) { SetStartAttrib(p, {vfsBold}); }, true},
        {"no attributes", [](ParInfo& p) { SetDynCount(p, 0); }, false},
        {"one attribute", [](ParInfo& p) { SetDynCount(p, 1); }, true},
        {"empty run", [](ParInfo& p) { SetParDyns(p, {}); }, false},
        {"inactive start record",
         [](ParInfo& p) {
             // A separate copy at its own address, so staying compact shows that the setter goes
             // by the inactive content and not by the pointer.
             DynInfoRec r = DefaultDynInfo;
             SetStartDynAttrib(p, &r, true);
         },
         false},
        {"active start record",
         [](ParInfo& p) {
             // This record dies with the lambda. Passing true makes the paragraph take its own
             // copy; sharing the pointer would leave the paragraph to release a dead local.
             DynInfoRec r = ActiveRec();
             SetStartDynAttrib(p, &r, true);
         },
         true},
        {"collapsed level 1", [](ParInfo& p) { SetParCollapsed(p, 1, true); }, false},
        {"collapsed level 2", [](ParInfo& p) { SetParCollapsed(p, 2, true); }, true},
        {"one line",
         [](ParInfo& p) {
             // The lines list works on the paragraph that LLPar names, so LLPar must be set before
             // SetCount. The list itself can go out of scope, as the result is kept in p.
             TLinesList l;
             l.LLPar = &p;
             l.SetCount(1);
         },
         false},
        {"two lines",
         [](ParInfo& p) {
             TLinesList l;
             l.LLPar = &p;
             l.SetCount(2);
         },
         true},
        {"whole first line 65535 wide",
         [](ParInfo& p) {
             // The values run Start, Stop, LineWidth, TotalWidth, two zeros, JustifyStart, start
             // style, first attribute index. A line is whole when it runs from 0 to the
             // paragraph's length, here 10.
             SetFirstLine(p, {0, 10, 65535, 65535, 0, 0, 10, {}, 0, false});
         },
         false},
        {"first line 65536 wide",
         [](ParInfo& p) {
             SetFirstLine(p, {0, 10, 65536, 65536, 0, 0, 10, {}, 0, false});
         },
         true},
        {"first line not whole",
         [](ParInfo& p) {
             // Stops at 9 in a paragraph of length 10, so the line's end can no longer be derived
             // from the length.
             SetFirstLine(p, {0, 9, 5, 5, 0, 0, 9, {}, 0, false});
         },
         true},
        {"first line justified",
         [](ParInfo& p) {
             // JustifyStart 3 differs from the line's end at 10; the compact form stands for a
             // line where the two are equal.
             SetFirstLine(p, {0, 10, 5, 5, 0, 0, 3, {}, 0, false});
         },
         true},
        {"first line with start style",
         [](ParInfo& p) {
             SetFirstLine(p, {0, 10, 5, 5, 0, 0, 10, {vfsItalic}, 0, false});
         },
         true},
        {"first line with trailing blanks",
         [](ParInfo& p) {
             // LineWidth 5 and TotalWidth 7 differ, and the compact record has room for one width
             // that serves as both.
             SetFirstLine(p, {0, 10, 5, 7, 0, 0, 10, {}, 0, false});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new paragraph for each case, so that a promotion cannot carry over into the next one.
        // The length must be set before the change, because the first-line cases are judged
        // against 10.
        Paragraph par;
        SetParLength(par.p, 10);
        c.change(par.p);
        EXPECT_EQ(c.extended, par.p.ParState.Contains(vepHasExtra));
    }
}

TEST(ParRecords, PromotionKeepsWhatTheCompactRecordSaid) {
    Paragraph par;
    // Set directly while the record is compact. The two flags can express just one block starting
    // and one ending, which promotion must turn into the counts of 1 checked below.
    par.p.BlockState = TBlockStates{vebLevel1, vebStartBlock, vebEndBlock};
    SetParLength(par.p, 40);
    SetFirstLine(par.p, {0, 40, 300, 300, 0, 0, 40, {}, 0, false});
    ASSERT_FALSE(par.p.ParState.Contains(vepHasExtra));
    EXPECT_EQ(-1, vesGetParBackgnd(par.p));
    SetParExtras(par.p);
    ASSERT_TRUE(par.p.ParState.Contains(vepHasExtra));
    const ParExtraInfo& x = *par.p.ParExtra;
    EXPECT_EQ(40, x.ParLength);
    EXPECT_EQ(-1, x.Foregnd);
    EXPECT_EQ(-1, x.Backgnd);
    // Compares addresses: promotion points at the shared default record and does not allocate a
    // copy.
    EXPECT_EQ(&DefaultDynInfo, x.StartDynAttrib);
    EXPECT_EQ(1, x.StartBlockCount);
    EXPECT_EQ(1, x.StopBlockCount);
    const LineInfo f = x.FirstLine;
    // The line is rebuilt from the length and the single stored width: 40 gives Stop, TotalColumns
    // and JustifyStart, and 300 gives both widths. TotalColumns comes out as 40 although the line
    // was handed in with 0.
    EXPECT_EQ((std::vector<int32_t>{0, 40, 300, 300, 40, 0, 40, 0}),
              (std::vector<int32_t>{f.Start, f.Stop, f.LineWidth, f.TotalWidth, f.TotalColumns, f.Spaces,
                                    f.JustifyStart, int32_t(f.StartDynNb)}));
    SetParLength(par.p, 70000);
    EXPECT_EQ(70000, GetParLength(par.p));
    EXPECT_EQ(1, GetLineCount(par.p));
}

// In a start record DynOffset holds the number of paragraphs that refer to it. Setting with true
// makes a copy with count 1, setting with false shares the given record and adds one, and
// replacing it takes one off.
TEST(ParRecords, SharedStartRecordIsCountedAndFreedOnce) {
    TParagraphsList list;
    test::LoadParagraphs(list, {u"a", u"b", u"c"});
    DynInfoRec source = ActiveRec(2);
    ParInfo& p0 = *list.ParPointers(0);
    SetStartDynAttrib(p0, &source, true);
    const pDynInfoRec shared = GetStartDynAttrib(p0);
    ASSERT_NE(&source, shared);
    EXPECT_EQ(1, shared->DynOffset);
    SetStartDynAttrib(*list.ParPointers(1), shared, false);
    SetStartDynAttrib(*list.ParPointers(2), shared, false);
    EXPECT_EQ(3, shared->DynOffset);
    EXPECT_EQ("", list.CheckInvariants());

    // Handing a paragraph its own record must not free it on the way.
    SetStartDynAttrib(*list.ParPointers(1), shared, false);
    EXPECT_EQ(3, shared->DynOffset);

    // Null puts the paragraph back on the default record. The two other paragraphs still hold the
    // shared one, so the count falls from 3 to 2 and the record must stay alive.
    SetStartDynAttrib(p0, nullptr, false);
    EXPECT_EQ(&DefaultDynInfo, GetStartDynAttrib(p0));
    EXPECT_EQ(2, shared->DynOffset);
    EXPECT_EQ("", list.CheckInvariants());
    SetStartDynAttrib(*list.ParPointers(1), nullptr, false);
    EXPECT_EQ(1, shared->DynOffset);
    // The last reference goes with the clean-up (a double or missing free shows under the sanitizer).
    list.CleanUp();
    EXPECT_EQ(0, list.Count());
}

TEST(ParRecords, OwnStartRecordSurvivesBeingSetAgain) {
    Paragraph par;
    DynInfoRec source = ActiveRec();
    SetStartDynAttrib(par.p, &source, true);
    // The count is 1 here, so dropping the old reference before taking the new one would reach 0
    // and free the very record being set.
    SetStartDynAttrib(par.p, GetStartDynAttrib(par.p), false);
    EXPECT_EQ(1, GetStartDynAttrib(par.p)->DynOffset);
    EXPECT_EQ(vesDynActive, GetStartDynAttrib(par.p)->DynStyle);
}

TEST(ParRecords, DefaultStartRecordIsNeverCounted) {
    DynInfoRec before;
    // Copied as raw bytes because the later memcmp also sees padding, which a plain assignment
    // need not carry over. Any change to the default record, its DynOffset included, would show.
    std::memcpy(&before, &DefaultDynInfo, sizeof before);
    RemoveRef(vesDefaultDynInfo());
    RemoveRef(nullptr);
    Paragraph par;
    SetStartDynAttrib(par.p, vesDefaultDynInfo(), false);
    EXPECT_FALSE(par.p.ParState.Contains(vepHasExtra));
    EXPECT_EQ(0, std::memcmp(&before, &DefaultDynInfo, sizeof before));
    EXPECT_EQ(-1, DefaultDynInfo.Backgnd);
    EXPECT_EQ(-1, DefaultDynInfo.Foregnd);
}

TEST(ParRecords, DerivedQueriesReadOnlyActiveFields) {
    DynInfoRec r = DefaultDynInfo;
    r.Level = 3;
    r.Context = 7;
    r.CollpsLevel = 2;
    EXPECT_EQ(-1, DynToLevel(r));
    EXPECT_EQ(0, DynToContext(r));
    EXPECT_EQ(0, DynToCollapseLevel(r));
    r.DynStyle = vesDynActive;
    // The active flag alone releases the context and the collapse level. The level needs
    // vesDynHasLevel as well, so it still reads -1, meaning no level.
    EXPECT_EQ(-1, DynToLevel(r));
    EXPECT_EQ(7, DynToContext(r));
    EXPECT_EQ(2, DynToCollapseLevel(r));
    r.DynStyle = vesDynActive | vesDynHasLevel;
    EXPECT_EQ(3, DynToLevel(r));
}

TEST(StyleCodes, EachCodeTogglesItsStyleAndOthersNothing) {
    const struct {
        WideChar code;
        TVelinFontStyles flips;
    } cases[] = {
        {1, {vfsItalic}},
        {2, {vfsBold}},
        {3, {vfsHighlight}},
        {4, {vfsAltFont}},
        {21, {vfsUnderline}},
        {0, {}},
        {5, {}},
        {9, {}},
        {20, {}},
        {26, {}},
        {u'a', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        // Strike-out is set beforehand so that a code that overwrote the set, instead of toggling
        // its own bit, would be noticed. Applying the code a second time must give the starting
        // set back.
        TVelinFontStyles s{vfsStrikeOut};
        XORStyleCode(s, c.code);
        EXPECT_EQ(int(((TVelinFontStyles{vfsStrikeOut}) ^ c.flips).Bits()), int(s.Bits()));
        XORStyleCode(s, c.code);
        EXPECT_EQ(int(TVelinFontStyles{vfsStrikeOut}.Bits()), int(s.Bits()));
    }
    // The literal is split because a hex escape takes in all hex digits that follow: "\x02b" would
    // be the single character 0x2B. The tab stays, since 9 is not a style code.
    EXPECT_EQ(u"abc\t", StripCodes(u"a\x02"
                                   u"b\x15"
                                   u"c\x01\x03\x04\t"));
}

TEST(ParRecords, OwnTextBufferCopiesAndLeavesTheSharedBufferAlone) {
    TParagraphsList list;
    test::LoadParagraphs(list, {u"hello", u"x", u""}); // the second keeps the shared buffer in use
    WideChar* shared = list.ParPointers(0)->ParText;
    MakeOwnTextBuffer(&list, 0, nullptr);
    const ParInfo& p = *list.ParPointers(0);
    EXPECT_TRUE(p.ParState.Contains(vepOwnTextBuffer));
    EXPECT_NE(shared, p.ParText);
    EXPECT_EQ(u"hello", vesParText(p));
    // Five characters and one unit beyond them.
    EXPECT_EQ(6u, StrBufSize(p.ParText));
    // Writes through the old pointer, to prove that the paragraph's text no longer lies in the
    // shared buffer.
    shared[0] = u'j';
    EXPECT_EQ(u"hello", vesParText(p));
    WideChar* own = p.ParText;
    // With the flag already set the call must change nothing; the same pointer shows that no
    // second buffer was made.
    MakeOwnTextBuffer(&list, 0, nullptr);
    EXPECT_EQ(own, p.ParText);
    // Without a list the paragraph is passed directly. An empty one gets the flag but no buffer,
    // so code that sees vepOwnTextBuffer must still expect a null ParText.
    MakeOwnTextBuffer(nullptr, 0, list.ParPointers(2));
    EXPECT_EQ(nullptr, list.ParPointers(2)->ParText);
    EXPECT_TRUE(list.ParPointers(2)->ParState.Contains(vepOwnTextBuffer));
    EXPECT_EQ(u"x", vesParText(*list.ParPointers(1)));
    EXPECT_EQ("", list.CheckInvariants());
}

TEST(Columns, TabsAndCodesMapBetweenColumnsAndOffsets) {
    TParagraphsList list;
    test::LoadParagraphs(list, {u"a\tb",
                                u"\x02"
                                u"a\tb",
                                u""});
    const ParInfo& plain = *list.ParPointers(0);
    const ParInfo& coded = *list.ParPointers(1);
    const ParInfo& empty = *list.ParPointers(2);
    // Columns count from 0. With tab width 4, "a" takes column 0, the tab columns 1 to 3 and "b"
    // column 4. Column 2 thus falls on the tab at offset 1, with extra 1 for the distance from the
    // tab's own column. Column 9 stops at the end, offset 3 in column 5, with extra 4.
    const struct {
        const char* name;
        const ParInfo* p;
        int col;
        int tab;
        // When true, style codes take no column; when false, a code fills one column like a
        // character, which moves the tab in the coded paragraph from column 1 to 2.
        bool ignore;
        int offset;
        int extra;
    } cases[] = {
        {"on the tab", &plain, 2, 4, true, 1, 1},
        {"after the tab", &plain, 4, 4, true, 2, 0},
        {"on b", &plain, 5, 4, true, 3, 0},
        {"beyond the end", &plain, 9, 4, true, 3, 4},
        {"code before the tab ignored", &coded, 2, 4, true, 2, 1},
        {"code counted", &coded, 2, 4, false, 2, 0},
        {"tab width 0 counts as 1", &plain, 2, 0, true, 2, 0},
        {"empty paragraph", &empty, 3, 4, true, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.offset, ColToOffset(*c.p, c.col, c.tab, c.ignore));
        EXPECT_EQ(c.extra, ColToExtra(*c.p, c.col, c.tab, c.ignore));
    }
    EXPECT_EQ(4, OffsetToCol(plain, 2, 4, true));
    EXPECT_EQ(4, OffsetToCol(coded, 3, 4, true));
    // An offset past the end is cut to the paragraph's length, 3, which lies in column 5.
    EXPECT_EQ(5, OffsetToCol(plain, 99, 4, true));
    EXPECT_EQ(INT32_MAX, OffsetToCol(plain, 3, INT32_MAX, true)); // saturates, never wraps
}

TEST(Blocks, LevelsBesideStartAndEndMarks) {
    Paragraph compact;
    // The block level is the one inside the paragraph. With one block starting and one ending
    // here, the levels before and after it are both 1 - 1 = 0.
    compact.p.BlockState = vesWithBlockLevel(TBlockStates{vebStartBlock, vebEndBlock}, 1);
    EXPECT_EQ(0, vesGetParBlockStartLevel(compact.p));
    EXPECT_EQ(0, vesGetParBlockEndLevel(compact.p));
    EXPECT_FALSE(vesGetParCollapsed(compact.p, 2)); // compact: no BlocksCollapsed to read

    Paragraph nested;
    nested.p.BlockState = vesWithBlockLevel({}, 3);
    // The mark is the level before the paragraph: 3 - 1 = 2 blocks start, more than the single
    // flag can say.
    SetBlockStartMark(nested.p, 1); // two blocks start here: needs the extended form
    SetBlockEndMark(nested.p, 2);
    EXPECT_TRUE(nested.p.ParState.Contains(vepHasExtra));
    EXPECT_EQ(1, vesGetParBlockStartLevel(nested.p));
    EXPECT_EQ(2, vesGetParBlockEndLevel(nested.p));
    // A start level equal to the paragraph's own level means that no block starts here, so the
    // flag must go too.
    SetBlockStartMark(nested.p, 3);
    EXPECT_FALSE(nested.p.BlockState.Contains(vebStartBlock));
    EXPECT_EQ(3, vesGetParBlockStartLevel(nested.p));

    SetParCollapsed(nested.p, 3, true);
    SetParCollapsed(nested.p, 40, true); // beyond level 33: ignored
    EXPECT_TRUE(vesGetParCollapsed(nested.p, 3));
    EXPECT_FALSE(vesGetParCollapsed(nested.p, 2));
    // Asks whether some level up to the given one is collapsed: level 3 alone is, so 2 gives false
    // and 3 gives true.
    EXPECT_FALSE(ParCollapsedUpTo(nested.p, 2));
    EXPECT_TRUE(ParCollapsedUpTo(nested.p, 3));
    // Level n is kept in bit n - 2, so level 3 sets bit 1 and level 33 takes the last of the 32
    // bits. Level 1 has no bit, which is why collapsing it leaves a paragraph compact.
    EXPECT_EQ(1u << 1, nested.p.ParExtra->BlocksCollapsed);
}

TEST(Blocks, FoldingLevelsOfALine) {
    Paragraph blocked;
    blocked.p.BlockState = vesWithBlockLevel({}, 3);
    SetBlockEndMark(blocked.p, 0);
    SetParCollapsed(blocked.p, 2, true);
    int start, end, bar;
    bool collapsed;
    vesGetParLevels(blocked.p, GetFirstLine(blocked.p), start, end, bar, collapsed);
    // The paragraph lies at level 3 and its blocks all end, giving 3 and 0. The bar takes level 2,
    // the collapsed one, and not the deeper level 3.
    EXPECT_EQ((std::vector<int>{3, 0, 2, 1}), (std::vector<int>{start, end, bar, int(collapsed)}));

    // Attribute sections: level 0 at the start, a collapsed section of level 1 opens at 4.
    TParagraphsList list;
    test::LoadParagraphs(list, {u"abcdefghij"});
    test::AddAttribute(list, 0, 4, 1, {vedCollapsible, vedCollapsed});
    test::AddAttribute(list, 0, 8, 0);
    ParInfo& p = *list.ParPointers(0);
    vesGetParLevels(p, GetFirstLine(p), start, end, bar, collapsed);
    // The attribute at 8 returns to level 0, yet the end level is 1: while the section is
    // collapsed, what follows inside it does not close it for this line.
    EXPECT_EQ((std::vector<int>{0, 1, 1, 1}), (std::vector<int>{start, end, bar, int(collapsed)}));
    // Expanded, the section opens and closes inside the line: no bar.
    p.ParExtra->DynCodes[0].CollpsState = {vedCollapsible};
    vesGetParLevels(p, GetFirstLine(p), start, end, bar, collapsed);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{start, end, bar, int(collapsed)}));
    // Running on past the line, it shows.
    p.ParExtra->DynCodes.pop_back();
    vesGetParLevels(p, GetFirstLine(p), start, end, bar, collapsed);
    EXPECT_EQ((std::vector<int>{0, 1, 1, 0}), (std::vector<int>{start, end, bar, int(collapsed)}));
}

// The fields get values whose bytes differ, so that a swapped field or a reversed byte order
// shows. The layout is 22 bytes of single fields, 32 of KeyIndex from byte 22, and the two lengths
// from byte 54.
TEST(DynInfoStore, FiftyEightLittleEndianBytesInFieldOrder) {
    DynInfoRec r{};
    r.DynOffset = 0x04030201;
    r.DynStyle = 0xC5;
    r.Level = -2;
    r.CollpsLevel = 7;
    r.CollpsState = {vedCollapsed};
    r.Backgnd = 0x0C0B0A09;
    r.Foregnd = -1;
    r.Context = 0x14131211;
    r.Cursor = -21;
    for (int n = 0; n < 16; ++n) r.KeyIndex[n] = int16_t(0x100 * n + n);
    r.StartKlen = 0x3736;
    r.StopKLen = 0x3938;
    uint8_t bytes[vesDynInfoStoredSize + 1];
    // A guard byte just past the stored size; the writer must leave it as it is.
    bytes[58] = 0xEE;
    vesWriteDynInfoRec(r, bytes);
    EXPECT_EQ(0xEE, bytes[58]);
    const std::vector<int> head(bytes, bytes + 22);
    EXPECT_EQ((std::vector<int>{1,  2,    3,    4,    0xC5, 0xFE, 7,    2,    9,    10,   11,
                                12, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x12, 0x13, 0x14, 0xEB, 0xFF}),
              head);
    // KeyIndex[5] is 0x0505, so both of its bytes, 32 and 33, hold 5.
    EXPECT_EQ(5, bytes[22 + 2 * 5]);
    EXPECT_EQ(5, bytes[23 + 2 * 5]);
    EXPECT_EQ((std::vector<int>{0x36, 0x37, 0x38, 0x39}), std::vector<int>(bytes + 54, bytes + 58));
    const DynInfoRec back = vesReadDynInfoRec(bytes);
    EXPECT_EQ(0, std::memcmp(&r, &back, offsetof(DynInfoRec, KeyIndex)));
    EXPECT_EQ(r.Cursor, back.Cursor);
    EXPECT_EQ(0, std::memcmp(r.KeyIndex, back.KeyIndex, sizeof r.KeyIndex));
    // Klen covers both lengths as one 32-bit value, with StartKlen 0x3736 in the low half and
    // StopKLen 0x3938 in the high half.
    EXPECT_EQ(0x39383736u, back.Klen);
    bytes[7] = 0xFF; // undefined collapse-state bits are dropped
    // Byte 7 holds the collapse state, which has two defined bits, so 0xFF reads back as 3.
    EXPECT_EQ(3, vesReadDynInfoRec(bytes).CollpsState.Bits());
}
