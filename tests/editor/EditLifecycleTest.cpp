// The editor as a windowed control: a new editor, window creation and destruction, the message
// routine and its listeners, destruction from inside its own messages, and the integrity check.
#include "editor/VelinEdit.h"
#include "platform/Screen.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDispatcher.h"
#include "headless/HeadlessWindowHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velin;
using velin::headless::HeadlessHost;

namespace {

// A completed modification as the editing pipeline reports one.
void CompleteAModification(TVelinEdit& Edit) {
    // The change is recorded under the update lock, and EndUpdate is what reports it. Handlers
    // such as OnChange therefore run inside that last call and may free the editor, so nothing may
    // use Edit after it.
    Edit.BeginUpdate();
    Edit.IParList()->ExtendMods(0, 0, 0);
    Edit.IParList()->fModified = true;
    Edit.EndUpdate();
}

class EditLifecycle : public ::testing::Test {
protected:
    void SetUp() override { headless::InstallHeadlessBackEnd().Reset(); }
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }
};

// A listener that runs a callback with what it is told.
class TCallbackListener : public IvesNotify {
public:
    std::function<void(TveEvents)> OnNotify;
    int Told = 0;
    void Notify(TComponent*, TveEvents Events) override {
        // Counted before the callback runs, and also for listeners that have none.
        ++Told;
        // Calling an empty std::function throws, so a listener without a callback just counts.
        if (OnNotify) OnNotify(Events);
    }
};

} // namespace

TEST_F(EditLifecycle, ANewEditorHoldsOneEmptyParagraphAndNoWindow) {
    TVelinEdit edit(nullptr);
    // Empty text still counts as one paragraph with one line, although it has no characters.
    EXPECT_EQ(1, edit.ParagraphCount());
    EXPECT_EQ(1, edit.LineCount());
    EXPECT_EQ(0, edit.CharCount());
    EXPECT_EQ(u"", edit.Text());
    EXPECT_FALSE(edit.HandleAllocated());
    EXPECT_EQ(nullptr, edit.LineBitmap());
    EXPECT_EQ(nullptr, edit.FormatThread());
    EXPECT_EQ(0, edit.WndProcLevel());
    EXPECT_FALSE(edit.DestroyPending());
    EXPECT_EQ(0, edit.NotifyList().Count());
    EXPECT_EQ(0, edit.MsgList().Count());
    EXPECT_EQ(nullptr, edit.CollapseHandler());
    EXPECT_EQ(0, edit.ExtraCols());
    EXPECT_EQ(u"v7.2", edit.Version());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

TEST_F(EditLifecycle, TheFirstEditorRegistersTheRightArrowCursorForAll) {
    {
        TVelinEdit first(nullptr);
        EXPECT_TRUE(Screen().IsRegisteredCursor(crVERightArrow));
        EXPECT_EQ(u"VERIGHTARROW", Screen().CursorName(crVERightArrow));
        EXPECT_EQ(crVERightArrow, Screen().CursorFromName(u"VERIGHTARROW"));
        EXPECT_GT(crVERightArrow, 0); // resource cursors never take a standard number
        // Created while the cursor is already registered, so registering has to cope with being
        // asked a second time.
        TVelinEdit second(nullptr);
    }
    // Kept once the editors are gone, as a process-wide resource.
    EXPECT_TRUE(Screen().IsRegisteredCursor(crVERightArrow));
}

TEST_F(EditLifecycle, WindowCreatedDestroyedAndCreatedAgainThreadStartsAndStops) {
    // Declared before the editor so that it outlives it. Locals are destroyed in reverse order,
    // and the editor with its format thread must be gone before the dispatcher is.
    headless::THeadlessDispatcher dispatcher;
    TGuiDispatcherScope installed(dispatcher);
    TVelinEdit edit(nullptr);
    int vscrolls = 0;
    edit.OnVScroll = [&](TObject* sender) {
        EXPECT_EQ(&edit, sender);
        ++vscrolls;
    };
    edit.SetText(u"one\r\ntwo\r\nthree");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Scrolled while there is no window, to show that creating one puts the origin back to 0.
        edit.SetTopOrigin(40);
        edit.HandleNeeded();
        ASSERT_TRUE(edit.HandleAllocated());
        ASSERT_NE(nullptr, edit.LineBitmap());
        EXPECT_EQ(edit.ClientWidth(), edit.LineBitmap()->Width());
        EXPECT_EQ(edit.ClientWidth(), edit.LineWidth());
        EXPECT_EQ(edit.LineHeightRT(), edit.LineBitmap()->Height());
        // One more than the number of lines that fit completely, which leaves room for a partly
        // visible one. A client height of 100 with lines of 16 gives 100 / 16 + 1 = 7.
        EXPECT_EQ(edit.ClientHeight() / edit.LineHeightRT() + 1, edit.DisplayLines());
        EXPECT_EQ(0, edit.TopOrigin());
        EXPECT_EQ(0, edit.LeftOrigin());
        EXPECT_NE(nullptr, edit.FormatThread()); // background mode
        // Creating the window reports one vertical scroll. Setting the origin before it and
        // destroying the handle add none, so the count follows the rounds.
        EXPECT_EQ(round + 1, vscrolls);
        EXPECT_NO_THROW(edit.CheckIntegrity());
        edit.DestroyHandle();
        EXPECT_FALSE(edit.HandleAllocated());
        EXPECT_EQ(nullptr, edit.LineBitmap());
        EXPECT_EQ(nullptr, edit.FormatThread());
    }
    // Another mode starts no thread with the window.
    edit.SetUpdateMode(umOnNeed);
    edit.HandleNeeded();
    EXPECT_EQ(nullptr, edit.FormatThread());
    // With a window already there, switching the mode starts the thread at once.
    edit.SetUpdateMode(umBackground);
    EXPECT_NE(nullptr, edit.FormatThread());
    // Ends the thread although DestroyHandle was not called for this window.
    edit.Finalize();
    EXPECT_EQ(nullptr, edit.FormatThread());
}

