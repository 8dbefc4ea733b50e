// Find and replace in velin-pad: occurrences in order both ways with match case and whole words,
// going round the text, "not found" told with the selection kept, replace, and replace all as one
// undo step.
#include "PadFixture.h"

#include "apps/velin-pad/PadFind.h"
#include "qt/QtConvert.h"
#include "qt/QtWindowHost.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>

using namespace velin;
using namespace velin::pad;
using namespace velin::pad::test;

namespace {

// Paragraph 0 is "alpha Alpha alphabet" (0..19), the break 20..21, paragraph 1 "ALPHA alpha" from 22.
const std::string Sample = "alpha Alpha alphabet\nALPHA alpha";

class PadFindTest : public PadTest {
protected:
    void SetUp() override {
        PadTest::SetUp();
        ASSERT_TRUE(window->OpenFile(Write(QStringLiteral("a.txt"), Sample)));
    }
    TPadFindBar& Bar() { return window->FindBar(); }
    QString Text() { return qt::ToQString(window->Edit().Text()); }
    // The selection's ends in text order.
    std::pair<int32_t, int32_t> Selection() {
        const int32_t caret = window->Edit().SelStart(), anchor = caret + window->Edit().SelLength();
        return {std::min(caret, anchor), std::max(caret, anchor)};
    }
    QAction* Action(const char* Name) { return window->findChild<QAction*>(QString::fromLatin1(Name)); }
};

struct TFindCase {
    const char* Name;
    bool MatchCase;
    bool WholeWords;
    std::vector<int32_t> Starts; // every occurrence of "alpha", in text order
};

const std::vector<TFindCase> FindCases = {
    {"any", false, false, {0, 6, 12, 22, 28}},
    {"match case", true, false, {0, 12, 28}},
    {"whole words", false, true, {0, 6, 22, 28}},
    {"match case, whole words", true, true, {0, 28}},
};

TEST_F(PadFindTest, FindsEveryOccurrenceInOrderAndGoesRound) {
    for (const TFindCase& c : FindCases) {
        SCOPED_TRACE(c.Name);
        Bar().SetFindText(QStringLiteral("alpha"));
        Bar().SetMatchCase(c.MatchCase);
        Bar().SetWholeWords(c.WholeWords);

        window->Edit().SetSelStart(0);
        for (size_t i = 0; i <= c.Starts.size(); ++i) { // once more: round to the first
            SCOPED_TRACE(i);
            ASSERT_TRUE(Bar().Find(true));
            const int32_t start = c.Starts[i % c.Starts.size()];
            EXPECT_EQ(Selection(), std::make_pair(start, start + 5));
            EXPECT_EQ(window->Edit().SelStart(), start + 5); // the caret after it
            EXPECT_EQ(window->statusBar()->currentMessage().startsWith(QStringLiteral("Passed the end")),
                      i == c.Starts.size());
            window->statusBar()->clearMessage();
        }
        window->Edit().SetSelStart(window->Edit().CharCount());
        for (size_t i = 0; i <= c.Starts.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(Bar().Find(false));
            const int32_t start = c.Starts[(c.Starts.size() - 1 - i % c.Starts.size())];
            EXPECT_EQ(Selection(), std::make_pair(start, start + 5));
        }
    }
    EXPECT_TRUE(prompts->NotFoundTexts.empty());
}

// The occurrence found one way is passed over when the search turns round.
TEST_F(PadFindTest, TurningRoundFindsTheNeighbourNotTheSameOccurrence) {
    Bar().SetFindText(QStringLiteral("alpha"));
    window->Edit().SetSelStart(0);
    ASSERT_TRUE(Bar().Find(true));
    ASSERT_TRUE(Bar().Find(true));
    EXPECT_EQ(Selection(), std::make_pair(6, 11));
    ASSERT_TRUE(Bar().Find(false));
    EXPECT_EQ(Selection(), std::make_pair(0, 5));
    ASSERT_TRUE(Bar().Find(true));
    EXPECT_EQ(Selection(), std::make_pair(6, 11));
}

TEST_F(PadFindTest, NothingFoundIsToldAndKeepsTheSelection) {
    struct TMissing {
        QString Text;
        bool MatchCase, WholeWords;
    };
    const std::vector<TMissing> missing = {
        {QStringLiteral("gamma"), false, false},
        {QStringLiteral("ALPHAB"), true, false},
        {QStringLiteral("alphab"), false, true},
        {QStringLiteral("a\r\nA"), false, false}, // a search stays within a paragraph
    };
    for (const TMissing& m : missing) {
        SCOPED_TRACE(m.Text.toStdString());
        prompts->NotFoundTexts.clear();
        window->Edit().SetSelStart(9);
        window->Edit().SetSelLength(-3);
        Bar().SetFindText(m.Text);
        Bar().SetMatchCase(m.MatchCase);
        Bar().SetWholeWords(m.WholeWords);
        for (bool forward : {true, false}) {
            EXPECT_FALSE(Bar().Find(forward));
            EXPECT_EQ(window->Edit().SelStart(), 9);
            EXPECT_EQ(window->Edit().SelLength(), -3);
        }
        EXPECT_EQ(prompts->NotFoundTexts, (std::vector<QString>{m.Text, m.Text}));
    }
    // With nothing to find, the bar opens for it.
    prompts->NotFoundTexts.clear();
    Bar().SetFindText(QString());
    EXPECT_FALSE(Bar().Find(true));
    EXPECT_TRUE(prompts->NotFoundTexts.empty());
    EXPECT_FALSE(Bar().isHidden());
}

TEST_F(PadFindTest, ReplaceChangesTheSelectedOccurrenceThenSelectsTheNext) {
    Bar().SetFindText(QStringLiteral("alpha"));
    Bar().SetReplaceText(QStringLiteral("beta"));
    Bar().SetWholeWords(true);
    window->Edit().SetSelStart(0);
    EXPECT_FALSE(Bar().Replace()); // nothing selected: selects the first
    EXPECT_EQ(Selection(), std::make_pair(0, 5));
    EXPECT_EQ(Text(), QString::fromStdString(Sample).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    EXPECT_TRUE(Bar().Replace());
    EXPECT_EQ(Text(), QStringLiteral("beta Alpha alphabet\r\nALPHA alpha"));
    EXPECT_EQ(Selection(), std::make_pair(5, 10));
    // A selection that is not an occurrence is left and the next one selected.
    window->Edit().SetSelStart(11);
    window->Edit().SetSelLength(5); // "alpha" of "alphabet", not a whole word
    EXPECT_FALSE(Bar().Replace());
    EXPECT_EQ(Selection(), std::make_pair(21, 26));
    EXPECT_TRUE(Bar().Replace());
    EXPECT_EQ(Text(), QStringLiteral("beta Alpha alphabet\r\nbeta alpha"));
    // One undo step each.
    Action("editUndo")->trigger();
    EXPECT_EQ(Text(), QStringLiteral("beta Alpha alphabet\r\nALPHA alpha"));
}

struct TReplaceAllCase {
    const char* Name;
    QString Find, Replace;
    bool MatchCase, WholeWords;
    int Count;
    QString After;
};

TEST_F(PadFindTest, ReplaceAllIsOneUndoStep) {
    const QString before = QStringLiteral("alpha Alpha alphabet\r\nALPHA alpha");
    const std::vector<TReplaceAllCase> cases = {
        {"any", QStringLiteral("alpha"), QStringLiteral("b"), false, false, 5,
         QStringLiteral("b b bbet\r\nb b")},
        {"match case", QStringLiteral("alpha"), QStringLiteral("B"), true, false, 3,
         QStringLiteral("B Alpha Bbet\r\nALPHA B")},
        {"whole words", QStringLiteral("alpha"), QStringLiteral(""), false, true, 4,
         QStringLiteral("  alphabet\r\n ")},
        // The replacement holds the text found: each search starts after what was put in.
        {"growing", QStringLiteral("a"), QStringLiteral("aa"), false, false, 10,
         QStringLiteral("aalphaa aalphaa aalphaabet\r\naaLPHaa aalphaa")},
    };
    for (const TReplaceAllCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Text(), before);
        window->Edit().SetSelStart(14); // inside the text: replace all starts at its start
        Bar().SetFindText(c.Find);
        Bar().SetReplaceText(c.Replace);
        Bar().SetMatchCase(c.MatchCase);
        Bar().SetWholeWords(c.WholeWords);
        EXPECT_EQ(Bar().ReplaceAll(), c.Count);
        EXPECT_EQ(Text(), c.After);
        EXPECT_EQ(window->statusBar()->currentMessage(),
                  QStringLiteral("Replaced %1 occurrence(s)").arg(c.Count));
        EXPECT_TRUE(window->Edit().Modified());
        Action("editUndo")->trigger();
        EXPECT_EQ(Text(), before);
        EXPECT_FALSE(window->Edit().CanUndo());
        Action("editRedo")->trigger();
        EXPECT_EQ(Text(), c.After);
        Action("editUndo")->trigger();
    }
    EXPECT_TRUE(prompts->NotFoundTexts.empty());
}

// Each replace all undoes alone, next to typing and to another replace all.
TEST_F(PadFindTest, ReplaceAllsInARowAreUndoneOneAtATime) {
    window->Edit().SetSelStart(0);
    window->Edit().SetSelText(u"x ");
    Bar().SetFindText(QStringLiteral("alpha"));
    Bar().SetReplaceText(QStringLiteral("b"));
    EXPECT_EQ(Bar().ReplaceAll(), 5);
    Bar().SetFindText(QStringLiteral("b"));
    Bar().SetReplaceText(QStringLiteral("cc"));
    EXPECT_EQ(Bar().ReplaceAll(), 6);
    EXPECT_EQ(Text(), QStringLiteral("x cc cc ccccet\r\ncc cc"));
    Action("editUndo")->trigger();
    EXPECT_EQ(Text(), QStringLiteral("x b b bbet\r\nb b"));
    Action("editUndo")->trigger();
    EXPECT_EQ(Text(), QStringLiteral("x alpha Alpha alphabet\r\nALPHA alpha"));
    Action("editUndo")->trigger();
    EXPECT_EQ(Text(), QStringLiteral("alpha Alpha alphabet\r\nALPHA alpha"));
    EXPECT_FALSE(window->Edit().CanUndo());
}

TEST_F(PadFindTest, ReplaceAllThatFindsNothingChangesNothing) {
    Bar().SetFindText(QStringLiteral("gamma"));
    Bar().SetReplaceText(QStringLiteral("x"));
    EXPECT_EQ(Bar().ReplaceAll(), 0);
    EXPECT_EQ(prompts->NotFoundTexts, std::vector<QString>{QStringLiteral("gamma")});
    EXPECT_FALSE(window->Edit().CanUndo());
    EXPECT_FALSE(window->Edit().Modified());
}

// The bar as the user drives it: opened from the menu with the selection as the text to find,
// Return finding the next, Shift+Return the previous, the field keeping its own edit keys, Escape
// closing it.
TEST_F(PadFindTest, TheBarIsDrivenFromTheKeyboard) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(Bar().isHidden());
    window->Edit().SetSelStart(11);
    window->Edit().SetSelLength(-5); // "Alpha"
    Action("searchFind")->trigger();
    ASSERT_FALSE(Bar().isHidden());
    EXPECT_EQ(Bar().FindText(), QStringLiteral("Alpha"));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Alpha"));

    QTest::keyClicks(field, QStringLiteral("alpha")); // replaces the selected field text
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Selection(), std::make_pair(12, 17));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Selection(), std::make_pair(6, 11));
    Action("searchNext")->trigger();
    EXPECT_EQ(Selection(), std::make_pair(12, 17));
    Action("searchPrevious")->trigger();
    EXPECT_EQ(Selection(), std::make_pair(6, 11));

    // In the field the edit keys are the field's own.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("alpha"));
    EXPECT_EQ(Selection(), std::make_pair(6, 11));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(Bar().isHidden());
    EXPECT_EQ(QApplication::focusWidget(), qt::QtHost(window->Edit()).ClientWidget());
    EXPECT_TRUE(prompts->NotFoundTexts.empty());
}

} // namespace
