// Collapsible blocks of the paragraph list: nesting, hidden paragraphs and line counts, requests that
// do not match the blocks, removal, and random operations checked against a plain model of blocks.
#include "platform/SysUtils.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <sstream>
#include <tuple>

using namespace velin;

namespace {

// The block state of one paragraph: level, levels beside the marks, collapsed levels, hidden flag
// and the lines it shows.
std::string BlockLine(const ParInfo& p) {
    std::ostringstream out;
    out << "level " << vesBlockLevel(p.BlockState);
    // The number is how many levels were already open before this paragraph: "level 2 start>0"
    // means that levels 1 and 2 both begin here. The end mark likewise gives the levels that go on
    // after it. A paragraph in the middle of a block prints neither.
    if (p.BlockState.Contains(vebStartBlock)) out << " start>" << vesGetParBlockStartLevel(p);
    if (p.BlockState.Contains(vebEndBlock)) out << " end>" << vesGetParBlockEndLevel(p);
    // Runs past the deepest allowed level, 31, so that a stray flag above it shows up in the text
    // too.
    for (int k = 1; k <= 33; ++k)
        if (vesGetParCollapsed(p, k)) out << " c" << k;
    if (p.ParState.Contains(vepHidden)) out << " hidden";
    out << " shows " << vesParVisibleLineCount(p);
    return out.str();
}

// Everything the block operations may touch: the records, their block state and the list's totals
// and modified range.
std::string Dump(const TParagraphsList& list) {
    std::ostringstream out;
    out << test::DumpParagraphs(list);
    for (int32_t i = 0; i < list.Count(); ++i) out << i << ": " << BlockLine(*list.ParPointers(i)) << '\n';
    // The modified range is part of the text, so a refused request that only widened the range
    // would still show as a difference.
    out << "visible " << list.fVisibleLineCount << " true " << list.fTrueLineCount << " mod "
        << list.fModStartPar << ".." << list.fModStopPar << " line " << list.fModStartLine << " offset "
        << list.fModLinesOffset << " start-stop " << list.fLastStartStopParsed
        << (list.fNoCompleteFormat ? " partial" : "") << '\n';
    return out.str();
}

// An empty range starts behind the last paragraph and stops before the first, so the first change
// sets both ends. With 8 paragraphs it is 8..-1, and a change of 2..5 makes it 2..5. The line
// offset restarts at 0 and then counts only what follows.
void ResetModifiedRange(TParagraphsList& list) {
    list.fModStartLine = list.fTrueLineCount;
    list.fModStartPar = list.Count();
    list.fModStopPar = -1;
    list.fModLinesOffset = 0;
}

class BlocksTest : public ::testing::Test {
protected:
    // Small chunks, so that line updates cross chunk boundaries.
    TParagraphsList list{3};

    // Paragraphs "p0".."p<n-1>", or longer where Lines gives a paragraph several display lines.
    void Load(int32_t n, const std::vector<std::pair<int32_t, std::vector<int32_t>>>& Lines = {}) {
        std::vector<UnicodeString> pars;
        // The text is "paragraph " and the number, 11 characters for a one-digit number, which is
        // why the line stops given by the tests end at 11.
        for (int32_t i = 0; i < n; ++i) pars.push_back(u"paragraph " + AsciiToUtf16(std::to_string(i)));
        test::LoadParagraphs(list, pars);
        // Stops are the end positions of the display lines within the text: {3, 6, 11} gives three
        // lines, the last ending with the text.
        for (const auto& [index, stops] : Lines) test::SetLineStops(list, index, stops);
        // Loading is itself a change, so the range is emptied for the test to see only its own
        // operations.
        ResetModifiedRange(list);
        ASSERT_EQ("", list.CheckInvariants());
    }
    // A hidden paragraph shows no lines, so its start line equals that of the next shown paragraph
    // after it.
    std::vector<int32_t> StartLines() const {
        std::vector<int32_t> lines;
        for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.ParPointers(i)->StartLine);
        return lines;
    }
    // One character per paragraph: 'h' hidden, '.' shown.
    std::string Hidden() const {
        std::string s;
        for (int32_t i = 0; i < list.Count(); ++i)
            s += list.ParPointers(i)->ParState.Contains(vepHidden) ? 'h' : '.';
        return s;
    }
    // Counts the blocks around each paragraph, folded or not.
    std::vector<int> Levels() const {
        std::vector<int> levels;
        for (int32_t i = 0; i < list.Count(); ++i)
            levels.push_back(vesBlockLevel(list.ParPointers(i)->BlockState));
        return levels;
    }
};

} // namespace