TEST_F(EditLifecycle, WindowStylesFollowBorderAndScrollBars) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed); // no format thread with the window
    auto& host = HeadlessHost(edit);
    EXPECT_TRUE(host.Params().Style & WS_VSCROLL);
    EXPECT_FALSE(host.Params().Style & WS_HSCROLL);
    EXPECT_TRUE(host.Params().ExStyle & WS_EX_CLIENTEDGE);
    EXPECT_FALSE(host.Params().Style & WS_BORDER);
    edit.SetScrollBars(ssHorizontal);
    edit.SetBorderStyle(bsNone);
    auto& again = HeadlessHost(edit); // both setters recreated the window
    EXPECT_FALSE(again.Params().Style & WS_VSCROLL);
    EXPECT_TRUE(again.Params().Style & WS_HSCROLL);
    EXPECT_FALSE(again.Params().ExStyle & WS_EX_CLIENTEDGE);
    EXPECT_EQ(ssHorizontal, edit.ScrollBars());
}

TEST_F(EditLifecycle, ListenersUnregisteringThemselvesAndOthersInsideANotificationSkipNobody) {
    TVelinEdit edit(nullptr);
    TCallbackListener a, b, c, d;
    for (TCallbackListener* l : {&a, &b, &c, &d}) edit.NotifyList().Add(l);
    int nested = 0;
    b.OnNotify = [&](TveEvents events) {
        // Limits the callback to the outer walk, as the nested one carries veeSelMove.
        if (!events.Contains(veeChange)) return;
        // Itself and one already told, then a nested walk of the same list.
        edit.NotifyList().Unregister(&b);
        // Removed entries must keep their place while a walk is running. If the list closed up at
        // once, c and d would move to indexes 0 and 1, and the outer walk, going on at index 2,
        // would miss both.
        edit.NotifyList().Unregister(&a);
        ++nested;
        edit.DoNotify(&edit.NotifyList(), TveEvents{veeSelMove});
    };
    edit.DoNotify(&edit.NotifyList(), TveEvents{veeChange});
    EXPECT_EQ(1, nested);
    EXPECT_EQ(1, a.Told); // before it left
    EXPECT_EQ(1, b.Told);
    EXPECT_EQ(2, c.Told); // the nested walk and the outer one both reached it
    EXPECT_EQ(2, d.Told);
    EXPECT_EQ(2, edit.NotifyList().Count()); // packed once the outer walk ended
    EXPECT_EQ(&c, edit.NotifyList().Items(0));
    EXPECT_EQ(&d, edit.NotifyList().Items(1));
}

