// The velin-pad window: the unsaved-changes prompt on every path that replaces or closes the text,
// opening failures that keep the current text, recent files, highlighting from the shipped lists,
// the status bar, load progress, dropped files and the view choices.
#include "PadFixture.h"

#include "qt/QtConvert.h"
#include "support/Navigator.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <algorithm>

using namespace velin;
using namespace velin::pad;
using namespace velin::pad::test;

namespace {

// These tests drive a real TPadWindow through its own calls and through Qt events, then compare
// what the editor holds, which path the window names and which bytes lie on disk. Prompts never
// reach a user: a test queues its answers before the call that may ask and afterwards reads what
// was asked or reported. An answer missing from the queue fails the test and counts as Cancel.
// Each test gets a fresh window, folder and settings file, and calling MakeWindow again within a
// test stands for a restart on the same settings.
struct TPromptCase {
    const char* Name;
    TUnsavedAnswer Answer;
    bool Opened;     // the second file replaced the first
    bool FirstSaved; // the first file holds the change
};

TEST_F(PadTest, UnsavedChangesPromptBeforeOpeningAnotherFile) {
    const std::vector<TPromptCase> cases = {
        {"cancel", TUnsavedAnswer::Cancel, false, false},
        {"discard", TUnsavedAnswer::Discard, true, false},
        {"save", TUnsavedAnswer::Save, true, true},
    };
    // Editor text is compared with CR LF breaks although the files hold LF: "second\n" on disk
    // reads back as "second\r\n" from Text().
    const QString second = Write(QStringLiteral("second.txt"), "second\n");
    for (const TPromptCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written anew each round, so a round that saved "xfirst\n" cannot hand its change on to a
        // later one.
        const QString first = Write(QStringLiteral("first.txt"), "first\n");
        ASSERT_TRUE(window->OpenFile(first));
        Insert(0, u"x");
        // The cancel round ends with a NewFile that prompts too; without this clear, the discard
        // round would find two names instead of one.
        prompts->AskedUnsaved.clear();
        prompts->Answers = {c.Answer};
        EXPECT_EQ(window->OpenFile(second), c.Opened);
        EXPECT_EQ(prompts->AskedUnsaved, std::vector<QString>{QStringLiteral("first.txt")});
        EXPECT_EQ(window->FilePath(), QFileInfo(c.Opened ? second : first).absoluteFilePath());
        EXPECT_EQ(qt::ToQString(window->Edit().Text()),
                  c.Opened ? QStringLiteral("second\r\n") : QStringLiteral("xfirst\r\n"));
        EXPECT_EQ(window->Edit().Modified(), !c.Opened);
        EXPECT_EQ(ReadBytes(first), c.FirstSaved ? "xfirst\n" : "first\n");
        // After Cancel the change is still in the editor. It is dropped here, or opening first.txt
        // in the next round would prompt with no answer queued.
        if (!c.Opened) {
            prompts->Answers = {TUnsavedAnswer::Discard};
            ASSERT_TRUE(window->NewFile());
        }
    }
    EXPECT_TRUE(prompts->Errors.empty());
}

TEST_F(PadTest, AnUnchangedTextIsReplacedWithoutAPrompt) {
    ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("a.txt"), "a")));
    ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("b.txt"), "b")));
    ASSERT_TRUE(window->NewFile());
    EXPECT_TRUE(prompts->AskedUnsaved.empty());
}

TEST_F(PadTest, SaveChosenAtThePromptThatDoesNotHappenKeepsTheText) {
    ASSERT_TRUE(window->NewFile());
    Insert(0, u"draft");
    // An untitled text asks where to save; the dialog is cancelled.
    prompts->Answers = {TUnsavedAnswer::Save};
    // NextSavePath is still empty, which stands for a cancelled dialog. Save was chosen but
    // nothing was saved, so the open must be given up as well.
    EXPECT_FALSE(window->OpenFile(Write(QStringLiteral("other.txt"), "other")));
    EXPECT_EQ(qt::ToQString(window->Edit().Text()), QStringLiteral("draft"));
    EXPECT_EQ(prompts->AskedUnsaved, std::vector<QString>{QStringLiteral("Untitled")});
    // A save that fails.
    prompts->Answers = {TUnsavedAnswer::Save};
    // "plain" is a regular file, so no file can be created beneath it, whichever user runs the
    // test.
    prompts->NextSavePath = Write(QStringLiteral("plain"), "") + QStringLiteral("/draft.txt");
    EXPECT_FALSE(window->NewFile());
    EXPECT_EQ(qt::ToQString(window->Edit().Text()), QStringLiteral("draft"));
    // One error for two failed attempts: the failed write is reported, the cancelled dialog is
    // not.
    EXPECT_EQ(prompts->Errors.size(), 1u);
    EXPECT_TRUE(window->Edit().Modified());
}