TEST_F(BlocksTest, BlockCollapsesToTheFirstLineOfItsFirstParagraph) {
    // Paragraph 2 has three display lines and paragraph 4 two: eleven lines in all.
    Load(8, {{2, {3, 6, 11}}, {4, {5, 11}}});
    const std::vector<int32_t> expanded{0, 1, 2, 5, 6, 8, 9, 10};
    ASSERT_EQ(expanded, StartLines());

    // Both ends belong to the block. Making it does not fold it, so levels and marks change while
    // the start lines stay.
    list.MakeCollapsibleBlock(2, 5);
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 1, 1, 0, 0}), Levels());
    EXPECT_EQ("level 1 start>0 shows 3", BlockLine(*list.ParPointers(2)));
    EXPECT_EQ("level 1 end>0 shows 1", BlockLine(*list.ParPointers(5)));
    EXPECT_EQ(expanded, StartLines());
    // The new marks and levels count as modifications even though no line moved.
    EXPECT_EQ(2, list.fModStartPar);
    EXPECT_EQ(5, list.fModStopPar);
    EXPECT_EQ("", list.CheckInvariants());

    ResetModifiedRange(list);
    // The arguments are the paragraph, the level and whether to collapse. The result tells whether
    // any paragraph became hidden or shown.
    EXPECT_TRUE(list.CollapseExpandBlock(2, 1, true));
    EXPECT_EQ("...hhh..", Hidden());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 3, 3, 3, 4}), StartLines());
    EXPECT_EQ(5, list.fVisibleLineCount);
    EXPECT_EQ(11, list.fTrueLineCount);
    // Two lines of paragraph 2 go, one of 3, two of 4 and one of 5: six in all, from 11 to 5. The
    // true line count does not change.
    EXPECT_EQ(-6, list.fModLinesOffset);
    EXPECT_EQ(2, list.fModStartPar);
    EXPECT_EQ(5, list.fModStopPar);
    EXPECT_EQ(2, list.fModStartLine);
    EXPECT_EQ("", list.CheckInvariants());
    EXPECT_FALSE(list.CollapseExpandBlock(2, 1, true)); // already collapsed
    EXPECT_EQ(5, list.fVisibleLineCount);

    // Expanding gives back all three lines of the first paragraph too.
    ResetModifiedRange(list);
    EXPECT_TRUE(list.CollapseExpandBlock(2, 1, false));
    EXPECT_EQ("........", Hidden());
    EXPECT_EQ(expanded, StartLines());
    EXPECT_EQ(11, list.fVisibleLineCount);
    EXPECT_EQ(6, list.fModLinesOffset);
    EXPECT_EQ("", list.CheckInvariants());
}

TEST_F(BlocksTest, NestedBlocksHideWhatTheirCollapsedLevelsHide) {
    // Outer block 1..8 whose first paragraph has three lines; inner block 3..5 whose first has two.
    Load(10, {{1, {4, 8, 11}}, {3, {6, 11}}});
    // The outer block has to be made first, since a range around an existing block is refused.
    list.MakeCollapsibleBlock(1, 8);
    list.MakeCollapsibleBlock(3, 5);
    ASSERT_EQ((std::vector<int>{0, 1, 1, 2, 2, 2, 1, 1, 1, 0}), Levels());
    const std::vector<int32_t> allShown{0, 1, 4, 5, 7, 8, 9, 10, 11, 12};
    const std::vector<int32_t> innerFolded{0, 1, 4, 5, 6, 6, 6, 7, 8, 9};
    // Left are paragraph 0, the first line of paragraph 1 and paragraph 9.
    const std::vector<int32_t> outerFolded{0, 1, 2, 2, 2, 2, 2, 2, 2, 2};
    // The steps share one list and run in order: each starts from the state the one before left,
    // so none can be moved or dropped alone.
    struct Step {
        const char* name;
        std::function<bool()> run;
        // True when a paragraph became hidden or shown. Unfolding the inner block inside the
        // folded outer one changes its state but nothing visible, so the result is false.
        bool result;
        const char* hidden;
        std::vector<int32_t> startLines;
        int32_t visible;
    } steps[] = {
        {"fold inner", [&] { return list.CollapseExpandBlock(3, 2, true); }, true, "....hh....", innerFolded,
         10},
        {"fold outer", [&] { return list.CollapseExpandBlock(1, 1, true); }, true, "..hhhhhhh.", outerFolded,
         3},
        {"unfold inner only", [&] { return list.CollapseExpandBlock(3, 2, false); }, false, "..hhhhhhh.",
         outerFolded, 3},
        {"fold inner inside the folded outer", [&] { return list.CollapseExpandBlock(3, 2, true); }, false,
         "..hhhhhhh.", outerFolded, 3},
        {"unfold outer: inner stays folded", [&] { return list.CollapseExpandBlock(1, 1, false); }, true,
         "....hh....", innerFolded, 10},
        {"unfold both levels around 5", [&] { return list.CollapseExpandPar(5, 1, 2, false); }, true,
         "..........", allShown, 13},
        {"fold every level at 4", [&] { return list.CollapseExpandPar(4, 0, INT_MAX, true); }, true,
         "..hhhhhhh.", outerFolded, 3},
        {"level-0 paragraph", [&] { return list.CollapseExpandPar(9, 0, INT_MAX, false); }, false,
         "..hhhhhhh.", outerFolded, 3},
        {"level beyond the paragraph's means its innermost",
         [&] { return list.CollapseExpandBlock(1, 7, false); }, true, "....hh....", innerFolded, 10},
        {"unfold every level at 4", [&] { return list.CollapseExpandPar(4, 0, INT_MAX, false); }, true,
         "..........", allShown, 13},
    };
    // Hidden flags, start lines and the total are checked apart, because each is stored by the
    // list and could go wrong by itself.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.result, s.run());
        EXPECT_EQ(s.hidden, Hidden());
        EXPECT_EQ(s.startLines, StartLines());
        EXPECT_EQ(s.visible, list.fVisibleLineCount);
        EXPECT_EQ("", list.CheckInvariants());
    }
}

