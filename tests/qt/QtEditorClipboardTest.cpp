// The editor's copy and paste through QClipboard, driven by QTest keys, with another QMimeData
// client on the other side: plain text, HTML and RTF offered with their text, and column blocks
// under the library's own MIME type both ways.
#include "QtApp.h"

#include "editor/VelinEdit.h"

#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velin;
using namespace velin::qt;

namespace {

// Drives a shown editor window with key events and compares its text and the QMimeData on the
// clipboard with what copy, cut and paste should give. The tests' own QMimeData plays the other
// program. Each test starts from the same three paragraphs and names places in them by paragraph
// and offset, both counted from zero. A one-byte marker type offered beside the text is what tells
// a column block from plain text.
class QtEditorClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtBackEnd();
        QGuiApplication::clipboard()->clear();
        edit = std::make_unique<TVelinEdit>(nullptr);
        edit->SetWordWrap(false);
        edit->Font().SetName(u"DejaVu Sans Mono");
        edit->Font().SetHeight(-13);
        edit->SetBounds(0, 0, 400, 200);
        edit->SetText(u"first line\r\nsecond line\r\nthird line");
        host = &QtHost(*edit);
        host->Widget()->show();
        host->Widget()->activateWindow();
        // A fatal failure in SetUp skips the test body, so no keys are sent to a window that never
        // became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(host->Widget()));
        edit->SetFocus();
        client = host->ClientWidget();
    }
    void TearDown() override {
        edit.reset();
        QGuiApplication::clipboard()->clear();
    }
    // Goes through the navigator so that the tests need not count line breaks; the paragraph is
    // set first, since the offset is within it.
    int Pos(int par, int offset) {
        TVelinNavigator nav(edit.get());
        nav.setParNb(par);
        nav.setParOffset(offset);
        return nav.Pos();
    }
    const QMimeData* Mime() { return QGuiApplication::clipboard()->mimeData(); }

    std::unique_ptr<TVelinEdit> edit;
    TQtWindowHost* host = nullptr;
    QWidget* client = nullptr;
};

