// Text replacement in the paragraph list: a table of edits compared with compact dumps, then the
// ranges, the errors, a buffer taken from the list's own text and capacity shrinking.
#include "platform/StrBuf.h"
#include "tests/support/InsertBufSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace velin;
using test::Compact;

namespace {

// Receives what InsertBuf reports through its reference parameters. The zero defaults make an edit
// that writes nothing into them read as "no change".
struct Edit {
    // Net change of the text length in position units, where a paragraph break counts as two
    // whatever characters made it: a lone CR put into "abcd" gives 2, and so does CR LF.
    int32_t LengthChange = 0;
    // Net change of the line count. A joined paragraph takes its lines away, while typing inside a
    // wrapped paragraph can leave the count as it was.
    int32_t LinesChange = 0;
    // True when the edit dropped a dynamic attribute. One that starts exactly at the insertion
    // point is dropped too, even if the buffer is null and the text stays as it was.
    bool RemovedDyn = false;
};

// Holds one editor, its paragraph list and the two navigators that mark an edit's range. Tests
// load text, lay attributes, lines or blocks, run Replace and then check the list and the
// navigators. The test framework builds a new fixture for each test, so fields set directly on the
// list don't reach the next one, but cases looped over within one test share it.
class InsertBufTest : public ::testing::Test {
protected:
    // Two records per chunk, so that the record moves cross chunk boundaries.
    test::ChunkedEdit edit{2};
    // Refers to the list inside edit, so edit has to stay declared above it: members are
    // initialised in declaration order and destroyed in reverse.
    TParagraphsList& list = *edit.IParList();
    // Start of the range. InsertBuf may move it: with trimming, a break inserted at 4 behind "ab
    // " leaves it at 2, where the removed blanks began.
    TVelinNavigator nav1{&edit};
    TVelinNavigator nav2{&edit};

