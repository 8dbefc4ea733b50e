// A host-layer control in its Qt window, driven by QTest: keys, characters, mouse buttons, double
// clicks, moves, the wheel, focus, input-method composition, scroll bars, painting, the popup menu
// and exceptions caught in the event handlers. Also the editor's window on the real font.
#include "QtApp.h"

#include "editor/VelinEdit.h"
#include "platform/Menus.h"

#include <QInputMethodEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velin;
using namespace velin::qt;

namespace {

// One message as it reached the control, copied before any handling, so that a test can look at it
// after the event is over. The result of the message is not kept.
struct TLogged {
    uint32_t Msg;
    uintptr_t WParam;
    intptr_t LParam;
    TShiftState Shift;
};

// Records its input messages, answers WM_GETDLGCODE like an editor that wants tabs, paints a red
// band and creates its caret on focus; raises on F9.
class TProbe : public TCustomControl {
public:
    // The style is only stored here and joins the window's parameters in CreateParams. Tests count
    // on the 200 by 100 size: the scroll bar test expects the client width to fall below 200.
    explicit TProbe(uint32_t style = 0) : TCustomControl(nullptr), fStyle(style) {
        SetBounds(0, 0, 200, 100);
    }
    // In order of arrival. Tests clear it between steps, so that counts and sequences belong to
    // one action.
    std::vector<TLogged> Log;
    // Returns copies, which stay valid when Log is cleared or grows; empty when no such message
    // came.
    std::vector<TLogged> Of(uint32_t msg) const {
        std::vector<TLogged> out;
        for (const TLogged& l : Log)
            if (l.Msg == msg) out.push_back(l);
        return out;
    }
    // Leaves out painting, sizing, cursor, enter and leave messages and the dialog code query,
    // which come as side effects, so that tests can compare whole sequences exactly. Mouse moves
    // and focus messages stay in.
    std::vector<uint32_t> Input() const {
        std::vector<uint32_t> out;
        for (const TLogged& l : Log)
            if (l.Msg != WM_SETCURSOR && l.Msg != WM_PAINT && l.Msg != WM_ERASEBKGND &&
                l.Msg != CM_MOUSEENTER && l.Msg != CM_MOUSELEAVE && l.Msg != WM_GETDLGCODE &&
                l.Msg != WM_SIZE)
                out.push_back(l.Msg);
        return out;
    }

protected:
    void CreateParams(TCreateParams& p) override {
        // The inherited parameters come first and the extra bits are added with OR, so that
        // nothing the base class chose is lost.
        TCustomControl::CreateParams(p);
        p.Style |= fStyle;
    }
    void WndProc(TMessage& m) override {
        // Logged before anything else, so that messages which throw or return early below are
        // recorded too.
        Log.push_back({m.Msg, m.WParam, m.LParam, m.Shift});
        if (m.Msg == WM_KEYDOWN && m.WParam == VK_F9) throw EHostError(u"probe failure");
        // Returns without the inherited handler, which could replace the answer. The key test
        // relies on it: Tab must arrive as character 9 instead of moving the focus.
        if (m.Msg == WM_GETDLGCODE) {
            m.Result = 0x87;
            return;
        }
        if (m.Msg == WM_SETFOCUS) {
            // The caret is created before it is placed and shown. The message then still goes on
            // to the inherited handler. The composition test reads this caret's state from the
            // host.
            Handle().CreateCaret(2, 16);
            Handle().SetCaretPos(30, 4);
            Handle().ShowCaret();
        }
        TCustomControl::WndProc(m);
    }
    void Paint() override {
        // The band covers rows 0 to 9, so the pixel (5, 5) read by the painting test lies inside
        // it.
        Canvas().Brush().SetColor(clRed);
        Canvas().FillRect({0, 0, 200, 10});
    }

private:
    uint32_t fStyle;
};

// Gives each test its own shown, active and focused probe with a vertical scroll bar style. The
// fixture owns the probe alone; host and client are borrowed pointers, and client goes stale once
// Qt deletes the window.
class QtWindow : public ::testing::Test {
protected:
    // The back end must be there before the control asks for a window. The window has to be active
    // before the control takes the focus, and the log is cleared last, so that tests do not see
    // the messages of creation, showing and focusing. If the window never becomes active, the
    // ASSERT keeps the test body from running.
    void SetUp() override {
        test::QtBackEnd();
        probe = std::make_unique<TProbe>(WS_VSCROLL);
        host = &QtHost(*probe);
        host->Widget()->show();
        host->Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host->Widget()));
        probe->SetFocus();
        client = host->ClientWidget();
        probe->Log.clear();
    }
    std::unique_ptr<TProbe> probe;
    TQtWindowHost* host = nullptr;
    QWidget* client = nullptr;
};

