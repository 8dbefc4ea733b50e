// The mouse on a live headless editor: scripts of host messages (positions, buttons, shift states,
// clock steps) and the caret, selection and text they leave, for clicks, drags, words, margin
// lines, column blocks, drag-move and drag-copy, auto-scroll in four directions, the wheel,
// cursors, context clicks, the popup and kept blocks.
#include "editor/VelinEdit.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDispatcher.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/Clock.h"
#include "platform/Menus.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace velin;
using velin::headless::HeadlessHost;

namespace {

// The breaks go between the lines and none follows the last, so a text of 30 lines has 30
// paragraphs and no empty one at the end. The scroll limits worked out in the tests count on that.
UnicodeString Lines(int Count, UnicodeStringView Line) {
    UnicodeString text;
    for (int i = 0; i < Count; ++i) {
        if (i > 0) text += u"\r\n";
        text += Line;
    }
    return text;
}

// Starts from the options in force, so switching one leaves the others as they were. The editor is
// shared by the cases of one test, so a table case has to set its option both ways; otherwise it
// would inherit the value of the case before.
void SetOption(TVelinEdit& Edit, TVelinEditOption Option, bool On) {
    TVelinEditOptions options = Edit.Options();
    if (On)
        options.Include(Option);
    else
        options.Exclude(Option);
    Edit.SetOptions(options);
}

// One message of a script: at a text position (plus an offset in pixels), or at a client point
// when Pos is -1.
struct Step {
    uint32_t Msg;
    int32_t Pos;
    int32_t Dx = 0, Dy = 0;
    TShiftState Shift{};
};

// A press carries the left button in its shift state, as a host message does, while Up leaves it
// out because the button is no longer held by then. Callers add only modifiers such as ssShift or
// ssAlt.
Step Down(int32_t Pos, TShiftState Shift = {}) {
    Shift.Include(ssLeft);
    return {WM_LBUTTONDOWN, Pos, 0, 0, Shift};
}
Step Up(int32_t Pos, TShiftState Shift = {}) {
    return {WM_LBUTTONUP, Pos, 0, 0, Shift};
}
// The held button is what tells this move from Hover: both send WM_MOUSEMOVE, but without ssLeft
// the editor sees a mouse passing over the text and not a drag.
Step Drag(int32_t Pos, TShiftState Shift = {}) {
    Shift.Include(ssLeft);
    return {WM_MOUSEMOVE, Pos, 0, 0, Shift};
}
Step Hover(int32_t Pos) {
    return {WM_MOUSEMOVE, Pos, 0, 0, {}};
}
// Stands for the second press of a double click, so scripts send Down and Up at the same position
// first and another Up after it, the order in which a window receives the messages.
Step DblClk(int32_t Pos) {
    return {WM_LBUTTONDBLCLK, Pos, 0, 0, {ssLeft}};
}
// In the line-selection margin, on display line Line.
Step InMargin(uint32_t Msg, int32_t Line, TShiftState Shift = {}) {
    // Only presses get the button added. A move in the margin is a hover by default, which arms
    // the line selection, and a script that drags along the margin passes ssLeft itself.
    if (Msg != WM_LBUTTONUP && Msg != WM_MOUSEMOVE) Shift.Include(ssLeft);
    return {Msg, -2 - Line, 0, 0, Shift};
}
Step At(uint32_t Msg, int32_t X, int32_t Y, TShiftState Shift = {}) {
    return {Msg, -1, X, Y, Shift};
}

class EditMouse : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so this setup runs once per test and
    // not once per table case. Word wrap is off so that a paragraph is one display line and column
    // blocks are possible; a test that needs wrapping turns it on itself.
    void SetUp() override {
        headless::InstallHeadlessBackEnd().Reset();
        edit.SetUpdateMode(umOnNeed);
        edit.SetWordWrap(false);
        edit.SetScrollTime(0);
        edit.SetBounds(0, 0, 404, 204);
    }
    void TearDown() override {
        // The scripted tests install a tick source that refers to a loop on their own stack. That
        // loop is gone when the test body returns, so the source has to be dropped here, before
        // anything reads the clock again.
        SetTickSource({});
        headless::InstallHeadlessBackEnd().Reset();
    }

    // Replaces the text and lays out all paragraphs before the scroll bars are updated, so that
    // their ranges and the positions asked for by Point come from the finished layout. Options and
    // word wrap are set before this call where a case depends on them.
    headless::THeadlessWindowHost& Live(const UnicodeString& Text) {
        edit.SetText(Text);
        auto& host = HeadlessHost(edit);
        edit.LayOutParagraphs(0, edit.ParagraphCount() - 1);
        edit.UpdateScrollBars();
        return host;
    }

    // Client point in the middle of the character at Pos (its left edge's right neighbour pixel).
    TPoint Point(int32_t Pos) {
        TVelinNavigator nav(&edit);
        nav.SetPos(Pos);
        const int32_t y =
            nav.VisibleLineNumber() * edit.LineHeightRT() - edit.TopOrigin() + edit.LineHeightRT() / 2;
        return {nav.DisplayX() + 1, y};
    }

    // Text positions are turned into points just before their message is sent, not when the script
    // is built. A step therefore hits the intended character even if an earlier one scrolled the
    // window or changed the text; points given through At are used as they stand.
    void Play(const std::vector<Step>& Script) {
        auto& host = HeadlessHost(edit);
        for (const Step& s : Script) {
            TPoint p{s.Dx, s.Dy};
            if (s.Pos >= 0) {
                p = Point(s.Pos);
                p.X += s.Dx;
                p.Y += s.Dy;
            } else if (s.Pos <= -2) {
                const int32_t line = -2 - s.Pos;
                // An x of 2 lies within the left margin, which is 8 pixels wide by default, so the
                // press counts as one beside the line and not as one on its first character.
                p = {2, line * edit.LineHeightRT() - edit.TopOrigin() + edit.LineHeightRT() / 2};
            }
            host.Send(MouseMessage(s.Msg, p.X, p.Y, s.Shift));
        }
    }

