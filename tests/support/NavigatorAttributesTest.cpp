// Walking and editing the runs of dynamic attributes with a navigator, and moving by words.
#include "editor/VelinEdit.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velin;

namespace {

DynInfoRec Rec(int32_t Context, uint8_t Style = vesDynActive) {
    DynInfoRec r = DefaultDynInfo;
    r.DynStyle = Style;
    r.Context = Context;
    return r;
}

class AttributesTest : public ::testing::Test {
protected:
    TVelinEdit edit{nullptr};
    TParagraphsList& list = *edit.IParList();
    TVelinNavigator nav{&edit};

    // Paragraphs "abcdef", "ghijkl", "mnopqr"; records (context = 10 x paragraph + n) at
    // 0:1, 0:4, 2:2, 2:2, 2:5.
    void LoadRuns() {
        test::LoadText(edit, u"abcdef\r\nghijkl\r\nmnopqr");
        Add(0, 1, 1);
        Add(0, 4, 2);
        Add(2, 2, 21);
        Add(2, 2, 22);
        Add(2, 5, 23);
        test::ChainStartAttributes(list);
        ASSERT_EQ("", list.CheckInvariants());
    }
    void Add(int32_t Par, int32_t Offset, int32_t Context) {
        test::AddAttribute(list, Par, Offset);
        list.ParPointers(Par)->ParExtra->DynCodes.back().Context = Context;
    }
    int32_t At(int32_t Par, int32_t Offset) { return list.ParPointers(Par)->StartOffset + Offset; }
};

} // namespace

TEST_F(AttributesTest, AddDynKeepsInsertionOrderAndCountsTheNewRecord) {
    test::LoadText(edit, u"abcdef");
    nav.SetPos(2);
    nav.AddDyn(Rec(1));
    EXPECT_EQ(1, nav.DynNb());
    nav.AddDyn(Rec(2));
    EXPECT_EQ(2, nav.DynNb());
    const TDynInfoArray& run = GetDynArray(*list.ParPointers(0));
    ASSERT_EQ(2u, run.size());
    EXPECT_EQ(2, run[0].DynOffset);
    EXPECT_EQ(1, run[0].Context);
    EXPECT_EQ(2, run[1].Context);
    EXPECT_EQ(2, nav.Context());
    // Before them at a smaller offset.
    nav.SetPos(1);
    nav.AddDyn(Rec(3, 0));
    EXPECT_EQ(1, GetDynArray(*list.ParPointers(0))[0].DynOffset);
    EXPECT_EQ(0, nav.Context()); // DynStyle 0: no context
    EXPECT_EQ("", list.CheckInvariants());
    EXPECT_EQ("", nav.CheckCaches());
}

TEST_F(AttributesTest, RecordEditsKeepTheLineRecordsCountsInStep) {
    test::LoadText(edit, u"aaaa bbbb cccc");
    test::SetLineStops(list, 0, {5, 10, 14});
    nav.SetPos(7);
    nav.AddDyn(Rec(1));
    EXPECT_EQ(0u, vesLineAt(*list.ParPointers(0), 1).StartDynNb); // starts before the record
    EXPECT_EQ(1u, vesLineAt(*list.ParPointers(0), 2).StartDynNb);
    nav.Invalidate(); // the index now counts the record; removing needs it uncounted
    nav.SetPos(7);
    nav.RemoveDyn();
    EXPECT_EQ(0u, vesLineAt(*list.ParPointers(0), 2).StartDynNb);
    EXPECT_EQ(0, GetDynCount(*list.ParPointers(0)));
}

TEST_F(AttributesTest, EditsThatWouldBreakTheRunsOrderRaiseAndChangeNothing) {
    test::LoadText(edit, u"abcdef\r\nxy");
    TVelinNavigator other(&edit);
    nav.SetPos(5);
    EXPECT_EQ(0, nav.DynNb()); // cached: no record before offset 5
    other.SetPos(2);
    other.AddDyn(Rec(1)); // now there is one, and nav's cache is stale
    const std::string before = test::DumpAttributes(list) + test::DumpParagraphs(list);
    try {
        nav.AddDyn(Rec(2));
        FAIL() << "no exception";
    } catch (const EVelinInternalError& e) {
        EXPECT_EQ("Internal VelinEdit error", std::string(e.what()));
    }
    // No record between CR and LF; no record to remove where none starts.
    nav.SetPos(7);
    EXPECT_THROW(nav.AddDyn(Rec(3)), EVelinInternalError);
    nav.SetPos(3);
    EXPECT_THROW(nav.RemoveDyn(), EVelinInternalError);
    nav.SetPos(8); // paragraph 1 is compact: nothing to remove
    EXPECT_THROW(nav.RemoveDyn(), EVelinInternalError);
    EXPECT_EQ(before, test::DumpAttributes(list) + test::DumpParagraphs(list));
    EXPECT_FALSE(list.ParPointers(1)->ParState.Contains(vepHasExtra));
    EXPECT_EQ("", list.CheckInvariants());
}