TEST_F(QtWindow, KeysBecomeVirtualKeysAndCharacters) {
    QTest::keyClick(client, Qt::Key_A);
    ASSERT_EQ(probe->Input(), (std::vector<uint32_t>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    // The key down carries the key's code, 65 for the A key whatever the shift state, while the
    // character below is the lower-case 'a', 97.
    EXPECT_EQ(probe->Log.front().WParam, 65u);
    EXPECT_EQ(probe->Of(WM_CHAR)[0].WParam, uintptr_t('a'));
    probe->Log.clear();
    QTest::keyClick(client, Qt::Key_B, Qt::ControlModifier);
    auto downs = probe->Of(WM_KEYDOWN); // the Ctrl key itself, then B
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].WParam, uintptr_t(VK_CONTROL));
    EXPECT_EQ(downs[1].WParam, uintptr_t(VK_B));
    EXPECT_TRUE(downs[1].Shift.Contains(ssCtrl));
    ASSERT_EQ(probe->Of(WM_CHAR).size(), 1u);
    // A control character is the letter's place in the alphabet: B is the second letter, so 2.
    EXPECT_EQ(probe->Of(WM_CHAR)[0].WParam, 2u); // Ctrl+B
    probe->Log.clear();
    QTest::keyClick(client, Qt::Key_Left, Qt::ShiftModifier);
    // Shift goes down first and up last, around the arrow key. An arrow makes no character, so no
    // WM_CHAR stands between them.
    EXPECT_EQ(probe->Input(), (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP, WM_KEYUP}));
    ASSERT_EQ(probe->Of(WM_KEYDOWN).size(), 2u);
    EXPECT_EQ(probe->Of(WM_KEYDOWN)[0].WParam, uintptr_t(VK_SHIFT));
    EXPECT_EQ(probe->Of(WM_KEYDOWN)[1].WParam, uintptr_t(VK_LEFT));
    EXPECT_TRUE(probe->Of(WM_KEYDOWN)[1].Shift.Contains(ssShift));
    EXPECT_TRUE(probe->Of(WM_CHAR).empty());
    probe->Log.clear();
    QTest::keyClick(client, Qt::Key_Tab); // kept by a control that wants tabs
    ASSERT_EQ(probe->Of(WM_CHAR).size(), 1u);
    EXPECT_EQ(probe->Of(WM_CHAR)[0].WParam, 9u);
    probe->Log.clear();
    QTest::keyClick(client, Qt::Key_X, Qt::AltModifier);
    auto sys = probe->Of(WM_SYSKEYDOWN); // Alt itself, then X
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_EQ(sys[1].WParam, uintptr_t(VK_X));
    // With Alt held the key arrives as a system key, and the Alt state travels as a bit of LParam.
    EXPECT_NE(int32_t(sys[1].LParam) & KF_ALTDOWN_BIT, 0);
    probe->Log.clear();
    QTest::keyClick(client, Qt::Key_Backspace);
    EXPECT_EQ(probe->Of(WM_KEYDOWN)[0].WParam, uintptr_t(VK_BACK));
    // Unlike the arrow, Backspace makes both a key down and a character, 8.
    EXPECT_EQ(probe->Of(WM_CHAR)[0].WParam, 8u);
}

