// Folding of attribute sections: which paragraphs collapsing and expanding hide and show, the
// records' collapse marks, nesting, and the parsing of sections whose end is not known yet.
#include "editor/VelinEdit.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace velin;

namespace {

const dInfoCollpsStates kCollapsible{vedCollapsible};

// Records a highlighter would leave, and what DoDynParse was asked for. With LayEndLate the end of
// section A (paragraph 6) exists only once paragraph 6 has been parsed.
class TFoldingEdit : public TVelinEdit {
public:
    TFoldingEdit() : TVelinEdit(nullptr) {}
    void DoDynParse(int32_t StartPar, int32_t StopPar, bool SectionsOnly) override {
        Calls.emplace_back(StartPar, StopPar, SectionsOnly);
        TParagraphsList& list = *IParList();
        if (LayEndLate && StopPar >= 6 && list.fLastStartStopParsed < 6) {
            test::AddAttribute(list, 6, 1, 0);
            for (int32_t q = 7; q < list.Count(); ++q) SetStartDynAttrib(*list.ParPointers(q), nullptr, false);
        }
        TVelinEdit::DoDynParse(StartPar, StopPar, SectionsOnly);
    }
    bool LayEndLate = false;
    std::vector<std::tuple<int32_t, int32_t, bool>> Calls;
};

class FoldingTest : public ::testing::Test {
protected:
    TFoldingEdit edit;
    TParagraphsList& list = *edit.IParList();
    TVelinNavigator nav{&edit};
    std::string original;

    // Ten paragraphs. Section A (level 1) opens in 3 and ends in 6; inside it section B (level 2)
    // opens at the start of 4 and ends in 5. Paragraph 8 holds a level-1 section that ends in 8
    // and a second one that ends in 9.
    void SetUp() override {
        edit.SetWordWrap(false);
        test::LoadText(edit, u"p0 text\r\np1 text\r\np2 text\r\np3 text\r\np4 text\r\np5 text\r\n"
                             u"p6 text\r\np7 text\r\np8 text\r\np9 text");
        test::AddAttribute(list, 3, 1, 1, kCollapsible);
        test::AddAttribute(list, 4, 0, 2, kCollapsible);
        test::AddAttribute(list, 5, 1, 1);
        if (!edit.LayEndLate) test::AddAttribute(list, 6, 1, 0);
        test::AddAttribute(list, 8, 2, 1, kCollapsible);
        test::AddAttribute(list, 8, 4, 0);
        test::AddAttribute(list, 8, 5, 1, kCollapsible);
        test::AddAttribute(list, 9, 3, 0);
        test::ChainStartAttributes(list);
        list.fLastStartStopParsed = list.Count() - 1;
        ASSERT_EQ("", list.CheckInvariants());
        original = test::DumpAttributes(list);
    }
    // The navigator on record Index of paragraph Par, counted (the attribute in force).
    void OnRecord(TVelinNavigator& Nav, int32_t Par, int32_t Offset) {
        Nav.SetPos(list.ParPointers(Par)->StartOffset + Offset);
        Nav.RightOfDyn();
    }
    void ExpectSane() {
        EXPECT_EQ("", list.CheckInvariants());
        EXPECT_EQ(0, edit.LockedCount());
    }
};

} // namespace

