// The Qt window's input-method composition (the string the control reads, the cursor rectangle
// reported back), its timers, drops onto its drop target, and the message boxes and file dialogs,
// driven under the offscreen platform.
#include "QtApp.h"

#include "platform/Controls.h"
#include "platform/SysUtils.h"
#include "qt/QtConvert.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace velin;
using namespace velin::qt;

namespace {

// Logs the composition and timer messages with what its window reports at that moment.
class TImeProbe : public TCustomControl {
public:
    TImeProbe() : TCustomControl(nullptr) { SetBounds(0, 0, 200, 80); }
    std::vector<std::string> Log;
    // Called after the tick is logged and before the base class sees the message; when empty,
    // ticks are only logged.
    std::function<void(TMessage&)> OnTimer;

protected:
    // Each entry is made before the base class handles the message, so the log keeps the order of
    // arrival. Every message then goes on to the base class, logged or not.
    void WndProc(TMessage& m) override {
        // The window is asked for only in the composition messages: it may still be being created.
        auto c = [this]() -> const TImeComposition& { return Handle().Composition(); };
        switch (m.Msg) {
        // The caret gives the cursor rectangle test its numbers: 2 by 14 at 40,20 is reported as
        // QRect(40, 20, 2, 14).
        case WM_SETFOCUS:
            Handle().CreateCaret(2, 14);
            Handle().SetCaretPos(40, 20);
            Handle().ShowCaret();
            break;
        case WM_IME_STARTCOMPOSITION:
            Log.push_back("start");
            break;
        case WM_IME_COMPOSITION:
            Log.push_back("composition '" + Utf16ToUtf8(c().Preedit()) + "'@" + std::to_string(c().Cursor()) +
                          " result '" + Utf16ToUtf8(c().Result()) + "'");
            break;
        case WM_IME_ENDCOMPOSITION:
            Log.push_back("end");
            break;
        case WM_CHAR:
            // WParam is logged as a decimal UTF-16 code unit, so U+4F60 gives "char 20320".
            Log.push_back("char " + std::to_string(m.WParam));
            break;
        case WM_KILLFOCUS:
            Log.push_back("killfocus");
            break;
        case WM_TIMER:
            Log.push_back("timer " + std::to_string(m.WParam));
            if (OnTimer) OnTimer(m);
            break;
        }
        TCustomControl::WndProc(m);
    }
};

class QtHostFacilities : public ::testing::Test {
protected:
    // The window has to be active before SetFocus, since Qt gives the keyboard focus only inside
    // an active window. The log is cleared last so that messages from creating and focusing the
    // window stay out of what the tests compare.
    void SetUp() override {
        test::QtBackEnd();
        probe = std::make_unique<TImeProbe>();
        host = &QtHost(*probe);
        host->Widget()->show();
        host->Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host->Widget()));
        probe->SetFocus();
        client = host->ClientWidget();
        probe->Log.clear();
    }
    // Sends one input-method event straight to the client widget. sendEvent returns only after the
    // event is handled, so the log can be checked at once. Empty text with a commit string is how
    // an input method finishes a composition.
    void Preedit(const QString& text, int cursor, const QString& commit = {}) {
        QList<QInputMethodEvent::Attribute> attrs;
        // The attribute's start is the cursor position, and its non-zero length marks the cursor
        // as visible. A negative cursor leaves the attribute out.
        if (cursor >= 0) attrs.append({QInputMethodEvent::Cursor, cursor, 1, QVariant()});
        QInputMethodEvent e(text, attrs);
        if (!commit.isEmpty()) e.setCommitString(commit);
        QApplication::sendEvent(client, &e);
    }
    // Runs the event loop until pred holds or ms pass.
    static bool WaitFor(const std::function<bool()>& pred, int ms = 2000) {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms) QTest::qWait(5);
        // Asked again after the loop, so a condition that became true during the last wait counts
        // even when the time is up.
        return pred();
    }
    std::unique_ptr<TImeProbe> probe;
    TQtWindowHost* host = nullptr;
    QWidget* client = nullptr;
};