TEST_F(QtWindow, MouseButtonsMovesAndTheWheel) {
    QTest::mousePress(client, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 20));
    QTest::mouseRelease(client, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 20));
    auto down = probe->Of(WM_LBUTTONDOWN);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(LParamX(down[0].LParam), 10);
    EXPECT_EQ(LParamY(down[0].LParam), 20);
    // The flags include the button being pressed, not only what was held before it.
    EXPECT_EQ(down[0].WParam, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(probe->Of(WM_LBUTTONUP).size(), 1u);
    probe->Log.clear();
    QTest::mouseDClick(client, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_EQ(probe->Of(WM_LBUTTONDBLCLK).size(), 1u);
    probe->Log.clear();
    QTest::mouseMove(client, QPoint(40, 30));
    auto moves = probe->Of(WM_MOUSEMOVE);
    ASSERT_FALSE(moves.empty());
    // More than one move may be logged, so the last one is compared.
    EXPECT_EQ(LParamX(moves.back().LParam), 40);
    EXPECT_FALSE(probe->Of(WM_SETCURSOR).empty()); // asked before every move
    probe->Log.clear();
    // The wheel message carries a screen position, unlike the button messages above with their
    // client positions, so the global point is kept for the check.
    QPoint global = client->mapToGlobal(QPoint(7, 8));
    QWheelEvent wheel(QPointF(7, 8), QPointF(global), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(client, &wheel);
    auto wheels = probe->Of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 1u);
    // The distance sits in the high word as a signed number: -240, two notches of 120, is stored
    // as 65296 and must be read back through int16_t.
    EXPECT_EQ(int16_t(HiWord(wheels[0].WParam)), -240);
    EXPECT_EQ(LoWord(wheels[0].WParam), MK_CONTROL);
    EXPECT_EQ(LParamX(wheels[0].LParam), global.x());
}

TEST_F(QtWindow, ADoubleClickFromTheWindowSystemIsDownUpDoubleUp) {
    // Through the window, where Qt tells a double click from the presses' times: its second press
    // reaches the control as the double click alone, as a window system reports it.
    QWidget* window = host->Widget();
    // Events sent to the window handle use the window's coordinates, so the client point (30, 12)
    // is mapped first and must come back unchanged in the message.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, client->mapTo(window, QPoint(30, 12)));
    std::vector<uint32_t> buttons = probe->Input();
    std::erase(buttons, WM_MOUSEMOVE); // the pointer came to the spot first
    EXPECT_EQ(buttons, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    auto dbl = probe->Of(WM_LBUTTONDBLCLK);
    ASSERT_EQ(dbl.size(), 1u);
    EXPECT_EQ(LParamX(dbl[0].LParam), 30);
    EXPECT_EQ(LParamY(dbl[0].LParam), 12);
    EXPECT_EQ(dbl[0].WParam, MK_LBUTTON);
}

TEST_F(QtWindow, FocusCaretAndInputMethodComposition) {
    EXPECT_TRUE(probe->Focused());
    // The caret exists because SetUp gave the probe the focus and its WM_SETFOCUS handler made
    // one.
    EXPECT_TRUE(host->Caret().Exists && host->Caret().Visible);
    TFontData font;
    font.Name = u"Sans Serif";
    font.Height = -15;
    // The position and font given here are what Qt's input method queries must return below; the
    // height of -15 comes back as a pixel size of 15.
    host->SetImeCompositionPos({30, 4}, &font);
    QList<QInputMethodEvent::Attribute> attrs;
    // Text without a commit string opens a composition, so both the start and the composition
    // message are due.
    QInputMethodEvent preedit(QStringLiteral("ni"), attrs);
    QApplication::sendEvent(client, &preedit);
    EXPECT_EQ(probe->Input(), (std::vector<uint32_t>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION}));
    EXPECT_TRUE(host->Composing());
    QRect cursor = client->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(cursor.topLeft(), QPoint(30, 4));
    EXPECT_EQ(client->inputMethodQuery(Qt::ImFont).value<QFont>().pixelSize(), 15);
    probe->Log.clear();
    QInputMethodEvent commit(QString(), attrs);
    // These three UTF-8 bytes make one UTF-16 unit, 0x4F60, so a single WM_CHAR carries the
    // character.
    commit.setCommitString(QString::fromUtf8("\xE4\xBD\xA0"));
    QApplication::sendEvent(client, &commit);
    auto chars = probe->Of(WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].WParam, 0x4F60u);
    // The end must follow the committed character, not come before it.
    EXPECT_EQ(probe->Log.back().Msg, WM_IME_ENDCOMPOSITION);
    EXPECT_FALSE(host->Composing());
}

TEST_F(QtWindow, PaintsIntoTheBackingImage) {
    probe->Invalidate();
    // No events are processed before the pixel is read, so Update has to paint before it returns
    // and leave nothing invalid.
    probe->Update();
    EXPECT_EQ(host->Surface().Pixel(5, 5), clRed);
    EXPECT_TRUE(host->InvalidRegion().isEmpty());
    EXPECT_FALSE(probe->Of(WM_PAINT).empty());
}