TEST_F(BlocksTest, RequestsThatDoNotMatchTheBlocksChangeNothing) {
    Load(10);
    list.MakeCollapsibleBlock(1, 8);
    list.MakeCollapsibleBlock(3, 5);
    // One block is folded beforehand, so that a refused request has folded state, hidden
    // paragraphs and shortened lines it could damage.
    list.CollapseExpandBlock(3, 2, true);
    // With the range empty, any widening by a refused request shows in the dump.
    ResetModifiedRange(list);
    const std::string before = Dump(list);
    struct Case {
        const char* name;
        std::function<bool()> run;
    } cases[] = {
        {"inside a block, not its start", [&] { return list.CollapseExpandBlock(4, 2, true); }},
        {"level 0", [&] { return list.CollapseExpandBlock(1, 0, true); }},
        {"paragraph outside any block", [&] { return list.CollapseExpandBlock(0, 1, true); }},
        // Paragraph 2 only continues the outer block; an outsized level must not fold it from there.
        {"outsized level where no block starts", [&] { return list.CollapseExpandBlock(2, 5, true); }},
        {"levels of a paragraph outside any block", [&] { return list.CollapseExpandPar(0, 1, 1, true); }},
        {"levels in reverse order", [&] { return list.CollapseExpandPar(4, 3, 1, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(before, Dump(list));
    }
    // Requests without a result: nothing of the list may change.
    struct Request {
        const char* name;
        std::function<void()> run;
    } requests[] = {
        {"one-paragraph block", [&] { list.MakeCollapsibleBlock(5, 5); }},
        {"reversed range", [&] { list.MakeCollapsibleBlock(6, 2); }},
        {"range before the text", [&] { list.MakeCollapsibleBlock(-1, 3); }},
        {"range beyond the text", [&] { list.MakeCollapsibleBlock(8, 10); }},
        {"range entering a block", [&] { list.MakeCollapsibleBlock(2, 4); }},
        {"range leaving a block", [&] { list.MakeCollapsibleBlock(4, 6); }},
        {"range across a block's start", [&] { list.MakeCollapsibleBlock(0, 2); }},
        {"range from a block's last paragraph", [&] { list.MakeCollapsibleBlock(5, 7); }},
        {"range around an existing block", [&] { list.MakeCollapsibleBlock(2, 7); }},
        {"removing at level 0", [&] { list.RemoveCollapsibleBlock(9); }},
    };
    // The requests run one after another on the same list, all against the one dump taken at the
    // start.
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        r.run();
        EXPECT_EQ(before, Dump(list));
    }
    // With ten paragraphs, index 10 is one past the end. Folding and removing throw for a
    // paragraph outside the list, while making a block over such a range is silently ignored, as
    // above.
    for (auto bad : std::vector<std::function<void()>>{[&] { list.CollapseExpandBlock(10, 1, true); },
                                                       [&] { list.CollapseExpandPar(-1, 1, 1, false); },
                                                       [&] { list.RemoveCollapsibleBlock(10); }}) {
        EXPECT_THROW(bad(), EListError);
        // The exception must come before any change is made.
        EXPECT_EQ(before, Dump(list));
    }
}

TEST_F(BlocksTest, RemovingABlockRemovesAndUnfoldsEverythingInside) {
    Load(10, {{1, {4, 8, 11}}, {3, {6, 11}}});
    list.MakeCollapsibleBlock(1, 8); // level 1
    list.MakeCollapsibleBlock(1, 2); // level 2, sharing the first paragraph
    list.MakeCollapsibleBlock(3, 5); // level 2
    list.MakeCollapsibleBlock(4, 5); // level 3
    list.MakeCollapsibleBlock(6, 7); // level 2, after a sibling
    ASSERT_EQ((std::vector<int>{0, 2, 2, 2, 3, 3, 2, 2, 1, 0}), Levels());
    // Each block is named by its first paragraph and its own level. Paragraph 1 appears twice
    // because two blocks begin there.
    for (auto [par, level] : std::vector<std::pair<int32_t, int>>{{4, 3}, {3, 2}, {6, 2}, {1, 2}, {1, 1}})
        list.CollapseExpandBlock(par, level, true);
    ASSERT_EQ("..hhhhhhh.", Hidden());
    ASSERT_EQ("", list.CheckInvariants());

    list.RemoveCollapsibleBlock(5); // the innermost: 4..5
    // Only 4 and 5 lose a level. They stay hidden below because the blocks 3..5 and 1..8 around
    // them are still folded.
    EXPECT_EQ((std::vector<int>{0, 2, 2, 2, 2, 2, 2, 2, 1, 0}), Levels());
    EXPECT_EQ("..hhhhhhh.", Hidden());
    EXPECT_EQ("", list.CheckInvariants());

    // The outer block with the three left inside it, each folded.
    ResetModifiedRange(list);
    // Paragraph 8 lies in the outer block alone, so that block is the innermost one there and
    // takes with it everything inside.
    list.RemoveCollapsibleBlock(8);
    EXPECT_EQ((std::vector<int>(10, 0)), Levels());
    EXPECT_EQ("..........", Hidden());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 4, 5, 7, 8, 9, 10, 11, 12}), StartLines());
    EXPECT_EQ(13, list.fVisibleLineCount);
    // From three visible lines back to 13.
    EXPECT_EQ(10, list.fModLinesOffset);
    EXPECT_EQ(1, list.fModStartPar);
    EXPECT_EQ(8, list.fModStopPar);
    // No mark, flag or hidden state may remain, and each paragraph shows all of its own lines
    // again.
    for (int32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ("level 0 shows " + std::to_string(GetLineCount(*list.ParPointers(i))),
                  BlockLine(*list.ParPointers(i)));
    EXPECT_EQ("", list.CheckInvariants());
}

