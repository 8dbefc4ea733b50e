// The formatting schedule on a live headless editor: what each update mode lays out and when,
// background chunks with their progress, an update lock over a chunk, Reformat under a lock,
// highlighting again after a list change, parsing ahead for output, and another device's layout.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDispatcher.h"
#include "platform/Clock.h"
#include "platform/SysUtils.h"
#include "support/AttributeRuns.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/HighlightSetup.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace velin;

namespace {

const char* const kKeys = R"([keywords]
if=3,1,1,0,536870911,255,0,0,
int=3,1,5,0,536870911,128,0,0,
[startstop]
/*|*/=1,2,3,0,536870911,8421504,0,0,0,
)";

// Paragraphs of about 70 characters: two display lines each in a window 300 pixels wide.
UnicodeString LongText(int Paragraphs) {
    UnicodeString text;
    for (int i = 0; i < Paragraphs; ++i) {
        if (i > 0) text += u"\r\n";
        text += u"int value if paragraph " + Utf8ToUtf16(std::to_string(i)) +
                u" carries enough words to wrap over two lines";
    }
    return text;
}

int32_t FormattedCount(const TVelinEdit& Edit) {
    int32_t n = 0;
    for (int32_t i = 0; i < Edit.ParagraphCount(); ++i)
        if (Edit.IParList()->ParPointers(i)->ParState.Contains(vepFormatted)) ++n;
    return n;
}

// A clock that moves 1 ms each time it is read, so that a 25 ms chunk lays out a few paragraphs.
struct SteppingClock {
    uint32_t Now = 1000;
    SteppingClock() {
        SetTickSource([this] { return Now++; });
    }
    ~SteppingClock() { SetTickSource({}); }
};

struct FormatSchedule : testing::Test {
    FormatSchedule() { headless::InstallHeadlessBackEnd().Reset(); }
    ~FormatSchedule() override { headless::InstallHeadlessBackEnd().Reset(); }
    headless::THeadlessDispatcher dispatcher;
    TGuiDispatcherScope scope{dispatcher};

    void Live(TVelinEdit& Edit, TveUpdateMode Mode) {
        test::LoadKeys(Edit, kKeys);
        Edit.SetUpdateMode(Mode);
        Edit.SetBounds(0, 0, 300, 120);
        Edit.HandleNeeded();
    }
};

} // namespace

TEST_F(FormatSchedule, OnNeedLaysOutOnlyWhatIsShownAndLinesGrowAsMoreIsShown) {
    TVelinEdit edit(nullptr);
    Live(edit, umOnNeed);
    edit.SetText(LongText(400));
    // The paragraphs shown, and the last one: the caret stood at the end of the inserted text,
    // and placing it there needed that paragraph, before it went back to the start.
    const int32_t shown = edit.FormatCompleted();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 20);
    EXPECT_TRUE(edit.IParList()->ParPointers(399)->ParState.Contains(vepFormatted));
    EXPECT_EQ(shown + 1, FormattedCount(edit));
    const int32_t lines = edit.LineCount();
    EXPECT_EQ(400 + shown + 1, lines); // two lines for each laid out, one for the rest
    edit.FormatNow(0, 99, false, false);
    EXPECT_EQ(100, edit.FormatCompleted());
    EXPECT_EQ(501, edit.LineCount());
    EXPECT_NO_THROW(edit.CheckIntegrity());
    // Laying out a range further on does not move the pending start.
    edit.FormatNow(300, 309, false, false);
    EXPECT_EQ(100, edit.FormatCompleted());
    EXPECT_EQ(511, edit.LineCount());
    EXPECT_NO_THROW(edit.CheckIntegrity());
    // Switching to immediate lays out what is pending at once.
    edit.SetUpdateMode(umImmediate);
    EXPECT_EQ(edit.ParagraphCount(), edit.FormatCompleted());
    EXPECT_EQ(800, edit.LineCount());
    EXPECT_EQ(400, FormattedCount(edit));
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

TEST_F(FormatSchedule, BackgroundThreadReachesTheEndInChunksAndReportsTheEndOnce) {
    SteppingClock clock;
    TVelinEdit edit(nullptr);
    Live(edit, umBackground);
    std::vector<int32_t> progress;
    edit.OnProgress = [&](TObject* Sender) {
        EXPECT_EQ(&edit, Sender);
        progress.push_back(edit.FormatCompleted());
    };
    edit.SetProgressInterval(10);
    edit.SetText(LongText(300));
    ASSERT_LT(edit.FormatCompleted(), 300);
    int chunks = 0;
    ASSERT_TRUE(dispatcher.PumpUntil([&] {
        chunks += dispatcher.Pump();
        return edit.FormatCompleted() >= edit.ParagraphCount();
    }));
    EXPECT_GT(chunks, 2); // 25 ms of this clock is far less than 300 paragraphs
    EXPECT_EQ(300, FormattedCount(edit));
    EXPECT_EQ(600, edit.LineCount());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(1, std::count(progress.begin(), progress.end(), 300));
    EXPECT_EQ(300, progress.back());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_NO_THROW(edit.CheckIntegrity());
    // Nothing more comes once nothing is pending.
    const size_t reports = progress.size();
    dispatcher.PumpUntil([] { return false; }, 3, 5);
    EXPECT_EQ(reports, progress.size());
    edit.Finalize();
}

