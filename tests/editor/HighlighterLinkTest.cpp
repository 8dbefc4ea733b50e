// An editor's highlighter link: MemoList kept in step, destruction from either side, the
// highlighter's listener entries, the base class's empty hooks, and the editor's format thread.
#include "editor/VelinEdit.h"

#include "headless/HeadlessDispatcher.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace velin;
using velin::headless::THeadlessDispatcher;

namespace {

// A highlighter that puts itself into its editors' lists and counts what it is told.
class TListeningHighlighter : public TVelinHighlighter {
public:
    using TVelinHighlighter::TVelinHighlighter;
    int Told = 0;
    void Listen(TVelinEdit& Edit) {
        Edit.NotifyList().Add(this);
        Edit.MsgList().Add(this);
    }
    void Notify(TComponent*, TveEvents) override { ++Told; }
};

TMemoList Memos(std::initializer_list<TVelinEdit*> Editors) {
    return TMemoList(Editors.begin(), Editors.end());
}

} // namespace

TEST(HighlighterLink, AHighlighterServingTwoEditorsListsEachOnce) {
    TVelinHighlighter hl(nullptr);
    TVelinEdit a(nullptr), b(nullptr);
    a.SetHighlighter(&hl);
    b.SetHighlighter(&hl);
    a.SetHighlighter(&hl);
    EXPECT_EQ(Memos({&a, &b}), hl.MemoList());
    EXPECT_EQ(&hl, a.Highlighter());
    EXPECT_EQ(&hl, b.Highlighter());
}

TEST(HighlighterLink, DestroyingAnEditorTakesItOutOfMemoList) {
    TVelinHighlighter hl(nullptr);
    TVelinEdit a(nullptr);
    {
        TVelinEdit b(nullptr);
        a.SetHighlighter(&hl);
        b.SetHighlighter(&hl);
    }
    EXPECT_EQ(Memos({&a}), hl.MemoList());
}

TEST(HighlighterLink, DestroyingTheHighlighterDetachesEveryEditor) {
    TComponent form(nullptr);
    auto* hl = new TListeningHighlighter(&form);
    TVelinEdit a(nullptr), b(nullptr);
    a.SetHighlighter(hl);
    b.SetHighlighter(hl);
    hl->Listen(a);
    hl->Listen(b);
    delete hl;
    EXPECT_EQ(nullptr, a.Highlighter());
    EXPECT_EQ(nullptr, b.Highlighter());
    // Its entries went with it: a walk after its end calls nothing freed.
    for (TVelinEdit* e : {&a, &b}) {
        e->DoNotify(&e->NotifyList(), {veeChange});
        e->DoNotify(&e->MsgList(), {veeMessage});
        EXPECT_EQ(0, e->NotifyList().Count());
        EXPECT_EQ(0, e->MsgList().Count());
    }
}

TEST(HighlighterLink, AnOwnerFreeingTheHighlighterFirstLeavesNoDanglingLink) {
    auto edit = std::make_unique<TVelinEdit>(nullptr);
    {
        TComponent form(nullptr);
        edit->SetHighlighter(new TVelinHighlighter(&form));
    }
    EXPECT_EQ(nullptr, edit->Highlighter());
}

TEST(HighlighterLink, SwitchingHighlightersMovesTheEditorAndDropsTheOldListener) {
    TListeningHighlighter first(nullptr);
    TVelinHighlighter second(nullptr);
    TVelinEdit edit(nullptr);
    TListeningHighlighter bystander(nullptr); // listens without being attached
    edit.SetHighlighter(&first);
    first.Listen(edit);
    bystander.Listen(edit);
    edit.DoNotify(&edit.NotifyList(), {veeChange});
    EXPECT_EQ(1, first.Told);

    edit.SetHighlighter(&second);
    EXPECT_TRUE(first.MemoList().empty());
    EXPECT_EQ(Memos({&edit}), second.MemoList());
    edit.DoNotify(&edit.NotifyList(), {veeChange});
    edit.DoNotify(&edit.MsgList(), {veeMessage});
    EXPECT_EQ(1, first.Told);
    EXPECT_EQ(3, bystander.Told);
    EXPECT_EQ(1, edit.NotifyList().Count());

    edit.SetHighlighter(nullptr);
    EXPECT_TRUE(second.MemoList().empty());
}

TEST(HighlighterLink, OnlyEditorsCanBeListed) {
    TVelinHighlighter hl(nullptr);
    TComponent other(nullptr);
    EXPECT_THROW(hl.InsertMemo(&other), ENotAVelinEdit);
    EXPECT_TRUE(hl.MemoList().empty());
}