    // Swaps the paragraphs without going through the navigators, so both are invalidated
    // afterwards; otherwise they could go on using positions cached for the former text.
    void Load(UnicodeStringView text) {
        test::LoadParagraphs(list, test::SplitParagraphs(text));
        nav1.Invalidate();
        nav2.Invalidate();
    }
    // Replaces the text between two absolute positions, counted with two units per break: in "ab
    // CR LF cd" the c is at 4. The buffer is read up to its terminating zero, as no length is
    // passed. Afterwards nav1 and nav2 stay where InsertBuf left them, so a caller can check them.
    Edit Replace(int32_t from, int32_t to, const WideChar* buffer, bool trim = false, bool check = true) {
        nav1.SetPos(from);
        nav2.SetPos(to);
        Edit e;
        list.InsertBuf(buffer, nav1, nav2, trim, check, e.LengthChange, e.LinesChange, e.RemovedDyn);
        return e;
    }
    // Both checks answer with a text that is empty when nothing is wrong, so a failure prints the
    // broken rule. The navigators are included because an edit moves text under the positions they
    // have cached.
    void ExpectSane() {
        EXPECT_EQ("", list.CheckInvariants());
        EXPECT_EQ("", nav1.CheckCaches());
        EXPECT_EQ("", nav2.CheckCaches());
    }
};

// One row of the table: the text and its preparation, the edit, and the expected results. Rows use
// designated initialisers, which must follow the declaration order, so a new field has to go where
// the existing rows still compile. A field left out expects its default, for instance no removed
// attribute.
struct Case {
    const char* Name = "";
    const char16_t* Text = u"";
    std::function<void(TParagraphsList&)> Setup = {};
    int32_t From = 0, To = 0;
    const char16_t* Buffer = nullptr;
    bool Trim = false, Static = false, Check = true;
    const char* Expected = "";
    // Expected differences, not totals; the test adds them to the figures taken just before the
    // edit.
    int32_t LengthChange = 0, LinesChange = 0;
    bool RemovedDyn = false;
    // Can differ from From: a start at 3 in "ab CR LF cd", between CR and LF, is moved back to 2
    // so that the break goes as a whole.
    int32_t Nav1Pos = 0; // Nav1 afterwards
    // Where nav2 ends, just behind the inserted text. For "x", "y" and "z" split by breaks and put
    // at 2 into "abcd", that is paragraph 2, offset 1, between z and c.
    int32_t Nav2Par = 0, Nav2Offset = 0;
};

// Wraps a ten-character first paragraph into lines covering 0 to 4, 4 to 8 and 8 to 10. The stops
// are end offsets, so the last one must equal the text length.
void Lines4_8_10(TParagraphsList& l) {
    test::SetLineStops(l, 0, {4, 8, 10});
}

// One case per entry reads better than one field per line.
// clang-format off
const Case kCases[] = {
    // Breaks of every kind.
    {.Name = "letter", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"x", .Expected = "abxcd",
     .LengthChange = 1, .LinesChange = 0, .Nav1Pos = 2, .Nav2Par = 0, .Nav2Offset = 3},
    {.Name = "CR LF", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"\r\n", .Expected = "ab | cd",
     .LengthChange = 2, .LinesChange = 1, .Nav1Pos = 2, .Nav2Par = 1, .Nav2Offset = 0},
    {.Name = "LF CR", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"\n\r", .Expected = "ab | cd",
     .LengthChange = 2, .LinesChange = 1, .Nav1Pos = 2, .Nav2Par = 1, .Nav2Offset = 0},
    {.Name = "lone CR", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"\r", .Expected = "ab | cd",
     .LengthChange = 2, .LinesChange = 1, .Nav1Pos = 2, .Nav2Par = 1, .Nav2Offset = 0},
    {.Name = "lone LF", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"\n", .Expected = "ab | cd",
     .LengthChange = 2, .LinesChange = 1, .Nav1Pos = 2, .Nav2Par = 1, .Nav2Offset = 0},
    {.Name = "CR CR is two breaks", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"\r\r",
     .Expected = "ab |  | cd", .LengthChange = 4, .LinesChange = 2, .Nav1Pos = 2, .Nav2Par = 2, .Nav2Offset = 0},
    {.Name = "LF CR LF is two breaks", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"\n\r\n",
     .Expected = "ab |  | cd", .LengthChange = 4, .LinesChange = 2, .Nav1Pos = 2, .Nav2Par = 2, .Nav2Offset = 0},
    {.Name = "CR LF CR is two breaks", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"\r\n\r",
     .Expected = "ab |  | cd", .LengthChange = 4, .LinesChange = 2, .Nav1Pos = 2, .Nav2Par = 2, .Nav2Offset = 0},
    {.Name = "pieces", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"x\r\ny\r\nz", .Expected = "abx | y | zcd",
     .LengthChange = 7, .LinesChange = 2, .Nav1Pos = 2, .Nav2Par = 2, .Nav2Offset = 1},
    // Deletions and joins.
    {.Name = "join", .Text = u"ab\r\ncd", .From = 2, .To = 4, .Buffer = u"", .Expected = "abcd",
     .LengthChange = -2, .LinesChange = -1, .Nav1Pos = 2, .Nav2Par = 0, .Nav2Offset = 2},
    {.Name = "replace across paragraphs", .Text = u"ab\r\ncd\r\nef", .From = 1, .To = 9, .Buffer = u"X\r\nY",
     .Expected = "aX | Yf", .LengthChange = -4, .LinesChange = -1, .Nav1Pos = 1, .Nav2Par = 1, .Nav2Offset = 1},
    {.Name = "delete inside", .Text = u"abcdef", .From = 1, .To = 4, .Buffer = u"", .Expected = "aef",
     .LengthChange = -3, .LinesChange = 0, .Nav1Pos = 1, .Nav2Par = 0, .Nav2Offset = 1},
    {.Name = "null buffer", .Text = u"abcd", .From = 2, .To = 2, .Buffer = nullptr, .Expected = "abcd",
     .LengthChange = 0, .LinesChange = 0, .Nav1Pos = 2, .Nav2Par = 0, .Nav2Offset = 2},
    {.Name = "end between CR and LF takes the break", .Text = u"ab\r\ncd", .From = 1, .To = 3, .Buffer = u"x",
     .Expected = "axcd", .LengthChange = -2, .LinesChange = -1, .Nav1Pos = 1, .Nav2Par = 0, .Nav2Offset = 2},
    {.Name = "start between CR and LF takes the break", .Text = u"ab\r\ncd", .From = 3, .To = 5, .Buffer = u"",
     .Expected = "abd", .LengthChange = -3, .LinesChange = -1, .Nav1Pos = 2, .Nav2Par = 0, .Nav2Offset = 2},
    // Trimming.
    {.Name = "trim: break behind blanks", .Text = u"ab  ", .From = 4, .To = 4, .Buffer = u"\r\n", .Trim = true,
     .Expected = "ab | ", .LengthChange = 0, .LinesChange = 1, .Nav1Pos = 2, .Nav2Par = 1, .Nav2Offset = 0},
    {.Name = "trim: blank last piece at the end", .Text = u"ab", .From = 2, .To = 2, .Buffer = u"x  \r\n \t",
     .Trim = true, .Expected = "abx | ", .LengthChange = 3, .LinesChange = 1, .Nav1Pos = 2, .Nav2Par = 1,
     .Nav2Offset = 0},
    {.Name = "trim: last piece before the tail stays", .Text = u"abcd", .From = 2, .To = 2, .Buffer = u"x \r\n y ",
     .Trim = true, .Expected = "abx |  y cd", .LengthChange = 6, .LinesChange = 1, .Nav1Pos = 2, .Nav2Par = 1,
     .Nav2Offset = 3},
    {.Name = "trim: blank piece at the end is nothing", .Text = u"ab", .From = 2, .To = 2, .Buffer = u" \t ",
     .Trim = true, .Expected = "ab", .LengthChange = 0, .LinesChange = 0, .Nav1Pos = 2, .Nav2Par = 0,
     .Nav2Offset = 2},
    {.Name = "trim: no break, blanks before stay", .Text = u"ab  ", .From = 4, .To = 4, .Buffer = u"  ",
     .Trim = true, .Expected = "ab  ", .LengthChange = 0, .LinesChange = 0, .Nav1Pos = 4, .Nav2Par = 0,
     .Nav2Offset = 4},
    {.Name = "no trim keeps blanks", .Text = u"ab  ", .From = 4, .To = 4, .Buffer = u"\r\n", .Expected = "ab   | ",
     .LengthChange = 2, .LinesChange = 1, .Nav1Pos = 4, .Nav2Par = 1, .Nav2Offset = 0},
    // Static style codes.
    {.Name = "bold code restored", .Text = u"ab", .From = 1, .To = 1, .Buffer = u"\x02x", .Static = true,
     .Expected = "a{2}x{2}b", .LengthChange = 3, .LinesChange = 0, .Nav1Pos = 1, .Nav2Par = 0, .Nav2Offset = 4},
    {.Name = "deleted lone code re-inserted", .Text = u"a\x02" u"b\x02" u"c", .From = 1, .To = 2, .Buffer = u"",
     .Static = true, .Expected = "a{2}b{2}c", .LengthChange = 0, .LinesChange = 0, .Nav1Pos = 1, .Nav2Par = 0,
     .Nav2Offset = 2},
    {.Name = "restore order", .Text = u"ab", .From = 1, .To = 1, .Buffer = u"\x02\x01\x15\x03\x04", .Static = true,
     .Expected = "a{2}{1}{21}{3}{4}{21}{1}{2}{3}{4}b", .LengthChange = 10, .LinesChange = 0, .Nav1Pos = 1,
     .Nav2Par = 0, .Nav2Offset = 11},
    {.Name = "pair of codes needs nothing", .Text = u"ab", .From = 1, .To = 1, .Buffer = u"\x02x\x02", .Static = true,
     .Expected = "a{2}x{2}b", .LengthChange = 3, .LinesChange = 0, .Nav1Pos = 1, .Nav2Par = 0, .Nav2Offset = 4},
    {.Name = "no restore without CheckFormat", .Text = u"ab", .From = 1, .To = 1, .Buffer = u"\x02x", .Static = true,
     .Check = false, .Expected = "a{2}xb", .LengthChange = 2, .LinesChange = 0, .Nav1Pos = 1, .Nav2Par = 0,
     .Nav2Offset = 3},
    {.Name = "codes are text without StaticFormat", .Text = u"ab", .From = 1, .To = 1, .Buffer = u"\x02x",
     .Expected = "a{2}xb", .LengthChange = 2, .LinesChange = 0, .Nav1Pos = 1, .Nav2Par = 0, .Nav2Offset = 3},
    {.Name = "start styles of new paragraphs", .Text = u"ab", .From = 1, .To = 1, .Buffer = u"\x02x\r\ny",
     .Static = true, .Expected = "a{2}x | {Bb}y{2}b", .LengthChange = 6, .LinesChange = 1, .Nav1Pos = 1,
     .Nav2Par = 1, .Nav2Offset = 2},
    // Dynamic attributes.
    {.Name = "attribute at the point removed, later one shifted", .Text = u"abcd",
     .Setup = [](TParagraphsList& l) { test::LayAttribute(l, 0, 2, 1), test::LayAttribute(l, 0, 3, 2); },
     .From = 2, .To = 2, .Buffer = u"x", .Expected = "abxc^2d", .LengthChange = 1, .LinesChange = 0,
     .RemovedDyn = true, .Nav1Pos = 2, .Nav2Par = 0, .Nav2Offset = 3},
    {.Name = "attribute before the point kept", .Text = u"abcd",
     .Setup = [](TParagraphsList& l) { test::LayAttribute(l, 0, 1, 1); }, .From = 2, .To = 2, .Buffer = u"x",
     .Expected = "a^1bxcd", .LengthChange = 1, .LinesChange = 0, .Nav1Pos = 2, .Nav2Par = 0, .Nav2Offset = 3},
    {.Name = "null buffer removes the attribute at the point", .Text = u"abcd",
     .Setup = [](TParagraphsList& l) { test::LayAttribute(l, 0, 2, 1); }, .From = 2, .To = 2, .Buffer = nullptr,
     .Expected = "abcd", .LengthChange = 0, .LinesChange = 0, .RemovedDyn = true, .Nav1Pos = 2, .Nav2Par = 0,
     .Nav2Offset = 2},
    {.Name = "attribute at the range end removed", .Text = u"abcdef",
     .Setup = [](TParagraphsList& l) { test::LayAttribute(l, 0, 4, 1), test::LayAttribute(l, 0, 5, 2); },
     .From = 1, .To = 4, .Buffer = u"", .Expected = "ae^2f", .LengthChange = -3, .LinesChange = 0,
     .RemovedDyn = true, .Nav1Pos = 1, .Nav2Par = 0, .Nav2Offset = 1},
    {.Name = "attributes of a joined paragraph keep their place", .Text = u"ab\r\ncdef",
     .Setup =
         [](TParagraphsList& l) {
             // The range 2 to 5 takes the break and "c". Attribute 2 lies on "c" and goes with it.
             // Attribute 3 moves from offset 3 of the second paragraph to 2 + (3 - 1) = 4 of the
             // joined one, still before "f".
             test::LayAttribute(l, 0, 1, 1), test::LayAttribute(l, 1, 0, 2), test::LayAttribute(l, 1, 3, 3);
         },
     .From = 2, .To = 5, .Buffer = u"", .Expected = "a^1bde^3f", .LengthChange = -3, .LinesChange = -1,
     .RemovedDyn = true, .Nav1Pos = 2, .Nav2Par = 0, .Nav2Offset = 2},
    {.Name = "split carries the attribute in force", .Text = u"abcd",
     .Setup = [](TParagraphsList& l) { test::LayAttribute(l, 0, 1, 7); }, .From = 3, .To = 3, .Buffer = u"\r\n",
     .Expected = "a^7bc | {s7}d", .LengthChange = 2, .LinesChange = 1, .Nav1Pos = 3, .Nav2Par = 1,
     .Nav2Offset = 0},
    {.Name = "split before any attribute shares the start attribute", .Text = u"ab\r\ncd",
     .Setup =
         [](TParagraphsList& l) {
             // Changes a copy, because Compact recognises a missing start attribute by the address
             // of DefaultDynInfo and the shared default must keep its values.
             DynInfoRec start = DefaultDynInfo;
             start.DynStyle = vesDynActive;
             start.Context = 5;
             // Gives paragraph 1 a start attribute and no attribute inside its text. When it is
             // split there is nothing later in force, so the new paragraph gets context 5 as well
             // and both halves show {s5}.
             SetStartDynAttrib(*l.ParPointers(1), &start, true);
         },
     .From = 5, .To = 5, .Buffer = u"\r\n", .Expected = "ab | {s5}c | {s5}d", .LengthChange = 2,
     .LinesChange = 1, .Nav1Pos = 5, .Nav2Par = 2, .Nav2Offset = 0},
    // Wrapped paragraphs: line records adjusted in place.
    {.Name = "typing shifts the later lines", .Text = u"0123456789", .Setup = Lines4_8_10, .From = 5, .To = 5,
     .Buffer = u"xy", .Expected = "0123/4xy567/89", .LengthChange = 2, .LinesChange = 0, .Nav1Pos = 5,
     .Nav2Par = 0, .Nav2Offset = 7},
    {.Name = "deleting across lines empties those between", .Text = u"0123456789",
     .Setup = [](TParagraphsList& l) { test::SetLineStops(l, 0, {3, 6, 9, 10}); }, .From = 2, .To = 8,
     .Buffer = u"", .Expected = "01//8/9", .LengthChange = -6, .LinesChange = 0, .Nav1Pos = 2, .Nav2Par = 0,
     .Nav2Offset = 2},
    {.Name = "removed attribute cuts the lines", .Text = u"0123456789",
     .Setup = [](TParagraphsList& l) { test::LayAttribute(l, 0, 5, 1), Lines4_8_10(l); }, .From = 5, .To = 5,
     .Buffer = u"x", .Expected = "0123/4x56789", .LengthChange = 1, .LinesChange = -1, .RemovedDyn = true,
     .Nav1Pos = 5, .Nav2Par = 0, .Nav2Offset = 6},
    // Blocks.
    {.Name = "split a block's first paragraph", .Text = u"a\r\nbc\r\nd\r\ne",
     .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 1, 2, false); }, .From = 4, .To = 4,
     .Buffer = u"\r\n", .Expected = "a | b[b1 s] | c[b1] | d[b1 e] | e", .LengthChange = 2, .LinesChange = 1,
     .Nav1Pos = 4, .Nav2Par = 2, .Nav2Offset = 0},
    {.Name = "split a block's last paragraph", .Text = u"a\r\nbc\r\nd\r\ne",
     .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 1, 2, false); }, .From = 7, .To = 7,
     .Buffer = u"\r\n", .Expected = "a | bc[b1 s] | [b1] | d[b1 e] | e", .LengthChange = 2, .LinesChange = 1,
     .Nav1Pos = 7, .Nav2Par = 3, .Nav2Offset = 0},
    {.Name = "join across a block end keeps the end", .Text = u"a\r\nbc\r\nd\r\ne",
     .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 1, 2, false); }, .From = 8, .To = 10,
     .Buffer = u"", .Expected = "a | bc[b1 s] | de[b1 e]", .LengthChange = -2, .LinesChange = -1, .Nav1Pos = 8,
     .Nav2Par = 2, .Nav2Offset = 1},
    {.Name = "joining a collapsed block's first paragraph shows the next", .Text = u"aa\r\nbb\r\ncc\r\ndd\r\nee",
     .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 1, 3, true); }, .From = 1, .To = 5,
     .Buffer = u"x", .Expected = "axb | cc[b1 s c] | dd[h b1 e c] | ee", .LengthChange = -3, .LinesChange = -1,
     .Nav1Pos = 1, .Nav2Par = 0, .Nav2Offset = 2},
    {.Name = "split of a hidden paragraph stays hidden", .Text = u"ab\r\ncd\r\nef",
     .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 0, 1, true); }, .From = 5, .To = 5,
     .Buffer = u"\r\n", .Expected = "ab[b1 s c] | c[h b1 c] | d[h b1 e c] | ef", .LengthChange = 2,
     .LinesChange = 1, .Nav1Pos = 5, .Nav2Par = 2, .Nav2Offset = 0},
    // Collapsed blocks: every paragraph keeps the flag of its block, a visible first shows one line.
    {.Name = "join of a collapsed block's hidden last paragraph with the next takes it in",
     .Text = u"aa\r\nbb\r\ncc\r\ndd\r\nee", .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 1, 3, true); },
     .From = 14, .To = 16, .Buffer = u"", .Expected = "aa | bb[b1 s c] | cc[h b1 c] | ddee[h b1 e c]",
     .LengthChange = -2, .LinesChange = -1, .Nav1Pos = 14, .Nav2Par = 3, .Nav2Offset = 2},
    {.Name = "join from outside into a hidden paragraph shows the rest with one line",
     .Text = u"aa\r\nbb\r\ncc\r\ndd\r\nee",
     .Setup = [](TParagraphsList& l) { test::SetLineStops(l, 3, {1, 2}), test::MakeBlock(l, 1, 3, true); },
     .From = 1, .To = 9, .Buffer = u"", .Expected = "ac | d/d[b1 s e c] | ee", .LengthChange = -8,
     .LinesChange = -2, .Nav1Pos = 1, .Nav2Par = 0, .Nav2Offset = 1},
    {.Name = "split of a collapsed block's first paragraph expands the whole block",
     .Text = u"aa\r\nbb\r\ncc\r\ndd\r\nee",
     .Setup = [](TParagraphsList& l) { test::SetLineStops(l, 1, {1, 2}), test::MakeBlock(l, 1, 3, true); },
     .From = 5, .To = 5, .Buffer = u"\r\n", .Expected = "aa | b[b1 s] | b[b1] | cc[b1] | dd[b1 e] | ee",
     .LengthChange = 2, .LinesChange = 0, .Nav1Pos = 5, .Nav2Par = 2, .Nav2Offset = 0},
    {.Name = "deleting a whole collapsed block", .Text = u"aa\r\nbb\r\ncc\r\ndd\r\nee",
     .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 1, 3, true); }, .From = 2, .To = 14, .Buffer = u"",
     .Expected = "aa | ee", .LengthChange = -12, .LinesChange = -3, .Nav1Pos = 2, .Nav2Par = 0, .Nav2Offset = 2},
    {.Name = "deleting a collapsed block's lines leaves its first paragraph's block, expanded",
     .Text = u"aa\r\nbb\r\ncc\r\ndd\r\nee", .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 1, 3, true); },
     .From = 4, .To = 16, .Buffer = u"", .Expected = "aa | ee[b1 s e]", .LengthChange = -12, .LinesChange = -3,
     .Nav1Pos = 4, .Nav2Par = 1, .Nav2Offset = 0},
    {.Name = "join of two neighbouring blocks keeps them apart", .Text = u"aa\r\nbb\r\ncc\r\ndd",
     .Setup = [](TParagraphsList& l) { test::MakeBlock(l, 0, 1, false), test::MakeBlock(l, 2, 3, true); },
     .From = 6, .To = 8, .Buffer = u"", .Expected = "aa[b1 s] | bbcc[b1 e] | dd[b1 s e c]", .LengthChange = -2,
     .LinesChange = -1, .Nav1Pos = 6, .Nav2Par = 1, .Nav2Offset = 2},
};
// clang-format on

} // namespace