// A chunk that meets an update lock does nothing and asks for no other; the edit completed under
// the lock, although it changes one paragraph only, starts the chunks again.
TEST_F(FormatSchedule, BackgroundThreadResumesAfterAChunkMetALockAndASingleParagraphEdit) {
    TVelinEdit edit(nullptr);
    Live(edit, umBackground);
    edit.SetText(LongText(200));
    ASSERT_LT(edit.FormatCompleted(), 200);
    edit.BeginUpdate();
    dispatcher.PumpUntil([&] { return dispatcher.Pump() > 0; }, 50, 10);
    EXPECT_LT(edit.FormatCompleted(), 200);
    edit.SetSelStart(5);
    edit.SetSelText(u"x");
    edit.EndUpdate();
    EXPECT_TRUE(dispatcher.PumpUntil([&] { return edit.FormatCompleted() >= edit.ParagraphCount(); }));
    EXPECT_EQ(200, FormattedCount(edit));
    EXPECT_NO_THROW(edit.CheckIntegrity());
    edit.Finalize();
}

TEST_F(FormatSchedule, ReformatUnderALockLaysOutTheVisiblePartAtEndUpdate) {
    TVelinEdit edit(nullptr);
    Live(edit, umOnNeed);
    edit.SetText(LongText(100));
    edit.FormatNow(0, 99, false, false);
    ASSERT_EQ(100, FormattedCount(edit));
    edit.BeginUpdate();
    edit.SetWordWrap(false); // re-lays: one line each from now on
    EXPECT_EQ(0, FormattedCount(edit));
    edit.EndUpdate();
    const int32_t shown = FormattedCount(edit);
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 20);
    EXPECT_EQ(shown, edit.FormatCompleted());
    EXPECT_NO_THROW(edit.CheckIntegrity());
    edit.SetUpdateMode(umImmediate);
    EXPECT_EQ(100, FormattedCount(edit));
    EXPECT_EQ(100, edit.LineCount());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

TEST_F(FormatSchedule, ReApplyKeywordsAfterAListChangeHighlightsShownTextAgain) {
    TVelinEdit edit(nullptr);
    Live(edit, umImmediate);
    edit.SetText(u"int a;\r\nwhile b;");
    const std::string before = test::DumpHighlight(*edit.IParList(), false, false);
    EXPECT_NE(std::string::npos, before.find("\"int\""));
    test::LoadKeys(edit, "[keywords]\nwhile=3,1,9,0,536870911,255,0,0,\n");
    edit.ReApplyKeywords();
    TVelinEdit fresh(nullptr);
    test::LoadKeys(fresh, "[keywords]\nwhile=3,1,9,0,536870911,255,0,0,\n");
    test::LoadAndHighlight(fresh, "int a;\nwhile b;");
    EXPECT_EQ(test::DumpHighlight(*fresh.IParList()), test::DumpHighlight(*edit.IParList()));
    EXPECT_EQ(2, FormattedCount(edit));
}

