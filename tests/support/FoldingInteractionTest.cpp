// Collapsible blocks and collapsed attribute sections together: a paragraph stays hidden while any
// block or section around it is folded, whichever of them is unfolded, and through text edits.
#include "editor/VelinEdit.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace velin;

namespace {

const dInfoCollpsStates kCollapsible{vedCollapsible};

// Paragraphs hidden by collapsed sections, found record by record: a record above the level b
// before it whose state holds vedCollapsed hides the paragraphs after its own up to the one holding
// the first later record below b + 1 (or the last paragraph).
std::vector<bool> HiddenBySections(const TParagraphsList& List) {
    std::vector<bool> hidden(size_t(List.Count()), false);
    struct Rec {
        int32_t par;
        const DynInfoRec* rec;
    };
    std::vector<Rec> all;
    for (int32_t p = 0; p < List.Count(); ++p)
        for (const DynInfoRec& d : GetDynArray(*List.ParPointers(p))) all.push_back({p, &d});
    int before = List.Count() > 0 ? DynToCollapseLevel(*GetStartDynAttrib(*List.ParPointers(0))) : 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const int level = DynToCollapseLevel(*all[i].rec);
        const bool opens = level > 0 && level > before && all[i].rec->CollpsState.Contains(vedCollapsed);
        const int outermost = std::max(before, 0) + 1;
        before = level;
        if (!opens) continue;
        int32_t end = List.Count() - 1;
        for (size_t j = i + 1; j < all.size(); ++j)
            if (DynToCollapseLevel(*all[j].rec) < outermost) {
                end = all[j].par;
                break;
            }
        for (int32_t q = all[i].par + 1; q <= end; ++q) hidden[size_t(q)] = true;
    }
    return hidden;
}

// Where the hidden flags or the visible line count differ from what the folded blocks and
// sections imply; empty when they agree.
std::string CompareHidden(const TParagraphsList& List) {
    const std::vector<bool> bySections = HiddenBySections(List);
    int32_t visible = 0;
    for (int32_t p = 0; p < List.Count(); ++p) {
        const ParInfo& par = *List.ParPointers(p);
        const bool expected = bySections[size_t(p)] || vesParHiddenByBlocks(par);
        if (expected != par.ParState.Contains(vepHidden))
            return "paragraph " + std::to_string(p) + (expected ? " shown" : " hidden");
        if (!expected) visible += vesParStartsCollapsedBlock(par) ? 1 : GetLineCount(par);
    }
    if (visible != List.fVisibleLineCount)
        return "visible lines " + std::to_string(List.fVisibleLineCount) + ", expected " +
               std::to_string(visible);
    return {};
}

// Ten paragraphs. Section A (level 1) opens at offset 1 of paragraph 3 and ends at offset 1 of 7;
// section B (level 2) opens at offset 4 of paragraph 3, inside A, and ends at offset 1 of 5.
class FoldingTogetherTest : public ::testing::Test {
protected:
    TVelinEdit edit{nullptr};
    TParagraphsList& list = *edit.IParList();

    void SetUp() override {
        edit.SetWordWrap(false);
        test::LoadText(edit, u"p0 text\r\np1 text\r\np2 text\r\np3 text\r\np4 text\r\np5 text\r\n"
                             u"p6 text\r\np7 text\r\np8 text\r\np9 text");
        test::AddAttribute(list, 3, 1, 1, kCollapsible);
        test::AddAttribute(list, 3, 4, 2, kCollapsible);
        test::AddAttribute(list, 5, 1, 1);
        test::AddAttribute(list, 7, 1, 0);
        test::ChainStartAttributes(list);
        list.fLastStartStopParsed = list.Count() - 1;
        ASSERT_EQ("", list.CheckInvariants());
    }
    bool Fold(int32_t Par, int32_t Offset, bool Collapse) {
        TVelinNavigator nav(&edit);
        nav.SetPos(list.ParPointers(Par)->StartOffset + Offset);
        nav.RightOfDyn();
        return Collapse ? nav.Collapse(false) : nav.Expand(false);
    }
    int Level(int32_t Par) const { return vesBlockLevel(list.ParPointers(Par)->BlockState); }
    std::string Hidden() const {
        std::string s;
        for (int32_t i = 0; i < list.Count(); ++i)
            s += list.ParPointers(i)->ParState.Contains(vepHidden) ? 'h' : '.';
        return s;
    }
};

} // namespace

