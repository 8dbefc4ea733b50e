// The folding commands over static blocks and attribute sections: the fixed cases, and random
// sequences of folds, unfolds and edits after each of which the paragraphs hidden are exactly
// those a folded block or section covers, and the visible line count is theirs.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace velin;

namespace {

// The paragraphs that folded blocks and sections hide, worked out from the records alone. A record
// of collapse level k after level b < k opens sections; while it is marked collapsed they hide the
// paragraphs after its own up to the one holding the first later record below b + 1 (the rest of
// the text when none is).
std::vector<bool> ExpectedHidden(const TParagraphsList& List) {
    const int32_t count = List.Count();
    std::vector<bool> hidden(size_t(count), false);
    // Blocks come first, from the predicate vesParHiddenByBlocks; the sections below are worked
    // out from the records and only ever add to these flags, so a paragraph covered by both simply
    // stays hidden.
    for (int32_t p = 0; p < count; ++p)
        if (vesParHiddenByBlocks(*List.ParPointers(p))) hidden[size_t(p)] = true;
    struct TRecord {
        int32_t Par;
        int Level;
        bool Collapsed;
    };
    // Records are gathered in text order over the whole text, because a section usually ends in a
    // later paragraph than the one that opens it.
    std::vector<TRecord> records;
    for (int32_t p = 0; p < count; ++p)
        for (const DynInfoRec& rec : GetDynArray(*List.ParPointers(p)))
            records.push_back({p, DynToCollapseLevel(rec), rec.CollpsState.Contains(vedCollapsed)});
    // The level in force before the first record comes from the start attribute of paragraph 0, so
    // a first record that merely continues that level opens nothing.
    int before = DynToCollapseLevel(*GetStartDynAttrib(*List.ParPointers(0)));
    for (size_t i = 0; i < records.size(); ++i) {
        const TRecord& r = records[i];
        // Say records of levels 1, 2, 1, 0 stand in paragraphs 13, 15, 17, 19 after level 0. The
        // first, if collapsed, looks for a level below 1, finds it at 19 and hides 14 to 19. The
        // second, if collapsed, looks for a level below 2, finds it at 17 and hides 16 and 17.
        if (r.Level > before && r.Collapsed) {
            int32_t last = count - 1;
            // A negative starting level counts as 0 here, so a return to level 0 still ends the
            // section.
            for (size_t j = i + 1; j < records.size(); ++j)
                if (records[j].Level < std::max(before, 0) + 1) {
                    last = records[j].Par;
                    break;
                }
            // The paragraph holding the opening record stays visible. A section that opens and
            // ends in one paragraph has last equal to r.Par, and the loop hides nothing.
            for (int32_t q = r.Par + 1; q <= last; ++q) hidden[size_t(q)] = true;
        }
        // The level moves on for open sections too, since the next record is compared with the one
        // directly before it.
        before = r.Level;
    }
    return hidden;
}

// Empty when the hidden flags and the visible line count agree with ExpectedHidden.
std::string CheckFolds(TVelinEdit& Edit) {
    // An exception becomes a text like the other findings, so callers compare one string with ""
    // and the random test can still print its step and attribute dump.
    try {
        Edit.CheckIntegrity();
    } catch (const Exception& e) {
        return std::string("integrity: ") + e.what();
    }
    const TParagraphsList& list = *Edit.IParList();
    if (std::string e = list.CheckInvariants(); !e.empty()) return "invariants: " + e;
    const std::vector<bool> hidden = ExpectedHidden(list);
    int32_t visible = 0;
    for (int32_t p = 0; p < list.Count(); ++p) {
        const ParInfo& par = *list.ParPointers(p);
        if (par.ParState.Contains(vepHidden) != hidden[size_t(p)])
            return "paragraph " + std::to_string(p) +
                   (hidden[size_t(p)] ? " should be hidden" : " should show");
        // A visible paragraph that starts a collapsed block counts as one line however many it
        // holds; hidden paragraphs add nothing.
        if (!hidden[size_t(p)]) visible += vesParStartsCollapsedBlock(par) ? 1 : GetLineCount(par);
    }
    if (visible != list.fVisibleLineCount)
        return "visible lines " + std::to_string(list.fVisibleLineCount) + ", expected " +
               std::to_string(visible);
    return "";
}

UnicodeString Paragraphs(int Count) {
    UnicodeString text;
    for (int i = 0; i < Count; ++i) {
        if (i > 0) text += u"\r\n";
        text += u"line ";
        for (char c : std::to_string(i)) text += WideChar(c);
    }
    return text;
}

// The layout shared by the tests: block 4..7 nested in 2..10, block 22..28 apart, and section
// 15..17 nested in 13..19, clear of the blocks. Paragraphs 0 and 29 lie in none of them. The text
// must be set first, since blocks and sections are placed by its paragraph numbers and offsets.
class FoldingCommands : public ::testing::Test {
protected:
    void SetUp() override {
        edit.SetWordWrap(false);
        edit.SetText(Paragraphs(30));
        edit.MakeCollapsibleBlock(2, 10);
        edit.MakeCollapsibleBlock(4, 7);
        edit.MakeCollapsibleBlock(22, 28);
        Section(13, 19);
        Section(15, 17);
    }
    // A collapsible attribute from paragraph From's second character to paragraph To's third.
    void Section(int32_t From, int32_t To) {
        // The end offset is one further into its paragraph than the start, so the range holds a
        // character even when From equals To, as the random test can ask.
        edit.SetDynStyle(edit.PargrphOffset(From) + 1, edit.PargrphOffset(To) + 2,
                         TVelinFontStyles{vfsItalic}, false, 3, 0, vesClNone, vesClNone, true);
    }
    bool Hidden(int32_t Par) { return edit.IParList()->ParPointers(Par)->ParState.Contains(vepHidden); }
    TVelinEdit edit{nullptr};
};

TEST_F(FoldingCommands, CollapsingOnlyOutermostBlocksLeavesInnerOnesUnfolded) {
    // The flags are, in order: nested levels too, blocks, sections.
    edit.CollapseAll(false, true, false);
    EXPECT_EQ("", CheckFolds(edit));
    EXPECT_TRUE(Hidden(5));
    EXPECT_TRUE(Hidden(23));
    EXPECT_EQ((std::vector<bool>{true}), edit.GetBlocksStates(2));
    // States run from the outermost block inwards: 2..10 is folded, 4..7 is not.
    EXPECT_EQ((std::vector<bool>{true, false}), edit.GetBlocksStates(4));
    EXPECT_FALSE(Hidden(14)); // sections untouched
    // Unfolding the outer block alone is enough to show paragraph 5, because the inner one was
    // never folded.
    EXPECT_TRUE(edit.ExpandBlock(2, 1));
    EXPECT_FALSE(Hidden(5));
    EXPECT_EQ((std::vector<bool>{false, false}), edit.GetBlocksStates(5));
    EXPECT_EQ("", CheckFolds(edit));
}

TEST_F(FoldingCommands, CollapsingEverythingFoldsNestedBlocksAndSections) {
    edit.CollapseAll(true, true, true);
    EXPECT_EQ("", CheckFolds(edit));
    EXPECT_EQ((std::vector<bool>{true, true}), edit.GetBlocksStates(4));
    EXPECT_TRUE(Hidden(14));
    EXPECT_TRUE(Hidden(16));
    edit.ExpandAll(false, true, true);
    EXPECT_EQ("", CheckFolds(edit));
    EXPECT_FALSE(Hidden(3));
    EXPECT_TRUE(Hidden(5)); // the inner block stays folded
    EXPECT_FALSE(Hidden(14));
    EXPECT_TRUE(Hidden(16)); // so does the inner section
    edit.ExpandAll(true, true, true);
    EXPECT_EQ("", CheckFolds(edit));
    for (int32_t p = 0; p < edit.ParagraphCount(); ++p) EXPECT_FALSE(Hidden(p)) << p;
    // Each update lock the commands took must have been released.
    EXPECT_EQ(0, edit.LockedCount());
}

TEST_F(FoldingCommands, BlockStatesOfAParagraphOutsideAnyBlockAreEmpty) {
    EXPECT_TRUE(edit.GetBlocksStates(0).empty());
    EXPECT_TRUE(edit.GetBlocksStates(29).empty());
    // The text has 30 paragraphs, so 30 is the first index out of range, and it throws instead of
    // giving an empty list.
    EXPECT_THROW(edit.GetBlocksStates(30), EListError);
}

TEST_F(FoldingCommands, TheSelectionCommandsFoldTheBlockOrElseTheSectionAtTheCaret) {
    edit.SetSelStart(edit.PargrphOffset(2) + 1);
    EXPECT_TRUE(edit.CollapseSel());
    EXPECT_TRUE(Hidden(3));
    EXPECT_TRUE(edit.ExpandSel());
    EXPECT_FALSE(Hidden(3));
    // Paragraph 14 lies in no block: the section at the caret folds.
    edit.SetSelStart(edit.PargrphOffset(14) + 2);
    // The section opens in paragraph 13, so this fold hides the caret's own paragraph, and
    // ExpandSel below has to work from a hidden caret.
    EXPECT_TRUE(edit.CollapseSel());
    EXPECT_TRUE(Hidden(14));
    EXPECT_EQ("", CheckFolds(edit));
    EXPECT_TRUE(edit.ExpandSel());
    EXPECT_FALSE(Hidden(14));
    // Neither: nothing to fold.
    edit.SetSelStart(edit.PargrphOffset(0));
    EXPECT_FALSE(edit.CollapseSel());
    EXPECT_EQ("", CheckFolds(edit));
}

TEST_F(FoldingCommands, BlocksThatDoNotFitChangeNothing) {
    const std::string before = test::DumpParagraphs(*edit.IParList());
    // In turn: reversed, starting before the text, ending past it, crossing out of both 4..7 and
    // 2..10, a single paragraph, and overlapping the tail of 2..10 and the head of 22..28.
    const std::pair<int32_t, int32_t> ranges[] = {{5, 2}, {-1, 3}, {3, 100}, {5, 12}, {6, 6}, {8, 23}};
    for (const auto& [from, to] : ranges) {
        SCOPED_TRACE(::testing::Message() << from << ".." << to);
        edit.MakeCollapsibleBlock(from, to);
        EXPECT_EQ(before, test::DumpParagraphs(*edit.IParList()));
        EXPECT_EQ(0, edit.LockedCount());
    }
    edit.SetSelStart(edit.PargrphOffset(12));
    // The selection ends at the start of paragraph 20, between the existing blocks, so the new
    // block nests in nothing and paragraph 15 reports one state, unfolded.
    edit.SetSelLength(edit.PargrphOffset(20) - edit.PargrphOffset(12));
    edit.MakeSelCollapsible();
    EXPECT_EQ((std::vector<bool>{false}), edit.GetBlocksStates(15));
    edit.SetSelStart(edit.PargrphOffset(16));
    edit.RemoveSelCollapsible();
    EXPECT_TRUE(edit.GetBlocksStates(15).empty());
    EXPECT_THROW(edit.RemoveCollapsibleBlock(40), EListError);
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_EQ("", CheckFolds(edit));
}

TEST_F(FoldingCommands, ScrollingTheCaretIntoViewUnfoldsWhatHidesIt) {
    headless::InstallHeadlessBackEnd().Reset();
    edit.SetBounds(0, 0, 300, 200);
    headless::HeadlessHost(edit);
    edit.CollapseAll(true, true, true);
    // Paragraph 5 is hidden by two folded blocks and paragraph 16 by two folded sections, so
    // showing either takes unfolding both levels.
    edit.SetSelStart(edit.PargrphOffset(5) + 1);
    edit.ScrollInView();
    EXPECT_FALSE(Hidden(5));
    edit.SetSelStart(edit.PargrphOffset(16) + 1);
    edit.ScrollInView();
    EXPECT_FALSE(Hidden(16));
    EXPECT_EQ("", CheckFolds(edit));
    headless::InstallHeadlessBackEnd().Reset();
}

TEST_F(FoldingCommands, RandomFoldsUnfoldsAndEditsKeepTheHiddenParagraphsRight) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        edit.Clear();
        // The framework runs SetUp once per test, so it is called by hand to give each seed the
        // same starting layout.
        SetUp();
        std::mt19937 random(seed);
        // Gives 0 to n - 1, and 0 without drawing when n is not positive, which avoids a modulo by
        // zero.
        auto pick = [&](int32_t n) { return n <= 0 ? 0 : int32_t(random() % uint32_t(n)); };
        auto flag = [&] { return (random() & 1) != 0; };
        // The empty string turns an edit into a plain deletion; the ones with breaks add
        // paragraphs, which shifts blocks and sections. The count must match pick(5) below.
        const UnicodeStringView inserts[] = {u"x", u"", u"\r\nnew", u"ab\r\ncd\r\n", u"\r\n"};
        for (int step = 0; step < 300; ++step) {
            // Read again at each step, since edits change the number of paragraphs.
            const int32_t pars = edit.ParagraphCount();
            // The bound must equal the number of cases, or some operation is never drawn.
            const int op = pick(13);
            switch (op) {
            case 0:
                // Levels run from 1 to 3 while the starting blocks nest only two deep, so levels
                // with no block are asked for too.
                edit.CollapseBlock(pick(pars), 1 + pick(3));
                break;
            case 1:
                edit.ExpandBlock(pick(pars), 1 + pick(3));
                break;
            case 2:
                // The added 1 lets the caret also land at the very end of the text.
                edit.SetSelStart(pick(edit.CharCount() + 1));
                edit.CollapseSel();
                break;
            case 3:
                edit.SetSelStart(pick(edit.CharCount() + 1));
                edit.ExpandSel();
                break;
            case 4:
                edit.CollapseAll(flag(), flag(), flag());
                break;
            case 5:
                edit.ExpandAll(flag(), flag(), flag());
                break;
            case 6:
                edit.SetSelStart(pick(edit.CharCount() + 1));
                // Lengths run from -4 to 7, so negative and empty selections occur as well.
                edit.SetSelLength(pick(12) - 4);
                edit.SetSelText(UnicodeString(inserts[pick(5)]));
                break;
            case 7:
                // The two ends are drawn independently, so reversed and overlapping ranges that
                // must be refused turn up here too.
                edit.MakeCollapsibleBlock(pick(pars), pick(pars));
                break;
            case 8:
                edit.RemoveCollapsibleBlock(pick(pars));
                break;
            case 9: {
                // The end is held to the last paragraph: with 30 paragraphs, from 28 and a draw of
                // 5, 33 becomes 29.
                const int32_t from = pick(pars), to = std::min(pars - 1, from + pick(6));
                Section(from, to);
                break;
            }
            case 10:
                edit.ClearStyle(pick(edit.CharCount() + 1));
                break;
            case 11:
                edit.ClearStyleRange(pick(edit.CharCount() + 1), pick(edit.CharCount() + 1));
                break;
            case 12: {
                const int32_t from = pick(edit.CharCount() + 1);
                // Takes up to 39 positions, possibly reaching past the end, and puts the result
                // over up to two positions elsewhere.
                const UnicodeString moved = edit.DynText(from, from + pick(40));
                const int32_t to = pick(edit.CharCount() + 1);
                edit.SetDynText(to, to + pick(3), moved);
                break;
            }
            }
            const std::string problem = CheckFolds(edit);
            // Stops at the first bad step, since later ones would build on a broken state; the
            // seed comes from the trace.
            ASSERT_EQ("", problem) << "after step " << step << " (operation " << op << ")\n"
                                   << test::DumpAttributes(*edit.IParList());
            ASSERT_EQ(0, edit.LockedCount());
        }
    }
}

} // namespace
