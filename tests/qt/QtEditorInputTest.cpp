// The editor in its Qt window driven by QTest, end to end: typing, selecting with the mouse (click,
// shift-click, drag, double click) and with the keyboard, scrolling by keys, the wheel and the
// scroll bar, and input-method composition committed once, as one undo record.
#include "QtApp.h"

#include "editor/VelinEdit.h"
#include "platform/Screen.h"

#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace velin;
using namespace velin::qt;

namespace {

// Paragraph i of the fixture's text.
UnicodeString Line(int i) {
    std::string s = "line " + std::to_string(i) + " alpha beta gamma";
    return UnicodeString(s.begin(), s.end());
}

class QtEditorInput : public ::testing::Test {
protected:
    static constexpr int kLines = 100;

    void SetUp() override {
        test::QtBackEnd();
        edit = std::make_unique<TVelinEdit>(nullptr);
        edit->SetWordWrap(false);
        edit->SetScrollTime(0);
        edit->Font().SetName(u"DejaVu Sans Mono");
        edit->Font().SetHeight(-13);
        edit->SetBounds(0, 0, 400, 200);
        UnicodeString text;
        for (int i = 0; i < kLines; ++i) text += (i ? u"\r\n" : u"") + Line(i);
        edit->SetText(text);
        host = &QtHost(*edit);
        host->Widget()->show();
        host->Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host->Widget()));
        edit->SetFocus();
        client = host->ClientWidget();
        ASSERT_TRUE(client->hasFocus());
    }

    int Pos(int par, int offset) {
        TVelinNavigator nav(edit.get());
        nav.setParNb(par);
        nav.setParOffset(offset);
        return nav.Pos();
    }
    // A point just inside the left edge of character `offset` of paragraph `par`, in client pixels.
    QPoint At(int par, int offset) {
        TVelinNavigator nav(edit.get());
        nav.setParNb(par);
        nav.setParOffset(offset);
        const int top = nav.VisibleLineNumber() * edit->LineHeightRT() - edit->TopOrigin();
        return QPoint(nav.DisplayX() + 1, top + edit->LineHeightRT() / 2);
    }
    // Mouse clicks apart in time, so that two of them never read as a double click.
    void Click(const QPoint& p, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(client, Qt::LeftButton, mods, p, QApplication::doubleClickInterval() + 10);
    }

    std::unique_ptr<TVelinEdit> edit;
    TQtWindowHost* host = nullptr;
    QWidget* client = nullptr;
};

TEST_F(QtEditorInput, TypingEditsAtTheCaret) {
    Click(At(1, 5));
    EXPECT_EQ(edit->SelStart(), Pos(1, 5));
    const int32_t level = edit->UndoLevel();
    QTest::keyClicks(client, "new ");
    EXPECT_EQ(edit->ParsArray(1), u"line new 1 alpha beta gamma");
    QTest::keyClick(client, Qt::Key_Backspace);
    QTest::keyClick(client, Qt::Key_Return);
    EXPECT_EQ(edit->ParsArray(1), u"line new");
    EXPECT_EQ(edit->ParsArray(2), u"1 alpha beta gamma");
    EXPECT_EQ(edit->ParagraphCount(), kLines + 1);
    QTest::keyClick(client, Qt::Key_Delete);
    EXPECT_EQ(edit->ParsArray(2), u" alpha beta gamma");
    // Ctrl+Z through the keyboard takes the edits back.
    for (int i = 0; i < 4 && edit->UndoLevel() > level; ++i)
        QTest::keyClick(client, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->UndoLevel(), level);
    EXPECT_EQ(edit->ParsArray(1), Line(1));
    EXPECT_EQ(edit->ParagraphCount(), kLines);
}

TEST_F(QtEditorInput, MouseSelectsByClickShiftClickDragAndDoubleClick) {
    Click(At(2, 5));
    EXPECT_EQ(edit->SelStart(), Pos(2, 5));
    EXPECT_EQ(edit->SelLength(), 0);
    Click(At(2, 12), Qt::ShiftModifier);
    EXPECT_EQ(edit->SelText(), u"2 alpha");
    Click(At(3, 0));
    EXPECT_EQ(edit->SelLength(), 0);

    // A drag from "beta" of line 4 down to "alpha" of line 5.
    QTest::mousePress(client, Qt::LeftButton, {}, At(4, 13), QApplication::doubleClickInterval() + 10);
    QTest::mouseMove(client, At(4, 20));
    QTest::mouseMove(client, At(5, 7));
    QTest::mouseRelease(client, Qt::LeftButton, {}, At(5, 7));
    EXPECT_EQ(edit->SelText(), u"beta gamma\r\nline 5 ");
    EXPECT_EQ(edit->SelStart(), Pos(5, 7)); // the caret where the drag ended

    // A double click as the window system makes it: two clicks at one place, close in time.
    QWidget* window = host->Widget();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, client->mapTo(window, At(6, 15)),
                       QApplication::doubleClickInterval() + 10);
    EXPECT_EQ(edit->SelText(), u"beta");
}

