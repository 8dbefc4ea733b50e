// Column blocks: selecting by columns across tabs and short lines, the block's text, deleting
// and replacing it, what ends a block, and the caret that moves while the selection stays.
#include "editor/VelinEdit.h"

#include <gtest/gtest.h>

using namespace velin;

namespace {

struct ColumnBlock : testing::Test {
    TVelinEdit edit{nullptr};
    void SetUp() override {
        edit.SetWordWrap(false);
        edit.SetTabStops(4);
    }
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
    edit.OnChange = [&](TObject*) { ++changes; };
    edit.SetSelText(u"XY");
    EXPECT_EQ(u"abfgh\r\nijnop\r\nqrXYvwx", edit.Text());
    EXPECT_EQ(18, edit.SelStart());
    EXPECT_EQ(1, changes); // one completion for the whole replacement
    EXPECT_FALSE(edit.ColumnBlockSelection());
    Check();
}

TEST_F(ColumnBlock, CollapsingOrMovingTheSelectionEndsTheBlockWordWrapRefusesOne) {
    edit.SetText(u"abcdefgh\r\nijklmnop");
    edit.SelectBlock(1, 0, 3, 1);
    edit.SetSelLength(2);
    EXPECT_FALSE(edit.ColumnBlockSelection());
    EXPECT_EQ(TRect(0, 0, 0, 0), edit.ColumnBlockXY());
    edit.SelectBlock(1, 0, 3, 1);
    edit.SetSelStart(0);
    EXPECT_FALSE(edit.ColumnBlockSelection());
    EXPECT_EQ(u"", edit.SelText());

    edit.SetWordWrap(true);
    edit.SelectBlock(1, 0, 3, 1);
    EXPECT_FALSE(edit.ColumnBlockSelection());
    EXPECT_EQ(0, edit.SelLength());
}

TEST_F(ColumnBlock, LinesAreClampedToTheText) {
    edit.SetText(u"abc\r\ndef");
    edit.SelectBlock(1, -4, 2, 99);
    EXPECT_EQ(u"b\r\ne\r\n", edit.SelText());
}

TEST_F(ColumnBlock, MoveCpMovesTheCaretAloneAndTheNextEditReplacesTheSelection) {
    edit.SetText(u"hello world");
    edit.SetSelStart(0);
    edit.SetSelLength(5);
    edit.MoveCp(8);
    EXPECT_EQ(8, edit.SelStart());
    EXPECT_EQ(5, edit.SelLength());
    EXPECT_EQ(u"hello", edit.SelText());
    EXPECT_EQ(0, edit.SelStartNav()->Pos());
    EXPECT_EQ(5, edit.SelStopNav()->Pos());
    edit.MoveCp(1000);
    EXPECT_EQ(11, edit.SelStart());
    edit.SetSelText(u"bye");
    EXPECT_EQ(u"bye world", edit.Text());
    EXPECT_EQ(3, edit.SelStart());
    Check();
}
