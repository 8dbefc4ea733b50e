// Editing in velin-pad through the keyboard and the edit menu: typed text saved byte for byte, undo
// and redo, the clipboard through the real QClipboard, the actions enabled by the editor's state,
// and shortcuts that act once, never both as a window shortcut and in the editor.
#include "PadFixture.h"

#include "qt/QtConvert.h"
#include "qt/QtWindowHost.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <functional>

using namespace velin;
using namespace velin::pad;
using namespace velin::pad::test;

namespace {

// Fixture for tests that press real keys: the window is shown and active, because focus and
// shortcuts depend on that, and the clipboard starts empty.
class PadEditTest : public PadTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no keys go to a window that did
    // not become active.
    void SetUp() override {
        PadTest::SetUp();
        window->resize(700, 450);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The clipboard belongs to the whole application, so text left by an earlier test would
        // enable Paste where EditActionsFollowTheEditorsState expects it disabled.
        QApplication::clipboard()->clear();
    }
    // The widget that receives the editor's keys.
    QWidget* Keys() { return qt::QtHost(window->Edit()).ClientWidget(); }
    // Looks the action up by its object name. ASSERT_NE needs a function returning void, so a
    // missing action is recorded as a failure and null still goes back to the caller.
    QAction* Action(const char* Name) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(Name));
        EXPECT_NE(action, nullptr) << Name;
        return action;
    }
    // Paragraph breaks read as CR LF whatever the file holds, so a break takes two offsets: after
    // "beta" the next paragraph starts at 6.
    QString Text() { return qt::ToQString(window->Edit().Text()); }
    // Opens a file holding Bytes, focused in the editor with the caret at the start.
    void OpenText(const QString& Name, const std::string& Bytes) {
        window->Edit().SetModified(false); // the text before is let go
        ASSERT_TRUE(window->OpenFile(Write(Name, Bytes)));
        window->Edit().SetFocus();
        // Lets pending focus and paint events run before the test sends its first key.
        QCoreApplication::processEvents();
    }
    // Selects from From with Shift+Right Steps times (a paragraph break is one step), as the user does.
    void Select(int32_t From, int Steps) {
        // Steps and offsets differ across a break: in "beta\r\none" 8 steps cover 9 characters.
        // The caret ends at the right end of the selection.
        window->Edit().SetSelStart(From);
        for (int i = 0; i < Steps; ++i) QTest::keyClick(Keys(), Qt::Key_Right, Qt::ShiftModifier);
    }
};