TEST_F(EditLifecycle, MessageListenersSeeEveryMessageAndResult127Swallows) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed); // no format thread with the window
    auto& host = HeadlessHost(edit);
    TCallbackListener listener;
    std::vector<std::string> seen;
    bool swallow = false;
    listener.OnNotify = [&](TveEvents events) {
        const bool before = events.Contains(veeMessage);
        // Listeners are called from within the message routine, both before and after the editor
        // handles the message, so the level is at least 1 each time.
        EXPECT_GE(edit.WndProcLevel(), 1);
        // The number is logged in decimal: 135 is WM_GETDLGCODE and 20 is WM_ERASEBKGND.
        seen.push_back((before ? "before " : "after ") + std::to_string(edit.WinMsg.Msg));
        // Set during the walk before the message, 127 makes the editor skip its own handling. The
        // sender then gets 0 and not 127, and the walk after the message still takes place, as the
        // last pair in the list shows.
        if (before && swallow) edit.WinMsg.Result = 127;
    };
    edit.MsgList().Add(&listener);
    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTTAB, host.Send(WM_GETDLGCODE));
    EXPECT_EQ(1, host.Send(WM_ERASEBKGND));
    swallow = true;
    EXPECT_EQ(0, host.Send(WM_GETDLGCODE)); // the editor's own handling never ran
    EXPECT_EQ((std::vector<std::string>{"before 135", "after 135", "before 20", "after 20", "before 135",
                                        "after 135"}),
              seen);
    EXPECT_EQ(0, edit.WndProcLevel());
    swallow = false;
    edit.SetWantTabs(false);
    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL, host.Send(WM_GETDLGCODE));
    edit.SetWantTabs(true);
    // Display-only drops the tab flag even though WantTabs is on again.
    edit.SetDisplayOnly(true);
    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL, host.Send(WM_GETDLGCODE));
}

TEST_F(EditLifecycle, ChangeNotifiesThenSendsTheTextChangedMessageThenFiresOnChange) {
    TVelinEdit edit(nullptr);
    std::vector<std::string> order;
    TCallbackListener notify, messages;
    notify.OnNotify = [&](TveEvents e) {
        if (e.Contains(veeChange)) order.push_back("veeChange");
    };
    messages.OnNotify = [&](TveEvents e) {
        // Looks at the walk before the message only, since the one after it would enter the same
        // message a second time.
        if (e.Contains(veeMessage) && edit.WinMsg.Msg == CM_TEXTCHANGED) order.push_back("CM_TEXTCHANGED");
    };
    edit.OnChange = [&](TObject*) { order.push_back("OnChange"); };
    edit.NotifyList().Add(&notify);
    // With nobody on MsgList yet, the message leaves no trace in this run. The second run adds the
    // listener and shows its place between the other two.
    CompleteAModification(edit);
    EXPECT_EQ((std::vector<std::string>{"veeChange", "OnChange"}), order);
    order.clear();
    edit.MsgList().Add(&messages);
    CompleteAModification(edit);
    EXPECT_EQ((std::vector<std::string>{"veeChange", "CM_TEXTCHANGED", "OnChange"}), order);
}

TEST_F(EditLifecycle, FocusCreatesTheCaretUnlessDisplayOnly) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed); // no format thread with the window
    auto& host = HeadlessHost(edit);
    edit.SetFocus();
    EXPECT_TRUE(edit.IsFocused());
    EXPECT_TRUE(host.Caret().Exists);
    EXPECT_TRUE(host.Caret().Visible);
    EXPECT_EQ(1, host.Caret().Width);
    EXPECT_EQ(edit.LineHeightRT(), host.Caret().Height);
    edit.SetCaretWidth(0); // automatic: LineHeight div 14 + 1
    // The property keeps the 0 that stands for automatic, and the computed width appears on the
    // host alone. A line height of 16 gives 16 / 14 + 1 = 2.
    EXPECT_EQ(0, edit.CaretWidth());
    EXPECT_EQ(edit.LineHeightRT() / 14 + 1, host.Caret().Width);
    EXPECT_EQ(edit.LineHeightRT() - 1, host.Caret().Height); // this setter's caret is a pixel lower
    edit.SetCaretWidth(4);
    EXPECT_EQ(4, host.Caret().Width);
    edit.SetDisplayOnly(true);
    EXPECT_FALSE(host.Caret().Exists);
    // The focus never left, so the caret comes back without a new focus message.
    edit.SetDisplayOnly(false);
    EXPECT_TRUE(host.Caret().Exists);
    host.Send(WM_KILLFOCUS);
    EXPECT_FALSE(edit.IsFocused());
    EXPECT_FALSE(host.Caret().Exists);
}

