// The headless window's scripted facilities: input-method compositions and the composition string
// the control reads, timers on the injectable clock, drags and drops onto a target, and dialogs
// answered from a script.
#include "headless/HeadlessBackEnd.h"
#include "platform/Clock.h"
#include "platform/Controls.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velin;
using namespace velin::headless;

namespace {

// Logs the composition and timer messages with what the window reports at that moment.
class TImeProbe : public TCustomControl {
public:
    TImeProbe() : TCustomControl(nullptr) { SetBounds(0, 0, 100, 40); }
    std::vector<std::string> Log;
    // Runs after the timer is logged and before the base class sees the message, so a handler can
    // kill timers or the window in the middle of a round.
    std::function<void(TMessage&)> OnTimer;
    bool TakeResult = false; // answers 1 to a composition carrying its result

protected:
    void WndProc(TMessage& m) override {
        // The window is asked for only in the composition messages: it may still be being created.
        auto c = [this]() -> const TImeComposition& { return Handle().Composition(); };
        switch (m.Msg) {
        case WM_IME_STARTCOMPOSITION:
            Log.push_back("start");
            break;
        case WM_IME_COMPOSITION:
            // The text is read from the window while the message is handled, which proves that the
            // composition is already updated when the control hears of it.
            Log.push_back("composition " + std::to_string(m.LParam) + " '" + Utf16ToUtf8(c().Preedit()) +
                          "'@" + std::to_string(c().Cursor()) + " result '" + Utf16ToUtf8(c().Result()) +
                          "'");
            break;
        case WM_IME_ENDCOMPOSITION:
            // The suffix would show up in the log if the window sent the end message before it had
            // closed its composition.
            Log.push_back(std::string("end") + (c().Composing() ? " (still composing)" : ""));
            break;
        case WM_CHAR:
            Log.push_back("char " + std::to_string(m.WParam));
            break;
        case WM_TIMER:
            Log.push_back("timer " + std::to_string(m.WParam) + " at " + std::to_string(GetTickCount()));
            if (OnTimer) OnTimer(m);
            break;
        }
        // The base class goes first, so that the answer set below is not overwritten by its own
        // handling.
        TCustomControl::WndProc(m);
        // WParam points to the text of the result when the result flag is set. Answering 1 tells
        // the window that the control has taken the text, and the characters are then not sent.
        if (m.Msg == WM_IME_COMPOSITION && TakeResult && (m.LParam & GCS_RESULTSTR) && m.WParam != 0) {
            Log.push_back("took '" + Utf16ToUtf8(reinterpret_cast<const WideChar*>(m.WParam)) + "'");
            m.Result = 1;
        }
    }
};

// The back end is the first member, so it is installed before the probe is built. SetUp then
// resets it and sets the clock before HeadlessHost asks for the probe's window.
struct HeadlessHostFacilities : ::testing::Test {
    THeadlessBackEnd& backEnd = InstallHeadlessBackEnd();
    // The time that the tick source returns, in milliseconds. Tests move it by assignment, so
    // nothing waits for real time.
    uint32_t now = 1000;
    std::unique_ptr<TImeProbe> probe = std::make_unique<TImeProbe>();
    // Refers to the window of the current probe and does not own it. A test that replaces the
    // probe must fetch it again.
    THeadlessWindowHost* host = nullptr;
    void SetUp() override {
        backEnd.Reset();
        SetTickSource([this] { return now; });
        host = &HeadlessHost(*probe);
    }
    void TearDown() override {
        // The probe goes first, while the clock and the back end it was made with are still in
        // place. The tick source is then cleared because its lambda refers to this fixture.
        probe.reset();
        SetTickSource({});
        backEnd.Reset();
    }
};

// The flags of a message about the pre-edit. Both are sent together, even when only the text or
// only the cursor changed.
constexpr intptr_t kCompStr = GCS_COMPSTR | GCS_CURSORPOS;

TEST_F(HeadlessHostFacilities, CompositionMessagesCarryThePreeditAndTheResult) {
    // The first pre-edit opens the composition, so this one call sends both the start and a
    // composition message.
    host->Compose(u"n", 1);
    host->Compose(u"ni", 2);
    host->Compose(u"ni", 1); // only the cursor moved
    host->Compose(u"ni", 1); // nothing changed: no message
    EXPECT_TRUE(host->Composition().Composing());
    // A commit with an empty pre-edit finishes the composition. The order is the message with the
    // result, then one character message for each unit, then the end.
    host->Compose(u"", 0, u"\u4F60");
    EXPECT_EQ(probe->Log,
              (std::vector<std::string>{
                  "start",
                  "composition " + std::to_string(kCompStr) + " 'n'@1 result ''",
                  "composition " + std::to_string(kCompStr) + " 'ni'@2 result ''",
                  "composition " + std::to_string(kCompStr) + " 'ni'@1 result ''",
                  "composition " + std::to_string(kCompStr | GCS_RESULTSTR) + " ''@0 result '\xE4\xBD\xA0'",
                  "char " + std::to_string(0x4F60),
                  "end",
              }));
    EXPECT_FALSE(host->Composition().Composing());
    EXPECT_EQ(host->Composition().Preedit(), u"");

    // A control that types the result itself gets no characters for it.
    probe->Log.clear();
    probe->TakeResult = true;
    // The same kind of sequence once more, now with a control that answers 1: the two characters
    // of the result must not arrive a second time as WM_CHAR.
    host->Compose(u"ha", 2);
    host->Compose(u"", 0, u"\u597D\u597D");
    EXPECT_EQ(probe->Log, (std::vector<std::string>{
                              "start",
                              "composition " + std::to_string(kCompStr) + " 'ha'@2 result ''",
                              "composition " + std::to_string(kCompStr | GCS_RESULTSTR) +
                                  " ''@0 result '\xE5\xA5\xBD\xE5\xA5\xBD'",
                              "took '\xE5\xA5\xBD\xE5\xA5\xBD'",
                              "end",
                          }));
}

TEST_F(HeadlessHostFacilities, CompositionEdgeCases) {
    // A script that runs against a new probe, and the whole log it must leave behind.
    struct Case {
        const char* name;
        std::function<void()> script;
        std::vector<std::string> log;
    };
    const std::string comp = "composition " + std::to_string(kCompStr);
    // The scripts reach host through the fixture, so they use the one that is current when they
    // run. In the surrogate case U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and
    // 0xDE00, or 55357 and 56832.
    const std::vector<Case> cases = {
        {"a commit without a composition is its characters only",
         [&] { host->Compose(u"", 0, u"ab"); },
         {"char 97", "char 98"}},
        {"a commit that keeps a new pre-edit stays in the composition",
         [&] {
             host->Compose(u"ka", 2);
             // The result K is committed while x stays as the pre-edit, so the composition goes on
             // and no end is logged.
             host->Compose(u"x", 1, u"K");
         },
         {"start", comp + " 'ka'@2 result ''",
          "composition " + std::to_string(kCompStr | GCS_RESULTSTR) + " 'x'@1 result 'K'", "char 75"}},
        {"a cursor beyond the pre-edit is held at its end",
         [&] { host->Compose(u"ab", 9); },
         {"start", comp + " 'ab'@2 result ''"}},
        {"a surrogate pair commits as two units",
         [&] { host->Compose(u"", 0, u"\U0001F600"); },
         {"char 55357", "char 56832"}},
        {"a cancelled composition clears the pre-edit and ends",
         [&] {
             host->Compose(u"zh", 2);
             // Cancelling sends an empty pre-edit before the end, so that a control can remove
             // what it had displayed. No characters follow.
             host->CancelComposition();
             host->CancelComposition(); // nothing left to cancel
         },
         {"start", comp + " 'zh'@2 result ''", comp + " ''@0 result ''", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each case starts with an empty log and without an open composition;
        // some cases leave theirs open.
        probe = std::make_unique<TImeProbe>();
        host = &HeadlessHost(*probe);
        c.script();
        EXPECT_EQ(probe->Log, c.log);
        // Applies only to the cases that log an end: after it the window must not report a
        // composition.
        EXPECT_FALSE(host->Composition().Composing() && c.log.back() == "end");
    }
}

TEST_F(HeadlessHostFacilities, ControlDestroyedDuringACompositionStopsTheMessages) {
    // The window goes away in the first message; the report must not touch it afterwards.
    struct TDying : TCustomControl {
        TDying() : TCustomControl(nullptr) {}
        int Seen = 0;
        void WndProc(TMessage& m) override {
            // Characters are counted too, so a message sent after the window is gone would raise
            // the count to 2.
            if (m.Msg == WM_IME_STARTCOMPOSITION || m.Msg == WM_CHAR) {
                ++Seen;
                DestroyHandle();
                // Returns without calling the base class, because the window the message was for
                // no longer exists.
                return;
            }
            TCustomControl::WndProc(m);
        }
    } dying;
    THeadlessWindowHost& h = HeadlessHost(dying);
    // Pre-edit and result together would normally bring start, composition and character messages.
    // Afterwards the test asks only the control and leaves the reference h alone.
    h.Compose(u"ab", 2, u"cd");
    EXPECT_EQ(dying.Seen, 1);
    EXPECT_FALSE(dying.HandleAllocated());
}

TEST_F(HeadlessHostFacilities, TimersFireOnTheClockOncePerDueTime) {
    // The clock stands at 1000, so timer 7 is first due at 1100 and timer 3 at 1250.
    probe->Handle().SetTimer(7, 100);
    probe->Handle().SetTimer(3, 250);
    EXPECT_EQ(host->Timers(), (std::map<uintptr_t, uint32_t>{{3, 250}, {7, 100}}));
    EXPECT_EQ(host->FireDueTimers(), 0);
    now = 1099;
    EXPECT_EQ(host->FireDueTimers(), 0);
    now = 1100;
    EXPECT_EQ(host->FireDueTimers(), 1);
    // Three intervals missed: one message, and the next one an interval after it.
    now = 1420;
    // Timer 7 was due at 1200 and timer 3 at 1250, yet the log has 3 first: within one round the
    // order follows the ids and not the due times. The next interval counts from the time of
    // firing, which makes timer 7 due again at 1520.
    EXPECT_EQ(host->FireDueTimers(), 2);
    EXPECT_EQ(host->FireDueTimers(), 0);
    now = 1519;
    // This call runs the timers of all windows and returns how many fired in total.
    EXPECT_EQ(backEnd.HeadlessWindows().FireDueTimers(), 0);
    now = 1520;
    EXPECT_EQ(backEnd.HeadlessWindows().FireDueTimers(), 1);
    probe->Handle().KillTimer(7);
    probe->Handle().KillTimer(99); // not running: nothing
    // Timer 3 has missed many intervals since 1420 and still fires once. Timer 7 has been killed
    // and stays silent.
    now = 5000;
    EXPECT_EQ(host->FireDueTimers(), 1);
    EXPECT_EQ(probe->Log, (std::vector<std::string>{"timer 7 at 1100", "timer 3 at 1420", "timer 7 at 1420",
                                                    "timer 7 at 1520", "timer 3 at 5000"}));
}

TEST_F(HeadlessHostFacilities, TimersRestartKillThemselvesAndWrapWithTheClock) {
    // 16 ms before the 32-bit counter wraps to zero.
    now = 0xFFFFFFF0u;
    probe->Handle().SetTimer(1, 0); // 0 counts as 1 ms
    probe->Handle().SetTimer(2, 32);
    EXPECT_EQ(host->Timers().at(1), 1u);
    probe->Handle().SetTimer(2, 40); // restarts, from now
    // The handler removes timers, its own included, while the round is running, so the round must
    // cope with a set that changes under it.
    probe->OnTimer = [&](TMessage& m) {
        if (m.WParam == 1) probe->Handle().KillTimer(2); // killed before its turn in the same round
        if (m.WParam == 1) probe->Handle().KillTimer(1);
    };
    // The counter now reads 23, less than at the start. Timer 1 must still count as due, while
    // timer 2, restarted with 40 ms, is one short of its time.
    now = 0xFFFFFFF0u + 39; // past the wrap of the counter
    EXPECT_EQ(host->FireDueTimers(), 1);
    EXPECT_TRUE(host->Timers().empty());
    now += 100;
    EXPECT_EQ(host->FireDueTimers(), 0);
    EXPECT_EQ(probe->Log.size(), 1u);
}

TEST_F(HeadlessHostFacilities, ATimerHandlerThatDestroysItsWindowEndsTheRound) {
    probe->Handle().SetTimer(1, 10);
    probe->Handle().SetTimer(2, 10);
    // Both timers are due, but the first one destroys the window. The second must not be
    // delivered, so the round counts one.
    probe->OnTimer = [&](TMessage&) { probe->DestroyHandle(); };
    now += 10;
    EXPECT_EQ(backEnd.HeadlessWindows().FireDueTimers(), 1);
    EXPECT_FALSE(probe->HandleAllocated());
}

// Answers drags with a fixed effect and records what it was told.
class TRecordingTarget : public TDropTarget {
public:
    // Returned for each drag and drop call. Tests change it between steps to act as a target that
    // accepts or refuses.
    TDropEffect Answer = deCopy;
    std::vector<std::string> Log;
    // Entering and moving arrive through this one method and differ only in the flag, which the
    // log keeps as separate words.
    TDropEffect DragOver(const TDropData& d, TPoint p, TShiftState s, bool entering) override {
        Log.push_back(std::string(entering ? "enter " : "over ") + Describe(d, p, s));
        return Answer;
    }
    void DragLeave() override { Log.push_back("leave"); }
    TDropEffect Drop(const TDropData& d, TPoint p, TShiftState s) override {
        Log.push_back("drop " + Describe(d, p, s));
        return Answer;
    }
    static std::string Describe(const TDropData& d, TPoint p, TShiftState s) {
        std::string out = std::to_string(p.X) + "," + std::to_string(p.Y);
        if (d.HasText) out += " text '" + Utf16ToUtf8(d.Text) + "'";
        for (const UnicodeString& f : d.Files) out += " file " + Utf16ToUtf8(f);
        if (s.Contains(ssCtrl)) out += " ctrl";
        return out;
    }
};

TEST_F(HeadlessHostFacilities, DragsReachTheDropTarget) {
    TDropData text;
    text.HasText = true;
    text.Text = u"int x;";
    TDropData files;
    files.Files = {u"/tmp/a.cpp", u"/tmp/b.h"};
    // Without a target the drag is refused, and the leave that follows has nobody to reach.
    EXPECT_EQ(host->DragEnter(text, {5, 6}), deNone); // no target yet
    host->DragLeave();
    TRecordingTarget target;
    probe->Handle().SetDropTarget(&target);
    EXPECT_EQ(host->DragEnter(text, {5, 6}), deCopy);
    EXPECT_EQ(host->DragMove(text, {7, 8}, TShiftState{ssCtrl}), deCopy);
    host->DragLeave();
    host->DragLeave(); // no drag any more: the target hears nothing
    target.Answer = deMove;
    // The earlier drag ended with its leave, so this move opens a new one and the log shows an
    // enter instead of an over.
    EXPECT_EQ(host->DragMove(files, {1, 2}), deMove); // a move first counts as entering
    EXPECT_EQ(host->Drop(files, {1, 2}), deMove);
    // The previous drop ended its drag, so this one is announced with an enter before the drop
    // itself.
    EXPECT_EQ(host->Drop(text, {3, 4}), deMove); // a drop without a drag enters first
    target.Answer = deNone;
    EXPECT_EQ(host->Drop(text, {3, 4}), deNone); // refused on entering: no drop
    EXPECT_EQ(target.Log, (std::vector<std::string>{
                              "enter 5,6 text 'int x;'",
                              "over 7,8 text 'int x;' ctrl",
                              "leave",
                              "enter 1,2 file /tmp/a.cpp file /tmp/b.h",
                              "drop 1,2 file /tmp/a.cpp file /tmp/b.h",
                              "enter 3,4 text 'int x;'",
                              "drop 3,4 text 'int x;'",
                              "enter 3,4 text 'int x;'",
                          }));
    // The target is a local and is gone before the fixture destroys the probe, so it is taken off
    // the window here. The drop after that is refused and leaves the log at eight entries.
    probe->Handle().SetDropTarget(nullptr);
    EXPECT_EQ(host->Drop(text, {3, 4}), deNone);
    EXPECT_EQ(target.Log.size(), 8u);
}

TEST_F(HeadlessHostFacilities, DialogsTakeScriptedAnswers) {
    THeadlessDialogs& dialogs = backEnd.HeadlessDialogs();
    ShowMessage(u"Search string not found");
    // Answers wait in a queue and are taken in the order they were given. ShowMessage needs none,
    // as it has nothing to return.
    dialogs.AnswerConfirm(false);
    dialogs.AnswerConfirm(true);
    EXPECT_FALSE(ConfirmOkCancel(u"Are you sure?"));
    EXPECT_TRUE(ConfirmOkCancel(u"Really?"));
    // An unexpected question throws instead of guessing an answer, but it is recorded first and so
    // appears among the confirmations.
    EXPECT_THROW(ConfirmOkCancel(u"Unanswered"), EHostError);
    EXPECT_EQ(dialogs.Messages(), (std::vector<UnicodeString>{u"Search string not found"}));
    EXPECT_EQ(dialogs.Confirmations(),
              (std::vector<UnicodeString>{u"Are you sure?", u"Really?", u"Unanswered"}));

    TFileDialogOptions open;
    open.Filter = u"Text files|*.TXT|All files|*.*";
    open.DefaultExt = u"TXT";
    open.FileMustExist = open.PathMustExist = true;
    // The default extension is added only to a name that has none: notes becomes notes.TXT, while
    // notes.md stays as it is. The empty optional stands for a cancelled dialog.
    dialogs.AnswerFileName(u"/home/u/notes");
    dialogs.AnswerFileName(u"/home/u/notes.md");
    dialogs.AnswerFileName(std::nullopt);
    EXPECT_EQ(OpenFileName(open), std::optional<UnicodeString>(u"/home/u/notes.TXT"));
    EXPECT_EQ(SaveFileName(open), std::optional<UnicodeString>(u"/home/u/notes.md"));
    EXPECT_EQ(OpenFileName(open), std::nullopt);
    EXPECT_THROW(OpenFileName(open), EHostError);
    // Four requests for three answers: the one that threw was recorded as well.
    ASSERT_EQ(dialogs.FileRequests().size(), 4u);
    EXPECT_FALSE(dialogs.FileRequests()[0].Save);
    EXPECT_TRUE(dialogs.FileRequests()[1].Save);
    EXPECT_EQ(dialogs.FileRequests()[0].Options.Filter, open.Filter);

    TFileDialogOptions bad;
    // A filter is made of pairs, a description and its pattern. Three parts leave the last
    // description without a pattern.
    bad.Filter = u"Text files|*.TXT|All files";
    dialogs.AnswerFileName(u"x");
    EXPECT_THROW(OpenFileName(bad), EHostError);
    EXPECT_EQ(dialogs.PendingAnswers(), 1u); // the bad request took no answer
    // The reference to the dialogs stays valid over a reset, which empties both the queue and the
    // records.
    backEnd.Reset();
    EXPECT_EQ(dialogs.PendingAnswers(), 0u);
    EXPECT_TRUE(dialogs.Messages().empty());
}

} // namespace

namespace {

// Measures its canvas outside painting and again inside Paint.
class TMeasuringControl : public TCustomControl {
public:
    TMeasuringControl() : TCustomControl(nullptr) { SetBounds(0, 0, 100, 40); }
    // No measured width is negative, so -1 makes the comparison fail if Paint never ran.
    int32_t InPaint = -1;

protected:
    void Paint() override { InPaint = Canvas().TextWidth(u"    "); }
};

// The window's device starts each paint from a reset state; a canvas that stays bound to that device
// across BeginPaint must select its font again rather than trust what it selected before.
TEST(HeadlessCanvas, MeasuresWithItsFontInPaintAfterMeasuringOutside) {
    // This test has no fixture, so it clears by itself what earlier tests left in the back end.
    InstallHeadlessBackEnd().Reset();
    TMeasuringControl control;
    THeadlessWindowHost& host = HeadlessHost(control);
    // A large height, so that measuring with a smaller font left in the device would give a
    // clearly different width.
    control.Canvas().Font().SetHeight(-40);
    // This call has to come before painting: it makes the canvas select its font, and the reset at
    // the start of the paint then undoes that selection in the device.
    const int32_t outside = control.Canvas().TextWidth(u"    ");
    host.Paint();
    EXPECT_EQ(control.InPaint, outside);
    // Measuring after the paint must agree as well, since the canvas stays in use beyond it.
    EXPECT_EQ(control.Canvas().TextWidth(u"    "), outside);
}

} // namespace