TEST_F(QtWindow, ScrollBarsFollowTheControlAndSendItsMessages) {
    TRect before = probe->ClientRect();
    host->SetScrollInfo(SB_VERT, {0, 99, 10, 20}, true);
    QScrollBar* bar = host->ScrollBar(SB_VERT);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The four numbers are minimum, maximum, page and position. Qt's maximum is the last position
    // that still shows a full page: 99 - 10 + 1 = 90.
    EXPECT_EQ(bar->maximum(), 90);
    EXPECT_EQ(bar->pageStep(), 10);
    EXPECT_EQ(bar->value(), 20);
    EXPECT_LT(probe->ClientRect().Width(), 200);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    auto scrolls = probe->Of(WM_VSCROLL);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(LoWord(scrolls[0].WParam), SB_LINEDOWN);
    EXPECT_EQ(bar->value(), 20); // the control did not move it
    // A page of 100 covers the whole range 0..99, so there is nothing to scroll: the bar hides and
    // the client area gets its width back.
    host->SetScrollInfo(SB_VERT, {0, 99, 100, 0}, true);
    EXPECT_FALSE(host->ScrollBarVisible(SB_VERT));
    EXPECT_GE(probe->ClientRect().Width(), before.Width());
}

TEST_F(QtWindow, QtsResizeAndMoveBecomeTheControlsBounds) {
    int resizes = 0;
    probe->OnResize = [&](TObject*) { ++resizes; };
    host->Widget()->resize(320, 150);
    EXPECT_EQ(probe->Width(), 320);
    EXPECT_EQ(probe->Height(), 150);
    EXPECT_EQ(resizes, 1);
    // The control heard WM_SIZE with its client area, its bounds already the window's.
    auto sizes = probe->Of(WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    // The low word is the width and the high word the height. The width is compared with the
    // client area because a vertical bar may take part of it.
    EXPECT_EQ(LoWord(uintptr_t(sizes.back().LParam)), uint16_t(probe->ClientRect().Width()));
    EXPECT_EQ(HiWord(uintptr_t(sizes.back().LParam)), uint16_t(150));
    // A top-level window's position is its client area's, inside the window manager's frame.
    host->Widget()->move(12, 34);
    const QRect placed = host->Widget()->geometry();
    EXPECT_GE(placed.x(), 12);
    EXPECT_EQ(probe->Left(), placed.x());
    EXPECT_EQ(probe->Top(), placed.y());
    // A move without a change of size must not count as a resize.
    EXPECT_EQ(resizes, 1);
    // The control's own bounds still move the window.
    probe->SetBounds(placed.x(), placed.y(), 250, 90);
    EXPECT_EQ(host->Widget()->size(), QSize(250, 90));
    // One more and not two: Qt's own resize event, coming back from the change the control made,
    // must not be reported again.
    EXPECT_EQ(resizes, 2);
}

TEST_F(QtWindow, ALayoutSizesTheControl) {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the widget makes it a child of the container, so from here on the layout decides the
    // control's bounds.
    layout->addWidget(host->Widget());
    container.resize(410, 230);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    EXPECT_EQ(probe->Width(), 410);
    EXPECT_EQ(probe->Height(), 230);
    EXPECT_EQ(probe->ClientRect().Height(), 230);
    container.resize(300, 120);
    QApplication::processEvents(); // the layout places its widgets on a posted request
    EXPECT_EQ(probe->Width(), 300);
    EXPECT_EQ(probe->Height(), 120);
    EXPECT_EQ(host->Surface().Height(), 120);
    // A second widget above it in the layout moves it down.
    auto* above = new QWidget(&container);
    above->setFixedHeight(40);
    layout->insertWidget(0, above);
    QApplication::processEvents();
    EXPECT_EQ(probe->Top(), host->Widget()->y());
    // At least 40 and not exactly, since the layout may put spacing below the widget above.
    EXPECT_GE(probe->Top(), 40);
    EXPECT_EQ(probe->Height(), host->Widget()->height());
    // Focusing the widget placed in the layout focuses the control.
    auto* other = new QWidget(&container);
    other->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(other);
    other->show();
    container.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&container));
    // The focus goes elsewhere first, so that the last check cannot pass on a focus the control
    // still had.
    other->setFocus();
    EXPECT_FALSE(probe->Focused());
    host->Widget()->setFocus();
    EXPECT_TRUE(probe->Focused());
    // Given back before the container goes, which would delete it.
    host->Widget()->setParent(nullptr);
}