// Runs the rows one after another on the same list, so each begins with a fresh Load and sets
// fStaticFormat again. The dump covers the content, and the remaining checks cover the reported
// changes, the totals and the navigators.
TEST_F(InsertBufTest, TableOfEdits) {
    for (const Case& c : kCases) {
        // Adds the row's name to each failure message, since the failing line is the same for the
        // whole table.
        SCOPED_TRACE(c.Name);
        Load(c.Text);
        // Set for every row, also to false, so that a static-format row doesn't pass the mode on
        // to the next one. It comes before Setup, which therefore already works in the row's mode.
        list.fStaticFormat = c.Static;
        if (c.Setup) c.Setup(list);
        // Checks that the preparation itself left a valid list, so a later failure can be put down
        // to the edit. As an ASSERT it ends the whole test, and the rows behind it don't run.
        ASSERT_EQ("", list.CheckInvariants());
        // Taken after Setup, because Setup can change the figure: Lines4_8_10 turns a paragraph of
        // one line into three.
        const int32_t linesBefore = list.fTrueLineCount;
        const int32_t lengthBefore = list.fTextLen;
        const Edit e = Replace(c.From, c.To, c.Buffer, c.Trim, c.Check);
        EXPECT_EQ(c.Expected, Compact(list));
        EXPECT_EQ(c.LengthChange, e.LengthChange);
        EXPECT_EQ(c.LinesChange, e.LinesChange);
        EXPECT_EQ(c.RemovedDyn, e.RemovedDyn);
        EXPECT_EQ(lengthBefore + c.LengthChange, list.fTextLen);
        // The count includes lines that a collapsed block hides. Deleting a collapsed block of
        // three one-line paragraphs therefore gives -3, although just one of those lines was
        // showing.
        EXPECT_EQ(linesBefore + c.LinesChange, list.fTrueLineCount);
        EXPECT_EQ(c.Nav1Pos, nav1.Pos());
        EXPECT_EQ(c.Nav2Par, nav2.ParNumber());
        EXPECT_EQ(c.Nav2Offset, nav2.ParOffset());
        EXPECT_TRUE(list.fModified);
        ExpectSane();
    }
}