// The fixture owns the window, and the test goes on using it after close() has succeeded. Closing
// must therefore hide the window and not delete it.
TEST_F(PadTest, ClosingTheWindowAsksAboutUnsavedChanges) {
    window->show();
    ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("a.txt"), "a")));
    EXPECT_TRUE(window->close()); // unchanged: no prompt
    EXPECT_TRUE(prompts->AskedUnsaved.empty());
    window->show();
    Insert(0, u"x");
    prompts->Answers = {TUnsavedAnswer::Cancel};
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    prompts->Answers = {TUnsavedAnswer::Discard};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // The cancelled close and the discarded one; the first close, with the text unchanged, added
    // none.
    EXPECT_EQ(prompts->AskedUnsaved.size(), 2u);
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("a.txt"))), "a");
}

TEST_F(PadTest, AFileThatCannotBeOpenedLeavesTheCurrentText) {
    const QString good = Write(QStringLiteral("good.txt"), "good");
    ASSERT_TRUE(window->OpenFile(good));
    Insert(4, u"!");
    // Reason is a part of the expected message, so the wording around it may change freely.
    struct TBad {
        QString Path;
        const char* Reason;
    };
    // The length 3 is given because a string built from the bare literal would end at the zero
    // byte and hold just "a", which is not the binary content wanted here.
    const std::vector<TBad> bad = {
        {Write(QStringLiteral("binary.bin"), std::string("a\0b", 3)), "not a text file"},
        {dir.filePath(QStringLiteral("missing.txt")), "No such file"},
        {dir.path(), "is a folder"},
    };
    for (const TBad& b : bad) {
        SCOPED_TRACE(b.Reason);
        prompts->Errors.clear();
        // Discard is the answer that would let the text go, yet the checks below require "good!"
        // to survive, still marked as modified. Assigning the queue each round also keeps an
        // unused answer from piling up.
        prompts->Answers = {TUnsavedAnswer::Discard};
        EXPECT_FALSE(window->OpenFile(b.Path));
        ASSERT_EQ(prompts->Errors.size(), 1u);
        EXPECT_NE(prompts->Errors[0].indexOf(QString::fromUtf8(b.Reason)), -1)
            << prompts->Errors[0].toStdString();
        EXPECT_EQ(window->FilePath(), QFileInfo(good).absoluteFilePath());
        EXPECT_EQ(qt::ToQString(window->Edit().Text()), QStringLiteral("good!"));
        EXPECT_TRUE(window->Edit().Modified());
    }
}

TEST_F(PadTest, RecentFilesAreKeptMostRecentFirstAcrossWindows) {
    std::vector<QString> paths;
    // Two files more than the list holds, so that paths[0] and paths[1] drop out. The checks on
    // paths[5] need a limit of at least 5. With 5, files 0 to 6 leave 6, 5, 4, 3, 2, and opening
    // file 5 again gives 5, 6, 4, 3, 2.
    for (int i = 0; i < TPadWindow::MaxRecentFiles + 2; ++i)
        paths.push_back(QFileInfo(Write(QStringLiteral("f%1.txt").arg(i), "x")).absoluteFilePath());
    for (const QString& path : paths) ASSERT_TRUE(window->OpenFile(path));
    ASSERT_TRUE(window->OpenFile(paths[5]));
    QStringList recent = window->RecentFiles();
    ASSERT_EQ(recent.size(), TPadWindow::MaxRecentFiles);
    EXPECT_EQ(recent[0], paths[5]);
    EXPECT_EQ(recent[1], paths.back());
    EXPECT_EQ(recent.count(paths[5]), 1);
    EXPECT_FALSE(recent.contains(paths[0])); // the oldest fell off
    EXPECT_FALSE(recent.contains(paths[1]));

    // This also replaces the prompts object, so the error count below starts from zero.
    MakeWindow(); // another run of the program with the same settings
    EXPECT_EQ(window->RecentFiles(), recent);
    // A recent file that has gone is reported and leaves the list.
    ASSERT_TRUE(QFile::remove(paths[5]));
    EXPECT_FALSE(window->OpenFile(paths[5]));
    EXPECT_EQ(prompts->Errors.size(), 1u);
    EXPECT_FALSE(window->RecentFiles().contains(paths[5]));
}