    void Check() {
        // A failing ASSERT returns from this helper alone: the integrity check is skipped, but the
        // calling test goes on with its next case.
        ASSERT_EQ("", edit.IParList()->CheckInvariants());
        edit.CheckIntegrity();
    }

    // Built with an owner of null and destroyed with the fixture, after TearDown has run. Objects
    // local to a test body die earlier, so a test that hands one to the editor must take it back
    // before it ends.
    TVelinEdit edit{nullptr};
};

struct SelectionCase {
    const char* name;
    const char16_t* text;
    std::vector<Step> script;
    // The caret is one end of the selection and selLength is signed from there to the other end.
    // Dragging from 2 to 7 leaves caret 7 and length -5; dragging from 15 back to 4 leaves caret 4
    // and length 11.
    int32_t caret;
    int32_t selLength;
    const char16_t* selText;
    bool block = false;
};

} // namespace

TEST_F(EditMouse, ScriptsSelectByClickDragWordsMarginAndColumns) {
    // A break counts as two positions. In this text "world" starts at 6, the second paragraph at
    // 11 + 2 = 13, and the end is at 24. In the three-line text the lines start at 0, 7 and 15.
    const char16_t* two = u"hello world\r\nsecond line";
    const char16_t* three = u"first\r\nsecond\r\nthird";
    // Rows start 10 positions apart, so position 25 is row 2, column 5. An alt drag from 2 to 25
    // spans columns 2 to 5 in three rows and yields "cde", "klm" and "stu", while its length is
    // still the plain distance 2 - 25 = -23.
    const char16_t* grid = u"abcdefgh\r\nijklmnop\r\nqrstuvwx";
    const std::vector<SelectionCase> cases = {
        {"click places the caret", two, {Down(3), Up(3)}, 3, 0, u""},
        {"click below the last line goes to the text end",
         two,
         {At(WM_LBUTTONDOWN, 30, 190, {ssLeft}), At(WM_LBUTTONUP, 30, 190)},
         24,
         0,
         u""},
        {"drag forward", two, {Down(2), Drag(5), Drag(7), Up(7)}, 7, -5, u"llo w"},
        {"drag backward over a break", two, {Down(15), Drag(4), Up(4)}, 4, 11, u"o world\r\nse"},
        {"shift-click extends from the anchor",
         two,
         {Down(2), Up(2), Down(9, {ssShift}), Up(9, {ssShift})},
         9,
         -7,
         u"llo wor"},
        {"shift-click on the other side keeps the anchor",
         two,
         {Down(2), Up(2), Down(9, {ssShift}), Up(9, {ssShift}), Down(0, {ssShift}), Up(0, {ssShift})},
         0,
         2,
         u"he"},
        {"double click selects the word", two, {Down(7), Up(7), DblClk(7), Up(7)}, 6, 5, u"world"},
        {"double click and drag forward selects by words",
         two,
         {Down(1), Up(1), DblClk(1), Drag(8), Up(8)},
         11,
         -11,
         u"hello world"},
        {"double click and drag backward selects by words",
         two,
         {Down(8), Up(8), DblClk(8), Drag(1), Up(1)},
         0,
         11,
         u"hello world"},
        {"double click drag into the next paragraph",
         two,
         {Down(1), Up(1), DblClk(1), Drag(16), Up(16)},
         19,
         -19,
         u"hello world\r\nsecond"},
        {"margin press selects the line with its break",
         three,
         {InMargin(WM_MOUSEMOVE, 0), InMargin(WM_LBUTTONDOWN, 0), InMargin(WM_LBUTTONUP, 0)},
         0,
         7,
         u"first\r\n"},
        {"margin press on the last line selects it without a break",
         three,
         {InMargin(WM_MOUSEMOVE, 2), InMargin(WM_LBUTTONDOWN, 2), InMargin(WM_LBUTTONUP, 2)},
         15,
         5,
         u"third"},
        {"margin drag upward selects whole lines",
         three,
         {InMargin(WM_MOUSEMOVE, 1), InMargin(WM_LBUTTONDOWN, 1), InMargin(WM_MOUSEMOVE, 0, {ssLeft}),
          InMargin(WM_LBUTTONUP, 0)},
         0,
         15,
         u"first\r\nsecond\r\n"},
        {"margin drag downward runs to the text end",
         three,
         {InMargin(WM_MOUSEMOVE, 1), InMargin(WM_LBUTTONDOWN, 1), InMargin(WM_MOUSEMOVE, 2, {ssLeft}),
          InMargin(WM_LBUTTONUP, 2)},
         20,
         -13,
         u"second\r\nthird"},
        {"alt drag selects a column block",
         grid,
         {Down(2, {ssAlt}), Drag(15, {ssAlt}), Drag(25, {ssAlt}), Up(25)},
         25,
         -23,
         u"cde\r\nklm\r\nstu\r\n",
         true},
        {"alt drag upward and leftward selects the same rectangle",
         grid,
         {Down(25, {ssAlt}), Drag(12, {ssAlt}), Drag(2, {ssAlt}), Up(2)},
         2,
         23,
         u"cde\r\nklm\r\nstu\r\n",
         true},
        {"ctrl-alt is no column block",
         grid,
         {Down(2, {ssAlt, ssCtrl}), Drag(25, {ssAlt, ssCtrl}), Up(25)},
         25,
         -23,
         u"cdefgh\r\nijklmnop\r\nqrstu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetOption(edit, veoBlockSelection, true);
        Live(c.text);
        edit.SetSelStart(0);
        Play({Hover(0)}); // out of the margin: no line selection armed from an earlier case
        Play(c.script);
        EXPECT_EQ(c.caret, edit.SelStart());
        EXPECT_EQ(c.selLength, edit.SelLength());
        EXPECT_EQ(c.selText, edit.SelText());
        EXPECT_EQ(c.block, edit.ColumnBlockSelection());
        // Selecting must not edit: the text has to be the same after every script, and the mouse
        // must no longer count as down once the last release has been handled.
        EXPECT_EQ(c.text, edit.Text());
        EXPECT_FALSE(edit.MouseIsDown());
        Check();
    }
}

TEST_F(EditMouse, ColumnBlocksNeedTheOptionAndNoWordWrap) {
    // Both conditions are needed, so each is taken away once from the working combination. The
    // drag runs from row 0, column 2 to row 1, column 4 (10 + 4 = 14), which would be a real
    // rectangle if blocks were allowed.
    const struct {
        bool option;
        bool wrap;
        bool block;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " wrap " << c.wrap);
        SetOption(edit, veoBlockSelection, c.option);
        edit.SetWordWrap(c.wrap);
        Live(u"abcdefgh\r\nijklmnop");
        Play({Hover(0), Down(2, {ssAlt}), Drag(14, {ssAlt}), Up(14)});
        EXPECT_EQ(c.block, edit.ColumnBlockSelection());
    }
}

