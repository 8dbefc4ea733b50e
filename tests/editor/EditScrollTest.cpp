// Scrolling and caret: scroll factors for very tall and wide texts, scroll-bar positions to
// origins and back, the scroll messages, the glide on an injected clock, the caret brought into
// view from every side, and the caret's shape and placement.
#include "editor/VelinEdit.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <string>

using namespace velin;
using velin::headless::HeadlessHost;

namespace {

UnicodeString Lines(int Count, UnicodeStringView Line = u"line") {
    UnicodeString text;
    text.reserve(size_t(Count) * (Line.size() + 2));
    for (int i = 0; i < Count; ++i) {
        if (i > 0) text += u"\r\n";
        text += Line;
    }
    return text;
}

uintptr_t ScrollCode(uint16_t Code, int32_t Position = 0) {
    return uintptr_t(Code) | (uintptr_t(uint16_t(Position)) << 16);
}

class EditScroll : public ::testing::Test {
protected:
    void SetUp() override {
        headless::InstallHeadlessBackEnd().Reset();
        edit.SetUpdateMode(umOnNeed);
        edit.SetWordWrap(false);
        edit.SetScrollBars(ssBoth);
        edit.SetBounds(0, 0, 404, 204);
    }
    void TearDown() override {
        SetTickSource({});
        headless::InstallHeadlessBackEnd().Reset();
    }

    // The window, with every paragraph laid out.
    headless::THeadlessWindowHost& Live() {
        auto& host = HeadlessHost(edit);
        edit.LayOutParagraphs(0, edit.ParagraphCount() - 1);
        edit.UpdateScrollBars();
        return host;
    }

    TVelinEdit edit{nullptr};
};

// A clock that moves by Step milliseconds each time it is read.
struct TSteppingClock {
    uint32_t Now = 1000;
    uint32_t Step = 10;
    void Install() {
        SetTickSource([this] {
            Now += Step;
            return Now;
        });
    }
};

} // namespace