// The base class does nothing at its hooks: the records of a text with attributes and the two
// navigators are the same afterwards, and every answer is false.
TEST(HighlighterLink, TheBaseClassLeavesTextAndAttributesAlone) {
    TVelinEdit edit(nullptr);
    TVelinHighlighter hl(nullptr);
    edit.SetHighlighter(&hl);
    test::LoadText(edit, u"first line\r\nint x = 42; // note\r\nlast");
    test::AddAttribute(*edit.IParList(), 1, 0);
    test::AddAttribute(*edit.IParList(), 1, 11);
    const std::string before = test::DumpParagraphs(*edit.IParList());
    TVelinNavigator start(&edit), stop(&edit);
    start.SetPos(12);
    stop.SetPos(30);
    ASSERT_TRUE(TVelinHighlighter::ValidRange(&start, &stop));

    hl.ApplyKeywordsList(&start, &stop, 3);
    EXPECT_FALSE(hl.FindStart(&start, &stop, 2));
    EXPECT_FALSE(hl.FindStop(&start, &stop, 2));
    EXPECT_FALSE(hl.FixRange(&start, &stop, 3, 2));
    hl.Notify(&edit, TveEvents::FromBits(0x0FFF));

    EXPECT_EQ(before, test::DumpParagraphs(*edit.IParList()));
    EXPECT_EQ(12, start.Pos());
    EXPECT_EQ(30, stop.Pos());
    EXPECT_EQ("", start.CheckCaches());
    EXPECT_EQ("", edit.IParList()->CheckInvariants());
}

TEST(HighlighterLink, ValidRangeIsOneParagraphInOrder) {
    TVelinEdit edit(nullptr), other(nullptr);
    test::LoadText(edit, u"abc\r\ndef");
    test::LoadText(other, u"abc\r\ndef");
    TVelinNavigator a(&edit), b(&edit), elsewhere(&other);
    struct Case {
        int32_t from, to;
        bool valid;
    };
    for (Case c : {Case{0, 3, true}, Case{2, 2, true}, Case{3, 2, false}, Case{2, 6, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        a.SetPos(c.from);
        b.SetPos(c.to);
        EXPECT_EQ(c.valid, TVelinHighlighter::ValidRange(&a, &b));
    }
    EXPECT_FALSE(TVelinHighlighter::ValidRange(&a, &elsewhere));
    EXPECT_FALSE(TVelinHighlighter::ValidRange(&a, nullptr));
}

namespace {

// Reaches the thread control that window creation and the update mode use.
class TThreadedEdit : public TVelinEdit {
public:
    using TVelinEdit::StartFormatThread;
    using TVelinEdit::TVelinEdit;
};

class EditFormatThread : public ::testing::Test {
protected:
    void TearDown() override { Application().ClearTerminated(); }
    THeadlessDispatcher fDispatcher;
    TGuiDispatcherScope fInstalled{fDispatcher};
};

} // namespace

TEST_F(EditFormatThread, FinalizeStopsTheThreadForGoodAndDesigningStartsNone) {
    TThreadedEdit edit(nullptr);
    edit.StartFormatThread();
    TveFormatThread* thread = edit.FormatThread();
    ASSERT_NE(nullptr, thread);
    edit.StartFormatThread();
    EXPECT_EQ(thread, edit.FormatThread());
    thread->FormatEvent()->SetEvent(); // no window: the chunk reaches nothing
    edit.Finalize();
    EXPECT_EQ(nullptr, edit.FormatThread());

    TThreadedEdit designed(nullptr);
    designed.SetDesigning(true);
    designed.StartFormatThread();
    EXPECT_EQ(nullptr, designed.FormatThread());
}

namespace {

// Counts the wake-ups that come from other threads: a thread's last act is one.
class TWakeCountingDispatcher : public THeadlessDispatcher {
public:
    void Wake() override {
        if (!IsGuiThread()) ++WorkerWakes;
        THeadlessDispatcher::Wake();
    }
    std::atomic<int> WorkerWakes{0};
};

} // namespace

TEST_F(EditFormatThread, DestroyingTheEditorDuringShutdownWaitsForTheThread) {
    TWakeCountingDispatcher dispatcher;
    TGuiDispatcherScope installed(dispatcher);
    auto edit = std::make_unique<TThreadedEdit>(nullptr);
    edit->StartFormatThread();
    edit->FormatThread()->FormatEvent()->SetEvent();
    Application().Terminate();
    EXPECT_EQ(0, dispatcher.WorkerWakes);
    edit.reset(); // lets the thread go; while terminating that waits for its end
    EXPECT_EQ(1, dispatcher.WorkerWakes);
}