TEST_F(EditLifecycle, AnEditorFreedByAHandlerOfItsOwnMessageGoesWhenTheRoutineReturns) {
    // Run under AddressSanitizer: any frame touching the editor after it went would be reported.
    bool navigatorFreed = false;
    TComponent owner(nullptr);
    auto* edit = new TVelinEdit(&owner);
    edit->SetUpdateMode(umOnNeed);
    auto* nav = new TVelinNavigator(edit);
    // The navigator goes when the editor is really destroyed, so its OnFree marks that moment. The
    // editor itself cannot be asked once it is gone.
    nav->SetOnFree([&](TObject*) { navigatorFreed = true; });
    auto& host = HeadlessHost(*edit);
    TCallbackListener after;
    edit->MsgList().Add(&after);
    edit->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) {
        delete edit;
        // Still in its routine: only marked, and its owner has let it go.
        EXPECT_TRUE(edit->DestroyPending());
        EXPECT_EQ(1, TVelinEdit::DeferredDestroyCount());
        EXPECT_EQ(0, owner.ComponentCount());
        EXPECT_FALSE(navigatorFreed);
    };
    // By the time Send returns the message routine has ended, and the destruction that was put off
    // has been carried out.
    host.Send(KeyMessage(WM_KEYDOWN, VK_A));
    EXPECT_TRUE(navigatorFreed);
    EXPECT_EQ(0, TVelinEdit::DeferredDestroyCount());
    EXPECT_EQ(1, after.Told); // the before-message walk; no after-message for a doomed editor
}

TEST_F(EditLifecycle, AnEditorFreedByAMessageListenerOrAnOwnerInsideNestedMessages) {
    for (bool byOwner : {false, true}) {
        SCOPED_TRACE(byOwner);
        auto* owner = new TComponent(nullptr);
        auto* edit = new TVelinEdit(owner);
        edit->SetUpdateMode(umOnNeed);
        auto& host = HeadlessHost(*edit);
        TCallbackListener listener;
        int nestedResults = 0;
        listener.OnNotify = [&](TveEvents events) {
            if (!events.Contains(veeAfterMessage)) return;
            // Keeps the listener from calling itself without end: the nested WM_ERASEBKGND brings
            // it here again, but with another message number, so that inner call does nothing.
            if (edit->WinMsg.Msg == WM_GETDLGCODE) {
                // A nested message; the editor goes at its end, inside the outer routine.
                nestedResults += int(edit->Perform(WM_ERASEBKGND));
                if (byOwner)
                    delete owner;
                else
                    delete edit;
                // Handles nothing more while it waits.
                EXPECT_EQ(0, edit->Perform(WM_ERASEBKGND));
            }
        };
        edit->MsgList().Add(&listener);
        host.Send(WM_GETDLGCODE);
        // The 1 is the answer to WM_ERASEBKGND from before the editor was freed. The same message
        // afterwards gives 0.
        EXPECT_EQ(1, nestedResults);
        EXPECT_EQ(0, TVelinEdit::DeferredDestroyCount());
        // In the other round the owner was deleted inside the listener. Here the editor has
        // already left its owner, so deleting the owner does not free the editor twice.
        if (!byOwner) delete owner;
    }
}

TEST_F(EditLifecycle, AnEditorFreedByOnChangeOutsideAnyMessage) {
    auto* edit = new TVelinEdit(nullptr);
    TCallbackListener listener;
    // With a message listener present the change also sends CM_TEXTCHANGED, so the message routine
    // has been used before OnChange deletes the editor.
    edit->MsgList().Add(&listener);
    bool gone = false;
    edit->OnChange = [&](TObject*) { delete edit; };
    auto* nav = new TVelinNavigator(edit);
    nav->SetOnFree([&](TObject*) { gone = true; });
    CompleteAModification(*edit);
    // No message is being handled when OnChange runs, so the destruction does not have to wait for
    // one and is complete once the modification has been reported.
    EXPECT_TRUE(gone);
    EXPECT_EQ(0, TVelinEdit::DeferredDestroyCount());
}