// What is exported or printed gets the keyword pass too, also where it was never shown; asking
// for ranges only (folding) leaves the keywords to layout.
TEST_F(FormatSchedule, AttributesForOutputCarryKeywordsOfParagraphsNeverShown) {
    TVelinEdit edit(nullptr);
    Live(edit, umOnNeed);
    edit.SetText(LongText(200));
    TParagraphsList& list = *edit.IParList();
    ASSERT_FALSE(list.ParPointers(150)->ParState.Contains(vepKeywDone));
    edit.DoDynParse(150, 150, true);
    EXPECT_FALSE(list.ParPointers(150)->ParState.Contains(vepKeywDone));
    edit.UpdateDynAttributes(-3, 1000); // clamped to the text
    for (int32_t p : {0, 150, 199}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(list.ParPointers(p)->ParState.Contains(vepKeywDone));
        EXPECT_TRUE(list.ParPointers(p)->ParState.Contains(vepSSDone));
        EXPECT_FALSE(vesDyns(*list.ParPointers(p)).empty()); // "int" and "if"
    }
    EXPECT_EQ(199, list.fLastStartStopParsed);
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

TEST_F(FormatSchedule, FormatTextLaysOutForAnotherDeviceAndBack) {
    TVelinEdit edit(nullptr);
    Live(edit, umImmediate);
    edit.SetText(LongText(10));
    ASSERT_EQ(20, edit.LineCount());
    TBitmap page(2000, 100);
    edit.FormatText(&page.Canvas(), 2000);
    EXPECT_EQ(&page.Canvas(), edit.AltCanvas());
    EXPECT_EQ(&page.Canvas(), &edit.MeasuringCanvas());
    EXPECT_EQ(10, edit.LineCount());
    EXPECT_NO_THROW(edit.CheckIntegrity());
    edit.FormatText(nullptr, 0);
    EXPECT_EQ(nullptr, edit.AltCanvas());
    EXPECT_EQ(&edit.Canvas(), &edit.MeasuringCanvas());
    EXPECT_EQ(20, edit.LineCount());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

TEST_F(FormatSchedule, SelLineLaysOutTheParagraphsUpToTheLineFirst) {
    TVelinEdit edit(nullptr);
    Live(edit, umOnNeed);
    edit.SetText(LongText(100));
    ASSERT_LT(edit.FormatCompleted(), 20);
    // Line 101 is the second line of paragraph 50 once everything before it is laid out.
    edit.SetSelLine(101);
    EXPECT_GE(edit.FormatCompleted(), 51);
    EXPECT_LT(edit.FormatCompleted(), 60);
    EXPECT_EQ(50, edit.SelPar());
    EXPECT_EQ(101, edit.SelLine());
    EXPECT_EQ(1, edit.CurrentPosNav()->ParLine());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

// Parsing ahead lays records under navigators that read the attributes before: they read the new
// ones, and one standing right of the records at its offset stays there.
TEST_F(FormatSchedule, NavigatorsReadTheAttributesLaidByParsingAhead) {
    TVelinEdit edit(nullptr);
    test::LoadKeys(edit, kKeys);
    test::LoadText(edit, u"a /* comment */ b\r\nsecond");
    TParagraphsList& list = *edit.IParList();
    ASSERT_EQ(-1, list.fLastStartStopParsed);
    TVelinNavigator inside(&edit), after(&edit);
    inside.SetPos(8);
    after.SetPos(16);
    EXPECT_EQ(0, inside.DynNb());
    EXPECT_EQ(0, after.DynNb());
    edit.ParseStartStopNow(1);
    TVelinNavigator fresh(&edit);
    for (TVelinNavigator* nav : {&inside, &after}) {
        SCOPED_TRACE(nav->Pos());
        fresh.SetPos(nav->Pos());
        EXPECT_EQ(fresh.DynNb(), nav->DynNb());
        EXPECT_EQ(test::DumpDynRecord(fresh.DynAttr()), test::DumpDynRecord(nav->DynAttr()));
        EXPECT_EQ("", nav->CheckCaches());
    }
    EXPECT_EQ(3, inside.Context());
    EXPECT_EQ(0, after.Context());
}

// "/*" typed at the top hands a changed state on below the window, one paragraph at a time: in
// immediate mode the whole text is parsed and laid out again at once, in background mode by the
// chunks; on need, what is shown.
TEST_F(FormatSchedule, OpeningACommentAtTheTopReachesTheEndInImmediateAndBackgroundThreadModes) {
    for (const TveUpdateMode mode : {umImmediate, umBackground, umOnNeed}) {
        SCOPED_TRACE(int(mode));
        TVelinEdit edit(nullptr);
        Live(edit, mode);
        edit.SetText(LongText(120));
        edit.FormatNow(0, 119, false, false);
        ASSERT_EQ(120, FormattedCount(edit));
        edit.SetSelStart(0);
        edit.SetSelText(u"/*");
        if (mode == umBackground) {
            ASSERT_TRUE(
                dispatcher.PumpUntil([&] { return edit.FormatCompleted() >= edit.ParagraphCount(); }));
        }
        if (mode == umOnNeed) {
            EXPECT_LT(edit.FormatCompleted(), 120);
            edit.FormatNow(0, 119, false, false);
        }
        EXPECT_EQ(120, FormattedCount(edit));
        EXPECT_EQ(120, edit.FormatCompleted());
        const ParInfo& last = *edit.IParList()->ParPointers(119);
        EXPECT_EQ(3, GetStartDynAttrib(last)->Context); // inside the comment
        TVelinEdit fresh(nullptr);
        test::LoadKeys(fresh, kKeys);
        test::LoadAndHighlight(fresh, Utf16ToUtf8(edit.Text()));
        EXPECT_EQ(test::DumpHighlight(*fresh.IParList()), test::DumpHighlight(*edit.IParList()));
        EXPECT_NO_THROW(edit.CheckIntegrity());
        edit.Finalize();
    }
}

TEST_F(FormatSchedule, ALoadedTextIsLaidOutAtOnceOrByTheBackgroundThread) {
    for (const TveUpdateMode mode : {umImmediate, umBackground, umOnNeed}) {
        SCOPED_TRACE(int(mode));
        TVelinEdit edit(nullptr);
        Live(edit, mode);
        const UnicodeString text = LongText(150);
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), int64_t(text.size() * sizeof(WideChar)));
        stream.SetPosition(0);
        edit.LoadFromStream(stream, false);
        ASSERT_EQ(150, edit.ParagraphCount());
        if (mode == umBackground) {
            EXPECT_TRUE(
                dispatcher.PumpUntil([&] { return edit.FormatCompleted() >= edit.ParagraphCount(); }));
        }
        // On need, only the caret's paragraph is laid out: the load ends by placing the caret.
        EXPECT_EQ(mode == umOnNeed ? 1 : 150, FormattedCount(edit));
        EXPECT_EQ(mode == umOnNeed ? 151 : 300, edit.LineCount());
        EXPECT_NO_THROW(edit.CheckIntegrity());
        edit.Finalize();
    }
}
