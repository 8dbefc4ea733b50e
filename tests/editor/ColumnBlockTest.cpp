// Column blocks: selecting by columns across tabs and short lines, the block's text, deleting
// and replacing it, what ends a block, and the caret that moves while the selection stays.
#include "editor/VelinEdit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace velin;

namespace {

// Blocks need word wrap off, since SelectBlock refuses them otherwise, and the tab cases below are
// worked out for stops every 4 columns.
struct ColumnBlock : testing::Test {
    TVelinEdit edit{nullptr};
    void SetUp() override {
        edit.SetWordWrap(false);
        edit.SetTabStops(4);
    }
    // An empty string from CheckInvariants means that the paragraph list is consistent. The fatal
    // assertion leaves only this helper, so the calling test goes on.
    void Check() {
        ASSERT_EQ("", edit.IParList()->CheckInvariants());
        edit.CheckIntegrity();
    }
};

} // namespace

TEST_F(ColumnBlock, SelectsTheSameColumnsOnEveryLine) {
    const struct {
        const char16_t* text;
        int32_t startCol, startLine, stopCol, stopLine;
        const char16_t* blockText;
        const char16_t* afterDelete;
        int32_t caret;     // after the delete
        int32_t extraCols; // pending right after selecting
    } cases[] = {
        {u"abcdefgh\r\nijklmnop\r\nqrstuvwx", 2, 0, 5, 2, u"cde\r\nklm\r\nstu\r\n",
         u"abfgh\r\nijnop\r\nqrvwx", 16, 0},
        // Columns given right to left and bottom to top select the same rectangle.
        {u"abcdefgh\r\nijklmnop", 5, 1, 2, 0, u"cde\r\nklm\r\n", u"abfgh\r\nijnop", 9, 0},
        // A line shorter than the block gives what it has; the caret's columns past its end are pending.
        {u"abcdefgh\r\nab\r\nabcdefgh", 2, 0, 5, 1, u"cde\r\n\r\n", u"abfgh\r\nab\r\nabcdefgh", 9, 3},
        // A tab spans columns 1..3: a block column inside its span takes the whole tab.
        {u"a\tbcdef\r\nabcdefgh", 1, 0, 5, 1, u"\tb\r\nbcde\r\n", u"acdef\r\nafgh", 8, 0},
        {u"a\tbcdef\r\nabcdefgh", 2, 0, 5, 1, u"\tb\r\ncde\r\n", u"acdef\r\nabfgh", 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.startCol << "," << c.startLine << " - " << c.stopCol
                                        << "," << c.stopLine << " in " << UnicodeString(c.text).size());
        edit.SetText(c.text);
        edit.SelectBlock(c.startCol, c.startLine, c.stopCol, c.stopLine);
        ASSERT_TRUE(edit.ColumnBlockSelection());
        const TRect xy = edit.ColumnBlockXY();
        // The rectangle is reported with its sides in order, whichever corner the selection
        // started from.
        EXPECT_EQ(std::min(c.startCol, c.stopCol), xy.Left);
        EXPECT_EQ(std::max(c.startCol, c.stopCol), xy.Right);
        EXPECT_EQ(std::min(c.startLine, c.stopLine), xy.Top);
        EXPECT_EQ(std::max(c.startLine, c.stopLine), xy.Bottom);
        EXPECT_EQ(c.stopLine, edit.SelPar());
        EXPECT_EQ(c.extraCols, edit.ExtraCols());
        EXPECT_EQ(c.blockText, edit.SelText());
        edit.ClearSelection();
        EXPECT_FALSE(edit.ColumnBlockSelection());
        EXPECT_EQ(c.afterDelete, edit.Text());
        EXPECT_EQ(c.caret, edit.SelStart());
        EXPECT_EQ(0, edit.SelLength());
        Check();
    }
}

TEST_F(ColumnBlock, ReplacingTheBlockInsertsTheTextOnceWhereTheLastLinesColumnsBegan) {
    edit.SetText(u"abcdefgh\r\nijklmnop\r\nqrstuvwx");
    edit.SelectBlock(2, 0, 5, 2);
    int changes = 0;
    // Attached after the text and the block are set, so the counter sees the replacement alone.
    edit.OnChange = [&](TObject*) { ++changes; };
    edit.SetSelText(u"XY");
    EXPECT_EQ(u"abfgh\r\nijnop\r\nqrXYvwx", edit.Text());
    // The two lines above take 14 characters, qr brings the position to 16, and the caret stands
    // after the two inserted ones.
    EXPECT_EQ(18, edit.SelStart());
    EXPECT_EQ(1, changes); // one completion for the whole replacement
    EXPECT_FALSE(edit.ColumnBlockSelection());
    Check();
}

TEST_F(ColumnBlock, CollapsingOrMovingTheSelectionEndsTheBlockWordWrapRefusesOne) {
    edit.SetText(u"abcdefgh\r\nijklmnop");
    edit.SelectBlock(1, 0, 3, 1);
    // Setting a length, even a non-zero one, makes the selection an ordinary one again, and the
    // block's rectangle reads as all zeros.
    edit.SetSelLength(2);
    EXPECT_FALSE(edit.ColumnBlockSelection());
    EXPECT_EQ(TRect(0, 0, 0, 0), edit.ColumnBlockXY());
    edit.SelectBlock(1, 0, 3, 1);
    edit.SetSelStart(0);
    EXPECT_FALSE(edit.ColumnBlockSelection());
    EXPECT_EQ(u"", edit.SelText());

    edit.SetWordWrap(true);
    edit.SelectBlock(1, 0, 3, 1);
    // The refused call selects nothing at all; it does not fall back to an ordinary selection
    // between the two points.
    EXPECT_FALSE(edit.ColumnBlockSelection());
    EXPECT_EQ(0, edit.SelLength());
}