TEST_F(QtWindow, AControlOutlivesTheWidgetHoldingItsWindow) {
    auto container = std::make_unique<QWidget>();
    host->Widget()->setParent(container.get());
    container->show();
    container.reset(); // Qt deletes the control's window with it
    // The host object outlives its widgets and answers null for them. Ask the host from here on,
    // not the fixture's client, which points to a deleted widget.
    EXPECT_EQ(host->Widget(), nullptr);
    EXPECT_EQ(host->ClientWidget(), nullptr);
    EXPECT_EQ(host->ScrollBar(SB_VERT), nullptr);
    // The control goes on without a window on screen, and goes itself.
    probe->Invalidate();
    probe->Update();
    host->SetScrollInfo(SB_VERT, {0, 99, 10, 20}, true);
    host->CreateCaret(2, 10);
    host->ShowCaret();
    host->SetTimer(1, 100);
    host->KillTimer(1);
    EXPECT_FALSE(probe->Focused());
    // Destroyed here and not with the fixture, so that going away without a window is a step of
    // this test.
    probe.reset();
}

TEST_F(QtWindow, ExceptionsInHandlersGoToTheExceptionDisplay) {
    std::string shown;
    Application().SetOnException([&](const std::exception& e) { shown = e.what(); });
    // F9 makes the probe's WndProc throw inside a Qt event handler; the exception must be caught
    // there and handed to the callback.
    QTest::keyClick(client, Qt::Key_F9);
    // The callback refers to a local string, so it is taken out before the test ends.
    Application().SetOnException(nullptr);
    EXPECT_EQ(shown, "probe failure");
}

TEST_F(QtWindow, PopupMenuClicksItsItems) {
    TPopupMenu menu(nullptr);
    auto* copy = new TMenuItem(nullptr);
    copy->SetCaption(u"&Copy");
    int clicks = 0;
    copy->OnClick = [&](TObject*) { ++clicks; };
    auto* line = new TMenuItem(nullptr);
    line->SetCaption(u"-");
    auto* paste = new TMenuItem(nullptr);
    paste->SetCaption(u"&Paste");
    paste->SetEnabled(false);
    menu.Items().Add(copy);
    menu.Items().Add(line);
    menu.Items().Add(paste);
    menu.Popup(50, 50);
    // Popup has returned with the menu still open, so the Qt menu can be examined and triggered
    // from here.
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->actions().size(), 3);
    // The caption "-" turns an item into a separator; it still takes a place in the list, which
    // keeps the indices in step with the items.
    EXPECT_TRUE(shown->actions()[1]->isSeparator());
    EXPECT_FALSE(shown->actions()[2]->isEnabled());
    shown->actions()[0]->trigger();
    EXPECT_EQ(clicks, 1);
    // Triggering an action from code does not close a popup, so it is closed before the menu
    // object goes.
    shown->close();
}

TEST(QtEditorWindow, EditorMeasuresWithTheRealFont) {
    test::QtBackEnd();
    TVelinEdit edit(nullptr);
    edit.SetBounds(0, 0, 300, 200);
    // The window is created without being shown, and before the font is set, so that the new
    // height is measured on a real device.
    edit.HandleNeeded();
    edit.Font().SetHeight(-17); // measured on the window's device
    // A separate one-pixel image measures the same font, which gives expected values that do not
    // come from the editor.
    TQtImageDevice probe(1, 1);
    TFontData font = edit.Font().Data();
    probe.SelectFont(font);
    // The editor adds one pixel to the font's height for each line.
    EXPECT_EQ(edit.LineHeight(), probe.TextMetrics().Height + 1);
    EXPECT_EQ(edit.SpaceWidth(), std::max(1, probe.TextExtent(u" ").cx));
    // Makes sure that the numbers above came from an editor in a Qt window.
    EXPECT_NE(dynamic_cast<TQtWindowHost*>(&edit.Handle()), nullptr);
}

} // namespace