TEST_F(EditLifecycle, SetBoundsKeepsATextThatReachedBelowTheWindowAtTheBottom) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed); // no format thread with the window
    UnicodeString text;
    for (int i = 0; i < 30; ++i) text += u"line\r\n";
    edit.SetText(text);
    edit.SetWordWrap(false);
    edit.HandleNeeded();
    const int32_t lh = edit.LineHeightRT();
    const int32_t lines = edit.IParList()->fVisibleLineCount;
    // Scrolled to the end: the last line at the bottom of the client area.
    const int32_t bottomOrigin = lines * lh - edit.ClientHeight() + 3;
    edit.SetTopOrigin(bottomOrigin);
    edit.SetBounds(0, 0, 100, 200);
    const int32_t expected = std::max(0, lines * lh - edit.ClientHeight() + 3);
    EXPECT_EQ(expected, edit.TopOrigin());
    // Confirms that the resize made the client area taller. With an unchanged height the
    // comparison above would hold without the origin having moved.
    EXPECT_LT(edit.TopOrigin(), bottomOrigin);
    EXPECT_EQ(edit.ClientHeight() / lh + 1, edit.DisplayLines());
    // From the top, growing moves nothing.
    edit.SetTopOrigin(0);
    edit.SetBounds(0, 0, 100, 300);
    EXPECT_EQ(0, edit.TopOrigin());
}

TEST_F(EditLifecycle, InvalidateLinesCoversTheirRowsClippedToTheClient) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed); // no format thread with the window
    auto& host = HeadlessHost(edit);
    const int32_t lh = edit.LineHeightRT();
    const int32_t h = edit.ClientHeight();
    const struct {
        int32_t line1, line2, topOrigin;
        TRect expected;
    } cases[] = {
        {0, 0, 0, {0, 0, edit.LineWidth(), lh}},
        {2, 1, 0, {0, lh, edit.LineWidth(), std::min(3 * lh, h)}},
        {0, 100, 0, {0, 0, edit.LineWidth(), h}},
        {1, 1, lh / 2, {0, lh - lh / 2, edit.LineWidth(), 2 * lh - lh / 2}},
        {100, 200, 0, {}}, // below the client area
        {0, 0, lh, {}},    // above it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line1 * 1000 + c.line2);
        host.Paint(); // leaves nothing invalid
        // Must not invalidate anything itself, or the rectangle read below would be larger than
        // the rows of the lines asked for.
        edit.SetTopOrigin(c.topOrigin);
        edit.InvalidateLines(c.line1, c.line2, false);
        EXPECT_EQ(c.expected, host.InvalidRect());
    }
}

TEST_F(EditLifecycle, RefreshDisplayKeepsTheTopWithinTheText) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed); // no format thread with the window
    edit.SetText(u"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj");
    // Without wrapping each of the ten paragraphs is one line, which is the 10 in the calculation
    // below.
    edit.SetWordWrap(false);
    edit.HandleNeeded();
    edit.DisplayStartNav()->SetVisibleLineNumber(9);
    edit.RefreshDisplay();
    const int32_t lastTop = std::max(10 - edit.DisplayLines() + 1, 0);
    EXPECT_EQ(lastTop, edit.DisplayStartNav()->VisibleLineNumber());
    EXPECT_EQ(lastTop * edit.LineHeightRT(), edit.TopOrigin());
}

TEST_F(EditLifecycle, EndUpdateWithoutBeginUpdateStaysAtZero) {
    TVelinEdit edit(nullptr);
    // If the count went below zero here, the next BeginUpdate would only bring it back to 0 and
    // the editor would not be locked.
    edit.EndUpdate();
    EXPECT_EQ(0, edit.LockedCount());
    edit.BeginUpdate();
    edit.SetText(u"abc");
    // The bookkeeping of the text has to agree while updates are still locked, not just after the
    // last EndUpdate.
    EXPECT_NO_THROW(edit.CheckIntegrity());
    edit.EndUpdate();
    edit.EndUpdate();
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_EQ(u"abc", edit.Text());
}

namespace {

// A collapse handler that records its links.
class TRecordingHandler : public TvesCollapseHandler, public IveCollapseHandler {
public:
    using TvesCollapseHandler::TvesCollapseHandler;
    // One entry per call, in order: the editor concerned, and true for linking or false for
    // unlinking.
    std::vector<std::pair<TComponent*, bool>> Links;
    void LinkMemo(TComponent* Memo, bool Link) override { Links.emplace_back(Memo, Link); }
    void PaintLine(TComponent*, TCanvas&, int32_t, int32_t, const ParInfo&, const LineInfo&) override {}
};

} // namespace