TEST_F(EditScroll, ScrollFactorsKeepEveryPositionWithin32760) {
    const struct {
        int32_t lines;
        int32_t lineHeight;
    } cases[] = {
        {10, 16},
        {100000, 20},   // 62 pixels per position
        {70000, 65535}, // more than 2^16 lines; the height capped so that lines stay within 32 bits
        {200000, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines of " << c.lineHeight);
        edit.SetText(Lines(c.lines, u"x"));
        edit.SetLineHeight(c.lineHeight);
        auto& host = Live();
        const int64_t textHeight = int64_t(edit.IParList()->fVisibleLineCount) * edit.LineHeightRT();
        EXPECT_LE(textHeight, int64_t(INT32_MAX));
        EXPECT_EQ(textHeight / 32760 + 1, edit.VScrollFactor());
        EXPECT_GE(edit.VScrollFactor(), 1);
        const TScrollInfo bar = host.ScrollInfo(SB_VERT);
        EXPECT_LE(bar.Max, 32760);
        EXPECT_GE(bar.Max, textHeight / edit.VScrollFactor() - 1);
        // The bottom is reachable and its bar position is in range.
        host.Send(WM_VSCROLL, ScrollCode(SB_BOTTOM));
        if (textHeight > edit.ClientHeight()) {
            EXPECT_GT(edit.TopOrigin(), 0);
        }
        EXPECT_LE(host.ScrollInfo(SB_VERT).Pos, 32760);
        // A line taller than the window scrolls the bottom past the last line; the display top
        // stays on it.
        EXPECT_EQ(std::min(edit.TopOrigin() / edit.LineHeightRT(), edit.IParList()->fVisibleLineCount - 1),
                  edit.DisplayStartNav()->VisibleLineNumber());
        edit.DestroyHandle(); // the next text starts on a new window
    }
    if (::testing::Test::HasFailure()) return;
    // The table's second case, named.
    edit.SetText(Lines(100000, u"x"));
    edit.SetLineHeight(20);
    Live();
    EXPECT_EQ(62, edit.VScrollFactor());
}

TEST_F(EditScroll, ThumbPositionsGoToOriginsAndBack) {
    edit.SetText(Lines(100000, u"x"));
    edit.SetLineHeight(20);
    edit.SetScrollTime(0);
    auto& host = Live();
    const int32_t f = edit.VScrollFactor();
    for (int32_t pos : {0, 1, 7, 1000, 16383, 32000}) {
        SCOPED_TRACE(pos);
        host.Send(WM_VSCROLL, ScrollCode(SB_THUMBTRACK, pos));
        EXPECT_EQ(pos * f, edit.TopOrigin());
        EXPECT_EQ(pos, host.ScrollInfo(SB_VERT).Pos);
        EXPECT_EQ(pos * f / 20, edit.DisplayStartNav()->VisibleLineNumber());
        EXPECT_EQ(pos * f / 20, edit.FirstVisibleLine());
    }
    // Without fine scrolling the thumb lands on whole lines, the nearest one.
    edit.SetOptions(edit.Options() + TVelinEditOptions{veoNoFineScroll});
    for (int32_t pos : {1, 7, 1000}) {
        SCOPED_TRACE(pos);
        host.Send(WM_VSCROLL, ScrollCode(SB_THUMBTRACK, pos));
        EXPECT_EQ(0, edit.TopOrigin() % 20);
        EXPECT_EQ(20 * ((pos * f + 10) / 20), edit.TopOrigin());
    }
}

TEST_F(EditScroll, VerticalScrollCodes) {
    edit.SetText(Lines(100));
    edit.SetScrollTime(0);
    auto& host = Live();
    const int32_t lh = edit.LineHeightRT();
    const int32_t dl = edit.DisplayLines();
    const int32_t ch = edit.ClientHeight();
    const struct {
        const char* name;
        int32_t from;
        uint16_t code;
        int32_t expected;
    } cases[] = {
        {"line up from a cut line snaps to it", 5, SB_LINEUP, 0},
        {"line up from a whole line", 3 * lh, SB_LINEUP, 2 * lh},
        {"line up at the top", 0, SB_LINEUP, 0},
        {"line down", 0, SB_LINEDOWN, lh},
        {"line down from a cut line", 5, SB_LINEDOWN, lh},
        {"page down", 0, SB_PAGEDOWN, lh * (dl - 1)},
        {"page down near the end", 95 * lh, SB_PAGEDOWN, 100 * lh - ch + 3},
        {"page up", 40 * lh, SB_PAGEUP, (40 - dl + 2) * lh},
        {"page up near the top", 2 * lh, SB_PAGEUP, 0},
        {"top", 50 * lh, SB_TOP, 0},
        {"bottom", 0, SB_BOTTOM, (100 - dl + 2) * lh},
        {"end scroll does nothing", 7, SB_ENDSCROLL, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit.SetTopLeft(c.from, 0, 0);
        EXPECT_EQ(0, host.Send(WM_VSCROLL, ScrollCode(c.code)));
        EXPECT_EQ(c.expected, edit.TopOrigin());
        EXPECT_EQ(std::max(0, c.expected / lh), edit.DisplayStartNav()->VisibleLineNumber());
    }
    // Under an update lock the messages do nothing.
    edit.SetTopLeft(0, 0, 0);
    edit.BeginUpdate();
    host.Send(WM_VSCROLL, ScrollCode(SB_BOTTOM));
    EXPECT_EQ(0, edit.TopOrigin());
    edit.EndUpdate();
}

TEST_F(EditScroll, HorizontalScrollCodes) {
    edit.SetText(Lines(3, UnicodeString(300, u'w')));
    edit.SetScrollTime(0);
    auto& host = Live();
    const int32_t w = edit.ClientWidth();
    const int32_t widest = edit.MaxLineWidth();
    ASSERT_GT(widest, w);
    const struct {
        const char* name;
        int32_t from;
        uint16_t code;
        int32_t position;
        int32_t expected;
    } cases[] = {
        {"line right", 0, SB_LINERIGHT, 0, w / 20 + 1},
        {"line left", 100, SB_LINELEFT, 0, 100 - w / 20 - 1},
        {"line left at the edge", 3, SB_LINELEFT, 0, 0},
        {"page right", 0, SB_PAGERIGHT, 0, w - w / 20},
        {"page left", 1000, SB_PAGELEFT, 0, 1000 + w / 20 - w},
        {"page left near the edge", 50, SB_PAGELEFT, 0, 0},
        {"thumb", 0, SB_THUMBTRACK, 100, 100 * edit.HScrollFactor()},
        {"left edge", 500, SB_LEFT, 0, 0},
        {"right edge", 0, SB_RIGHT, 0,
         widest + edit.LeftMargin() + edit.RightMargin() - edit.LineWidth() + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit.SetTopLeft(0, c.from, 0);
        host.Send(WM_HSCROLL, ScrollCode(c.code, c.position));
        EXPECT_EQ(c.expected, edit.LeftOrigin());
        const TScrollInfo bar = host.ScrollInfo(SB_HORZ);
        EXPECT_EQ(std::min(c.expected / edit.HScrollFactor(), bar.Max - bar.Page + 1), bar.Pos);
    }
}

TEST_F(EditScroll, AScrollMovesTheWindowContentOrRepaintsWhenTooFar) {
    edit.SetText(Lines(100000, u"x"));
    edit.SetLineHeight(20);
    auto& host = Live();
    host.Paint();
    host.ClearLog();
    edit.SetTopLeft(40, 0, 0);
    const std::string log = host.LogText();
    EXPECT_NE(std::string::npos, log.find("Scroll(0,-40,0,0," + std::to_string(edit.ClientWidth()) + "," +
                                          std::to_string(edit.ClientHeight()) + ")\n"))
        << log;
    host.ClearLog();
    // Beyond the 16-bit range the whole control repaints instead.
    edit.SetTopLeft(40 + 40000, 0, 0);
    EXPECT_EQ(std::string::npos, host.LogText().find("Scroll("));
    EXPECT_EQ(edit.ClientRect(), host.InvalidRect());
}

TEST_F(EditScroll, ScrollEventsAndNotificationsFollowTheOriginsThatChanged) {
    edit.SetText(Lines(100, UnicodeString(100, u'w')));
    Live();
    int h = 0, v = 0;
    edit.OnHScroll = [&](TObject*) { ++h; };
    edit.OnVScroll = [&](TObject*) { ++v; };
    edit.SetTopLeft(32, 0, 0);
    EXPECT_EQ(0, h);
    EXPECT_EQ(1, v);
    edit.SetTopLeft(32, 50, 0);
    EXPECT_EQ(1, h);
    EXPECT_EQ(1, v);
    edit.SetTopLeft(32, 50, 0); // no change, no event
    EXPECT_EQ(1, h);
    EXPECT_EQ(1, v);

    // Writing one origin scrolls to it and keeps the other.
    edit.SetScrollTime(0);
    auto& host = HeadlessHost(edit);
    host.ClearLog();
    edit.SetTopOrigin(64);
    EXPECT_EQ(2, v);
    EXPECT_EQ(64 / edit.LineHeightRT(), edit.DisplayStartNav()->VisibleLineNumber());
    edit.SetLeftOrigin(20);
    EXPECT_EQ(2, h);
    EXPECT_EQ(64, edit.TopOrigin());
    EXPECT_EQ(20, edit.LeftOrigin());
    const std::string log = host.LogText();
    EXPECT_NE(std::string::npos, log.find("Scroll(0,-32,")) << log;
    EXPECT_NE(std::string::npos, log.find("Scroll(30,0,")) << log;
}

TEST_F(EditScroll, AnimationStepsOnTheClock) {
    // Remaining 1000 px of 1000, 300 ms glide: the step is the elapsed share of half the rest.
    const struct {
        int64_t total, remaining;
        int32_t scTime;
        uint32_t sinceStart, sincePrevious;
        int64_t expected;
    } cases[] = {
        {1000, 1000, 300, 30, 30, 50},
        {1000, 500, 300, 150, 10, 125},
        {-1000, -1000, 300, 30, 30, -50},
        {1000, 3, 300, 0, 0, 1},         // at least one pixel
        {1000, 3, 300, 290, 10, 1},      // never past the target
        {1000, 1000, -200, 50, 20, 100}, // constant speed: the whole distance in 200 ms
        {1000, 50, -200, 150, 20, 50},
        // Distances past 2^31 pixels and long glides neither overflow nor collapse to 1 pixel.
        {int64_t(3) << 31, int64_t(3) << 31, 300, 150, 10, (int64_t(3) << 31) / 4},
        {int64_t(1) << 40, int64_t(1) << 40, -1000, 500, 500, int64_t(1) << 39},
        {INT64_MAX / 2, INT64_MAX / 2, 1, 4000000000u, 1, INT64_MAX / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.total << " " << c.remaining << " " << c.scTime << " " << c.sinceStart);
        EXPECT_EQ(c.expected,
                  TVelinEdit::ScrollStep(c.total, c.remaining, c.scTime, c.sinceStart, c.sincePrevious));
    }
    EXPECT_EQ(0, TVelinEdit::ScrollStep(1000, 0, 300, 10, 10));
}

TEST_F(EditScroll, AGlideRunsInStepsUntilItsEndTimeAndRepeatsJump) {
    edit.SetText(Lines(400000, u"x"));
    edit.SetLineHeight(20);
    edit.SetScrollTime(300);
    auto& host = Live();
    TSteppingClock clock;
    clock.Install();
    for (const int32_t target : {edit.ClientHeight(), 7'000'000}) {
        SCOPED_TRACE(target);
        edit.SetTopLeft(0, 0, 0);
        host.Paint();
        host.ClearLog();
        const uint32_t start = clock.Now;
        edit.SetTopLeft(target, 0, 300);
        EXPECT_EQ(target, edit.TopOrigin());
        EXPECT_EQ(target / 20, edit.DisplayStartNav()->VisibleLineNumber());
        // Each step was one read or two of the clock: the glide ended by its end time.
        EXPECT_LE(clock.Now - start, 300u + 3 * clock.Step);
        int steps = 0;
        for (const std::string& line : host.Log())
            steps += line.rfind("Scroll(", 0) == 0 || line.rfind("Invalidate(", 0) == 0;
        EXPECT_GT(steps, 3);
        EXPECT_LE(steps, 31 * 2);
    }
    // Scroll-bar scrolling within 200 ms of the last is never animated: one move.
    edit.SetTopLeft(0, 0, 0);
    host.Send(WM_VSCROLL, ScrollCode(SB_PAGEDOWN));
    host.ClearLog();
    host.Send(WM_VSCROLL, ScrollCode(SB_PAGEDOWN));
    int scrolls = 0;
    for (const std::string& line : host.Log()) scrolls += line.rfind("Scroll(", 0) == 0;
    EXPECT_EQ(1, scrolls);
    EXPECT_EQ(2 * 20 * (edit.DisplayLines() - 1), edit.TopOrigin());
}

TEST_F(EditScroll, TheCaretIsBroughtIntoViewFromEverySide) {
    edit.SetText(Lines(200, UnicodeString(200, u'w')));
    edit.SetScrollTime(0);
    auto& host = Live();
    host.Send(WM_SETFOCUS);
    const int32_t lh = edit.LineHeightRT();
    const int32_t s = 5 * edit.SpaceWidth();
    const int32_t bottom = edit.EditRect().Bottom;
    const int32_t charW = edit.SpaceWidth(); // every unit has the same advance in the headless font
    const struct {
        const char* name;
        int32_t top, left;
        int32_t line, col;
        int32_t expectedTop;
        int32_t expectedLeft; // -1: computed from the caret below
    } cases[] = {
        {"inside: nothing moves", 0, 0, 2, 3, 0, 0},
        {"above", 50 * lh, 0, 10, 0, 10 * lh, 0},
        {"below", 0, 0, 100, 0, 100 * lh + lh - bottom + 1, 0},
        {"below, on the last line", 0, 0, 199, 0, 199 * lh + lh - bottom + 3, 0},
        {"right", 0, 0, 0, 150, 0, -1},
        {"left", 0, 2000, 0, 10, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit.SetTopLeft(c.top, c.left, 0);
        edit.SetSelStart(c.line * 202 + c.col);
        edit.ScrollInView();
        EXPECT_EQ(c.expectedTop, edit.TopOrigin());
        const int32_t textX = edit.LeftMargin() + c.col * charW;
        int32_t left = c.expectedLeft;
        if (left < 0) {
            const int32_t caretX = textX - c.left;
            if (caretX >= edit.LineWidth())
                left = c.left + s * ((caretX - edit.LineWidth()) / s + 1);
            else
                left = std::max(c.left + s * (caretX / s - 1), 0);
        }
        EXPECT_EQ(left, edit.LeftOrigin());
        EXPECT_EQ(textX - edit.LeftOrigin(), edit.CaretX());
        EXPECT_EQ(c.line * lh - edit.TopOrigin(), edit.CaretY());
        EXPECT_GE(edit.CaretY(), 0);
        EXPECT_LE(edit.CaretY() + lh, bottom);
        EXPECT_GE(edit.CaretX(), 0);
        EXPECT_LT(edit.CaretX(), edit.LineWidth());
        EXPECT_EQ(edit.CaretX(), host.Caret().X);
        EXPECT_EQ(edit.CaretY(), host.Caret().Y);
    }
    // With veoNoFineScroll the text lands on a whole line.
    edit.SetOptions(edit.Options() + TVelinEditOptions{veoNoFineScroll});
    edit.SetTopLeft(0, 0, 0);
    edit.SetSelStart(100 * 202);
    edit.ScrollInView();
    EXPECT_EQ(std::max(100 - edit.DisplayLines() + 2, 0) * lh, edit.TopOrigin());
}

TEST_F(EditScroll, CaretShapeWidthAndPlacement) {
    edit.SetText(u"abc\tdef");
    edit.SetCaretWidth(2);
    auto& host = Live();
    host.Send(WM_SETFOCUS);
    edit.SetSelStart(1);
    edit.UpdateCaret(true);
    EXPECT_EQ(2, host.Caret().Width);
    EXPECT_EQ(edit.LineHeightRT(), host.Caret().Height);
    // A wide overwrite caret covers the character under it, CaretWidth wide over a selection.
    edit.SetOptions(edit.Options() + TVelinEditOptions{veoWideOverwriteCaret});
    edit.SetOverwrite(true);
    edit.UpdateCaret(false);
    EXPECT_EQ(edit.SpaceWidth(), host.Caret().Width);
    edit.SetSelLength(1);
    EXPECT_EQ(2, edit.GetCaretWidth());
    edit.SetSelLength(0);
    edit.SetOverwrite(false);
    edit.SetOptions(edit.Options() - TVelinEditOptions{veoWideOverwriteCaret});
    // Word wrap keeps the caret inside the line bitmap.
    edit.SetWordWrap(true);
    edit.SetTopLeft(0, 0, 0);
    edit.SetSelStart(0);
    edit.UpdateCaret(false);
    EXPECT_EQ(edit.LeftMargin(), host.Caret().X);
}

TEST_F(EditScroll, SelectionMovesAndStyleChangesAreReported) {
    edit.SetStaticFormat(true);
    edit.SetText(u"plain \x01"
                 u"bold");
    Live();
    int moves = 0, styles = 0;
    edit.OnSelMove = [&](TObject*) { ++moves; };
    edit.OnStyleChange = [&](TObject*) { ++styles; };
    edit.SetSelStart(2);
    edit.UpdateCaret(false);
    const int movesAfterFirst = moves;
    EXPECT_GE(movesAfterFirst, 1);
    edit.UpdateCaret(false); // nothing moved
    EXPECT_EQ(movesAfterFirst, moves);
    const int stylesBefore = styles;
    edit.SetSelStart(9);
    edit.UpdateCaret(false);
    EXPECT_EQ(movesAfterFirst + 1, moves);
    EXPECT_EQ(stylesBefore + 1, styles);
    // A selection set by the application is reported at once, and once.
    edit.SetSelLength(-3);
    EXPECT_EQ(movesAfterFirst + 2, moves);
    edit.UpdateCaret(false);
    EXPECT_EQ(movesAfterFirst + 2, moves);
    edit.SelectAll();
    EXPECT_EQ(movesAfterFirst + 3, moves);
}

// An edit that adds or removes lines moves the vertical range with it, with no call from outside.
TEST_F(EditScroll, TheVerticalRangeFollowsEditsThatChangeTheLineCount) {
    edit.SetText(Lines(10, u"line"));
    auto& host = Live();
    const int32_t before = host.ScrollInfo(SB_VERT).Max;
    edit.SetSelStart(0);
    edit.SetSelText(Lines(200, u"more"));
    const int32_t grown = host.ScrollInfo(SB_VERT).Max;
    EXPECT_GT(grown, before);
    EXPECT_EQ(int64_t(edit.IParList()->fVisibleLineCount) * edit.LineHeightRT() / edit.VScrollFactor(),
              grown);
    edit.SelectAll();
    edit.SetSelText(u"one");
    EXPECT_LT(host.ScrollInfo(SB_VERT).Max, grown);
}