TEST_F(ColumnBlock, LinesAreClampedToTheText) {
    edit.SetText(u"abc\r\ndef");
    // Lines -4 and 99 become 0 and 1, the first and last of the text, so each gives its column 1.
    edit.SelectBlock(1, -4, 2, 99);
    EXPECT_EQ(u"b\r\ne\r\n", edit.SelText());
}

TEST_F(ColumnBlock, MoveCpMovesTheCaretAloneAndTheNextEditReplacesTheSelection) {
    edit.SetText(u"hello world");
    edit.SetSelStart(0);
    edit.SetSelLength(5);
    // SelStart now reports the caret at 8, while the two selection navigators still hold 0 and 5.
    edit.MoveCp(8);
    EXPECT_EQ(8, edit.SelStart());
    EXPECT_EQ(5, edit.SelLength());
    EXPECT_EQ(u"hello", edit.SelText());
    EXPECT_EQ(0, edit.SelStartNav()->Pos());
    EXPECT_EQ(5, edit.SelStopNav()->Pos());
    // A position past the end stops at the text's length, 11.
    edit.MoveCp(1000);
    EXPECT_EQ(11, edit.SelStart());
    // The edit goes by the selection and not by the caret: hello is replaced, and the caret
    // returns to the end of the new text at 3.
    edit.SetSelText(u"bye");
    EXPECT_EQ(u"bye world", edit.Text());
    EXPECT_EQ(3, edit.SelStart());
    Check();
}

namespace {

std::vector<UnicodeString> SplitLines(const UnicodeString& Text) {
    // Starting with one line makes an empty text one empty line. Only CR LF splits; a lone CR or
    // LF stays in its line as a character.
    std::vector<UnicodeString> lines(1);
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
            lines.emplace_back();
            ++i;
        } else {
            lines.back().push_back(Text[i]);
        }
    }
    return lines;
}

UnicodeString JoinLines(const std::vector<UnicodeString>& Lines) {
    UnicodeString text;
    for (size_t i = 0; i < Lines.size(); ++i) {
        // Breaks go between lines only, which makes this the exact inverse of SplitLines.
        if (i > 0) text += u"\r\n";
        text += Lines[i];
    }
    return text;
}

} // namespace

// Random blocks deleted or replaced in text without tabs, where a column is a character: the
// block's text and the text after the edit against a list of lines.
TEST_F(ColumnBlock, RandomBlocksMatchAModelOfLines) {
    // A fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(11);
    const char16_t* const inserts[] = {u"", u"Z", u"abc", u"new\r\nline", u"//"};
    edit.SetText(u"int main() {\r\n  return 0;\r\n}\r\n\r\n/* a comment */ x = 1;\r\nlast line here");
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // The model is read from the editor before the edit, then changed in parallel with it, so
        // each step checks one edit on its own.
        std::vector<UnicodeString> lines = SplitLines(edit.Text());
        const int32_t count = int32_t(lines.size());
        const int32_t l1 = int32_t(rng() % uint32_t(count)), l2 = int32_t(rng() % uint32_t(count));
        // Columns reach 19, past the end of the shorter lines, and both corners come in any order.
        const int32_t c1 = int32_t(rng() % 20), c2 = int32_t(rng() % 20);
        edit.SelectBlock(c1, l1, c2, l2);
        const int32_t top = std::min(l1, l2), bottom = std::max(l1, l2);
        const int32_t left = std::min(c1, c2), right = std::max(c1, c2);
        UnicodeString blockText;
        for (int32_t l = top; l <= bottom; ++l) {
            const int32_t len = int32_t(lines[size_t(l)].size());
            // With columns 3 to 9 on a line of 5 characters, 3 and 4 are taken. A line ending
            // before the block gives an empty piece, but its break still counts in the block's
            // text.
            const int32_t from = std::min(left, len), to = std::min(right, len);
            blockText += lines[size_t(l)].substr(size_t(from), size_t(to - from)) + u"\r\n";
            lines[size_t(l)].erase(size_t(from), size_t(to - from));
        }
        ASSERT_EQ(blockText, edit.SelText());
        const UnicodeString insert = inserts[rng() % std::size(inserts)];
        edit.SetSelText(insert);
        // The insertion goes once into the bottom line, after the erasing. If that line is shorter
        // than the left column, the text goes at its end with no spaces filled in.
        lines[size_t(bottom)].insert(std::min<size_t>(size_t(left), lines[size_t(bottom)].size()), insert);
        ASSERT_EQ(JoinLines(lines), edit.Text());
        Check();
        // The inserts make the text grow over the steps; starting again from a short one keeps the
        // lines within reach of the random columns.
        if (edit.CharCount() > 400) edit.SetText(u"short again\r\nand again\r\nthird");
    }
}