// Types Text key by key; letters beyond ASCII as the key of their Latin-1 capital with their text,
// as a keyboard layout sends them.
void TypeText(QWidget* Widget, const QString& Text) {
    for (QChar c : Text) {
        // Qt's key codes for Latin-1 capitals equal their character codes, so U+00E9 is sent as
        // key 0xC9 with the small letter as its text.
        if (c.unicode() < 0x80)
            QTest::keyClick(Widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }
}

// Low byte first and without a byte order mark, which callers put in front themselves: U+00E9
// gives E9 00.
std::string Utf16Le(const std::u16string& Text) {
    std::string bytes;
    for (char16_t c : Text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

// Before and After are raw file bytes, so a changed encoding, mark or line break shows up as a
// difference; Type sends the keys in between.
struct TTypingCase {
    const char* Name;
    std::string Before;
    std::function<void(QWidget*)> Type;
    std::string After;
};

TEST_F(PadEditTest, TypedTextIsSavedInTheFilesEncodingAndBreaks) {
    const std::string hello = ReadBytes(QStringLiteral(VELIN_SOURCE_DIR "/apps/velin/samples/hello.c"));
    // An empty read would leave the first case with no existing text to preserve, so the test
    // stops here.
    ASSERT_FALSE(hello.empty());
    // The UTF-8 mark stands as a literal of its own because a following "a" would be read as part
    // of the hex escape.
    const std::vector<TTypingCase> cases = {
        {"hello.c", hello,
         [](QWidget* w) {
             QTest::keyClicks(w, QStringLiteral("// typed"));
             QTest::keyClick(w, Qt::Key_Return);
         },
         "// typed\n" + hello},
        {"crlf-mark.txt",
         "\xEF\xBB\xBF"
         "a\r\nb",
         [](QWidget* w) {
             // "a" grows to "axyz", Backspace leaves "axy", and Return opens a new paragraph for
             // "c d". The new break must be saved as CR LF like the existing one, and the mark
             // kept.
             QTest::keyClick(w, Qt::Key_End);
             QTest::keyClicks(w, QStringLiteral("xyz"));
             QTest::keyClick(w, Qt::Key_Backspace);
             QTest::keyClick(w, Qt::Key_Return);
             QTest::keyClicks(w, QStringLiteral("c d"));
         },
         "\xEF\xBB\xBF"
         "axy\r\nc d\r\nb"},
        {"utf16.txt", "\xFF\xFE" + Utf16Le(u"ab\rc"),
         [](QWidget* w) {
             // Delete takes "a" and the accented letter replaces it; then Down and End reach the
             // end of "c", where Return adds a last break. This file's breaks are lone CRs, so the
             // new one must be too.
             QTest::keyClick(w, Qt::Key_Delete);
             TypeText(w, QStringLiteral("\u00E9"));
             QTest::keyClick(w, Qt::Key_Down);
             QTest::keyClick(w, Qt::Key_End);
             QTest::keyClick(w, Qt::Key_Return);
         },
         "\xFF\xFE" + Utf16Le(u"\u00E9b\rc\r")},
        {"latin.txt", "caf\xE9\n",
         [](QWidget* w) {
             // E9 followed by a line feed is not valid UTF-8, so the file has to be read and saved
             // with one byte per letter: the typed letter becomes the single byte E0.
             QTest::keyClick(w, Qt::Key_End);
             TypeText(w, QStringLiteral(" \u00E0"));
         },
         "caf\xE9 \xE0\n"},
    };
    for (const TTypingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenText(QString::fromLatin1(c.Name), c.Before);
        c.Type(Keys());
        EXPECT_TRUE(window->Edit().Modified());
        ASSERT_TRUE(window->Save());
        EXPECT_EQ(ReadBytes(window->FilePath()), c.After);
    }
    EXPECT_TRUE(prompts->Errors.empty());
}

TEST_F(PadEditTest, UndoAndRedoThroughTheMenu) {
    OpenText(QStringLiteral("a.txt"), "one\n");
    QAction* undo = Action("editUndo");
    QAction* redo = Action("editRedo");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    QTest::keyClicks(Keys(), QStringLiteral("ab"));
    // Moving the caret ends the run of typing, so "ab" and "c" become two undo records instead of
    // one.
    QTest::keyClick(Keys(), Qt::Key_End);
    QTest::keyClicks(Keys(), QStringLiteral("c"));
    ASSERT_EQ(Text(), QStringLiteral("abonec\r\n"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    // Goes down to the opened text, back up, and stops at "abone", where one record is left to
    // undo and one to redo.
    const std::vector<std::pair<QAction*, QString>> steps = {
        {undo, QStringLiteral("abone\r\n")}, {undo, QStringLiteral("one\r\n")},
        {redo, QStringLiteral("abone\r\n")}, {redo, QStringLiteral("abonec\r\n")},
        {undo, QStringLiteral("abone\r\n")},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i].first->trigger();
        EXPECT_EQ(Text(), steps[i].second);
        // The actions must agree with the editor after every step, not just at the ends of the
        // history.
        EXPECT_EQ(undo->isEnabled(), window->Edit().CanUndo());
        EXPECT_EQ(redo->isEnabled(), window->Edit().CanRedo());
    }
    undo->trigger();
    EXPECT_EQ(Text(), QStringLiteral("one\r\n"));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());

    // A text opened or begun afresh has nothing to undo from the one before.
    QTest::keyClicks(Keys(), QStringLiteral("x"));
    // The typed "x" gives the history something to lose, and saving it means the next open has no
    // unsaved change to ask about.
    ASSERT_TRUE(window->Save());
    ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("b.txt"), "two")));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(window->Edit().CanUndo());
    QTest::keyClicks(Keys(), QStringLiteral("y"));
    // "y" is not saved, so NewFile asks about it and this queued answer lets it go on.
    prompts->Answers = {TUnsavedAnswer::Discard};
    ASSERT_TRUE(window->NewFile());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(window->Edit().CanUndo());
}