TEST_F(AttributesTest, BackAndForwardToRecordsWithinBounds) {
    LoadRuns();
    // Forward from paragraph 0's end through the empty paragraph 1 to paragraph 2's first record.
    nav.SetPos(At(0, 5));
    EXPECT_FALSE(nav.ForwardToDyn(At(2, 1)));
    EXPECT_EQ(At(0, 5), nav.Pos());
    EXPECT_TRUE(nav.ForwardToDyn(At(2, 2)));
    EXPECT_EQ(At(2, 2), nav.Pos());
    EXPECT_EQ(0, nav.DynNb()); // placed at it, not counted: the start attribute is in force
    EXPECT_EQ(2, nav.DynAttr().Context);

    EXPECT_TRUE(nav.BackToDyn(0));
    EXPECT_EQ(At(0, 4), nav.Pos());
    EXPECT_EQ(1, nav.DynNb());
    EXPECT_FALSE(nav.BackToDyn(At(0, 2))); // record 0 at 1 lies before Min
    EXPECT_EQ(At(0, 4), nav.Pos());
    EXPECT_TRUE(nav.BackToDyn(1));
    EXPECT_EQ(0, nav.DynNb());
    EXPECT_FALSE(nav.BackToDyn(0));

    // Min at or after the paragraph's start: no earlier paragraph is searched.
    nav.SetPos(At(2, 1));
    EXPECT_FALSE(nav.BackToDyn(At(2, 0)));
    EXPECT_EQ(At(2, 1), nav.Pos());
}

TEST_F(AttributesTest, RightOfAdvanceNextAndPrevious) {
    LoadRuns();
    nav.SetPos(At(2, 2));
    EXPECT_TRUE(nav.AdvanceDyn());
    EXPECT_EQ(1, nav.DynNb());
    EXPECT_EQ(21, nav.DynAttr().Context);
    EXPECT_TRUE(nav.AdvanceDyn());
    EXPECT_FALSE(nav.AdvanceDyn());
    nav.SetPos(At(2, 3));
    nav.SetPos(At(2, 2)); // back: the index is recomputed, nothing counted at the offset
    nav.RightOfDyn();
    EXPECT_EQ(2, nav.DynNb());

    // Every record in order, across paragraphs, then nothing more (unmoved).
    nav.SetPos(0);
    std::vector<int32_t> contexts;
    while (nav.NextDyn()) contexts.push_back(nav.Context());
    EXPECT_EQ((std::vector<int32_t>{1, 2, 21, 22, 23}), contexts);
    EXPECT_EQ(At(2, 5), nav.Pos());
    EXPECT_FALSE(nav.NextDyn());
    EXPECT_EQ(At(2, 5), nav.Pos());
    EXPECT_EQ(3, nav.DynNb());

    // Back through them (paragraph 2 starts with the attribute of paragraph 0's last record).
    contexts.clear();
    while (nav.PreviousDyn()) contexts.push_back(nav.DynAttr().Context);
    EXPECT_EQ((std::vector<int32_t>{22, 21, 2, 1, 0}), contexts);
    // At index 0 of paragraph 1 the record before the last one of paragraph 0 comes into force
    // (the last one's attribute continues into paragraph 1), at the start of that last one.
    nav.SetPos(At(1, 3));
    EXPECT_EQ(2, nav.DynAttr().Context);
    EXPECT_TRUE(nav.PreviousDyn());
    EXPECT_EQ(1, nav.DynAttr().Context);
    EXPECT_EQ(At(0, 1), nav.Pos());
    EXPECT_EQ("", nav.CheckCaches());
}

TEST(NavigatorWords, MovesByWords) {
    TVelinEdit edit(nullptr);
    test::LoadText(edit, u"abc, def\r\n  ghi");
    const TveCharSet& dels = edit.Delimiters();
    TVelinNavigator nav(&edit);
    enum Op { Next, Previous, End, Start };
    const struct {
        Op op;
        int32_t from, to;
    } cases[] = {
        {Next, 0, 5},     {Next, 3, 5},      {Next, 5, 12}, // over the break and the blanks after it
        {Next, 8, 10},    {Next, 10, 12},    {Next, 12, 15},   {Next, 15, 15},   {Previous, 5, 0},
        {Previous, 7, 5}, {Previous, 12, 5}, {Previous, 0, 0}, {Previous, 2, 0}, {End, 0, 3},
        {End, 5, 8},      {End, 3, 3},       {End, 12, 15},    {Start, 7, 5},    {Start, 4, 0},
        {Start, 8, 5},    {Start, 14, 12},   {Start, 11, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " from " << c.from);
        nav.SetPos(c.from);
        switch (c.op) {
        case Next:
            nav.ToNextWord(dels);
            break;
        case Previous:
            nav.ToPreviousWord(dels);
            break;
        case End:
            nav.ToEndOfWord(dels);
            break;
        case Start:
            nav.ToStartOfWord(dels);
            break;
        }
        EXPECT_EQ(c.to, nav.Pos());
        EXPECT_EQ("", nav.CheckCaches());
    }
}
