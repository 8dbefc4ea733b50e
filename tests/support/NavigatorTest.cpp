// Navigator positions: the break between paragraphs, the lazy caches, line numbers, words, text
// copies, registration, and random access checked against a linear search.
#include "editor/VelinEdit.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using namespace velin;

namespace {

// Shared setup for the tests that load a small text and move one navigator through it. Declaration
// order matters: list and nav are both built from edit, and members are destroyed in reverse, so
// nav unregisters before edit goes. An editor frees the navigators still registered with it, which
// must never happen to a member object.
class NavigatorTest : public ::testing::Test {
protected:
    TVelinEdit edit{nullptr};
    TParagraphsList& list = *edit.IParList();
    TVelinNavigator nav{&edit};

    // The ASSERT leaves only this helper when it fails, so the test that called it still runs on.
    // Loading again replaces the text, which lets a test start over from fresh records.
    void Load(UnicodeStringView text) {
        test::LoadText(edit, text);
        ASSERT_EQ("", list.CheckInvariants());
    }
    // An empty string means that no inconsistency was found. The first check compares what the
    // navigator has cached with the records; the second looks at the records alone.
    void ExpectSane() {
        EXPECT_EQ("", nav.CheckCaches());
        EXPECT_EQ("", list.CheckInvariants());
    }
};

} // namespace

// A paragraph break takes two positions, both counted to the paragraph before it. In "ab\r\ncd"
// the offsets 2 and 3 of paragraph 0 read 13 and 10, so paragraph 1 starts at 4. The end of the
// text, position 6, also reads 13 although no break follows.
TEST_F(NavigatorTest, BreakPositionsReadCrThenLf) {
    Load(u"ab\r\ncd");
    const struct {
        int32_t pos;
        int32_t par;
        int32_t offset;
        WideChar text;
    } cases[] = {
        {0, 0, 0, u'a'}, {1, 0, 1, u'b'}, {2, 0, 2, 13}, {3, 0, 3, 10},
        {4, 1, 0, u'c'}, {5, 1, 1, u'd'}, {6, 1, 2, 13},
    };
    // The first pass finds every position from nothing; the second moves on from the previous
    // position with the caches still filled. Both must give the same answers.
    for (bool fresh : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.pos);
            if (fresh) nav.Invalidate();
            nav.SetPos(c.pos);
            EXPECT_EQ(c.par, nav.ParNumber());
            EXPECT_EQ(c.offset, nav.ParOffset());
            EXPECT_EQ(c.text, nav.Text());
            ExpectSane();
        }
    }
}

// The text is 3 + 2 + 2 = 7 positions long, and 7 itself, the end, is a valid position. Offsets
// are held to the paragraph's length, so SetParOffset(100) stops at 3 and does not reach the line
// feed at offset 4, which SetPos can. Paragraph numbers are not clamped: an index outside the list
// raises.
TEST_F(NavigatorTest, PositionsOutsideTheTextAreClamped) {
    Load(u"abc\r\nde");
    nav.SetPos(1000);
    EXPECT_EQ(7, nav.Pos());
    EXPECT_EQ(1, nav.ParNumber());
    nav.SetPos(-5);
    EXPECT_EQ(0, nav.Pos());
    EXPECT_EQ(0, nav.ParNumber());
    nav.SetParOffset(100);
    EXPECT_EQ(3, nav.ParOffset());
    nav.SetParOffset(-3);
    EXPECT_EQ(0, nav.ParOffset());
    EXPECT_THROW(nav.SetParNumber(2), EListError);
    EXPECT_THROW(nav.SetParNumber(-1), EListError);
    ExpectSane();
}