// Two records: "ab" typed at the start, then "c" at the end. One press undoes one of them.
TEST_F(PadEditTest, UndoAndRedoKeysActOnce) {
    struct TKeysCase {
        QKeySequence::StandardKey Key;
        QString After;
    };
    const std::vector<TKeysCase> cases = {
        {QKeySequence::Undo, QStringLiteral("abone")},
        {QKeySequence::Redo, QStringLiteral("abonec")}, // "zz" and "c" undone: "c" comes back
    };
    for (const TKeysCase& c : cases) {
        // A platform may bind several key sequences to one command; each is tried on a freshly
        // opened text.
        for (const QKeySequence& keys : QKeySequence::keyBindings(c.Key)) {
            SCOPED_TRACE(keys.toString().toStdString());
            OpenText(QStringLiteral("a.txt"), "one");
            QTest::keyClicks(Keys(), QStringLiteral("ab"));
            QTest::keyClick(Keys(), Qt::Key_End);
            QTest::keyClicks(Keys(), QStringLiteral("c"));
            // Redo needs two undone records to tell one press from two: one gives "abonec", two
            // would give "aboneczz".
            if (c.Key == QKeySequence::Redo) {
                // Left and End bring the caret back to where it was but end the typing run, so
                // "zz" does not join the record of "c".
                QTest::keyClick(Keys(), Qt::Key_Left);
                QTest::keyClick(Keys(), Qt::Key_End);
                QTest::keyClicks(Keys(), QStringLiteral("zz"));
                Action("editUndo")->trigger();
                Action("editUndo")->trigger();
                ASSERT_EQ(Text(), QStringLiteral("abone"));
            }
            QTest::keySequence(Keys(), keys);
            EXPECT_EQ(Text(), c.After);
        }
    }
}

TEST_F(PadEditTest, ClipboardKeysActOnce) {
    QClipboard* clipboard = QApplication::clipboard();
    // If both the window shortcut and the editor handled the press, the text would be "PPone".
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Paste)) {
        SCOPED_TRACE(keys.toString().toStdString());
        OpenText(QStringLiteral("a.txt"), "one");
        clipboard->setText(QStringLiteral("P"));
        QTest::keySequence(Keys(), keys);
        EXPECT_EQ(Text(), QStringLiteral("Pone"));
    }
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Copy)) {
        SCOPED_TRACE(keys.toString().toStdString());
        OpenText(QStringLiteral("b.txt"), "one two");
        // Without this, "two" left by the previous binding would let a binding that copies nothing
        // pass.
        clipboard->clear();
        Select(4, 3);
        QTest::keySequence(Keys(), keys);
        EXPECT_EQ(clipboard->text(), QStringLiteral("two"));
        EXPECT_EQ(Text(), QStringLiteral("one two"));
    }
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Cut)) {
        SCOPED_TRACE(keys.toString().toStdString());
        OpenText(QStringLiteral("c.txt"), "one two");
        clipboard->clear();
        Select(0, 4);
        QTest::keySequence(Keys(), keys);
        EXPECT_EQ(clipboard->text(), QStringLiteral("one "));
        EXPECT_EQ(Text(), QStringLiteral("two"));
        Action("editUndo")->trigger(); // one cut, undone in one step
        EXPECT_EQ(Text(), QStringLiteral("one two"));
        // A second record from the same press would still be there to undo.
        EXPECT_FALSE(window->Edit().CanUndo());
    }
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::SelectAll)) {
        SCOPED_TRACE(keys.toString().toStdString());
        OpenText(QStringLiteral("d.txt"), "one\ntwo");
        QTest::keySequence(Keys(), keys);
        EXPECT_EQ(qt::ToQString(window->Edit().SelText()), QStringLiteral("one\r\ntwo"));
    }
}