TEST_F(EditLifecycle, CollapseHandlerLinkAndFreeNotification) {
    TVelinEdit edit(nullptr);
    TRecordingHandler first(nullptr);
    {
        TRecordingHandler second(nullptr);
        edit.SetCollapseHandler(&first);
        // The cast is needed for the comparison because the interface is a second base class,
        // whose part of the object may have another address than the component.
        EXPECT_EQ(static_cast<IveCollapseHandler*>(&first), edit.CollapseHandlerIntf());
        // Replacing the handler unlinks the editor from the old one and links it to the new one,
        // one call to each.
        edit.SetCollapseHandler(&second);
        EXPECT_EQ((std::vector<std::pair<TComponent*, bool>>{{&edit, true}, {&edit, false}}), first.Links);
        EXPECT_EQ((std::vector<std::pair<TComponent*, bool>>{{&edit, true}}), second.Links);
    }
    // Freed: dropped without a call.
    EXPECT_EQ(nullptr, edit.CollapseHandler());
    EXPECT_EQ(nullptr, edit.CollapseHandlerIntf());
    // A component without the interface is kept but gets no calls.
    TvesCollapseHandler plain(nullptr);
    edit.SetCollapseHandler(&plain);
    EXPECT_EQ(&plain, edit.CollapseHandler());
    EXPECT_EQ(nullptr, edit.CollapseHandlerIntf());
    edit.SetCollapseHandler(&first);
    // Drops the entry that linking edit has just made, so the two counted below come from the
    // other editor alone.
    first.Links.clear();
    {
        TVelinEdit other(nullptr);
        other.SetCollapseHandler(&first);
    }
    // The editor going unlinks.
    ASSERT_EQ(2u, first.Links.size());
    EXPECT_TRUE(first.Links[0].second);
    EXPECT_FALSE(first.Links[1].second);
    // Compares addresses without following them, since the editor they point to has been
    // destroyed.
    EXPECT_EQ(first.Links[0].first, first.Links[1].first);
}

TEST_F(EditLifecycle, CheckIntegrityNamesEachInconsistency) {
    // Each case damages one piece of bookkeeping in an otherwise sound editor, so the number in
    // the message has to name that one inconsistency.
    const struct {
        const char* message;
        std::function<void(TVelinEdit&)> corrupt;
    } cases[] = {
        {"Error 1 in v7.2", [](TVelinEdit& e) { e.IParList()->ParPointers(1)->StartLine += 1; }},
        {"Error 2 in v7.2", [](TVelinEdit& e) { e.IParList()->ParPointers(1)->StartOffset += 1; }},
        {"Error 7 in v7.2",
         [](TVelinEdit& e) { e.IParList()->ParPointers(1)->BlockState.Include(vebLevel1); }},
        {"Error 3 in v7.2",
         [](TVelinEdit& e) {
             ParInfo& par = *e.IParList()->ParPointers(1);
             // Has to come first, because the statements after it write through ParExtra.
             SetParExtras(par);
             par.ParExtra->FirstLine.Stop = 1;
             LineInfo second = par.ParExtra->FirstLine;
             // The first line stops at 1 and this one starts at 2, so the two do not join. Its
             // stop at 2 matches the length of the two-character paragraph, which leaves the gap
             // as the one thing wrong.
             second.Start = 2;
             second.Stop = 2;
             par.ParExtra->Lines.push_back(second);
         }},
        {"Error 4 in v7.2",
         [](TVelinEdit& e) {
             ParInfo& par = *e.IParList()->ParPointers(1);
             SetParExtras(par);
             // A single line that stops at 1 falls short of the end of a paragraph of two
             // characters.
             par.ParExtra->FirstLine.Stop = 1;
         }},
        {"Error 5 in v7.2", [](TVelinEdit& e) { e.IParList()->fTextLen += 1; }},
        {"Error 6 in v7.2", [](TVelinEdit& e) { e.IParList()->fVisibleLineCount += 1; }},
        {"Error 6.01 in v7.2", [](TVelinEdit& e) { e.IParList()->fTrueLineCount += 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A new editor for each case, so the damage done in one round cannot be what the next one
        // reports.
        TVelinEdit edit(nullptr);
        edit.SetText(u"ab\r\ncd\r\nef");
        // Shows that the text is consistent before it is damaged, so an error further down is due
        // to the case.
        ASSERT_NO_THROW(edit.CheckIntegrity());
        c.corrupt(edit);
        try {
            edit.CheckIntegrity();
            // Reached only if the check did not throw, that is, if it missed the damage.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(c.message), e.what());
        }
    }
}