TEST_F(NavigatorTest, ForwardMovesKeepTheCachesAndOtherMovesDropThem) {
    Load(u"0123456789\r\nxy");
    test::AddAttribute(list, 0, 2);
    test::AddAttribute(list, 0, 5);
    test::SetLineStops(list, 0, {4, 8, 10});
    nav.SetPos(1);
    // These two reads fill the attribute and line caches; without them the next move would have
    // nothing to advance.
    EXPECT_EQ(0, nav.DynNb());
    EXPECT_EQ(0, nav.ParLine());
    nav.SetPos(6); // forward in the same paragraph: advanced in place
    EXPECT_EQ("", nav.CheckCaches());
    // Offset 6 lies past the attributes at 2 and 5, and in the second line, which covers 4 to 8.
    EXPECT_EQ(2, nav.DynNb());
    EXPECT_EQ(1, nav.ParLine());
    nav.SetPos(8); // at a wrap point a forward move lands on the later line
    EXPECT_EQ(2, nav.ParLine());
    nav.SetPos(3); // backwards: both dropped, recomputed on demand
    EXPECT_EQ("", nav.CheckCaches());
    EXPECT_EQ(1, nav.DynNb());
    EXPECT_EQ(0, nav.ParLine());
    nav.SetPos(13); // into the next paragraph: the paragraph cache goes too
    // Paragraph 1 starts at 10 + 2 = 12, so position 13 is its offset 1, and it has no attributes
    // to count.
    EXPECT_EQ(1, nav.ParNumber());
    EXPECT_EQ(1, nav.ParOffset());
    EXPECT_EQ(0, nav.DynNb());
    ExpectSane();
}

TEST_F(NavigatorTest, OffsetsAtWrapPointsBelongToTheEarlierLineOnlyWhenSetByOffset) {
    Load(u"0123456789");
    test::SetLineStops(list, 0, {4, 8, 10});
    nav.SetParNumber(0); // line cache known (0)
    nav.SetParOffset(4);
    EXPECT_EQ(0, nav.ParLine());
    nav.Invalidate();
    nav.SetPos(4);
    EXPECT_EQ(1, nav.ParLine());
    nav.SetParLine(2);
    EXPECT_EQ(2, nav.ParLine());
    EXPECT_EQ(8, nav.ParOffset());
    // A line number too high ends on the last line, here 2, which starts at offset 8.
    nav.SetParLine(9);
    EXPECT_EQ(2, nav.ParLine());
    nav.SetCol(1);
    EXPECT_EQ(9, nav.ParOffset());
    EXPECT_EQ(1, nav.Col());
    // The column is limited to the line's end: 8 + 1 gives offset 9 above, but 8 + 50 stops at 10.
    nav.SetCol(50);
    EXPECT_EQ(10, nav.ParOffset());
    EXPECT_EQ(u"89", nav.Line());
    ExpectSane();
}

// DynNb counts the attributes at or before the position, so setting it to n moves to the nth
// attribute and 0 moves to the paragraph's start. With two attributes the valid values are 0 to 2;
// others leave the position alone.
TEST_F(NavigatorTest, DynNbMovesToAttributesAndIgnoresOthers) {
    Load(u"abcdefgh");
    test::AddAttribute(list, 0, 3);
    test::AddAttribute(list, 0, 6);
    nav.SetPos(5);
    nav.SetDynNb(2);
    EXPECT_EQ(6, nav.Pos());
    EXPECT_EQ(2, nav.DynNb());
    nav.SetDynNb(3); // run length + 1: ignored
    EXPECT_EQ(6, nav.Pos());
    nav.SetDynNb(-1);
    EXPECT_EQ(6, nav.Pos());
    nav.SetDynNb(0);
    EXPECT_EQ(0, nav.Pos());
    EXPECT_EQ(0, nav.DynNb());
    ExpectSane();
}