// Follows two paragraph ranges through three edits: the modified range, which the edit widens, and
// the deferred update range, whose paragraph numbers must be renumbered when paragraphs are added
// or removed before or inside it.
TEST_F(InsertBufTest, ModifiedAndDeferredRangesFollowTheEdit) {
    Load(u"a\r\nb\r\nc\r\nd\r\ne");
    // Empties the modified range by putting its start behind the last paragraph and its stop
    // before the first. Widening it then yields exactly the paragraphs of the next edit. The
    // deferred range is left alone and is set separately.
    auto closeRanges = [&] {
        list.fModStartPar = list.Count();
        list.fModStopPar = -1;
        list.fModStartLine = list.fTrueLineCount;
        list.fModLinesOffset = 0;
        list.fModified = false;
    };

    // A null buffer changes nothing but still widens the modified range.
    closeRanges();
    const Edit nothing = Replace(6, 6, nullptr);
    EXPECT_EQ(0, nothing.LengthChange);
    EXPECT_TRUE(list.fModified);
    EXPECT_EQ(2, list.fModStartPar);
    EXPECT_EQ(2, list.fModStopPar);
    EXPECT_EQ(2, list.fModStartLine);

    // A split of paragraph 1 shifts a deferred range that lies after it.
    closeRanges();
    // Paragraphs 3 and 4 are "d" and "e". The edit at position 3 turns "b" into "x" and "yb", so
    // one paragraph is added before them and the range becomes 4 to 5.
    list.fUpdateStartPar = 3;
    list.fUpdateStopPar = 4;
    Replace(3, 3, u"x\r\ny");
    EXPECT_EQ(1, list.fModStartPar);
    EXPECT_EQ(2, list.fModStopPar);
    EXPECT_EQ(1, list.fModLinesOffset);
    EXPECT_EQ(4, list.fUpdateStartPar);
    EXPECT_EQ(5, list.fUpdateStopPar);

    // A join over a deferred range starting inside it pulls the range to the joined paragraph.
    closeRanges();
    // Paragraph 2 is now "yb", starting at position 6. The next edit runs from behind "a" to
    // between "y" and "b", so this paragraph merges into paragraph 0 and the range must follow it
    // there.
    list.fUpdateStartPar = 2;
    list.fUpdateStopPar = 2;
    Replace(1, 7, u""); // a | x | yb | ... becomes ab | ...
    EXPECT_EQ(0, list.fUpdateStartPar);
    EXPECT_EQ(0, list.fUpdateStopPar);
    EXPECT_EQ(0, list.fModStopPar);
    // Two one-line paragraphs disappeared in the join. The offset was reset to 0 before the edit,
    // so it holds this edit's share alone.
    EXPECT_EQ(-2, list.fModLinesOffset);
    ExpectSane();
}