TEST_F(FoldingTest, CollapsingASectionHidesTheParagraphsAfterItsFirstUpToItsEnd) {
    OnRecord(nav, 3, 1);
    int start = -1, end = -1, bar = -1;
    EXPECT_FALSE(nav.GetCollapseLevels(start, end, bar));
    EXPECT_EQ(std::make_tuple(0, 1, 1), std::make_tuple(start, end, bar));

    ASSERT_TRUE(nav.Collapse(false));
    EXPECT_EQ("0: L0 start 0 |\n"
              "1: L1 start 0 |\n"
              "2: L2 start 0 |\n"
              "3: L3 start 0 | 1:1cx\n"
              "4: L4 hidden start 1cx | 0:2c\n"
              "5: L4 hidden start 2c | 1:1x\n"
              "6: L4 hidden start 1x | 1:0\n"
              "7: L4 start 0 |\n"
              "8: L5 start 0 | 2:1c 4:0 5:1c\n"
              "9: L6 start 1c | 3:0\n",
              test::DumpAttributes(list));
    EXPECT_EQ(7, list.fVisibleLineCount);
    ExpectSane();
    EXPECT_TRUE(nav.GetCollapseLevels(start, end, bar));
    EXPECT_EQ(1, bar);
    // Already collapsed: only the outer-section form applies, and it changes nothing new.
    EXPECT_FALSE(nav.Collapse(false));

    ASSERT_TRUE(nav.Expand(false));
    EXPECT_EQ(original, test::DumpAttributes(list));
    EXPECT_EQ(10, list.fVisibleLineCount);
    ExpectSane();
    EXPECT_FALSE(nav.Expand(false)); // nothing collapsed any more
}

TEST_F(FoldingTest, ExpandingKeepsANestedCollapsedSectionHidden) {
    TVelinNavigator inner(&edit);
    OnRecord(inner, 4, 0);
    ASSERT_TRUE(inner.Collapse(false));
    EXPECT_EQ(9, list.fVisibleLineCount);
    EXPECT_TRUE(list.ParPointers(5)->ParState.Contains(vepHidden));
    ExpectSane();

    OnRecord(nav, 3, 1);
    ASSERT_TRUE(nav.Collapse(false));
    EXPECT_EQ(7, list.fVisibleLineCount);
    ExpectSane();

    ASSERT_TRUE(nav.Expand(false));
    EXPECT_EQ("0: L0 start 0 |\n"
              "1: L1 start 0 |\n"
              "2: L2 start 0 |\n"
              "3: L3 start 0 | 1:1c\n"
              "4: L4 start 1c | 0:2cx\n"
              "5: L5 hidden start 2cx | 1:1\n"
              "6: L5 start 1 | 1:0\n"
              "7: L6 start 0 |\n"
              "8: L7 start 0 | 2:1c 4:0 5:1c\n"
              "9: L8 start 1c | 3:0\n",
              test::DumpAttributes(list));
    EXPECT_EQ(9, list.fVisibleLineCount);
    ExpectSane();

    // From inside the nested section: it and every enclosing section are expanded.
    nav.SetPos(list.ParPointers(5)->StartOffset);
    EXPECT_TRUE(nav.ExpandAllLevels());
    EXPECT_EQ(original, test::DumpAttributes(list));
    EXPECT_EQ(10, list.fVisibleLineCount);
    ExpectSane();
    EXPECT_FALSE(nav.ExpandAllLevels());
}

TEST_F(FoldingTest, ExpandAllLevelsOpensEveryEnclosingCollapsedSection) {
    TVelinNavigator inner(&edit);
    OnRecord(inner, 4, 0);
    ASSERT_TRUE(inner.Collapse(false));
    OnRecord(nav, 3, 1);
    ASSERT_TRUE(nav.Collapse(false));
    TVelinNavigator deep(&edit);
    deep.SetPos(list.ParPointers(5)->StartOffset + 3); // level 1 again, after section B
    EXPECT_TRUE(deep.ExpandAllLevels());
    EXPECT_EQ(9, list.fVisibleLineCount); // section A is open, B (not enclosing it) stays shut
    EXPECT_TRUE(list.ParPointers(5)->ParState.Contains(vepHidden));
    ExpectSane();
}