// Each case folds in order, then unfolds one of the folds; what stays hidden is what the other
// folds still cover. A step that makes or removes a block reports whether the levels changed.
TEST_F(FoldingTogetherTest, UnfoldingOneKindLeavesWhatTheOtherHides) {
    struct Step {
        const char* name;
        std::function<bool()> run;
        bool result;
        const char* hidden;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"section unfolded over a collapsed block",
         {{"block 5..6",
           [&] {
               list.MakeCollapsibleBlock(5, 6);
               return Level(5) == 1 && Level(6) == 1;
           },
           true, ".........."},
          {"fold block", [&] { return list.CollapseExpandBlock(5, 1, true); }, true, "......h..."},
          {"fold A", [&] { return Fold(3, 1, true); }, true, "....hhhh.."},
          {"unfold A", [&] { return Fold(3, 1, false); }, true, "......h..."},
          {"unfold block", [&] { return list.CollapseExpandBlock(5, 1, false); }, true, ".........."}}},
        {"block unfolded inside a collapsed section",
         {{"block 4..6",
           [&] {
               list.MakeCollapsibleBlock(4, 6);
               return Level(4) == 1 && Level(6) == 1;
           },
           true, ".........."},
          {"fold block", [&] { return list.CollapseExpandBlock(4, 1, true); }, true, ".....hh..."},
          {"fold A", [&] { return Fold(3, 1, true); }, true, "....hhhh.."},
          {"unfold block", [&] { return list.CollapseExpandBlock(4, 1, false); }, false, "....hhhh.."},
          {"unfold A", [&] { return Fold(3, 1, false); }, true, ".........."}}},
        {"block around the section unfolded while the section is folded",
         {{"block 2..8",
           [&] {
               list.MakeCollapsibleBlock(2, 8);
               return Level(2) == 1 && Level(8) == 1;
           },
           true, ".........."},
          {"fold A", [&] { return Fold(3, 1, true); }, true, "....hhhh.."},
          {"fold block", [&] { return list.CollapseExpandBlock(2, 1, true); }, true, "...hhhhhh."},
          {"unfold block", [&] { return list.CollapseExpandBlock(2, 1, false); }, true, "....hhhh.."},
          {"remove block",
           [&] {
               list.RemoveCollapsibleBlock(2);
               return Level(2) == 0 && Level(8) == 0;
           },
           true, "....hhhh.."}}},
        {"nested section unfolded while the one around it is folded",
         {{"fold B", [&] { return Fold(3, 4, true); }, true, "....hh...."},
          {"fold A", [&] { return Fold(3, 1, true); }, true, "....hhhh.."},
          {"unfold B from the visible first paragraph", [&] { return Fold(3, 4, false); }, true,
           "....hhhh.."},
          {"unfold A", [&] { return Fold(3, 1, false); }, true, ".........."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(s.result, s.run());
            EXPECT_EQ(s.hidden, Hidden());
            EXPECT_EQ("", list.CheckInvariants());
            EXPECT_EQ("", CompareHidden(list));
        }
    }
}

// A collapsed block's first paragraph shows one of its lines; a section folding over it takes away
// that one line, and gives it back when unfolded.
TEST_F(FoldingTogetherTest, SectionOverACollapsedBlockCountsTheLinesTheBlockShows) {
    test::SetLineStops(list, 4, {2, 5, 7});
    list.MakeCollapsibleBlock(4, 5);
    ASSERT_TRUE(list.CollapseExpandBlock(4, 1, true));
    ASSERT_EQ(9, list.fVisibleLineCount); // of 12 lines, two of 4 and the one of 5 hidden
    ASSERT_TRUE(Fold(3, 1, true));
    EXPECT_EQ(6, list.fVisibleLineCount);
    EXPECT_EQ("", list.CheckInvariants());
    ASSERT_TRUE(Fold(3, 1, false));
    EXPECT_EQ(9, list.fVisibleLineCount);
    EXPECT_EQ("", list.CheckInvariants());
    EXPECT_EQ("", CompareHidden(list));
}

TEST_F(FoldingTogetherTest, InvariantCheckerFindsHiddenFlagsThatNoFoldExplains) {
    struct Case {
        const char* name;
        std::function<void()> corrupt;
        const char* expected;
    } cases[] = {
        {"shown inside a collapsed section", [&] { test::SetHidden(list, 5, false); },
         "paragraph 5: inside the collapsed section of level 1 but not hidden"},
        {"shown inside a nested collapsed section",
         [&] {
             Fold(3, 1, false);
             Fold(3, 4, true);
             test::SetHidden(list, 4, false);
         },
         "paragraph 4: inside the collapsed section of level 2 but not hidden"},
        {"hidden after the section's end", [&] { test::SetHidden(list, 8, true); },
         "paragraph 8: hidden outside every collapsed block and section"},
        {"section's mark cleared behind its back",
         [&] { list.ParPointers(3)->ParExtra->DynCodes[0].CollpsState.Exclude(vedCollapsed); },
         "paragraph 4: hidden outside every collapsed block and section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(Fold(3, 1, true));
        ASSERT_EQ("", list.CheckInvariants());
        c.corrupt();
        const std::string found = list.CheckInvariants();
        EXPECT_EQ(0u, found.find(c.expected)) << found;
    }
}

// Random block folds and unfolds, section folds and unfolds and text edits (anywhere, hidden text
// included) on nested sections and blocks: after every step the list passes its checker, every
// paragraph is hidden exactly when a folded block or section covers it, and the visible line count
// is the lines of the paragraphs that none hides.
TEST(FoldingTogetherRandom, FoldsUnfoldsAndEditsKeepEveryFoldedParagraphHidden) {
    int blockFolds = 0, sectionFolds = 0, edits = 0, bothHide = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
        TVelinEdit edit(nullptr);
        edit.SetWordWrap(false);
        TParagraphsList& list = *edit.IParList();
        const int32_t count = 30;
        UnicodeString text;
        for (int32_t p = 0; p < count; ++p) text += (p ? u"\r\n" : u"") + UnicodeString(u"0123456789");
        test::LoadText(edit, text);
        // Sections nesting up to level 3, the level rising one at a time.
        int level = 0;
        for (int32_t p = 0; p < count; ++p)
            for (int32_t offset = 1; offset < 10; offset += pick(1, 4)) {
                const bool last = p == count - 1;
                if (!last && level < 3 && rng() % 4 == 0)
                    test::AddAttribute(list, p, offset, int8_t(++level), kCollapsible);
                else if (level > 0 && (last || rng() % 4 == 0))
                    test::AddAttribute(list, p, offset, int8_t(--level));
            }
        test::ChainStartAttributes(list);
        list.fLastStartStopParsed = count - 1;
        ASSERT_EQ("", list.CheckInvariants());

        for (int step = 0; step < 400; ++step) {
            const int32_t n = list.Count();
            const int32_t par = pick(0, n - 1);
            std::string op;
            switch (rng() % 10) {
            case 0: {
                const int32_t stop = std::min(n - 1, par + pick(1, 6));
                op = "make block " + std::to_string(par) + ".." + std::to_string(stop);
                list.MakeCollapsibleBlock(par, stop);
                break;
            }
            case 1:
            case 2: {
                const bool collapse = rng() % 2 == 0;
                const int lvl = pick(1, 4);
                op = std::string(collapse ? "fold" : "unfold") + " blocks at " + std::to_string(par) +
                     " level " + std::to_string(lvl);
                if (rng() % 2)
                    blockFolds += list.CollapseExpandPar(par, lvl, rng() % 3 ? lvl : INT_MAX, collapse);
                else
                    blockFolds += list.CollapseExpandBlock(par, lvl, collapse);
                break;
            }
            case 3:
                op = "remove block at " + std::to_string(par);
                if (rng() % 3 == 0) list.RemoveCollapsibleBlock(par);
                break;
            case 4:
            case 5:
            case 6: {
                TVelinNavigator nav(&edit);
                const int32_t offset = pick(0, GetParLength(*list.ParPointers(par)));
                nav.SetPos(list.ParPointers(par)->StartOffset + offset);
                if (rng() % 2) nav.RightOfDyn();
                const int how = int(rng() % 5);
                op = "section op " + std::to_string(how) + " at " + std::to_string(par) + ":" +
                     std::to_string(offset);
                switch (how) {
                case 0:
                    sectionFolds += nav.Collapse(false);
                    break;
                case 1:
                    sectionFolds += nav.Collapse(true);
                    break;
                case 2:
                    sectionFolds += nav.Expand(false);
                    break;
                case 3:
                    sectionFolds += nav.Expand(true);
                    break;
                default:
                    sectionFolds += nav.ExpandAllLevels();
                    break;
                }
                break;
            }
            default: {
                // Replace up to a few paragraphs' worth of text by nothing, a letter or a break.
                const int32_t from = pick(0, int32_t(list.fTextLen));
                const int32_t to =
                    std::min(int32_t(list.fTextLen), from + (rng() % 3 ? pick(0, 3) : pick(0, 40)));
                const UnicodeString inserted = rng() % 3 == 0 ? u"" : rng() % 2 ? u"x" : u"\r\nab\r\n";
                op = "replace " + std::to_string(from) + ".." + std::to_string(to) + " by " +
                     std::to_string(inserted.size()) + " units";
                TVelinNavigator nav1(&edit), nav2(&edit);
                nav1.SetPos(from);
                nav2.SetPos(to);
                int32_t lengthChange = 0, linesChange = 0;
                bool removedDyn = false;
                edit.BeginUpdate();
                list.InsertBuf(inserted.c_str(), nav1, nav2, false, false, lengthChange, linesChange,
                               removedDyn);
                edit.EndUpdate();
                // What a re-parse leaves: each paragraph starts with the attribute in force before it.
                test::ChainStartAttributes(list);
                ++edits;
                break;
            }
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": " + op);
            ASSERT_EQ("", list.CheckInvariants()) << test::DumpAttributes(list);
            ASSERT_EQ("", CompareHidden(list)) << test::DumpAttributes(list);
            const std::vector<bool> bySections = HiddenBySections(list);
            for (int32_t p = 0; p < list.Count(); ++p)
                bothHide += bySections[size_t(p)] && vesParHiddenByBlocks(*list.ParPointers(p));
        }
    }
    // The mix reached both kinds of folds, edits, and paragraphs that both kinds hide at once.
    EXPECT_GT(blockFolds, 100);
    EXPECT_GT(sectionFolds, 100);
    EXPECT_GT(edits, 500);
    EXPECT_GT(bothHide, 100);
}