// The flag describes the latest edit and doesn't accumulate. Typing inside the wrapped paragraph
// adjusts its lines in place and sets it; the split that follows makes a new paragraph and clears
// it.
TEST_F(InsertBufTest, OnlyInPlaceLineAdjustmentLeavesNoCompleteFormat) {
    Load(u"0123456789\r\nab");
    Lines4_8_10(list);
    Replace(5, 5, u"x");
    EXPECT_TRUE(list.fNoCompleteFormat);
    Replace(1, 1, u"\r\n");
    EXPECT_FALSE(list.fNoCompleteFormat);
    ExpectSane();
}

// Tries three unusable pairs of navigators: a start behind the end, a start without an editor and
// an end that belongs to another editor. The text and the modified flag are compared once after
// all three, so a change made by any of them would show.
TEST_F(InsertBufTest, BadNavigatorsRaiseBeforeAnyChange) {
    Load(u"abc\r\ndef");
    // Cleared so that finding it still false at the end proves that the arguments are checked
    // before the list is marked as modified.
    list.fModified = false;
    int32_t length = 0, lines = 0;
    bool removed = false;
    // Position 5 is the start of "def" and 1 lies inside "abc", so the range is reversed.
    nav1.SetPos(5);
    nav2.SetPos(1);
    EXPECT_THROW(list.InsertBuf(u"x", nav1, nav2, false, true, length, lines, removed), EListError);
    TVelinNavigator detached{nullptr};
    EXPECT_THROW(list.InsertBuf(u"x", detached, nav2, false, true, length, lines, removed), EListError);
    // Declared before the navigator that points at it, so it is destroyed after it.
    test::ChunkedEdit other;
    TVelinNavigator foreign{&other};
    EXPECT_THROW(list.InsertBuf(u"x", nav2, foreign, false, true, length, lines, removed), EListError);
    EXPECT_EQ("abc | def", Compact(list));
    EXPECT_FALSE(list.fModified);
}