TEST_F(FoldingTest, ASectionEndingInItsFirstParagraphHidesNothingAndLeavesTheNextSectionAlone) {
    OnRecord(nav, 8, 2);
    ASSERT_TRUE(nav.Collapse(false));
    EXPECT_EQ(10, list.fVisibleLineCount);
    EXPECT_EQ("8: L8 start 0 | 2:1cx 4:0 5:1c\n"
              "9: L9 start 1c | 3:0\n",
              test::DumpAttributes(list).substr(original.find("8:")));
    OnRecord(nav, 8, 5);
    ASSERT_TRUE(nav.Collapse(false));
    EXPECT_EQ(9, list.fVisibleLineCount);
    EXPECT_EQ("8: L8 start 0 | 2:1cx 4:0 5:1cx\n"
              "9: L9 hidden start 1cx | 3:0\n",
              test::DumpAttributes(list).substr(original.find("8:")));
    ExpectSane();
}

TEST_F(FoldingTest, WhatCannotBeCollapsed) {
    OnRecord(nav, 3, 1);
    edit.SetWordWrap(true);
    EXPECT_FALSE(nav.Collapse(false));
    edit.SetWordWrap(false);
    edit.SetAlignment(taCenter);
    EXPECT_FALSE(nav.Collapse(true));
    edit.SetAlignment(taLeftJustify);
    nav.SetPos(list.ParPointers(2)->StartOffset + 1); // level 0
    EXPECT_FALSE(nav.Collapse(true));
    EXPECT_FALSE(nav.Expand(true));
    EXPECT_FALSE(nav.ExpandAllLevels());
    EXPECT_EQ(original, test::DumpAttributes(list));

    // Inside the section, past its first record: only the outer-section form collapses it.
    OnRecord(nav, 5, 3);
    EXPECT_FALSE(nav.Collapse(false));
    EXPECT_EQ(original, test::DumpAttributes(list));
    EXPECT_TRUE(nav.Collapse(true));
    EXPECT_EQ(7, list.fVisibleLineCount);
    EXPECT_TRUE(nav.Expand(true));
    EXPECT_EQ(original, test::DumpAttributes(list));

    // A negative level succeeds without changing anything.
    nav.SetPos(list.ParPointers(1)->StartOffset + 2);
    DynInfoRec rec = DefaultDynInfo;
    rec.DynStyle = vesDynActive;
    rec.CollpsLevel = -1;
    rec.CollpsState = kCollapsible;
    nav.AddDyn(rec);
    const std::string before = test::DumpAttributes(list);
    EXPECT_TRUE(nav.Collapse(false));
    EXPECT_EQ(before, test::DumpAttributes(list));
    ExpectSane();
}

TEST(FoldingParse, TheSectionsEndIsParsedWhenItLiesBeyondTheParsedParagraphs) {
    TFoldingEdit edit;
    edit.SetWordWrap(false);
    TParagraphsList& list = *edit.IParList();
    test::LoadText(edit, u"p0\r\np1\r\np2\r\np3 text\r\np4\r\np5 text\r\np6 text\r\np7\r\np8\r\np9");
    edit.LayEndLate = true;
    test::AddAttribute(list, 3, 1, 1, kCollapsible);
    test::AddAttribute(list, 5, 1, 1);
    test::ChainStartAttributes(list);
    list.fLastStartStopParsed = 4;
    TVelinNavigator nav(&edit);
    nav.SetPos(list.ParPointers(3)->StartOffset + 1);
    nav.RightOfDyn();
    ASSERT_TRUE(nav.Collapse(false));
    // First the navigator's paragraph; then, the end not being known, up to the text's end.
    ASSERT_EQ(2u, edit.Calls.size());
    EXPECT_EQ(std::make_tuple(3, 3, true), edit.Calls[0]);
    EXPECT_EQ(std::make_tuple(3, 9, true), edit.Calls[1]);
    for (int32_t q = 0; q < list.Count(); ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(q >= 4 && q <= 6, list.ParPointers(q)->ParState.Contains(vepHidden));
    }
    EXPECT_EQ(7, list.fVisibleLineCount);
    EXPECT_EQ("", list.CheckInvariants());
}
