// Folding of attribute sections: which paragraphs collapsing and expanding hide and show, the
// records' collapse marks, nesting, and the parsing of sections whose end is not known yet.
#include "editor/VelinEdit.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <random>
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
            for (int32_t q = 7; q < list.Count(); ++q)
                SetStartDynAttrib(*list.ParPointers(q), nullptr, false);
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

namespace {

// Paragraphs p + 1 .. end of every section whose first record is marked collapsed, where end is
// the paragraph of the first later record below the section's level (or the last paragraph).
std::vector<bool> ExpectedHidden(const TParagraphsList& List) {
    std::vector<bool> hidden(size_t(List.Count()), false);
    for (int32_t p = 0; p < List.Count(); ++p) {
        const TDynInfoArray& run = GetDynArray(*List.ParPointers(p));
        for (size_t i = 0; i < run.size(); ++i) {
            if (run[i].CollpsState != dInfoCollpsStates{vedCollapsible, vedCollapsed}) continue;
            const int level = DynToCollapseLevel(run[i]);
            int32_t end = List.Count() - 1;
            bool found = false;
            for (int32_t q = p; q < List.Count() && !found; ++q) {
                const TDynInfoArray& later = GetDynArray(*List.ParPointers(q));
                for (size_t j = q == p ? i + 1 : 0; j < later.size() && !found; ++j)
                    if (DynToCollapseLevel(later[j]) < level) {
                        end = q;
                        found = true;
                    }
            }
            for (int32_t q = p + 1; q <= end; ++q) hidden[size_t(q)] = true;
        }
    }
    return hidden;
}

} // namespace

TEST(FoldingProperty, RandomFoldingKeepsTheListConsistentAndHidesWhatCollapsedSectionsCover) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TVelinEdit edit(nullptr);
        edit.SetWordWrap(false);
        TParagraphsList& list = *edit.IParList();
        const int32_t count = 40;
        std::vector<UnicodeString> pars(size_t(count), u"0123456789");
        test::LoadParagraphs(list, pars);
        // Random nesting up to level 3: at most one section opens per paragraph, so the first
        // paragraph of a nested section lies inside the enclosing one.
        int level = 0;
        for (int32_t p = 0; p < count; ++p) {
            bool opened = false;
            for (int32_t offset = 1; offset < 10; offset += 1 + int32_t(rng() % 4)) {
                const bool last = p == count - 1;
                if (!last && !opened && level < 3 && rng() % 3 == 0) {
                    test::AddAttribute(list, p, offset, int8_t(++level), kCollapsible);
                    opened = true;
                } else if (level > 0 && (last || rng() % 4 == 0)) {
                    test::AddAttribute(list, p, offset, int8_t(--level));
                }
            }
        }
        test::ChainStartAttributes(list);
        list.fLastStartStopParsed = count - 1;
        const std::string original = test::DumpAttributes(list);
        TVelinNavigator nav(&edit);
        for (int step = 0; step < 300; ++step) {
            // Somewhere on a visible paragraph, as a user would act.
            int32_t p = int32_t(rng() % uint32_t(count));
            while (list.ParPointers(p)->ParState.Contains(vepHidden)) --p;
            nav.SetPos(list.ParPointers(p)->StartOffset + int32_t(rng() % 11));
            if (rng() % 2) nav.RightOfDyn();
            switch (rng() % 5) {
            case 0:
                nav.Collapse(false);
                break;
            case 1:
                nav.Collapse(true);
                break;
            case 2:
                nav.Expand(false);
                break;
            case 3:
                nav.Expand(true);
                break;
            default:
                nav.ExpandAllLevels();
                break;
            }
            ASSERT_EQ("", list.CheckInvariants()) << "step " << step;
            const std::vector<bool> expected = ExpectedHidden(list);
            for (int32_t q = 0; q < count; ++q)
                ASSERT_EQ(expected[size_t(q)], list.ParPointers(q)->ParState.Contains(vepHidden))
                    << "step " << step << " paragraph " << q << "\n"
                    << test::DumpAttributes(list);
        }
        // Expanding every section from its first record restores the start.
        for (bool changed = true; changed;) {
            changed = false;
            for (int32_t p = 0; p < count; ++p)
                for (const DynInfoRec& d : GetDynArray(*list.ParPointers(p))) {
                    nav.SetPos(list.ParPointers(p)->StartOffset + d.DynOffset);
                    nav.RightOfDyn();
                    changed = nav.Expand(false) || changed;
                }
        }
        EXPECT_EQ(original, test::DumpAttributes(list));
        EXPECT_EQ(count, list.fVisibleLineCount);
    }
}

TEST_F(FoldingTest, ReplacingTextInsideACollapsedSectionOpensItFirst) {
    OnRecord(nav, 3, 1);
    ASSERT_TRUE(nav.Collapse(false));
    ASSERT_TRUE(list.ParPointers(4)->ParState.Contains(vepHidden));
    // Replace "p3" at the start of the section's first paragraph.
    TVelinNavigator from{&edit}, to{&edit};
    from.SetPos(list.ParPointers(3)->StartOffset);
    to.SetPos(list.ParPointers(3)->StartOffset + 2);
    int32_t lengthChange = 0, linesChange = 0;
    bool removedDyn = false;
    edit.BeginUpdate();
    list.InsertBuf(u"q3", from, to, false, false, lengthChange, linesChange, removedDyn);
    edit.EndUpdate();
    EXPECT_EQ(0, lengthChange);
    for (int32_t p = 4; p <= 6; ++p) EXPECT_FALSE(list.ParPointers(p)->ParState.Contains(vepHidden)) << p;
    ExpectSane();
}