// Positions are 32-bit, so the total length may reach INT32_MAX but not pass it. The test fakes
// the length instead of building a text of that size.
TEST_F(InsertBufTest, TextBeyondThePositionLimitRaisesTextTooLong) {
    // The list pretends to hold a text just below the limit; its records are not consulted for that.
    Load(u"abcd");
    const int32_t realLength = list.fTextLen;
    // Leaves room for exactly two more units: "xyz" needs three and is refused, while "xy" fits.
    list.fTextLen = INT32_MAX - 2;
    nav1.SetPos(2);
    nav2.SetPos(2);
    int32_t length = 0, lines = 0;
    bool removed = false;
    EXPECT_THROW(list.InsertBuf(u"xyz", nav1, nav2, false, true, length, lines, removed), ETextTooLong);
    // One letter plus a break is also three units. Counting the break as a single unit would let
    // this through.
    EXPECT_THROW(list.InsertBuf(u"x\r\n", nav1, nav2, false, true, length, lines, removed), ETextTooLong);
    // Neither refused edit may have changed the length, which the next call relies on to land
    // exactly on the limit.
    EXPECT_EQ(INT32_MAX - 2, list.fTextLen);
    list.InsertBuf(u"xy", nav1, nav2, false, true, length, lines, removed); // exactly at the limit
    EXPECT_EQ(INT32_MAX, list.fTextLen);
    // Puts the true length back, 4 + 2 = 6, before the invariants are checked against the actual
    // paragraph.
    list.fTextLen = realLength + 2;
    EXPECT_EQ("abxycd", Compact(list));
    ExpectSane();
}