TEST_F(QtHostFacilities, CompositionStringIsReadableDuringItsMessages) {
    Preedit(QStringLiteral("ni"), 1);
    Preedit(QStringLiteral("nih"), -1); // no cursor attribute: at the end
    // The bytes are U+4F60 and U+597D in UTF-8. The commit empties the preedit and shows up as the
    // result of one last composition message, then as one WM_CHAR for each character, and only
    // then does the composition end.
    Preedit(QString(), -1, QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD"));
    EXPECT_EQ(probe->Log, (std::vector<std::string>{
                              "start",
                              "composition 'ni'@1 result ''",
                              "composition 'nih'@3 result ''",
                              "composition ''@0 result '\xE4\xBD\xA0\xE5\xA5\xBD'",
                              "char " + std::to_string(0x4F60),
                              "char " + std::to_string(0x597D),
                              "end",
                          }));
    EXPECT_FALSE(host->Composition().Composing());
}

TEST_F(QtHostFacilities, CursorRectangleFollowsTheCompositionPositionThenTheCaret) {
    auto cursorRect = [&] { return client->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    EXPECT_EQ(cursorRect(), QRect(40, 20, 2, 14)); // the caret
    // The position is kept although it has no effect yet: the composition started below uses it
    // without its being set again. Only the corner changes then; the 2 by 14 size still comes from
    // the caret.
    host->SetImeCompositionPos({60, 30}, nullptr);
    EXPECT_EQ(cursorRect(), QRect(40, 20, 2, 14)); // not composing: still the caret
    Preedit(QStringLiteral("ka"), 2);
    EXPECT_EQ(cursorRect(), QRect(60, 30, 2, 14));
    host->SetImeCompositionPos({70, 30}, nullptr);
    EXPECT_EQ(cursorRect().topLeft(), QPoint(70, 30));
    EXPECT_TRUE(client->inputMethodQuery(Qt::ImEnabled).toBool());
    // Committing ends the composition, so the rectangle goes back to the caret even though a
    // composition position was set.
    Preedit(QString(), -1, QStringLiteral("K"));
    EXPECT_EQ(cursorRect(), QRect(40, 20, 2, 14));
}

TEST_F(QtHostFacilities, LosingTheFocusEndsTheComposition) {
    QWidget other;
    other.show();
    Preedit(QStringLiteral("zh"), 2);
    // Drops the "start" and first composition entries, leaving only what the loss of focus causes.
    probe->Log.clear();
    other.activateWindow();
    other.setFocus();
    ASSERT_TRUE(WaitFor([&] { return !client->hasFocus(); }));
    // The unfinished "zh" is thrown away, not committed: the result is empty and no "char" entry
    // follows. The composition is over before the control hears that it lost the focus.
    EXPECT_EQ(probe->Log, (std::vector<std::string>{"composition ''@0 result ''", "end", "killfocus"}));
    EXPECT_FALSE(host->Composition().Composing());
}

TEST_F(QtHostFacilities, TimersSendTheirIdUntilKilled) {
    int fired3 = 0;
    probe->OnTimer = [&](TMessage& m) {
        // The first 3 is the timer's id, the last one the number of ticks. Ticks of timer 4 stop
        // at the id test and are not counted.
        if (m.WParam == 3 && ++fired3 == 3) probe->Handle().KillTimer(3); // from inside its own tick
    };
    probe->Handle().SetTimer(3, 5);
    probe->Handle().SetTimer(4, 0);
    // An interval of 0 is recorded as 1 ms.
    EXPECT_EQ(host->Timers(), (std::map<uintptr_t, int>{{3, 5}, {4, 1}}));
    ASSERT_TRUE(WaitFor([&] { return fired3 == 3; }));
    EXPECT_EQ(host->Timers(), (std::map<uintptr_t, int>{{4, 1}}));
    probe->Handle().KillTimer(4);
    probe->Log.clear();
    // 30 ms is several periods of either timer (5 ms and 1 ms), so one that was still running
    // would leave an entry.
    QTest::qWait(30);
    EXPECT_TRUE(probe->Log.empty());
    EXPECT_EQ(fired3, 3);
}

TEST_F(QtHostFacilities, TimerOfADestroyedWindowSendsNothing) {
    probe->Handle().SetTimer(1, 1);
    probe->DestroyHandle();
    // Cleared after the destruction, so that messages sent while the window goes away are not
    // taken for ticks.
    probe->Log.clear();
    QTest::qWait(20);
    EXPECT_TRUE(probe->Log.empty());
}

// Writes down each call and replies with Answer, which the test changes between events to play a
// target that copies, moves, refuses or links.
class TRecordingTarget : public TDropTarget {
public:
    TDropEffect Answer = deCopy;
    std::vector<std::string> Log;
    TDropEffect DragOver(const TDropData& d, TPoint p, TShiftState s, bool entering) override {
        Log.push_back(std::string(entering ? "enter " : "over ") + Describe(d, p, s));
        return Answer;
    }
    void DragLeave() override { Log.push_back("leave"); }
    TDropEffect Drop(const TDropData& d, TPoint p, TShiftState s) override {
        Log.push_back("drop " + Describe(d, p, s));
        return Answer;
    }
    // Gives the point, then the text, the files and the Ctrl key where present, as in "7,8 text
    // 'int x;' ctrl".
    static std::string Describe(const TDropData& d, TPoint p, TShiftState s) {
        std::string out = std::to_string(p.X) + "," + std::to_string(p.Y);
        if (d.HasText) out += " text '" + Utf16ToUtf8(d.Text) + "'";
        for (const UnicodeString& f : d.Files) out += " file " + Utf16ToUtf8(f);
        if (s.Contains(ssCtrl)) out += " ctrl";
        return out;
    }
};

TEST_F(QtHostFacilities, DragsAndDropsReachTheDropTarget) {
    EXPECT_FALSE(client->acceptDrops());
    TRecordingTarget target;
    // Setting a target is what turns on drops for the client widget; clearing it at the end turns
    // them off again.
    probe->Handle().SetDropTarget(&target);
    EXPECT_TRUE(client->acceptDrops());

    QMimeData text;
    text.setText(QStringLiteral("int x;"));
    QMimeData files;
    // Only the local file is expected in the log: the web address is skipped, and the text set
    // below is not reported next to files.
    files.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a.cpp")), QUrl(QStringLiteral("https://example.org/b"))});
    files.setText(QStringLiteral("/tmp/a.cpp")); // as file managers add it
    QMimeData empty;
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    QDragEnterEvent enter(QPoint(5, 6), all, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    target.Answer = deMove;
    QDragMoveEvent move(QPoint(7, 8), all, &text, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(client, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::MoveAction);
    target.Answer = deNone;
    QDragMoveEvent refused(QPoint(9, 9), all, &text, Qt::LeftButton, Qt::NoModifier);
    // A refusal still reaches the target first, so this move and the next one each leave an "over
    // 9,9" entry.
    QApplication::sendEvent(client, &refused);
    EXPECT_FALSE(refused.isAccepted());
    target.Answer = deLink;
    QDragMoveEvent notOffered(QPoint(9, 9), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &notOffered);
    EXPECT_FALSE(notOffered.isAccepted()); // the source does not offer a link
    QDragLeaveEvent leave;
    QApplication::sendEvent(client, &leave);

    target.Answer = deCopy;
    QDragEnterEvent enterEmpty(QPoint(1, 1), all, &empty, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &enterEmpty);
    EXPECT_FALSE(enterEmpty.isAccepted()); // nothing the library reads: the target is not asked
    // Qt delivers the drop to the widget that accepted the drag's entering.
    QDragEnterEvent enterFiles(QPoint(3, 4), all, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &enterFiles);
    EXPECT_TRUE(enterFiles.isAccepted());
    QDropEvent drop(QPoint(3, 4), all, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);

    EXPECT_EQ(target.Log, (std::vector<std::string>{
                              "enter 5,6 text 'int x;'",
                              "over 7,8 text 'int x;' ctrl",
                              "over 9,9 text 'int x;'",
                              "over 9,9 text 'int x;'",
                              "leave",
                              "enter 3,4 file /tmp/a.cpp",
                              "drop 3,4 file /tmp/a.cpp",
                          }));
    // The target is a local that is destroyed before the fixture's window, so the window must let
    // go of it here.
    probe->Handle().SetDropTarget(nullptr);
    EXPECT_FALSE(client->acceptDrops());
}

TEST(QtDialogFilters, NameFiltersForLinux) {
    struct Case {
        const char16_t* filter;
        QStringList expected;
    };
    // A filter is a list of label and pattern pairs split by '|'. File names on Linux are
    // case-sensitive, so each pattern is given as written and then in the other case: "*.ini"
    // becomes "*.ini *.INI". "*.*" becomes "*", which also matches names without a dot. A pattern
    // already in the label's brackets is replaced, not repeated.
    const Case cases[] = {
        {u"", {}},
        {u"Text files|*.TXT|All files|*.*", {"Text files (*.TXT *.txt)", "All files (*)"}},
        {u"Text files (*.TXT)|*.TXT|All files (*.*)|*.*", {"Text files (*.TXT *.txt)", "All files (*)"}},
        {u"Ini files (*.ini)|*.ini|Sources|*.cpp;*.H",
         {"Ini files (*.ini *.INI)", "Sources (*.cpp *.CPP *.H *.h)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.filter));
        EXPECT_EQ(QtNameFilters(c.filter), c.expected);
    }
    // Three parts leave the last label without a pattern.
    EXPECT_THROW(QtNameFilters(u"Text files|*.TXT|All files"), EHostError);
}

// Acts on the next modal widget of type W once it is shown. A dialog that never shows, or one left
// open after the action, fails the test after a few seconds (and is closed) instead of hanging it.
template <class W>
void WhenModal(std::function<void(W*)> act) {
    // Call this before the code that opens the dialog: that call blocks, and the timer ticks
    // inside the dialog's own event loop. The timer has no parent and deletes itself when done;
    // the shared flag and counter live as long as its lambda.
    auto* poll = new QTimer();
    auto acted = std::make_shared<bool>(false);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, acted, ticks] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!*acted) {
            if (auto* w = qobject_cast<W*>(modal)) {
                *acted = true;
                *ticks = 0;
                // The flag is already set here, so the action runs once only. Later ticks just
                // wait for the dialog to go.
                act(w);
                return;
            }
        } else if (modal == nullptr) {
            poll->stop();
            // Deleted later because this code runs from the timer's own signal.
            poll->deleteLater();
            return;
        }
        // 1000 ticks of 5 ms are about five seconds, counted anew once the action has run.
        if (++*ticks < 1000) return;
        *ticks = 0;
        if (modal != nullptr) {
            ADD_FAILURE() << "a modal dialog stayed open";
            // The timer keeps running after this; if the action was done, the next tick that finds
            // no modal widget stops it.
            modal->close();
        } else {
            ADD_FAILURE() << "the expected dialog did not show";
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(5);
}

class QtDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs = &test::QtBackEnd().QtDialogs();
        // WhenModal looks for a QFileDialog among Qt's own widgets, which a native dialog would
        // not offer. TearDown restores the setting because the back end is not the fixture's own.
        dialogs->SetNativeFileDialogs(false);
    }
    void TearDown() override { dialogs->SetNativeFileDialogs(true); }
    TQtDialogs* dialogs = nullptr;
};

TEST_F(QtDialogs, MessageBoxesAnswerWithTheButtonPressed) {
    for (QMessageBox::StandardButton button : {QMessageBox::Ok, QMessageBox::Cancel}) {
        std::string seen;
        WhenModal<QMessageBox>([&, button](QMessageBox* box) {
            seen = box->text().toStdString();
            box->button(button)->click();
        });
        // The call returns only after the lambda above has clicked: true for OK, false for Cancel.
        EXPECT_EQ(ConfirmOkCancel(u"Are you sure?"), button == QMessageBox::Ok);
        EXPECT_EQ(seen, "Are you sure?");
    }
    std::string shown;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        shown = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    ShowMessage(u"Search string not found");
    EXPECT_EQ(shown, "Search string not found");
}

TEST_F(QtDialogs, FileDialogsGiveTheChosenNameWithTheDefaultExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("notes.TXT"));
    // The temporary stream closes at the end of the statement, so the file exists before the
    // dialog looks for it.
    std::ofstream(existing.toStdString()) << "x";

    TFileDialogOptions open;
    open.Filter = u"Text files|*.TXT|All files|*.*";
    open.DefaultExt = u"TXT";
    open.InitialDir = FromQString(dir.path());
    open.FileMustExist = open.PathMustExist = true;
    QStringList offered;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        offered = d->nameFilters();
        d->selectFile(QStringLiteral("notes")); // typed without its extension
        // The cast is needed because accept() is protected in QFileDialog but public in QDialog;
        // being virtual, it still runs QFileDialog's version.
        static_cast<QDialog*>(d)->accept();     // QFileDialog checks the name first
    });
    // No file is called plain "notes", so with FileMustExist the dialog can accept only once "TXT"
    // has been added.
    EXPECT_EQ(OpenFileName(open), std::optional<UnicodeString>(FromQString(existing)));
    EXPECT_EQ(offered, (QStringList{"Text files (*.TXT *.txt)", "All files (*)"}));

    WhenModal<QFileDialog>([&](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(OpenFileName(open), std::nullopt);

    TFileDialogOptions save = open;
    // "fresh" does not exist yet, so this must be off; for the same reason no overwrite question
    // comes up.
    save.FileMustExist = false;
    save.OverwritePrompt = true;
    bool saveMode = false;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        saveMode = d->acceptMode() == QFileDialog::AcceptSave;
        d->selectFile(QStringLiteral("fresh"));
        static_cast<QDialog*>(d)->accept(); // QFileDialog checks the name first
    });
    EXPECT_EQ(SaveFileName(save),
              std::optional<UnicodeString>(FromQString(dir.filePath(QStringLiteral("fresh.TXT")))));
    EXPECT_TRUE(saveMode);

    TFileDialogOptions bad;
    bad.Filter = u"Text files";
    EXPECT_THROW(OpenFileName(bad), EHostError); // raised before any dialog shows
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