TEST_F(EditMouse, ColumnBlockPastShortLinesKeepsPendingColumns) {
    SetOption(edit, veoBlockSelection, true);
    Live(u"abcdefgh\r\nab\r\nabcdefgh");
    // Drag to two columns right of the end of "ab".
    const int32_t space = edit.SpaceWidth();
    // "ab" ends at position 12, which is column 2 of its row, so two space widths further right is
    // column 4. The release comes at 12 without the offset and the two pending columns still stand
    // afterwards: the last move decides the block, not the release.
    Play({Hover(0), Down(1, {ssAlt}), {WM_MOUSEMOVE, 12, 2 * space, 0, {ssAlt, ssLeft}}, Up(12)});
    EXPECT_TRUE(edit.ColumnBlockSelection());
    EXPECT_EQ(2, edit.ExtraCols());
    // The rectangle is left column, first line, right column, last line, with the last line
    // included and the right column not. Columns 1 to 4 give "bcd" in the first row but only "b"
    // in the second, because pending columns hold no text.
    EXPECT_EQ(TRect(1, 0, 4, 1), edit.ColumnBlockXY());
    EXPECT_EQ(u"bcd\r\nb\r\n", edit.SelText());
}

struct DragCase {
    const char* name;
    std::vector<Step> script;
    const char16_t* text;
    int32_t caret;
    int32_t selLength;
};