// Passes InsertBuf pointers into the list's own paragraphs, which the edit itself overwrites or
// reallocates. The replacement has to be taken out before the text moves.
TEST_F(InsertBufTest, BufferTakenFromTheParagraphsOwnTextIsReadBeforeTheTextMoves) {
    // A paragraph of 201 characters whose own buffer has room: a replacement that fits moves the
    // tail in place, over the characters the buffer points at.
    UnicodeString text;
    for (int i = 0; i < 200; ++i) text += WideChar(u'a' + i % 26);
    Load(text);
    // Appending one character makes the paragraph's buffer grow; the check below confirms the
    // spare room that the in-place case depends on.
    Replace(200, 200, u"!");
    text += u"!";
    ParInfo& par = *list.ParPointers(0);
    ASSERT_GT(StrBufSize(par.ParText), 202u);
    const WideChar* own = par.ParText + 185; // the last 16 characters
    // Worked out before the edit from the separate copy: 10 characters, the 16 from 185 on, and
    // the 171 from 30 on, 197 in all. Replacing 20 by 16 moves the tail down by 4, so offset 185
    // would then hold what stood at 189.
    const UnicodeString expected = text.substr(0, 10) + text.substr(185) + text.substr(30);
    Replace(10, 30, own);
    EXPECT_EQ(Utf16ToUtf8(expected), Compact(list));

    // The same with a buffer that is reallocated, and across paragraphs.
    Load(u"0123456789\r\nabcdefghij");
    // vesParText gives a view into the paragraph, so the expected piece "3456789" is copied to a
    // string of its own before the edit changes that memory.
    const UnicodeString source(vesParText(*list.ParPointers(0)).substr(3));
    Replace(2, 2, list.ParPointers(0)->ParText + 3);
    EXPECT_EQ(std::string("01") + Utf16ToUtf8(source) + "23456789 | abcdefghij", Compact(list));
    // Paragraph 0 now has 17 characters, so paragraph 1 starts at 19 and position 25 is before its
    // "g". The buffer is "ij" from that same paragraph, which the join removes: "013" + "ij" +
    // "ghij".
    Replace(3, 25, list.ParPointers(1)->ParText + 8);
    EXPECT_EQ("013ijghij", Compact(list));
    ExpectSane();
}

// Starts with 40 records in 20 chunks of two and deletes down to one record. The expected capacity
// rests on the fixture's chunk size: 5 wanted records round up to 6.
TEST_F(InsertBufTest, CapacityShrinksAfterLargeDeletions) {
    std::vector<UnicodeString> pars(40, u"xy");
    test::LoadParagraphs(list, pars);
    ASSERT_EQ(40, list.Capacity());
    // The text length is also the end position, so this replaces everything and leaves one
    // paragraph.
    Replace(0, list.fTextLen, u"z");
    EXPECT_EQ(1, list.Count());
    EXPECT_EQ(6, list.Capacity()); // 1 + 0 + 4 records, rounded to chunks of two
    EXPECT_EQ("z", Compact(list));
    ExpectSane();
}

// The length is an upper bound, and a zero in the buffer still ends the text earlier. With -1 the
// zero alone decides, and with 0 nothing is inserted although the buffer holds text.
TEST_F(InsertBufTest, LengthGivenReadsThatManyUnitsUpToAZero) {
    struct LengthCase {
        const char16_t* Buffer;
        int64_t Length;
        const char* Expected;
    };
    const LengthCase cases[] = {
        {u"xyz", 3, "abxyzcd"},      {u"xyz", 1, "abxcd"},
        {u"xyz", 0, "abcd"},         {u"x\r\nyz", 2, "abx | cd"}, // a CR whose LF lies beyond: a lone CR
        {u"x\r\nyz", 3, "abx | cd"}, {u"x\r\nyz", 5, "abx | yzcd"},
        {u"xy\0zw", 5, "abxycd"}, // a 0 ends the text first
        {u"xy\0zw", -1, "abxycd"},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        Load(u"abcd");
        nav1.SetPos(2);
        nav2.SetPos(2);
        Edit e;
        // Called directly because Replace has no parameter for a length.
        list.InsertBuf(c.Buffer, nav1, nav2, false, true, e.LengthChange, e.LinesChange, e.RemovedDyn,
                       c.Length);
        EXPECT_EQ(c.Expected, Compact(list));
        ExpectSane();
    }
}