TEST_F(BlocksTest, BlocksNestThirtyOneDeep) {
    Load(80);
    // Block i runs from i to 79 - i, each one inside the last, down to 30..49 at level 31.
    for (int32_t i = 0; i < TParagraphsList::MaxBlockLevel; ++i) list.MakeCollapsibleBlock(i, 79 - i);
    ASSERT_EQ(31, vesBlockLevel(list.ParPointers(40)->BlockState));
    ASSERT_EQ("", list.CheckInvariants());
    const std::string before = Dump(list);
    list.MakeCollapsibleBlock(30, 49); // would be level 32
    // Lies inside the innermost block and would be level 32 as well.
    list.MakeCollapsibleBlock(35, 40);
    EXPECT_EQ(before, Dump(list));

    EXPECT_TRUE(list.CollapseExpandBlock(30, 31, true));
    // The collapsed flag is stored on the paragraphs of the block, so its last one has it too.
    EXPECT_TRUE(vesGetParCollapsed(*list.ParPointers(49), 31));
    // Block 30..49 keeps its first paragraph and hides 31..49, which is 19.
    EXPECT_EQ(80 - 19, list.fVisibleLineCount);
    EXPECT_TRUE(list.CollapseExpandBlock(19, 20, true));
    // The level 20 block is 19..60 and hides 20..60, 41 paragraphs. The 19 hidden before lie among
    // them and are not counted twice.
    EXPECT_EQ(80 - 41, list.fVisibleLineCount);
    EXPECT_EQ("", list.CheckInvariants());
    // Paragraph 40 lies in all 31 blocks, so the open range of levels unfolds both folded ones.
    EXPECT_TRUE(list.CollapseExpandPar(40, 0, INT_MAX, false));
    EXPECT_EQ(80, list.fVisibleLineCount);
    EXPECT_EQ("", list.CheckInvariants());

    // Folded again, so that the removal has something to unfold.
    list.CollapseExpandBlock(30, 31, true);
    list.RemoveCollapsibleBlock(0); // the outermost and all thirty inside it
    EXPECT_EQ((std::vector<int>(80, 0)), Levels());
    EXPECT_EQ(80, list.fVisibleLineCount);
    EXPECT_EQ("", list.CheckInvariants());
}