// A position on a delimiter or on either half of a break yields the word that ends just before it:
// 3 is the space after "abc", 7 and 8 are the break after "def", and 12 is the comma after "x".
// Both break positions of the empty paragraph, 9 and 10, give an empty word.
TEST_F(NavigatorTest, WordsStopAtTheEditorsDelimiters) {
    Load(u"abc def\r\n\r\nx,yz");
    const struct {
        int32_t pos;
        const char16_t* word;
    } cases[] = {
        {0, u"abc"}, {2, u"abc"}, {3, u"abc"}, {4, u"def"}, {7, u"def"}, {8, u"def"},
        {9, u""},    {10, u""},   {11, u"x"},  {12, u"x"},  {13, u"yz"}, {15, u"yz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        nav.SetPos(c.pos);
        EXPECT_EQ(UnicodeString(c.word), nav.Word());
    }
    // With the space as the only separator the comma becomes part of the word.
    edit.SetSeparators(" ");
    nav.SetPos(11);
    EXPECT_EQ(u"x,yz", nav.Word());
}

TEST_F(NavigatorTest, StyleAppliesTheCodesFromTheLineStart) {
    // The literal is split because a hex escape takes in every hex digit after it: b and c
    // directly behind the codes would be read as part of them.
    Load(u"a\x02"
         u"b\x01"
         u"c");
    nav.SetPos(4);
    EXPECT_TRUE(nav.Style().Empty()); // StaticFormat off
    list.SetStaticFormat(true);
    // A code counts only once the position is past it. Position 1 stands on the first code and has
    // no style yet; 2 is bold, and 4, behind the second code, is bold and italic.
    const struct {
        int32_t pos;
        TVelinFontStyles style;
    } cases[] = {
        {0, {}}, {1, {}}, {2, {vfsBold}}, {4, {vfsBold, vfsItalic}}, {5, {vfsBold, vfsItalic}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        nav.SetPos(c.pos);
        EXPECT_EQ(int(c.style.Bits()), int(nav.Style().Bits()));
    }
    // The style a paragraph starts with is the base the codes add to, so position 2 has underline
    // as well as bold.
    SetStartAttrib(*list.ParPointers(0), {vfsUnderline});
    nav.SetPos(2);
    EXPECT_EQ(int(TVelinFontStyles({vfsUnderline, vfsBold}).Bits()), int(nav.Style().Bits()));
}

// The length counts both characters of a break, and a copy may begin or end between them: from 3,
// on a line feed, two characters are "\nc". A length beyond the text is cut at its end, and a
// negative one copies nothing.
TEST_F(NavigatorTest, GetTextBufWritesBreaksAsCrLf) {
    Load(u"ab\r\ncd\r\n\r\ne");
    const struct {
        int32_t pos;
        int32_t len;
        const char16_t* text;
    } cases[] = {
        {2, 3, u"\r\nc"}, {3, 2, u"\nc"}, {0, 11, u"ab\r\ncd\r\n\r\ne"}, {6, 4, u"\r\n\r\n"}, {9, 50, u"\ne"},
        {11, 1, u""},     {0, -4, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        nav.SetPos(c.pos);
        WideChar buffer[64];
        // The filler makes the terminating zero provable, since the buffer would otherwise hold
        // arbitrary values. The terminator is not part of the requested length: {0, 11} returns 11
        // and puts the zero at index 11, so the buffer needs one more element than asked for.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const int32_t n = nav.GetTextBuf(buffer, c.len);
        EXPECT_EQ(UnicodeString(c.text), UnicodeString(buffer, size_t(n)));
        EXPECT_EQ(0, buffer[n]);
        EXPECT_EQ(c.pos, nav.Pos());
    }
}

TEST_F(NavigatorTest, LineNumbersFollowWrappingAndHiddenParagraphs) {
    Load(u"p0\r\np1\r\np2\r\np3");
    // A collapsed attribute section from the end of paragraph 0 into paragraph 1 hides it.
    test::AddAttribute(list, 0, 2, 1, {vedCollapsible, vedCollapsed});
    test::AddAttribute(list, 1, 2, 0);
    test::SetHidden(list, 1, true);
    edit.SetWordWrap(false);
    nav.SetPos(list.ParPointers(2)->StartOffset);
    EXPECT_EQ(2, nav.TrueLineNumber());
    // Only paragraph 0 is visible before paragraph 2, so its visible line is 1 while its true line
    // stays 2.
    EXPECT_EQ(1, nav.VisibleLineNumber());
    nav.SetParNumber(1);
    EXPECT_EQ(1, nav.VisibleLineNumber()); // a hidden paragraph reads its start line
    EXPECT_FALSE(nav.IsVisible());
    nav.SetTrueLineNumber(3);
    EXPECT_EQ(3, nav.ParNumber());
    nav.SetTrueLineNumber(99);
    EXPECT_EQ(3, nav.ParNumber());
    nav.SetVisibleLineNumber(1);
    EXPECT_EQ(2, nav.ParNumber()); // the visible paragraph on line 1, not the hidden one
    ExpectSane();
}

// Paragraphs 0, 1, 2 and 4 show 3 + 1 + 2 + 1 = 7 lines. The list of expected lines is built
// without the navigator's search, so an error there cannot hide in both.
TEST_F(NavigatorTest, EveryDisplayLineIsReachedByNumber) {
    Load(u"aaaaaaaaaa\r\nbb\r\ncccccccc\r\ndddd\r\ne");
    // A collapsed attribute section from the end of paragraph 2 into paragraph 3 hides it.
    test::AddAttribute(list, 2, 8, 1, {vedCollapsible, vedCollapsed});
    test::AddAttribute(list, 3, 4, 0);
    test::SetLineStops(list, 0, {3, 6, 10});
    test::SetLineStops(list, 2, {4, 8});
    test::SetHidden(list, 3, true);
    edit.SetWordWrap(true);
    // Expected (paragraph, line) of each visible line number, by a walk over the records.
    std::vector<std::pair<int32_t, int32_t>> lines;
    for (int32_t p = 0; p < list.Count(); ++p)
        if (!list.ParPointers(p)->ParState.Contains(vepHidden))
            for (int32_t l = 0; l < GetLineCount(*list.ParPointers(p)); ++l) lines.emplace_back(p, l);
    ASSERT_EQ(size_t(list.fVisibleLineCount), lines.size());
    for (int32_t n = 0; n < int32_t(lines.size()); ++n) {
        SCOPED_TRACE(n);
        // The start jumps about, 0, 7, 14, 1, 8 and so on, so the target is approached from before
        // and behind with differing caches.
        nav.SetPos(int32_t(n * 7 % 20)); // start from anywhere
        nav.SetVisibleLineNumber(n);
        EXPECT_EQ(lines[size_t(n)], std::make_pair(nav.ParNumber(), nav.ParLine()));
        EXPECT_EQ(n, nav.VisibleLineNumber());
        EXPECT_EQ(vesLineAt(*nav.Par(), nav.ParLine()).Start, nav.ParOffset());
        ExpectSane();
    }
    nav.SetVisibleLineNumber(1000);
    EXPECT_EQ(lines.back(), std::make_pair(nav.ParNumber(), nav.ParLine()));
    nav.SetTrueLineNumber(4);
    EXPECT_EQ(std::make_pair(2, 0), std::make_pair(nav.ParNumber(), nav.ParLine()));
    EXPECT_EQ(4, nav.TrueLineNumber());
}

TEST_F(NavigatorTest, AssignCopiesPositionAndCaches) {
    Load(u"abc\r\ndefgh");
    test::AddAttribute(list, 1, 2);
    nav.SetPos(8);
    EXPECT_EQ(1, nav.DynNb());
    TVelinNavigator other(&edit);
    other.Assign(nav);
    EXPECT_EQ(8, other.Pos());
    EXPECT_EQ(1, other.ParNumber());
    EXPECT_EQ(1, other.DynNb());
    EXPECT_EQ("", other.CheckCaches());
    EXPECT_EQ(nav.Par(), other.NavLines()->LLPar);
    // Dropping the caches leaves the position, from which the paragraph is found again.
    other.Invalidate();
    EXPECT_EQ(8, other.Pos());
    EXPECT_EQ(1, other.ParNumber());
}

// The range runs from a text position to the end of a paragraph, here from 7 through paragraph 1,
// which covers 5 to 11. Only navigators inside it may lose their caches.
TEST_F(NavigatorTest, InvalidateNavsDropsLineAndAttributeCachesInItsRangeOnly) {
    Load(u"abc\r\ndefgh\r\nij");
    TVelinNavigator inRange(&edit), beforeRange(&edit), afterRange(&edit);
    inRange.SetPos(9);     // paragraph 1, offset 4
    beforeRange.SetPos(6); // paragraph 1, offset 1: before the from position
    afterRange.SetPos(12); // paragraph 2: beyond the last paragraph
    for (TVelinNavigator* n : {&inRange, &beforeRange, &afterRange}) {
        // Reading both values caches them, so that the changed records below really make something
        // stale.
        n->ParLine();
        n->DynNb();
    }
    // What an edit of paragraph 1 does to its records: new line breaks and an attribute.
    test::SetLineStops(list, 1, {2, 5});
    test::AddAttribute(list, 1, 3);
    // Proves that the cache is stale before the call; otherwise the checks after it would pass
    // without any invalidation.
    EXPECT_NE("", inRange.CheckCaches());
    InvalidateNavs(edit.INavigators(), 7, 1);
    EXPECT_EQ("", inRange.CheckCaches());
    EXPECT_EQ(1, inRange.ParLine());
    EXPECT_EQ(1, inRange.DynNb());
    EXPECT_EQ(0, beforeRange.ParLine()); // kept as it was (and still right here)
    EXPECT_EQ("", afterRange.CheckCaches());
}

// The sweep over many changes must leave every navigator as the calls one change at a time do.
TEST_F(NavigatorTest, InvalidateNavsForChangesEqualsOneCallPerChange) {
    // Each paragraph has 8 characters and a break of 2, so paragraph p starts at p * 10 and the
    // text ends at 48. A change therefore starts at offset 0 to 8 of its paragraph, and the
    // changes are gathered in ascending order with at most one per paragraph.
    const UnicodeString text = u"abcdefgh\r\nijklmnop\r\nqrstuvwx\r\nyzABCDEF\r\nGHIJKLMN";
    std::mt19937 rng(11);
    int effective = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<TNavChange> changes;
        for (int32_t p = 0; p < 5; ++p)
            if (rng() % 2 == 0) changes.push_back({p, p * 10 + int32_t(rng() % 9)});
        // Which navigators keep a stale cache after the invalidation, by position.
        auto staleAfter = [&](int Mode) { // 0 none, 1 one call per change, 2 the sweep
            // Reloading gives every mode the same untouched records to begin with.
            Load(text);
            std::vector<std::unique_ptr<TVelinNavigator>> navs;
            for (int32_t pos = 0; pos <= 48; ++pos) {
                // The editor keeps the navigators' addresses, so each is allocated separately and
                // stays put when the vector grows.
                navs.push_back(std::make_unique<TVelinNavigator>(&edit));
                navs.back()->SetPos(pos);
                navs.back()->ParLine();
                navs.back()->DynNb();
            }
            // All paragraphs change here, not just those listed in the changes. Navigators outside
            // the listed ranges thus stay stale, and a sweep that invalidates too much is noticed
            // as well as one that misses some.
            for (int32_t p = 0; p < 5; ++p) {
                test::SetLineStops(list, p, {2, 5, 8});
                test::AddAttribute(list, p, 1);
            }
            if (Mode == 2) InvalidateNavsForChanges(edit.INavigators(), changes.data(), changes.size());
            if (Mode == 1)
                for (const TNavChange& c : changes) InvalidateNavs(edit.INavigators(), c.FromPos, c.ParNb);
            std::vector<bool> stale;
            for (const auto& n : navs) stale.push_back(n->CheckCaches() != "");
            return stale;
        };
        const std::vector<bool> expected = staleAfter(1);
        EXPECT_EQ(expected, staleAfter(2));
        // Counts the rounds in which invalidating made a difference, so that agreement between the
        // two forms is not just both doing nothing.
        if (expected != staleAfter(0)) ++effective;
    }
    EXPECT_GT(effective, 20); // most rounds drop some stale cache
}

// The view writes through to the paragraph's record. One line fits the compact record, and a
// second makes the paragraph carry extra data. A paragraph keeps at least one line, so a count of
// 0 leaves 1.
TEST_F(NavigatorTest, LinesViewFollowsTheParagraph) {
    Load(u"abcdef\r\ngh");
    nav.SetPos(1);
    TLinesList* lines = nav.NavLines();
    EXPECT_EQ(list.ParPointers(0), lines->LLPar);
    EXPECT_EQ(1, lines->Count());
    EXPECT_EQ(6, lines->LinePointers(0)->Stop);
    EXPECT_THROW(lines->LinePointers(1), EListError);
    lines->SetItems(0, LineInfo{0, 6, 42, 42, 0, 0, 6, {}, 0, false});
    EXPECT_FALSE(list.ParPointers(0)->ParState.Contains(vepHasExtra));
    EXPECT_EQ(42, GetFirstLine(*list.ParPointers(0)).LineWidth); // kept by the compact record
    lines->SetCount(2);
    EXPECT_TRUE(list.ParPointers(0)->ParState.Contains(vepHasExtra));
    lines->SetItems(0, LineInfo{0, 4, 4, 4, 0, 0, 4, {}, 0, false});
    lines->SetItems(1, LineInfo{4, 6, 2, 2, 0, 0, 6, {}, 0, false});
    EXPECT_EQ(2, lines->Add(LineInfo{6, 6, 0, 0, 0, 0, 6, {}, 0, false}));
    EXPECT_EQ(3, lines->Count());
    lines->SetCount(0);
    EXPECT_EQ(1, lines->Count());
    // Makes the single line span the whole paragraph again and renumbers, so that the closing
    // consistency check has matching records.
    lines->SetItems(0, LineInfo{0, 6, 6, 6, 0, 0, 6, {}, 0, false});
    test::Renumber(list);
    nav.SetPos(8);
    EXPECT_EQ(list.ParPointers(1), nav.NavLines()->LLPar);
    ExpectSane();
}

TEST(NavigatorBinding, OnlyAnEditorTakesANavigator) {
    TComponent plain(nullptr);
    try {
        TVelinNavigator bad(&plain);
        FAIL() << "no exception";
    } catch (const ENotAVelinEdit& e) {
        EXPECT_EQ(u"Internal error: component is not a TVelinEdit", e.Message());
    }
    TVelinEdit edit(nullptr);
    // Counts are compared with this starting value rather than with 0, so navigators the editor
    // may already hold do not matter.
    const size_t registered = edit.INavigators().size();
    {
        TVelinNavigator nav(&edit);
        EXPECT_EQ(registered + 1, edit.INavigators().size());
        EXPECT_EQ(&nav, edit.INavigators().back());
        TVelinNavigator detached(nullptr);
        EXPECT_EQ(nullptr, detached.VEdit());
        detached.SetVEdit(&edit); // bound but not registered
        EXPECT_EQ(registered + 1, edit.INavigators().size());
        EXPECT_EQ(0, detached.ParNumber());
        detached.SetVEdit(nullptr);
    }
    EXPECT_EQ(registered, edit.INavigators().size());
}

// A navigator without an editor has no text to stand in: whatever needs the text names that cause,
// not an index.
TEST(NavigatorBinding, ADetachedNavigatorRaisesNotAnEditorWhereItNeedsTheText) {
    const struct {
        const char* name;
        std::function<void(TVelinNavigator&)> call;
    } cases[] = {
        {"ParNumber", [](TVelinNavigator& n) { n.ParNumber(); }},
        {"SetParNumber", [](TVelinNavigator& n) { n.SetParNumber(0); }},
        {"ParLine", [](TVelinNavigator& n) { n.ParLine(); }},
        {"DynNb", [](TVelinNavigator& n) { n.DynNb(); }},
        {"TrueLineNumber", [](TVelinNavigator& n) { n.TrueLineNumber(); }},
        {"DisplayY", [](TVelinNavigator& n) { n.DisplayY(); }},
        {"Text", [](TVelinNavigator& n) { n.Text(); }},
        {"Word", [](TVelinNavigator& n) { n.Word(); }},
        {"ForwardToDyn", [](TVelinNavigator& n) { n.ForwardToDyn(10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVelinNavigator detached(nullptr);
        try {
            c.call(detached);
            ADD_FAILURE() << "no exception";
        } catch (const ENotAVelinEdit& e) {
            EXPECT_EQ(u"Internal error: component is not a TVelinEdit", e.Message());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "raised " << e.what();
        }
    }
}

// The navigators are raw pointers because leaving the inner scope destroys the editor, which
// deletes them. Freeing a deletes b in the middle of that, so the editor's loop has to cope with a
// list that shrinks under it.
TEST(NavigatorBinding, DestroyingTheEditorFreesItsNavigatorsAndFiresOnFree) {
    std::vector<TObject*> freed;
    TVelinNavigator* a;
    TVelinNavigator* b;
    {
        TVelinEdit edit(nullptr);
        a = new TVelinNavigator(&edit);
        b = new TVelinNavigator(&edit);
        a->SetOnFree([&](TObject* sender) {
            // Recording comes before the delete, since b's own handler runs inside it; that gives
            // the order a, b.
            freed.push_back(sender);
            delete b; // a handler may free another registered navigator
        });
        b->SetOnFree([&](TObject* sender) { freed.push_back(sender); });
    }
    // The exact list also shows that b was freed once, not again by the editor.
    EXPECT_EQ((std::vector<TObject*>{a, b}), freed);
}

TEST(NavigatorRandomAccess, AgreesWithALinearSearchOverManyParagraphs) {
    TVelinEdit edit(nullptr);
    TParagraphsList& list = *edit.IParList();
    test::LoadRandomParagraphs(list, 20000, 120, 11);
    ASSERT_EQ("", list.CheckInvariants());
    // The paragraph of every position, by a plain walk over the records.
    std::vector<int32_t> parOf;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const ParInfo& p = *list.ParPointers(i);
        // A paragraph owns its characters and the two break positions; the last has no break but
        // owns the end position. For "ab\r\ncd" that is 4 + 3 = 7, the text length plus one.
        const int32_t positions = GetParLength(p) + (i + 1 < list.Count() ? 2 : 1);
        parOf.insert(parOf.end(), size_t(positions), i);
    }
    ASSERT_EQ(size_t(list.fTextLen) + 1, parOf.size());
    TVelinNavigator nav(&edit);
    std::mt19937 rng(5);
    for (int k = 0; k < 20000; ++k) {
        // The + 1 lets the end of the text be drawn too.
        const int32_t pos = int32_t(rng() % uint32_t(list.fTextLen + 1));
        nav.SetPos(pos);
        ASSERT_EQ(parOf[size_t(pos)], nav.ParNumber()) << "position " << pos;
        ASSERT_EQ(pos - list.ParPointers(nav.ParNumber())->StartOffset, nav.ParOffset());
        ASSERT_EQ("", nav.CheckCaches());
    }
    // A walk in steps of a few positions, crossing every kind of boundary.
    for (int32_t pos = 0; pos <= list.fTextLen; pos += 1 + int32_t(rng() % 7)) {
        nav.SetPos(pos);
        ASSERT_EQ(parOf[size_t(pos)], nav.ParNumber()) << "position " << pos;
    }
}