// Checks who owns the text after a large insertion: the paragraphs that lie wholly inside it share
// one block, and that block must live exactly as long as one of them uses it.
TEST_F(InsertBufTest, LargeInsertionSharesOneTextBlockUntilItsLastParagraphGoes) {
    Load(u"head\r\ntail");
    // Later counts are compared with this one, so the test doesn't depend on how many blocks
    // loading creates.
    const size_t blocksBefore = list.fTextBlocks.size();
    // 2,000 paragraphs of 40 characters, some empty, between a first and a last.
    UnicodeString text = u"A";
    std::vector<UnicodeString> middle;
    for (int i = 0; i < 2000; ++i) {
        // Every seventh piece is empty, because a paragraph without characters must also fit into
        // the shared block.
        middle.push_back(i % 7 == 3 ? UnicodeString() : UnicodeString(40, WideChar(u'a' + i % 26)));
        text += u"\r\n" + middle.back();
    }
    text += u"\r\nZ";
    Replace(2, 2, text.c_str());
    // The inserted text has 2001 breaks, which add as many paragraphs to the two loaded: "heA",
    // the 2000 middle ones, "Zad" and "tail".
    ASSERT_EQ(2003, list.Count());
    EXPECT_EQ(blocksBefore + 1, list.fTextBlocks.size());
    EXPECT_EQ("heA", Compact(list).substr(0, 3));
    for (int i = 0; i < 2000; ++i) {
        const ParInfo& p = *list.ParPointers(i + 1);
        ASSERT_EQ(middle[size_t(i)], vesParText(p));
        EXPECT_FALSE(p.ParState.Contains(vepOwnTextBuffer));
    }
    // The first and last pieces are merged with "he" and "ad" from the split paragraph, so their
    // text isn't contiguous in the block and they need buffers of their own.
    EXPECT_TRUE(list.ParPointers(0)->ParState.Contains(vepOwnTextBuffer));
    EXPECT_TRUE(list.ParPointers(2001)->ParState.Contains(vepOwnTextBuffer));
    ExpectSane();

    // A shared paragraph edited takes its own copy; the others keep the block.
    const int32_t at = list.ParPointers(10)->StartOffset + 5;
    // Paragraph 10 is middle piece 9, forty times "j". Writing into the block could disturb its
    // neighbours, so the edited text goes to a separate buffer: five "j", "#", then the remaining
    // 34.
    Replace(at, at + 1, u"#");
    EXPECT_TRUE(list.ParPointers(10)->ParState.Contains(vepOwnTextBuffer));
    EXPECT_EQ(u"jjjjj#" + UnicodeString(34, u'j'), vesParText(*list.ParPointers(10)));
    EXPECT_EQ(blocksBefore + 1, list.fTextBlocks.size());
    ExpectSane();

    // Deleting all but the paragraphs around them gives the block back.
    const int32_t from = list.ParPointers(1)->StartOffset;
    const int32_t to = list.ParPointers(2001)->StartOffset;
    // Removes paragraphs 1 to 2000 with their breaks. "Zad" moves up to paragraph 1 and the last
    // user of the block is gone.
    Replace(from, to, nullptr);
    EXPECT_EQ(blocksBefore, list.fTextBlocks.size());
    EXPECT_EQ("heA | Zad | tail", Compact(list));
    ExpectSane();
}

// Covers both outcomes of offering memory to InsertBuf. Below the threshold the caller keeps it
// and must free it; from the threshold on the list takes it over and sets the caller's pointer to
// null. Both ways must produce the same paragraphs.
TEST_F(InsertBufTest, GivenTextBecomesTheBlockOfTheParagraphsBetweenOrStaysTheCallers) {
    // Builds an offer from malloc, matching the std::free used when the memory stays with the
    // caller. The size counts the terminating zero, which is copied along.
    auto give = [](const UnicodeString& Text) {
        TParagraphsList::TTextDonation d{
            static_cast<WideChar*>(std::malloc((Text.size() + 1) * sizeof(WideChar))), Text.size() + 1};
        std::copy_n(Text.c_str(), Text.size() + 1, d.Data);
        return d;
    };
    UnicodeString text = u"A";
    for (int i = 0; i < 3000; ++i)
        text += u"\r\n" + UnicodeString(i % 5 == 0 ? 0 : 30, WideChar(u'a' + i % 26));
    text += u"\n\rZ";

    // Small: the list makes the paragraphs' buffers itself, the given memory stays as it was.
    list.fSharedTextFrom = int64_t(text.size()) + 1;
    Load(u"head\r\ntail");
    TParagraphsList::TTextDonation kept = give(text);
    Edit e;
    nav1.SetPos(2);
    nav2.SetPos(2);
    list.InsertBuf(kept.Data, nav1, nav2, false, true, e.LengthChange, e.LinesChange, e.RemovedDyn, -1,
                   &kept);
    // A pointer that is still set means the list declined the memory, so the test has to free it
    // below.
    ASSERT_NE(nullptr, kept.Data);
    EXPECT_EQ(text, UnicodeString(kept.Data));
    std::free(kept.Data);
    // The dump from the copying path becomes the reference for the path that takes the memory
    // over.
    const std::string expected = Compact(list);
    ExpectSane();

    // Large: the given memory is the block, its breaks now terminators.
    list.fSharedTextFrom = 1 << 16;
    Load(u"head\r\ntail");
    const size_t blocksBefore = list.fTextBlocks.size();
    TParagraphsList::TTextDonation taken = give(text);
    // Remembered here because taken.Data is null after the call, and the block's address is
    // compared with it.
    WideChar* const memory = taken.Data;
    nav1.SetPos(2);
    nav2.SetPos(2);
    list.InsertBuf(taken.Data, nav1, nav2, false, true, e.LengthChange, e.LinesChange, e.RemovedDyn,
                   int64_t(text.size()), &taken);
    EXPECT_EQ(nullptr, taken.Data);
    EXPECT_EQ(expected, Compact(list));
    ASSERT_EQ(blocksBefore + 1, list.fTextBlocks.size());
    EXPECT_EQ(memory, list.fTextBlocks.back().Data);
    // Records that the block came from the heap, which decides how it must be released.
    EXPECT_TRUE(list.fTextBlocks.back().FromHeap);
    EXPECT_EQ(memory + 5, list.ParPointers(2)->ParText); // behind "A", a break, an empty piece, a break
    ExpectSane();

    // The block goes with its last paragraph (the sanitizers see a double or missing release).
    Replace(list.ParPointers(1)->StartOffset, list.ParPointers(3001)->StartOffset, nullptr);
    // Paragraphs 1 to 3000 were the users of the given memory. With them deleted, the list has
    // dropped the block itself, so the test must not free it.
    EXPECT_EQ(blocksBefore, list.fTextBlocks.size());
    EXPECT_EQ("heA | Zad | tail", Compact(list));
    ExpectSane();
}