TEST_F(BlocksTest, InvariantCheckerFindsBrokenBlockState) {
    struct Case {
        const char* name;
        // Each function breaks one thing behind the list's back, in a state the checker has just
        // accepted.
        std::function<void(TParagraphsList&)> corrupt;
        const char* expected;
    } cases[] = {
        {"shown inside a collapsed block", [](TParagraphsList& l) { test::SetHidden(l, 3, false); },
         "paragraph 3: inside a collapsed block but not hidden"},
        {"flag missing on one paragraph",
         [](TParagraphsList& l) { SetParCollapsed(*l.ParPointers(3), 2, false); },
         "paragraph 3: collapsed flag of level 2 differs"},
        {"flag above the level", [](TParagraphsList& l) { SetParCollapsed(*l.ParPointers(5), 1, true); },
         "paragraph 5: collapsed at level 1 above its level"},
        {"block never closed",
         [](TParagraphsList& l) {
             // The last paragraph is made to look like the start of a level 1 block. No paragraph
             // follows that could end it.
             ParInfo& last = *l.ParPointers(5);
             last.BlockState = vesWithBlockLevel(last.BlockState, 1);
             SetBlockStartMark(last, 0);
         },
         "paragraph 5: blocks left open at the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh list with blocks 1..4 and 2..3, the inner one folded, so that
        // paragraph 3 is hidden and one case's damage does not reach the next.
        Load(6);
        list.MakeCollapsibleBlock(1, 4);
        list.MakeCollapsibleBlock(2, 3);
        list.CollapseExpandBlock(2, 2, true);
        ASSERT_EQ("", list.CheckInvariants());
        c.corrupt(list);
        const std::string found = list.CheckInvariants();
        // Position 0 means that the message begins with the expected text; more may follow it.
        EXPECT_EQ(0u, found.find(c.expected)) << found;
    }
}

namespace {

// Blocks as intervals of paragraphs, with what they imply for every paragraph computed directly.
class BlockModel {
public:
    // Both ends belong to the block. The level is set once and stays right: a new block goes
    // innermost, and removing one takes all blocks inside it, so those left keep their depth.
    struct Interval {
        int32_t start, stop;
        int level;
        bool collapsed;
    };
    // What the blocks make of one paragraph.
    struct Facts {
        // startLevel counts the blocks that began before this paragraph, endLevel those that go on
        // after it. The first paragraph of a lone block has level 1, startLevel 0 and endLevel 1.
        int level = 0, startLevel = 0, endLevel = 0;
        uint64_t collapsed = 0; // bit k: the block of level k around it is collapsed
        bool hidden = false, startsCollapsed = false;
        int32_t shows = 0;
    };

    std::vector<int32_t> lines; // display lines of each paragraph
    // Kept in order of making, which puts an outer block before those inside it. Holding returns
    // indices into this vector, valid until a block is added or removed.
    std::vector<Interval> blocks;

    int32_t Count() const { return int32_t(lines.size()); }
    // Blocks holding paragraph i, by index, outermost first (inner blocks are made later).
    std::vector<size_t> Holding(int32_t i) const {
        std::vector<size_t> found;
        for (size_t b = 0; b < blocks.size(); ++b)
            if (blocks[b].start <= i && i <= blocks[b].stop) found.push_back(b);
        return found;
    }
    // Works everything out anew from the intervals and stores nothing, so a mistake in the list's
    // step-by-step updates is not repeated here.
    Facts At(int32_t i) const {
        Facts f;
        for (const Interval& b : blocks) {
            if (i < b.start || i > b.stop) continue;
            ++f.level;
            // The comparison adds 1 or 0.
            f.startLevel += b.start < i;
            f.endLevel += b.stop > i;
            if (!b.collapsed) continue;
            f.collapsed |= uint64_t(1) << b.level;
            // A folded block hides all its paragraphs but the first, which stays and is cut to one
            // line.
            if (b.start < i)
                f.hidden = true;
            else
                f.startsCollapsed = true;
        }
        // Hidden wins: the first paragraph of a folded block inside another folded block shows
        // nothing, not one line.
        f.shows = f.hidden ? 0 : f.startsCollapsed ? 1 : lines[size_t(i)];
        return f;
    }
    std::vector<bool> AllHidden() const {
        std::vector<bool> h;
        for (int32_t i = 0; i < Count(); ++i) h.push_back(At(i).hidden);
        return h;
    }

    bool Make(int32_t s, int32_t e) {
        // A block needs at least two paragraphs, since a single one would have nothing to hide.
        if (s < 0 || e >= Count() || s >= e) return false;
        const std::vector<size_t> around = Holding(s);
        if (int(around.size()) + 1 > TParagraphsList::MaxBlockLevel) return false;
        // Every paragraph must lie in exactly the same blocks as the first. With a block 3..5, the
        // range 2..7 fails at paragraph 3, so ranges that cross or enclose a block are refused. A
        // second 3..5 passes and nests inside the first.
        for (int32_t i = s + 1; i <= e; ++i)
            if (Holding(i) != around) return false;
        blocks.push_back({s, e, int(around.size()) + 1, false});
        return true;
    }
    // Whether the request matched a block (valid), and whether paragraphs were hidden or shown.
    std::pair<bool, bool> Fold(int32_t p, int level, bool collapse) {
        const Facts f = At(p);
        // A level deeper than the paragraph's own means its innermost block.
        const int k = std::min(f.level, level);
        // The block of level k must begin at this paragraph. In the middle of a lone block
        // startLevel is 1 and k is at most 1, so the request is refused. Levels of 0 and below
        // fail here as well.
        if (k <= f.startLevel) return {false, false};
        return SetCollapsed(p, k, k, collapse);
    }
    std::pair<bool, bool> Par(int32_t p, int startLevel, int endLevel, bool collapse) {
        const int level = At(p).level;
        // Unlike Fold, this works from any paragraph of a block. Both levels are cut to those
        // around it: at level 2, the request 3..1 becomes 2..1 and is refused, while 0..INT_MAX
        // becomes 1..2. Outside any block it becomes 1..0.
        startLevel = std::max(std::min(startLevel, level), 1);
        endLevel = std::min(endLevel, level);
        if (endLevel < startLevel) return {false, false};
        return SetCollapsed(p, startLevel, endLevel, collapse);
    }
    bool Remove(int32_t p) {
        const std::vector<size_t> around = Holding(p);
        if (around.empty()) return false;
        // A copy, because erase_if moves the elements of the vector while the condition still
        // reads it.
        const Interval removed = blocks[around.back()];
        std::erase_if(blocks, [&](const Interval& b) {
            // The extent alone is not enough: an outer block may cover the same paragraphs, and
            // its lower level keeps it.
            return b.level >= removed.level && b.start >= removed.start && b.stop <= removed.stop;
        });
        return true;
    }

private:
    std::pair<bool, bool> SetCollapsed(int32_t p, int fromLevel, int toLevel, bool collapse) {
        const std::vector<bool> before = AllHidden();
        for (size_t b : Holding(p))
            if (blocks[b].level >= fromLevel && blocks[b].level <= toLevel) blocks[b].collapsed = collapse;
        // A matched request is valid even when nothing visible changed, for example on a block
        // inside a folded one.
        return {true, before != AllHidden()};
    }
};

// Where the list differs from the model; empty when it agrees.
std::string CompareWithModel(const TParagraphsList& list, const BlockModel& model) {
    // The next visible line. Hidden paragraphs add nothing to it, so they are expected at the line
    // of the next shown one; after the loop it is the total.
    int32_t line = 0;
    for (int32_t i = 0; i < model.Count(); ++i) {
        const ParInfo& p = *list.ParPointers(i);
        const BlockModel::Facts f = model.At(i);
        // Both sides are written in the same form, so one comparison covers all the facts and a
        // failure shows them side by side.
        std::ostringstream expected;
        expected << "level " << f.level << " from " << f.startLevel << " to " << f.endLevel;
        for (int k = 1; k <= 33; ++k)
            if ((f.collapsed >> k) & 1) expected << " c" << k;
        expected << (f.hidden ? " hidden" : "") << " at " << line << " shows " << f.shows;
        std::ostringstream found;
        found << "level " << vesBlockLevel(p.BlockState) << " from " << vesGetParBlockStartLevel(p) << " to "
              << vesGetParBlockEndLevel(p);
        for (int k = 1; k <= 33; ++k)
            if (vesGetParCollapsed(p, k)) found << " c" << k;
        found << (p.ParState.Contains(vepHidden) ? " hidden" : "") << " at " << p.StartLine << " shows "
              << vesParVisibleLineCount(p);
        if (expected.str() != found.str())
            return "paragraph " + std::to_string(i) + ": " + found.str() + ", expected " + expected.str();
        line += f.shows;
    }
    if (list.fVisibleLineCount != line)
        return "visible lines " + std::to_string(list.fVisibleLineCount) + ", expected " +
               std::to_string(line);
    return {};
}

} // namespace

// Random making, folding, unfolding and removing, valid or not, on paragraphs of one to three lines:
// after every step the list agrees with the model and its invariant checker; a request the model
// rejects leaves the list exactly as it was; a valid one widens the modified range over every
// paragraph whose state changed and counts the visible lines it added or took away.
TEST(BlocksRandom, OperationsAgreeWithAModelOfIntervals) {
    constexpr int32_t count = 24;
    TParagraphsList list(3);
    test::LoadRandomParagraphs(list, count, 9, 17);
    // The fixed seed repeats the same steps on every run, so a step number in a failure can be
    // found again.
    std::mt19937 rng(2024);
    BlockModel model;
    for (int32_t i = 0; i < count; ++i) {
        // Stops have to rise strictly and end at the length. Three lines need at least three
        // characters: length 3 gives 1, 2, 3 and length 9 gives 1, 5, 9, but length 2 would give
        // 1, 2, 2.
        const int32_t length = GetParLength(*list.ParPointers(i));
        if (length >= 3 && rng() % 3 == 0)
            test::SetLineStops(list, i, {1, length / 2 + 1, length});
        else if (length >= 2 && rng() % 3 == 0)
            test::SetLineStops(list, i, {1, length});
        // Read back from the list, so the model starts with the same line counts.
        model.lines.push_back(GetLineCount(*list.ParPointers(i)));
    }
    ASSERT_EQ("", list.CheckInvariants());
    // Both ends can come up: pick(-1, 9) has 11 outcomes. It needs lo <= hi.
    auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
    // About one in forty is just outside the list, before the first or behind the last paragraph,
    // to reach the exceptions.
    auto anyPar = [&] { return rng() % 40 == 0 ? (rng() % 2 ? -1 : count) : pick(0, count - 1); };

    int valid = 0, changed = 0, deepest = 0;
    for (int step = 0; step < 3000; ++step) {
        // Emptied at each step, so that the range and offset checked below belong to this one
        // operation.
        ResetModifiedRange(list);
        const std::string before = Dump(list);
        std::vector<std::string> parsBefore;
        for (int32_t i = 0; i < count; ++i) parsBefore.push_back(BlockLine(*list.ParPointers(i)));
        const int32_t visibleBefore = list.fVisibleLineCount;
        // Making and removing have no result, so for them both result values stay false and agree.
        bool accepted = false, expectedResult = false, result = false, threw = false;
        std::string op;
        const int32_t par = anyPar();
        const bool inList = par >= 0 && par < count;
        const bool collapse = rng() % 2 == 0;
        // The model is asked before the list in each case, and only about paragraphs in the list.
        // An exception therefore leaves the model unchanged and accepted false.
        try {
            switch (rng() % 10) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // Half of the ranges lie inside the innermost block around a paragraph, so that
                // blocks nest deeply; the others fall anywhere, in or out of the list.
                int32_t s = pick(-1, count), e = s + pick(-1, 9);
                const std::vector<size_t> around = model.Holding(pick(0, count - 1));
                if (rng() % 2 == 0 && !around.empty()) {
                    const BlockModel::Interval& inner = model.blocks[around.back()];
                    const bool same = rng() % 2 == 0; // as deep as 31 needs blocks of one extent
                    // Stopping one short of the end leaves room for a last paragraph behind s, so
                    // the range holds at least two. Among 24 paragraphs, blocks that shrink each
                    // time reach only 23 levels (24 paragraphs down to 2), hence the equal
                    // extents.
                    s = same ? inner.start : pick(inner.start, inner.stop - 1);
                    e = same ? inner.stop : pick(s + 1, inner.stop);
                }
                op = "make " + std::to_string(s) + ".." + std::to_string(e);
                accepted = model.Make(s, e);
                list.MakeCollapsibleBlock(s, e);
                break;
            }
            case 4:
            case 5:
            case 6: {
                // The values include -1, 0 and 40, so levels below the first and beyond the
                // deepest are tried too.
                const int level = rng() % 10 == 0 ? 40 : pick(-1, 12);
                op = std::string(collapse ? "fold " : "unfold ") + std::to_string(par) + " level " +
                     std::to_string(level);
                if (inList) std::tie(accepted, expectedResult) = model.Fold(par, level, collapse);
                result = list.CollapseExpandBlock(par, level, collapse);
                break;
            }
            case 7:
            case 8: {
                // The two are drawn independently, so reversed ranges come up as well.
                const int from = pick(-1, 12), to = rng() % 5 == 0 ? INT_MAX : pick(-1, 12);
                op = std::string(collapse ? "fold " : "unfold ") + std::to_string(par) + " levels " +
                     std::to_string(from) + ".." + std::to_string(to);
                if (inList) std::tie(accepted, expectedResult) = model.Par(par, from, to, collapse);
                result = list.CollapseExpandPar(par, from, to, collapse);
                break;
            }
            default:
                op = "remove at " + std::to_string(par);
                if (inList) accepted = model.Remove(par);
                list.RemoveCollapsibleBlock(par);
                break;
            }
        } catch (const EListError&) {
            threw = true;
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + op);
        // Folding and removing must throw exactly when the paragraph is outside the list. Making
        // never throws; par is drawn for it too but not used, so it is left out here.
        ASSERT_EQ(!inList && op.rfind("make", 0) != 0, threw);
        ASSERT_EQ(expectedResult, result);
        ASSERT_EQ("", list.CheckInvariants()) << Dump(list);
        ASSERT_EQ("", CompareWithModel(list, model)) << Dump(list);
        // Steps that threw end here too. The dump includes the modified range, which must still be
        // empty.
        if (!accepted) {
            ASSERT_EQ(before, Dump(list));
            continue;
        }
        ++valid;
        for (int32_t i = 0; i < count; ++i) deepest = std::max(deepest, model.At(i).level);
        ASSERT_EQ(list.fVisibleLineCount - visibleBefore, list.fModLinesOffset);
        for (int32_t i = 0; i < count; ++i) {
            // BlockLine leaves out the start line, so a paragraph that only moved up or down
            // counts as unchanged and may lie outside the range.
            if (BlockLine(*list.ParPointers(i)) == parsBefore[size_t(i)]) continue;
            ++changed;
            ASSERT_LE(list.fModStartPar, i) << "paragraph " << i << " changed outside the modified range";
            ASSERT_GE(list.fModStopPar, i) << "paragraph " << i << " changed outside the modified range";
        }
    }
    // The mix reached valid requests, real changes and the deepest nesting.
    EXPECT_GT(valid, 500);
    // Without these counts the test could pass while most requests were refused or changed
    // nothing.
    EXPECT_GT(changed, 500);
    EXPECT_EQ(TParagraphsList::MaxBlockLevel, deepest);
}