// Whether any stretch of the text carries a highlighting context.
bool HasHighlighting(TVelinEdit& Edit) {
    // Paragraphs count from 0, so this covers the whole text before the walk looks for contexts.
    Edit.UpdateDynAttributes(0, Edit.ParagraphCount() - 1);
    TVelinNavigator nav(&Edit);
    nav.SetPos(0);
    // Context 0 counts as plain text; the first other value settles the answer.
    while (nav.NextDyn())
        if (nav.Context() != 0) return true;
    return false;
}

TEST_F(PadTest, CFilesAreHighlightedFromTheShippedLists) {
    const std::string code = ReadBytes(QStringLiteral(VELIN_SOURCE_DIR "/apps/velin/samples/hello.c"));
    // ReadBytes returns an empty string for a file it cannot read; stopping here keeps a missing
    // sample from looking like a highlighting failure.
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("hello.c"), code)));
    EXPECT_EQ(window->LanguageName().toStdString(), "c");
    EXPECT_TRUE(HasHighlighting(window->Edit()));
    ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("hello.txt"), code)));
    EXPECT_EQ(window->LanguageName().toStdString(), "");
    EXPECT_FALSE(HasHighlighting(window->Edit()));
    ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("HELLO.CPP"), code)));
    EXPECT_EQ(window->LanguageName().toStdString(), "c");
    EXPECT_TRUE(HasHighlighting(window->Edit()));
}

TEST_F(PadTest, StatusBarShowsLineColumnEncodingAndLineBreak) {
    ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("a.txt"), "\xEF\xBB\xBFone\r\ntwo\r\n")));
    EXPECT_EQ(window->PositionText().toStdString(), "Line 1, Column 1");
    // The byte-order mark is not counted and the break counts as two: "one" takes 0 to 2, CR LF 3
    // and 4, "t" 5 and "w" 6. Position 7 is thus after two characters of the second line, which is
    // column 3.
    window->Edit().SetSelStart(7); // "one", the break, then "tw|o"
    EXPECT_EQ(window->PositionText().toStdString(), "Line 2, Column 3");
    EXPECT_EQ(window->EncodingText().toStdString(), "UTF-8 with byte-order mark");
    EXPECT_EQ(window->LineBreakText().toStdString(), "CR LF");
    // The labels are read as well, since PositionText could be right while the bar still showed an
    // old position.
    QStringList shown;
    for (QLabel* label : window->statusBar()->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Line 2, Column 3"))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("UTF-8 with byte-order mark")));
    EXPECT_TRUE(shown.contains(QStringLiteral("CR LF")));
    EXPECT_NE(window->windowTitle().indexOf(QStringLiteral("a.txt")), -1);
}

TEST_F(PadTest, MixedLineBreaksAreSavedAsTheLastKind) {
    const QString path = Write(QStringLiteral("mixed.txt"), "a\r\nb\nc\n");
    ASSERT_TRUE(window->OpenFile(path));
    EXPECT_EQ(window->LineBreakText().toStdString(), "LF");
    EXPECT_NE(window->statusBar()->currentMessage().indexOf(QStringLiteral("Mixed")), -1);
    // Nothing was edited, yet the save rewrites the file: the CR of the first break goes, as each
    // break is written as LF.
    ASSERT_TRUE(window->Save());
    EXPECT_EQ(ReadBytes(path), "a\nb\nc\n");
}