TEST_F(PadEditTest, CutCopyAndPasteThroughTheMenuUseTheSystemClipboard) {
    QClipboard* clipboard = QApplication::clipboard();
    OpenText(QStringLiteral("a.txt"), "alpha beta\ngamma\n");
    Select(6, 4);
    Action("editCopy")->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("beta"));
    Select(0, 6);
    Action("editCut")->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("alpha "));
    EXPECT_EQ(Text(), QStringLiteral("beta\r\ngamma\r\n"));

    // Text another program put there, its line feeds becoming the editor's paragraph breaks.
    clipboard->setText(QStringLiteral("one\ntwo "));
    window->Edit().SetSelStart(6); // before "gamma"
    Action("editPaste")->trigger();
    EXPECT_EQ(Text(), QStringLiteral("beta\r\none\r\ntwo gamma\r\n"));
    // The pasted breaks are saved as LF, the kind the file was opened with, although the editor
    // shows CR LF.
    ASSERT_TRUE(window->Save());
    EXPECT_EQ(ReadBytes(window->FilePath()), "beta\none\ntwo gamma\n");

    // A multi-line selection reaches the clipboard with the breaks other programs read.
    Select(0, 8);
    // The 8 steps are four letters, one break and three letters. The comparison accepts either LF
    // or CR LF on the clipboard, since only the presence of a proper break matters.
    Action("editCopy")->trigger();
    EXPECT_EQ(clipboard->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QStringLiteral("beta\none"));
}

TEST_F(PadEditTest, EditActionsFollowTheEditorsState) {
    QClipboard* clipboard = QApplication::clipboard();
    ASSERT_TRUE(window->NewFile());
    QAction* cut = Action("editCut");
    QAction* copy = Action("editCopy");
    QAction* paste = Action("editPaste");
    QAction* undo = Action("editUndo");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(cut->isEnabled());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(paste->isEnabled()); // the clipboard is empty

    window->Edit().SetFocus();
    QTest::keyClicks(Keys(), QStringLiteral("abc"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(cut->isEnabled());
    // Selects the "c" just typed, which is what enables Cut and Copy; the plain Right below drops
    // the selection again.
    QTest::keyClick(Keys(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_TRUE(cut->isEnabled());
    EXPECT_TRUE(copy->isEnabled());
    QTest::keyClick(Keys(), Qt::Key_Right);
    EXPECT_FALSE(cut->isEnabled());
    EXPECT_FALSE(copy->isEnabled());

    // The test processes no events before the check, so Paste has to follow the clipboard change
    // at once.
    clipboard->setText(QStringLiteral("x"));
    EXPECT_TRUE(paste->isEnabled());
    clipboard->clear();
    EXPECT_FALSE(paste->isEnabled());
}

// The editor keeps its own commands on Ctrl with T, P, B, J, U, H and F: no window shortcut takes them.
TEST_F(PadEditTest, WindowShortcutsLeaveTheEditorsOwnKeys) {
    const QString owned = QStringLiteral("TPBJUHF");
    // The search is recursive, so actions in submenus and those without an object name are covered
    // as well.
    for (QAction* action : window->findChildren<QAction*>()) {
        for (const QKeySequence& keys : action->shortcuts()) {
            SCOPED_TRACE((action->text() + QLatin1Char(' ') + keys.toString()).toStdString());
            // In a sequence of several presses the first one decides whether the editor still gets
            // its key.
            const QKeyCombination first = keys[0];
            // Shift is not excluded, so Ctrl+Shift+F counts as taking the editor's key, while
            // Ctrl+Alt+F does not.
            const bool ctrlOnly = first.keyboardModifiers().testFlag(Qt::ControlModifier) &&
                                  !first.keyboardModifiers().testFlag(Qt::AltModifier);
            const QString key = QKeySequence(first.key()).toString();
            // The length check keeps named keys apart from letters: "F" is one of the editor's
            // keys, "F5" is not.
            EXPECT_FALSE(ctrlOnly && key.size() == 1 && owned.contains(key));
        }
    }
}

} // namespace