TEST_F(QtEditorClipboard, CopyAndCutReachAnotherClientAsPlainText) {
    edit->SetSelStart(Pos(1, 0));
    for (int i = 0; i < 6; ++i) QTest::keyClick(client, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(client, Qt::Key_C, Qt::ControlModifier);
    ASSERT_NE(Mime(), nullptr);
    EXPECT_EQ(Mime()->text(), QStringLiteral("second"));
    EXPECT_FALSE(Mime()->hasFormat(TQtClipboard::ColumnBlockMime));
    EXPECT_EQ(edit->ParsArray(1), u"second line");

    // Extends the selection still held: the anchor stays at the start of paragraph 1 and the caret
    // goes from offset 6 there to offset 6 of paragraph 2, which adds the rest of the line, the
    // break and "third ".
    QTest::keyClick(client, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(client, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Mime()->text(), QStringLiteral("second line\r\nthird "));
    EXPECT_EQ(edit->ParagraphCount(), 2);
    EXPECT_EQ(edit->ParsArray(1), u"line");
}

TEST_F(QtEditorClipboard, PastesTheTextOfWhatAnotherClientOffers) {
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        UnicodeString pasted;
    };
    const Case cases[] = {
        {"plain", [](QMimeData& m) { m.setText(QString::fromUtf8("na\xC3\xAFve")); }, u"na\u00EFve"},
        {"plain with breaks", [](QMimeData& m) { m.setText(QStringLiteral("a\nb")); }, u"a\r\nb"},
        {"html",
         [](QMimeData& m) {
             // The plain text set beside the markup is what the editor is expected to insert; the
             // tags do not reach it.
             m.setHtml(QStringLiteral("<html><body><b>bold</b> &amp; more</body></html>"));
             m.setText(QStringLiteral("bold & more"));
         },
         u"bold & more"},
        {"rtf as text/rtf",
         [](QMimeData& m) {
             m.setData(QStringLiteral("text/rtf"), QByteArray("{\\rtf1\\ansi {\\b rich} text}"));
             m.setText(QStringLiteral("rich text"));
         },
         u"rich text"},
        {"rtf as application/rtf",
         [](QMimeData& m) {
             m.setData(QStringLiteral("application/rtf"), QByteArray("{\\rtf1\\ansi word}"));
             m.setText(QStringLiteral("word"));
         },
         u"word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->SetText(u"first line\r\nsecond line\r\nthird line");
        auto* data = new QMimeData; // QClipboard owns it
        c.fill(*data);
        QGuiApplication::clipboard()->setMimeData(data);
        edit->SetSelStart(Pos(1, 7));
        QTest::keyClick(client, Qt::Key_V, Qt::ControlModifier);
        // The paste is one step back.
        EXPECT_EQ(edit->Text(), u"first line\r\nsecond " + c.pasted + u"line\r\nthird line");
        // The caret ends behind the pasted text, and a break counts as two positions: the case
        // with a break moves it by 4.
        EXPECT_EQ(edit->SelStart(), Pos(1, 7) + int(c.pasted.size()));
        edit->Undo();
        EXPECT_EQ(edit->Text(), u"first line\r\nsecond line\r\nthird line");
        // Shift+Insert pastes as well.
        QTest::keyClick(client, Qt::Key_Insert, Qt::ShiftModifier);
        // No caret is set after the Undo, so this also shows that Undo left it at offset 7 of
        // paragraph 1 with nothing selected.
        EXPECT_EQ(edit->Text(), u"first line\r\nsecond " + c.pasted + u"line\r\nthird line");
    }
}

TEST_F(QtEditorClipboard, AColumnBlockCopiesWithTheMarkerType) {
    edit->SetOptions(edit->Options() + TVelinEditOptions{veoBlockSelection});
    // Made with the keys, as a user makes it: the font's advance is not a whole number of pixels,
    // and the columns still come out whole.
    edit->SetSelStart(Pos(0, 2));
    for (int i = 0; i < 3; ++i) QTest::keyClick(client, Qt::Key_Right, Qt::ShiftModifier | Qt::AltModifier);
    QTest::keyClick(client, Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_TRUE(edit->ColumnBlockSelection());
    // Left and right are columns 2 and 5, the right one excluded, while the bottom row 1 is
    // included: the block holds "rst" and "con".
    EXPECT_EQ(TRect(2, 0, 5, 1), edit->ColumnBlockXY());
    QTest::keyClick(client, Qt::Key_C, Qt::ControlModifier);
    ASSERT_NE(Mime(), nullptr);
    // Each row of a block ends with a break, the last one too.
    EXPECT_EQ(Mime()->text(), QStringLiteral("rst\r\ncon\r\n"));
    EXPECT_TRUE(Mime()->hasFormat(TQtClipboard::ColumnBlockMime));
    EXPECT_EQ(Mime()->data(TQtClipboard::ColumnBlockMime), QByteArray("\x02", 1));
    // A plain selection copied afterwards drops the marker.
    edit->SetSelStart(Pos(2, 0));
    QTest::keyClick(client, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(client, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Mime()->text(), QStringLiteral("t"));
    EXPECT_FALSE(Mime()->hasFormat(TQtClipboard::ColumnBlockMime));
}

TEST_F(QtEditorClipboard, AnotherClientsMarkedTextPastesAsABlock) {
    edit->SetOptions(edit->Options() + TVelinEditOptions{veoBlockSelection});
    struct Case {
        const char* name;
        bool marked;
        UnicodeString text;
    };
    // Marked rows go in at column 2 of successive paragraphs, and the break after the last row
    // adds no third one. Unmarked, the same text goes in as one piece, so both of its breaks split
    // paragraphs.
    const Case cases[] = {
        {"marked", true, u"fiXYrst line\r\nseZWcond line\r\nthird line"},
        {"unmarked", false, u"fiXY\r\nZW\r\nrst line\r\nsecond line\r\nthird line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->SetText(u"first line\r\nsecond line\r\nthird line");
        auto* data = new QMimeData;
        data->setText(QStringLiteral("XY\r\nZW\r\n"));
        if (c.marked) data->setData(TQtClipboard::ColumnBlockMime, QByteArray("\x02", 1));
        QGuiApplication::clipboard()->setMimeData(data);
        edit->SetSelStart(Pos(0, 2));
        QTest::keyClick(client, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->Text(), c.text);
    }
    // Past the last paragraph the block opens new ones, padded to its column.
    edit->SetText(u"ab\r\ncd");
    auto* data = new QMimeData;
    data->setText(QStringLiteral("1\r\n2\r\n3"));
    data->setData(TQtClipboard::ColumnBlockMime, QByteArray("\x02", 1));
    QGuiApplication::clipboard()->setMimeData(data);
    edit->SetSelStart(Pos(1, 1));
    QTest::keyClick(client, Qt::Key_V, Qt::ControlModifier);
    // The first row lands in "cd" at column 1. The other two find no paragraph, so each gets a new
    // one, with one space in front to reach that column. The last row has no break after it and is
    // pasted all the same.
    EXPECT_EQ(edit->Text(), u"ab\r\nc1d\r\n 2\r\n 3");
}

} // namespace