TEST_F(QtEditorInput, ShiftArrowsSelectFromTheKeyboard) {
    Click(At(1, 7));
    for (int i = 0; i < 5; ++i) QTest::keyClick(client, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(edit->SelText(), u"alpha");
    EXPECT_EQ(edit->SelStart(), Pos(1, 12));
    QTest::keyClick(client, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(edit->SelText(), u"alpha beta gamma\r\nline 2 alpha");
    QTest::keyClick(client, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(edit->SelText(), u"alpha beta gamma\r\nline 2 ");
    QTest::keyClick(client, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(client, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(edit->SelStart(), Pos(0, 7)); // the anchor stays, the caret went above it
    EXPECT_EQ(edit->SelText(), u"alpha beta gamma\r\nline 1 ");
    QTest::keyClick(client, Qt::Key_Right);
    EXPECT_EQ(edit->SelLength(), 0);
}

TEST_F(QtEditorInput, KeysScrollTheView) {
    ASSERT_EQ(edit->FirstVisibleLine(), 0);
    QTest::keyClick(client, Qt::Key_PageDown);
    const int page = edit->FirstVisibleLine();
    EXPECT_GT(page, 0);
    EXPECT_GE(edit->SelLine(), page); // the caret came along, on screen
    QTest::keyClick(client, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(edit->SelPar(), kLines - 1);
    EXPECT_GT(edit->FirstVisibleLine(), kLines / 2);
    EXPECT_EQ(host->ScrollBar(SB_VERT)->value(), host->ScrollInfo(SB_VERT).Pos);
    EXPECT_GT(host->ScrollBar(SB_VERT)->value(), 0);
    QTest::keyClick(client, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(edit->FirstVisibleLine(), 0);
    EXPECT_EQ(edit->SelStart(), 0);
}

TEST_F(QtEditorInput, TheWheelAndTheScrollBarScroll) {
    const int perNotch =
        edit->MouseWheelFactor() >= 0 ? edit->MouseWheelFactor() : Screen().WheelScrollLines();
    ASSERT_GT(perNotch, 0);
    auto wheel = [&](int delta) {
        const QPoint local(50, 50);
        QWheelEvent e(QPointF(local), QPointF(client->mapToGlobal(local)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(client, &e);
    };
    wheel(-120); // one notch towards the user: the text moves up
    EXPECT_EQ(edit->FirstVisibleLine(), perNotch);
    EXPECT_EQ(edit->TopOrigin(), perNotch * edit->LineHeightRT());
    wheel(-60);
    wheel(-60); // two half notches make one
    EXPECT_EQ(edit->FirstVisibleLine(), 2 * perNotch);
    EXPECT_EQ(edit->SelStart(), 0); // the wheel leaves the caret alone
    wheel(240);
    EXPECT_EQ(edit->FirstVisibleLine(), 0);

    QScrollBar* bar = host->ScrollBar(SB_VERT);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(edit->FirstVisibleLine(), 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_GT(edit->FirstVisibleLine(), 2);
    EXPECT_EQ(bar->value(), host->ScrollInfo(SB_VERT).Pos);
}

TEST_F(QtEditorInput, AComposedStringIsTypedOnceAsOneUndoRecord) {
    Click(At(1, 5));
    edit->SetUndoBreak(true);
    const int32_t undoBefore = edit->UndoCount();
    const UnicodeString before = edit->Text();
    QList<QInputMethodEvent::Attribute> attrs;
    for (const char* preedit : {"n", "ni", "nih", "niha", "nihao"}) {
        QInputMethodEvent e(QString::fromUtf8(preedit), attrs);
        QApplication::sendEvent(client, &e);
    }
    EXPECT_TRUE(host->Composing());
    EXPECT_EQ(edit->Text(), before); // the pre-edit is the input method's, not yet the text's
    EXPECT_EQ(edit->UndoCount(), undoBefore);
    // The input method's window sits at the caret.
    EXPECT_EQ(client->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(),
              QPoint(host->Caret().X, host->Caret().Y));

    QInputMethodEvent commit(QString(), attrs);
    commit.setCommitString(QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD")); // two characters
    QApplication::sendEvent(client, &commit);
    EXPECT_FALSE(host->Composing());
    EXPECT_EQ(edit->ParsArray(1), u"line \u4F60\u597D1 alpha beta gamma");
    EXPECT_EQ(edit->SelStart(), Pos(1, 7));
    EXPECT_EQ(edit->UndoCount(), undoBefore + 1);
    edit->Undo();
    EXPECT_EQ(edit->Text(), before);
    edit->Redo();
    EXPECT_EQ(edit->ParsArray(1), u"line \u4F60\u597D1 alpha beta gamma");

    // A commit without a composition (an input method that shows no pre-edit) types its text once.
    QInputMethodEvent direct(QString(), attrs);
    direct.setCommitString(QString::fromUtf8("\xC3\xA9"));
    QApplication::sendEvent(client, &direct);
    EXPECT_EQ(edit->ParsArray(1), u"line \u4F60\u597D\u00E91 alpha beta gamma");
}

} // namespace