TEST(CollapseHandler, InterfaceIsFoundOnTheComponentsThatImplementIt) {
    struct Handler : TvesCollapseHandler, IveCollapseHandler {
        using TvesCollapseHandler::TvesCollapseHandler;
        // Records the calls, to show that a call through the interface reaches this object.
        std::vector<std::pair<TComponent*, bool>> links;
        void LinkMemo(TComponent* Memo, bool Link) override { links.emplace_back(Memo, Link); }
        void PaintLine(TComponent*, TCanvas&, int32_t, int32_t, const ParInfo&, const LineInfo&) override {}
    };
    TComponent owner(nullptr);
    auto* handler = new Handler(&owner);
    TvesCollapseHandler plain(nullptr);
    // Passed as the component type, so the interface has to be found from what the object really
    // is.
    IveCollapseHandler* found = Supports<IveCollapseHandler>(static_cast<TvesCollapseHandler*>(handler));
    // The interface is a second base class with its own address inside the object, so the handler
    // is converted before the pointers are compared.
    ASSERT_EQ(static_cast<IveCollapseHandler*>(handler), found);
    // Neither the plain component class nor the owner has the interface, and owning a handler does
    // not give it to the owner.
    EXPECT_EQ(nullptr, Supports<IveCollapseHandler>(&plain));
    EXPECT_EQ(nullptr, Supports<IveCollapseHandler>(&owner));
    found->LinkMemo(&owner, true);
    EXPECT_EQ((std::vector<std::pair<TComponent*, bool>>{{&owner, true}}), handler->links);
    EXPECT_STREQ("{DF25A9E7-E02B-4763-99B0-0341F0DE3D74}", InterfaceIID<IveCollapseHandler>());
}