TEST_F(PadTest, LargeFilesShowTheirLoadingProgress) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "int line" + std::to_string(i) + ";\n";
    const QString path = Write(QStringLiteral("large.c"), text);
    std::vector<int> values;
    QObject::connect(window->LoadProgress(), &QProgressBar::valueChanged,
                     [&](int v) { values.push_back(v); });
    // The two thresholds fix the boundary: a file one byte short of it loads without progress, and
    // one of exactly that size shows it.
    window->SetProgressThreshold(qint64(text.size()) + 1); // this file is below it
    ASSERT_TRUE(window->OpenFile(path));
    EXPECT_TRUE(values.empty());
    window->SetProgressThreshold(qint64(text.size()));
    ASSERT_TRUE(window->OpenFile(path));
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), window->LoadProgress()->maximum());
    // Equal neighbours are allowed, but a step back is not, so the bar may not return to its start
    // while signalling.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_FALSE(window->LoadProgress()->isVisible());
    // Each of the 20000 lines ends in a break, and the empty paragraph after the last one makes
    // 20001.
    EXPECT_EQ(window->Edit().ParagraphCount(), 20001);
}

TEST_F(PadTest, ADroppedFileIsOpened) {
    window->show();
    const QString path = Write(QStringLiteral("dropped.txt"), "dropped");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Runs whatever the drop left queued, so the checks hold whether the file is opened within the
    // event or just after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->FilePath(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(qt::ToQString(window->Edit().Text()), QStringLiteral("dropped"));

    QMimeData words;
    words.setText(QStringLiteral("just text"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that only the window's own handling could make the event accepted.
    refused.setAccepted(false);
    QApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(PadTest, ViewChoicesReachTheEditorAndAreRemembered) {
    window->SetWordWrap(false);
    window->SetShowNonPrinting(true);
    prompts->NextFont = QFont(QStringLiteral("DejaVu Sans Mono"), 13);
    window->ChooseFont();
    EXPECT_FALSE(window->Edit().WordWrap());
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(window->Edit().ShowNonPrintChars(), (TveNonPrintChars{veNPSpace, veNPTab, veNPReturn}));
    EXPECT_EQ(window->Edit().Font().Name(), u"DejaVu Sans Mono");
    EXPECT_EQ(window->Edit().Font().Size(), 13);
    prompts->NextFont.reset(); // the dialog cancelled
    window->ChooseFont();
    EXPECT_EQ(window->Edit().Font().Size(), 13);

    // The new window has only the settings to go by, so the values checked next must have been
    // stored by the old one.
    MakeWindow();
    EXPECT_FALSE(window->Edit().WordWrap());
    EXPECT_EQ(window->Edit().ShowNonPrintChars(), (TveNonPrintChars{veNPSpace, veNPTab, veNPReturn}));
    EXPECT_EQ(window->Edit().Font().Name(), u"DejaVu Sans Mono");
    EXPECT_EQ(window->Edit().Font().Size(), 13);
    window->SetWordWrap(true);
    window->SetShowNonPrinting(false);
    EXPECT_TRUE(window->Edit().WordWrap());
    EXPECT_EQ(window->Edit().ShowNonPrintChars(), TveNonPrintChars{});
}

} // namespace

namespace {

TEST_F(PadTest, TheEditorFillsTheWindowAndFollowsItsSize) {
    window->resize(700, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget* central = window->centralWidget();
    // The editor's widget is itself the central widget, so the sizes below must agree exactly,
    // without margins.
    ASSERT_EQ(qt::QtWidget(window->Edit()), central);
    EXPECT_EQ(window->Edit().Width(), central->width());
    EXPECT_EQ(window->Edit().Height(), central->height());
    window->resize(900, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Edit().Width(), central->width());
    EXPECT_EQ(window->Edit().Height(), central->height());
    EXPECT_EQ(qt::QtWidget(window->Edit())->size(), central->size());
    // More than the whole window's earlier width of 700, so a client area left at its old size
    // cannot pass; the rest of the 900 leaves room for a scroll bar.
    EXPECT_GT(window->Edit().ClientWidth(), 700);
}

} // namespace