TEST_F(EditMouse, DraggingTheSelectionMovesOrCopiesIt) {
    const char16_t* text = u"one two three four";
    // "two " covers 4 to 8. Moved to 14, it is first taken out, so it lands at 14 - 4 = 10 and the
    // caret follows it at 14; copied there, nothing moves up and the caret is at 14 + 4 = 18. Ctrl
    // is passed with the release alone in the copy cases, so its state at the drop decides between
    // move and copy.
    const std::vector<DragCase> cases = {
        {"move forward", {Hover(5), Down(5), Drag(9), Drag(14), Up(14)}, u"one three two four", 14, -4},
        {"copy forward with ctrl",
         {Hover(5), Down(5), Drag(14), Up(14, {ssCtrl})},
         u"one two three two four",
         18,
         -4},
        {"move backward", {Hover(5), Down(5), Drag(0), Up(0)}, u"two one three four", 4, -4},
        {"copy to the selection's own start",
         {Hover(5), Down(5), Drag(4), Up(4, {ssCtrl})},
         u"one two two three four",
         8,
         -4},
        {"release inside only places the caret", {Hover(5), Down(5), Drag(6), Up(6)}, text, 6, 0},
        {"click inside collapses there", {Hover(6), Down(6), Up(6)}, text, 6, 0},
        {"release outside changes nothing",
         {Hover(5), Down(5), Drag(14), At(WM_MOUSEMOVE, 500, 100, {ssLeft}), At(WM_LBUTTONUP, 500, 100)},
         text,
         8,
         -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Live(text);
        edit.SetSelStart(8);
        // The negative length puts the caret behind the block, and the dropped text is expected to
        // be selected the same way, with length -4. A release outside the window leaves exactly
        // this selection in place.
        edit.SetSelLength(-4); // "two ", caret after it
        Play(c.script);
        EXPECT_EQ(c.text, edit.Text());
        EXPECT_EQ(c.caret, edit.SelStart());
        EXPECT_EQ(c.selLength, edit.SelLength());
        EXPECT_FALSE(edit.Dragging());
        Check();
    }
}

TEST_F(EditMouse, DragCursorsFollowTheMouseInAndOut) {
    auto& host = Live(u"one two three four");
    auto& screen = headless::InstallHeadlessBackEnd().HeadlessScreen();
    edit.SetSelStart(8);
    edit.SetSelLength(-4);
    Play({Hover(5)});
    // Two cursors are recorded separately: the control's own, which is an arrow over a selection
    // before any press, and the screen-wide one, which the drag replaces and has to give back at
    // its end.
    EXPECT_EQ(crArrow, host.ControlCursor());
    Play({Down(5)});
    EXPECT_TRUE(edit.Dragging());
    Play({At(WM_MOUSEMOVE, 500, 100, {ssLeft}), At(WM_MOUSEMOVE, 600, 100, {ssLeft}), Drag(14, {ssCtrl}),
          Up(14, {ssCtrl})});
    // The exact count matters as much as the values: the second move outside must not set the
    // no-drop cursor again, and the drop must restore the default once. Ctrl is already held on
    // the move back in, so the copy cursor shows before the release.
    ASSERT_EQ(4u, screen.GlobalCursors().size());
    EXPECT_EQ(crDrag, screen.GlobalCursors()[0]);
    EXPECT_EQ(crNoDrop, screen.GlobalCursors()[1]); // once, however long it stays out
    // The copy cursor has no constant to compare with, so it is recognised by the name under which
    // the screen knows it.
    EXPECT_EQ(u"VEDITDRAGCOPY", Screen().CursorName(screen.GlobalCursors()[2]));
    EXPECT_EQ(crDefault, screen.GlobalCursors()[3]);
    // The refreshing move at the drop finds the mouse over the copy, which is the selection now.
    EXPECT_EQ(crArrow, host.ControlCursor());
    EXPECT_EQ(u"one two three two four", edit.Text());
}

TEST_F(EditMouse, KeysWhileDraggingSwitchTheCursorAndEscapeCancels) {
    auto& host = Live(u"one two three four");
    auto& screen = headless::InstallHeadlessBackEnd().HeadlessScreen();
    edit.SetSelStart(8);
    edit.SetSelLength(-4);
    Play({Hover(5), Down(5), Drag(14)});
    ASSERT_TRUE(edit.Dragging());
    // The press and the move have already recorded cursors, so the two key messages are measured
    // from this count. Each must add one entry by itself, without a mouse move in between: copy
    // when Ctrl goes down, plain drag when it comes up.
    const size_t before = screen.GlobalCursors().size();
    host.Send(KeyMessage(WM_KEYDOWN, VK_CONTROL, {ssCtrl}));
    host.Send(KeyMessage(WM_KEYUP, VK_CONTROL));
    ASSERT_EQ(before + 2, screen.GlobalCursors().size());
    EXPECT_EQ(u"VEDITDRAGCOPY", Screen().CursorName(screen.GlobalCursors()[before]));
    EXPECT_EQ(crDrag, screen.GlobalCursors()[before + 1]);
    host.Send(KeyMessage(WM_CHAR, u'x')); // no typing while dragging
    EXPECT_EQ(u"one two three four", edit.Text());
    host.Send(KeyMessage(WM_KEYDOWN, VK_ESCAPE));
    EXPECT_FALSE(edit.Dragging());
    EXPECT_EQ(crDefault, screen.GlobalCursors().back());
    EXPECT_EQ(14, edit.SelStart()); // the caret at the mouse, nothing dropped
    EXPECT_EQ(0, edit.SelLength());
    // The button is still held when Escape ends the drag, so its release arrives later. By then it
    // must be an ordinary release that drops nothing.
    Play({Up(14)});
    EXPECT_EQ(u"one two three four", edit.Text());
    Check();
}

TEST_F(EditMouse, DragAndDropIsRefusedWhereItMustNotChangeTheText) {
    const struct {
        const char* name;
        bool readOnly;
        bool noDrag;
    } cases[] = {{"read-only", true, false}, {"veoNoDragnDrop", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are assigned in each case, so that the second one is not still read-only
        // from the first. Live fills the text while the editor is read-only: the property stops
        // the user's drag, not SetText.
        edit.SetReadOnly(c.readOnly);
        SetOption(edit, veoNoDragnDrop, c.noDrag);
        Live(u"one two three four");
        edit.SetSelStart(8);
        edit.SetSelLength(-4);
        Play({Hover(5), Down(5), Drag(14), Up(14)});
        EXPECT_FALSE(edit.Dragging());
        EXPECT_EQ(u"one two three four", edit.Text());
        // With dragging refused, the press at 5 starts a new selection although it lies inside the
        // old one. The caret ends at 14 and the anchor is 5, hence -9.
        EXPECT_EQ(14, edit.SelStart()); // a plain drag selection instead
        EXPECT_EQ(-9, edit.SelLength());
    }
}

TEST_F(EditMouse, DisplayOnlyClicksFocusAndReportButChangeNothing) {
    Live(u"hello world");
    edit.SetDisplayOnly(true);
    edit.SetSelStart(2);
    std::vector<std::string> downs;
    // Each report is packed into one string: button number, "S" if Shift was held, then the point.
    // Comparing the whole list also proves that the drag and the release after the press reported
    // nothing more.
    edit.OnAfterMouseDown = [&](TObject*, TMouseButton B, TShiftState S, int X, int Y) {
        downs.push_back(std::to_string(int(B)) + (S.Contains(ssShift) ? "S" : "") + "@" + std::to_string(X) +
                        "," + std::to_string(Y));
    };
    const TPoint p = Point(7);
    // In an editor that reacts to the mouse, this shift-click would extend the selection from 2 to
    // 7. Here the caret has to stay at 2 with nothing selected, though the press still brings the
    // focus.
    Play({Down(7, {ssShift}), Drag(9), Up(9)});
    EXPECT_EQ(2, edit.SelStart());
    EXPECT_EQ(0, edit.SelLength());
    EXPECT_EQ(std::vector<std::string>{"0S@" + std::to_string(p.X) + "," + std::to_string(p.Y)}, downs);
    EXPECT_TRUE(edit.IsFocused());
}

TEST_F(EditMouse, CursorsOverSelectionMarginAndAttributes) {
    auto& host = Live(u"plain link plain\r\nsecond");
    // An attribute with a hand cursor and a context over "link".
    TVelinNavigator nav(&edit);
    // An attribute applies from where it is inserted until the next one. The link's record goes in
    // at 6 and a default record at 10 ends it, so positions 6 to 10 carry the hand cursor and the
    // context.
    DynInfoRec link = DefaultDynInfo;
    link.DynStyle = vesDynActive;
    link.Context = 1030;
    link.Cursor = crHandPoint;
    nav.SetPos(6);
    nav.AddDyn(link);
    nav.SetPos(10);
    nav.RightOfDyn();
    DynInfoRec end = DefaultDynInfo;
    nav.AddDyn(end);
    // The attributes were inserted behind the backs of the editor's own navigators. Each is
    // invalidated so that none goes on with a place it worked out before the insertion.
    for (TVelinNavigator* n : edit.INavigators()) n->Invalidate();
    edit.SetSelStart(0);
    edit.SetSelLength(3);

    const struct {
        Step step;
        TCursor cursor;
        // The display line armed for line selection, or -1 when none is. The order of the steps is
        // part of the test: every return from the margin to the text has to disarm the line again
        // and bring back the cursor that belongs there.
        int32_t armedLine;
    } script[] = {
        {Hover(1), crArrow, -1},     // over the selection
        {Hover(7), crHandPoint, -1}, // over the link
        {Hover(12), crIBeam, -1},    // plain text
        {InMargin(WM_MOUSEMOVE, 1), crVERightArrow, 1},
        {Hover(8), crHandPoint, -1},
        {InMargin(WM_MOUSEMOVE, 0), crVERightArrow, 0},
        {Hover(14), crIBeam, -1},
    };
    for (const auto& s : script) {
        SCOPED_TRACE(testing::Message() << "hover at " << s.step.Pos);
        Play({s.step});
        EXPECT_EQ(s.cursor, host.ControlCursor());
        EXPECT_EQ(s.armedLine, edit.LineSelectionStart());
    }
    // The set-cursor message shows the right arrow while a line selection is armed.
    Play({InMargin(WM_MOUSEMOVE, 0)});
    // The low word of the parameter says that the mouse is over the client area, the high word
    // which message caused the query. A result of 1 means the editor has set the cursor itself, so
    // the window's default handling must not replace it.
    EXPECT_EQ(1, host.Send(WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(crVERightArrow, host.LastCursorNow());
    Play({Hover(14)});
    host.Send(WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_NE(crVERightArrow, host.LastCursorNow());
}

TEST_F(EditMouse, ContextClicksReportTheRunAndMayStopThePopup) {
    auto& menus = headless::InstallHeadlessBackEnd().HeadlessMenus();
    Live(u"plain link plain");
    TVelinNavigator nav(&edit);
    DynInfoRec link = DefaultDynInfo;
    link.DynStyle = vesDynActive;
    link.Context = 1030;
    nav.SetPos(6);
    nav.AddDyn(link);
    nav.SetPos(10);
    nav.RightOfDyn();
    nav.AddDyn(DefaultDynInfo);
    for (TVelinNavigator* n : edit.INavigators()) n->Invalidate();

    std::vector<std::string> reports;
    bool clearContext = false;
    edit.OnContext = [&](TObject*, int32_t Context, int32_t Start, int32_t Stop) {
        reports.push_back(std::to_string(Context) + ":" + std::to_string(Start) + "-" + std::to_string(Stop));
        // The handler can stop the popup by setting this to 0, which is how the case with one
        // report and no popup comes about. The loop resets the field before each case so that a
        // context from an earlier click cannot decide the next one.
        if (clearContext) edit.LastContext = 0;
    };
    const struct {
        const char* name;
        std::vector<Step> script;
        bool clear;
        const char* report; // "" when none
        int popups;
    } cases[] = {
        {"left click on the link", {Down(7), Up(7)}, false, "1030:6-10", 0},
        {"left drag off the link is no click", {Down(7), Drag(12), Up(12)}, false, "", 0},
        {"left click on plain text", {Down(2), Up(2)}, false, "", 0},
        {"right click on the link, popup follows",
         {{WM_RBUTTONDOWN, 8}, {WM_RBUTTONUP, 8}},
         false,
         "1030:6-10",
         1},
        {"right click on the link, handler clears",
         {{WM_RBUTTONDOWN, 8}, {WM_RBUTTONUP, 8}},
         true,
         "1030:6-10",
         0},
        {"right click on plain text opens the popup", {{WM_RBUTTONDOWN, 1}, {WM_RBUTTONUP, 1}}, false, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        menus.Reset();
        edit.LastContext = 0;
        clearContext = c.clear;
        Play(c.script);
        // The report is context, start and stop, so a click at 7 or 8 yields the whole run 6-10
        // and not the position clicked. A drag from the link to 12 reports nothing: press and
        // release have to belong to one click.
        EXPECT_EQ(c.report, reports.empty() ? std::string() : reports.front());
        EXPECT_EQ(c.popups, menus.PopupCount());
        EXPECT_EQ(u"plain link plain", edit.Text()); // a context never runs or changes anything
    }
}

TEST_F(EditMouse, TheRightButtonOpensTheBuiltInPopupOnlyWhenAllowed) {
    auto& menus = headless::InstallHeadlessBackEnd().HeadlessMenus();
    Live(u"hello world");
    TPopupMenu own(nullptr);
    const struct {
        const char* name;
        bool noDefault;
        // An assigned menu keeps the built-in one from opening, and the count of 0 shows that the
        // two button messages open no menu at all in that case.
        TPopupMenu* assigned;
        int popups;
    } cases[] = {{"default", false, nullptr, 1},
                 {"veoNoDefaultPopup", true, nullptr, 0},
                 {"own menu", false, &own, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menus.Reset();
        SetOption(edit, veoNoDefaultPopup, c.noDefault);
        edit.SetPopupMenu(c.assigned);
        Play({{WM_RBUTTONDOWN, 3}, {WM_RBUTTONUP, 3}});
        EXPECT_EQ(c.popups, menus.PopupCount());
        if (c.popups == 1) {
            EXPECT_EQ(edit.InternalPopup(), menus.LastMenu());
            // The menu is placed in screen coordinates, so the client point of the click has to be
            // converted before the comparison.
            EXPECT_EQ(edit.ClientToScreen(Point(3)), menus.LastPosition());
        }
    }
    // The menu is a local object and the editor outlives it, so the pointer has to be taken back
    // before the test returns.
    edit.SetPopupMenu(nullptr);
}

// A dispatcher whose pump is the host's event loop of a script: each pump moves the clock by
// 10 ms and delivers the messages that have come due.
class TScriptedLoop : public headless::THeadlessDispatcher {
public:
    uint32_t Now = 5000;
    // Calls with the tick at which they are due, in ascending order. The pump looks at the front
    // alone, so an entry queued behind a later one would be held up by it.
    std::deque<std::pair<uint32_t, std::function<void()>>> Due;
    int Pumps = 0;
    // Time moves only here, which makes each run exact: a call due 500 ms ahead is delivered by
    // the 50th pump. The entry is removed before it is called, so a call may queue another one or
    // pump again without meeting itself in the queue.
    int ProcessMessages() override {
        ++Pumps;
        Now += 10;
        int ran = 0;
        while (!Due.empty() && Due.front().first <= Now) {
            auto call = std::move(Due.front().second);
            Due.pop_front();
            call();
            ++ran;
        }
        return ran;
    }
};

TEST_F(EditMouse, AutoScrollStepsOnTheClockInFourDirections) {
    TScriptedLoop loop;
    TGuiDispatcherScope scope(loop);
    // The editor times its scrolling by this clock and pumps through the installed dispatcher, so
    // both have to be in place before the mouse leaves the window. With a real clock the loop
    // would run in real time and the step counts would vary.
    SetTickSource([&] { return loop.Now; });
    auto& host = Live(Lines(100, UnicodeString(300, u'x')));
    const int32_t w = edit.ClientWidth(), h = edit.ClientHeight();
    // The distance of one horizontal step, the same for SB_LINERIGHT and for auto-scroll. From 6
    // steps, four steps to the left leave 2; from 2 steps, the origin stops at 0 and does not go
    // negative.
    const int32_t hStep = w / 20 + 1;
    const struct {
        const char* name;
        int32_t startTop;  // display line before
        int32_t startLeft; // SB_LINERIGHT steps before
        TPoint press;
        TPoint outside;
        int32_t topAfter;
        int32_t leftAfter;
    } cases[] = {
        // 10 px beyond: rate 3, a step every 200 ms; released after 1000 ms: 4 steps.
        {"down", 0, 0, {30, 20}, {30, h + 10}, 4, 0},
        {"up", 50, 0, {30, 20}, {30, -10}, 46, 0},
        {"right", 0, 0, {30, 20}, {w + 10, 20}, 0, 4 * hStep},
        {"left", 0, 6, {30, 20}, {-10, 20}, 0, 2 * hStep},
        {"left stops at the edge", 0, 2, {30, 20}, {-10, 20}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit.SetFirstVisibleLine(c.startTop);
        edit.SetLeftOrigin(0);
        for (int i = 0; i < c.startLeft; ++i) host.Send(WM_HSCROLL, SB_LINERIGHT);
        ASSERT_EQ(c.startTop, edit.FirstVisibleLine());
        int32_t topAtRelease = -1, leftAtRelease = -1, caretLineAtRelease = -1;
        int32_t caretAtRelease = -1;
        // The release must be queued before the mouse leaves the window, because the move does not
        // return until scrolling ends. It runs inside the pump that brings the clock to 1000 ms,
        // before the editor can act on that tick, so the steps at 200, 400, 600 and 800 ms are the
        // four that count. The positions are read before the release is sent, so nothing it does
        // can alter them.
        loop.Due.push_back({loop.Now + 1000, [&] {
                                topAtRelease = edit.FirstVisibleLine();
                                leftAtRelease = edit.LeftOrigin();
                                caretLineAtRelease = edit.CurrentPosNav()->VisibleLineNumber();
                                caretAtRelease = edit.SelStart();
                                host.Send(MouseMessage(WM_LBUTTONUP, c.outside.X, c.outside.Y, {}));
                            }});
        host.Send(MouseMessage(WM_LBUTTONDOWN, c.press.X, c.press.Y, {ssLeft}));
        const int32_t anchor = edit.SelStart();
        host.Send(MouseMessage(WM_MOUSEMOVE, c.outside.X, c.outside.Y, {ssLeft}));
        // The move returns once the release has ended the loop.
        EXPECT_TRUE(loop.Due.empty());
        EXPECT_FALSE(edit.MouseIsDown());
        EXPECT_EQ(TVelinEdit::msNoScroll, edit.MouseScroll());
        EXPECT_EQ(c.topAfter, topAtRelease);
        EXPECT_EQ(c.leftAfter, leftAtRelease);
        // The selection followed the scrolled text from the press.
        if (c.outside.Y > h) {
            EXPECT_EQ(topAtRelease + edit.DisplayLines() - 1, caretLineAtRelease);
        }
        // Above the window the mouse is on the line above the display top.
        if (c.outside.Y < 0) {
            EXPECT_EQ(topAtRelease - 1, caretLineAtRelease);
        }
        EXPECT_NE(anchor, caretAtRelease);
        // The selection has to reach from the press to the last caret position without a gap.
        // Absolute values are compared because the sign depends on the direction of the scroll.
        EXPECT_EQ(std::abs(caretAtRelease - anchor), std::abs(edit.SelLength()));
    }
}

TEST_F(EditMouse, AutoScrollRateSetsTheStepInterval) {
    // Rates 1 to 7 have an interval in milliseconds, shorter as the rate grows. 0 and 8 lie just
    // outside that range and yield 0, which means no stepping.
    const uint32_t expected[] = {0, 400, 300, 200, 130, 78, 48, 30, 0};
    for (int32_t rate = 0; rate <= 8; ++rate) EXPECT_EQ(expected[rate], TVelinEdit::AutoScrollInterval(rate));

    TScriptedLoop loop;
    TGuiDispatcherScope scope(loop);
    SetTickSource([&] { return loop.Now; });
    auto& host = Live(Lines(200, u"line"));
    const int32_t h = edit.ClientHeight();
    const struct {
        int32_t beyond;
        // A step that would fall due at 1200 ms is lost to the release. An interval of 400 ms
        // gives steps at 400 and 800, so 2; one of 30 ms gives 1200 div 30 - 1 = 39; one of 130 ms
        // gives 9, the last at 1170.
        int32_t steps; // in 1200 ms
    } cases[] = {{4, 2}, {7, 3}, {13, 9}, {22, 39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beyond << " px below");
        edit.SetFirstVisibleLine(0);
        int32_t top = -1;
        loop.Due.push_back({loop.Now + 1200, [&] {
                                top = edit.FirstVisibleLine();
                                host.Send(MouseMessage(WM_LBUTTONUP, 30, h + c.beyond, {}));
                            }});
        host.Send(MouseMessage(WM_LBUTTONDOWN, 30, 10, {ssLeft}));
        host.Send(MouseMessage(WM_MOUSEMOVE, 30, h + c.beyond, {ssLeft}));
        EXPECT_EQ(c.steps, top);
    }
}

TEST_F(EditMouse, AutoScrollWhileDraggingStopsFarOutside) {
    TScriptedLoop loop;
    TGuiDispatcherScope scope(loop);
    SetTickSource([&] { return loop.Now; });
    auto& host = Live(Lines(100, u"one two three"));
    const int32_t h = edit.ClientHeight();
    edit.SetSelStart(4);
    edit.SetSelLength(3);
    const TPoint inSel = Point(5);
    host.Send(MouseMessage(WM_MOUSEMOVE, inSel.X, inSel.Y, {}));
    host.Send(MouseMessage(WM_LBUTTONDOWN, inSel.X, inSel.Y, {ssLeft}));
    ASSERT_TRUE(edit.Dragging());
    // 30 px below: too far while dragging, no scrolling and no loop.
    host.Send(MouseMessage(WM_MOUSEMOVE, 30, h + 30, {ssLeft}));
    EXPECT_EQ(TVelinEdit::msNoScroll, edit.MouseScroll());
    // No pump at all shows that the move returned at once without entering the loop. A plain
    // selection still scrolls at 22 pixels beyond the edge, but a drag has to be able to leave the
    // window for another target.
    EXPECT_EQ(0, loop.Pumps);
    host.Send(MouseMessage(WM_LBUTTONUP, 30, h + 30, {}));
    EXPECT_EQ(0, edit.FirstVisibleLine());
    EXPECT_EQ(Lines(100, u"one two three"), edit.Text());
}

TEST_F(EditMouse, TheWheelScrollsByAccumulatedNotches) {
    auto& screen = headless::InstallHeadlessBackEnd().HeadlessScreen();
    const struct {
        const char* name;
        int32_t factor;
        int32_t systemLines;
        std::vector<int32_t> deltas;
        int32_t startLine;
        int32_t line;
        // What is left over after whole lines have been scrolled, in units of wheel delta times
        // factor, where 120 makes one line. With factor 1, three deltas of -60 scroll one line and
        // leave -60; with factor 3, one notch is -360 and leaves nothing.
        int32_t acc;
    } cases[] = {
        {"three lines a notch down", 3, 3, {-120}, 0, 3, 0},
        {"up", 3, 3, {120}, 10, 7, 0},
        {"factor 0 never scrolls", 0, 3, {-120, -120}, 0, 0, 0},
        {"half notches accumulate", 1, 3, {-60, -60, -60}, 0, 1, -60},
        {"opposite halves cancel", 1, 3, {-60, 60}, 5, 5, 0},
        {"negative factor takes the system setting", -1, 5, {-120}, 0, 5, 0},
        {"a page setting scrolls the display lines less two", -1, -1, {-120}, 0, -2, 0},
        {"never above the top", 3, 3, {360}, 2, 0, 0},
    };
    auto& host = Live(Lines(200, u"line"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen.SetWheelScrollLines(c.systemLines);
        edit.SetMouseWheelFactor(c.factor);
        edit.SetFirstVisibleLine(c.startLine);
        // Remainders of earlier cases are spent.
        if (c.factor > 0)
            while (edit.MouseWheelAccumulator() != 0)
                host.Send(WheelMessage(-edit.MouseWheelAccumulator() / c.factor, 0, 0));
        edit.SetFirstVisibleLine(c.startLine);
        for (int32_t d : c.deltas) EXPECT_EQ(1, host.Send(WheelMessage(d, 10, 10)));
        // -2 in the table is a marker and no line number: the page setting depends on how many
        // lines the window shows, which is known only at run time.
        const int32_t expected = c.line == -2 ? edit.DisplayLines() - 2 : c.line;
        EXPECT_EQ(expected, edit.FirstVisibleLine());
        EXPECT_EQ(expected * edit.LineHeightRT(), edit.TopOrigin());
        EXPECT_EQ(c.acc, edit.MouseWheelAccumulator());
    }
}

TEST_F(EditMouse, TheWheelStopsAtTheBottom) {
    auto& host = Live(Lines(30, u"line"));
    // One notch now asks for 50 lines, more than the 30 there are, so the scroll has to be cut off
    // at the end of the text.
    edit.SetMouseWheelFactor(50);
    const int32_t lh = edit.LineHeightRT();
    host.Send(WheelMessage(-120, 0, 0));
    // Fine scrolling: the last line just inside the window.
    const int32_t lastTop = (30 - edit.DisplayLines() + 1) * lh;
    // With lines of 13 pixels, a client height of 200 and 15 display lines, this is min(16 * 13,
    // 390 - 200 + 3) = min(208, 193) = 193, which is not at a line boundary. Without fine
    // scrolling the origin must be a whole number of lines, so it becomes 208.
    EXPECT_EQ(std::min(lastTop, std::max(30 * lh - edit.ClientHeight() + 3, 0)), edit.TopOrigin());
    SetOption(edit, veoNoFineScroll, true);
    host.Send(WheelMessage(-120, 0, 0));
    EXPECT_EQ(lastTop, edit.TopOrigin());
}

TEST_F(EditMouse, KeptBlocksComeBackAfterTheEdit) {
    Live(u"abcdefgh\r\nijklmnop");
    TVelinNavigator* n1 = nullptr;
    TVelinNavigator* n2 = nullptr;
    TPoint offsets;

    // Without persistent blocks the selection only collapses at the caret.
    edit.SetSelStart(6);
    edit.SetSelLength(-4);
    // The null navigator tells the caller that nothing was kept. No update lock is taken in that
    // case either, so the lock count stays at 0.
    edit.PrepareKeepBlock(n1, n2, offsets);
    EXPECT_EQ(nullptr, n1);
    EXPECT_EQ(6, edit.SelStart());
    EXPECT_EQ(0, edit.SelLength());
    EXPECT_EQ(0, edit.LockedCount());

    SetOption(edit, veoPersistentBlocks, true);
    edit.SetSelStart(6);
    edit.SetSelLength(-4); // "cdef", caret at 6
    edit.PrepareKeepBlock(n1, n2, offsets);
    ASSERT_NE(nullptr, n1);
    // Keeping a block holds one update lock until EndKeepBlock gives it back, so the two calls
    // have to be paired. The edit goes between them, and the three variables carry the block
    // across it.
    EXPECT_EQ(1, edit.LockedCount());
    EXPECT_EQ(INT32_MIN, offsets.X);
    edit.SetSelStart(0);
    edit.SetSelText(u"XY"); // before the block
    edit.EndKeepBlock(n1, n2, offsets);
    EXPECT_EQ(nullptr, n1);
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_EQ(u"XYabcdefgh\r\nijklmnop", edit.Text());
    // The ends of the block move with the text: "cdef" stood at 2 to 6, and two characters
    // inserted at 0 shift it to 4 to 8. The selection no longer touches the caret, which stays at
    // 2 behind the inserted text.
    EXPECT_EQ(4, edit.SelStartNav()->Pos());
    EXPECT_EQ(8, edit.SelStopNav()->Pos());
    EXPECT_EQ(4, edit.SelLength());
    EXPECT_EQ(2, edit.SelStart()); // the caret stays where the edit left it
    EXPECT_EQ(u"cdef", edit.GetTextPart(edit.SelStartNav()->Pos(), edit.SelStopNav()->Pos()));

    // A column block keeps its columns.
    edit.SelectBlock(3, 0, 5, 1);
    ASSERT_EQ(u"bc\r\nlm\r\n", edit.SelText());
    edit.PrepareKeepBlock(n1, n2, offsets);
    EXPECT_FALSE(edit.ColumnBlockSelection());
    edit.SetSelStart(edit.CharCount());
    edit.SetSelText(u"!");
    edit.EndKeepBlock(n1, n2, offsets);
    EXPECT_TRUE(edit.ColumnBlockSelection());
    EXPECT_EQ(TRect(3, 0, 5, 1), edit.ColumnBlockXY());
    EXPECT_EQ(edit.CharCount(), edit.SelStart());
    Check();
}

TEST_F(EditMouse, AnEditorFreedWhileItsAutoScrollLoopPumpsLeavesTheLoop) {
    TScriptedLoop loop;
    TGuiDispatcherScope scope(loop);
    SetTickSource([&] { return loop.Now; });
    // Allocated on its own because the queued call deletes it in the middle of its mouse handler.
    // After the move returns neither the editor nor its host may be used, which is why the client
    // height is read beforehand.
    auto* own = new TVelinEdit(nullptr);
    own->SetUpdateMode(umOnNeed);
    own->SetWordWrap(false);
    own->SetScrollTime(0);
    own->SetBounds(0, 0, 300, 100);
    own->SetText(Lines(100, u"line"));
    auto& host = HeadlessHost(*own);
    own->LayOutParagraphs(0, own->ParagraphCount() - 1);
    const int32_t h = own->ClientHeight();
    loop.Due.push_back({loop.Now + 500, [&] { delete own; }});
    host.Send(MouseMessage(WM_LBUTTONDOWN, 20, 5, {ssLeft}));
    host.Send(MouseMessage(WM_MOUSEMOVE, 20, h + 10, {ssLeft}));
    EXPECT_TRUE(loop.Due.empty());
    // The editor is deleted while its own loop is still on the call stack. Once the move has
    // returned, no destruction may still be waiting to be completed.
    EXPECT_EQ(0, TVelinEdit::DeferredDestroyCount());
    // The loop ended with the editor: no pumping after the one that freed it.
    const int pumps = loop.Pumps;
    EXPECT_EQ(50, pumps);
}

TEST_F(EditMouse, AutoScrollEndsWhenTheWindowLosesTheMouse) {
    TScriptedLoop loop;
    TGuiDispatcherScope scope(loop);
    SetTickSource([&] { return loop.Now; });
    auto& host = Live(Lines(100, u"line"));
    const int32_t h = edit.ClientHeight();
    // Another window takes the mouse: the release will never reach the editor.
    loop.Due.push_back({loop.Now + 500, [&] { host.ReleaseCapture(); }});
    host.Send(MouseMessage(WM_LBUTTONDOWN, 20, 5, {ssLeft}));
    host.Send(MouseMessage(WM_MOUSEMOVE, 20, h + 10, {ssLeft}));
    EXPECT_TRUE(loop.Due.empty());
    // The capture is lost after 500 ms, which is the 50th pump at 10 ms each. One pump more would
    // mean that the loop had gone on waiting for a release that cannot come.
    EXPECT_EQ(50, loop.Pumps);
    EXPECT_GT(edit.DisplayStartNav()->VisibleLineNumber(), 0); // it did scroll meanwhile
}

TEST_F(EditMouse, PressesBeyondTheLineEndKeepTheColumnWithKeepColumnPos) {
    const int32_t cases[][3] = {
        // option on, columns beyond the end of "ab", pending columns
        {1, 3, 3},
        {1, 0, 0},
        {0, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c[0] << " beyond " << c[1]);
        SetOption(edit, veoKeepColumnPos, c[0] != 0);
        Live(u"ab\r\nabcdefgh");
        const int32_t space = edit.SpaceWidth();
        // Position 2 is the end of "ab", so the offset puts the press that many columns into the
        // empty part of the line. The caret goes to 2 in every case; the option decides whether
        // the distance is remembered as pending columns or dropped.
        Play({{WM_LBUTTONDOWN, 2, c[1] * space, 0, {ssLeft}}, {WM_LBUTTONUP, 2, c[1] * space, 0, {}}});
        EXPECT_EQ(2, edit.SelStart());
        EXPECT_EQ(c[2], edit.ExtraCols());
    }
}

TEST_F(EditMouse, LargeWordSelectTakesTheDelimitersAfterTheWord) {
    const struct {
        bool large;
        const char16_t* selected;
    } cases[] = {{false, u"hello"}, {true, u"hello  "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.large);
        SetOption(edit, veoLargeWordSelect, c.large);
        Live(u"hello  world");
        // The hover takes the mouse out of the margin first. The double click then selects "hello"
        // alone, or with the option both spaces after it too, but nothing of the next word.
        Play({Hover(1), Down(1), Up(1), DblClk(1), Up(1)});
        EXPECT_EQ(c.selected, edit.SelText());
    }
}
