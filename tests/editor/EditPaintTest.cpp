// Painting: screens drawn on the headless device compared with readable dumps of what the line
// bitmap and the window recorded (paint_golden/<name>.txt; a mismatch writes <name>.new beside
// it), and the paint's rules checked one by one.
#include "editor/VelinEdit.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDevice.h"
#include "headless/HeadlessWindowHost.h"
#include "tests/testlib/HighlightSetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace velin;
using velin::headless::HeadlessHost;

namespace {

namespace fs = std::filesystem;

// Tests paint an edit control into recording devices and check the text of those records.
// PaintDump joins two records: drawing into the line bitmap, then drawing on the window.
// GoldenScreens compares the whole dump with a stored file, while the other paint tests search it,
// or the window's record alone, for single calls; the last test records a separate bitmap instead.
// Expected coordinates rest on Prepare's bounds and the headless font: text starts at x = 8, a
// character is 5 pixels wide and a row 13 high.
class EditPaint : public ::testing::Test {
protected:
    // Resetting before as well as after a test keeps state left in the back end by other code from
    // reaching this one.
    void SetUp() override { headless::InstallHeadlessBackEnd().Reset(); }
    // Must run before a test's own settings, since some cases turn word wrap back on. The bounds
    // of 164 give the client width of 160 that the expected fills and inversions use.
    static void Prepare(TVelinEdit& E) {
        E.SetUpdateMode(umOnNeed);
        E.SetWordWrap(false);
        E.SetScrollBars(ssNone);
        E.SetBounds(0, 0, 164, 64);
    }
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }

    static headless::THeadlessDevice& LineDevice(TVelinEdit& edit) {
        auto* device = dynamic_cast<headless::THeadlessDevice*>(&edit.LineBitmap()->Device());
        EXPECT_NE(nullptr, device);
        return *device;
    }

    // Paints the whole client and returns the line bitmap's record, then the window's.
    static std::string PaintDump(TVelinEdit& edit) {
        auto& host = HeadlessHost(edit);
        // The last index is inclusive. Laying out all the paragraphs first keeps layout work out
        // of the paints that follow.
        edit.LayOutParagraphs(0, edit.ParagraphCount() - 1);
        // A warm-up paint whose output is dropped, so one-time work of a first paint stays out of
        // the dump. Handlers called while painting therefore run twice per PaintDump.
        host.Paint();
        LineDevice(edit).ClearRecord();
        // Kept as its own statement because this paint also fills the line bitmap's record. Inside
        // the expression below, the record could be read before the paint had run.
        const std::string window = host.Paint();
        return "-- line bitmap\n" + LineDevice(edit).Record() + "-- window\n" + window;
    }

    // A missing expected file leaves the expected text empty. As a dump has at least its two
    // headings, a new case then fails and writes its .new file, ready to be checked and renamed.
    // The failure is not fatal, so the remaining cases still run.
    void ExpectGolden(const std::string& Name, const std::string& Dump) {
        const std::string expectedPath = "paint_golden/" + Name + ".txt";
        const std::string newPath = "paint_golden/" + Name + ".new";
        std::string expected;
        if (fs::exists(expectedPath)) expected = test::ReadFile(expectedPath);
        if (expected != Dump) {
            test::WriteFile(newPath, Dump);
            ADD_FAILURE() << Name << ": the paint differs from " << expectedPath << "; see " << newPath;
        } else if (fs::exists(newPath)) {
            // A matching paint removes the .new file of an earlier failure, so those left on disk
            // belong to cases that still differ.
            fs::remove(newPath);
        }
    }
};

} // namespace

TEST_F(EditPaint, GoldenScreens) {
    // The golden paths are relative. Stopping here avoids a failure for each case when the working
    // directory is wrong.
    ASSERT_TRUE(fs::exists("paint_golden")) << "run from tests/editor, not " << fs::current_path();
    const struct {
        const char* name;
        std::function<void(TVelinEdit&)> setup;
    } cases[] = {
        {"plain", [](TVelinEdit& e) { e.SetText(u"Hello, world\r\nsecond line\r\n\r\nlast"); }},
        {"static_styles",
         [](TVelinEdit& e) {
             e.SetStaticFormat(true);
             // The literals are split after the control characters because a hex escape takes as
             // many hex digits as follow: \x02 joined to "bold" would swallow the b.
             e.SetText(u"plain \x02"
                       u"bold\x02 \x01"
                       u"ital\x01\r\n\x03"
                       u"hi\x03 \x15"
                       u"under\x15 \x04"
                       u"alt");
         }},
        {"cpp_selection",
         [](TVelinEdit& e) {
             test::LoadKeys(e, test::ReadFile("golden/c_like.keys"));
             test::LoadAndHighlight(e, "if (a) // note\n  return \"s\";\nelse x;\n");
             // Starts at the a in brackets and ends at 18, past the 14 characters of the first
             // line, so the selection crosses highlighted runs and a line end.
             e.SetSelStart(4);
             e.SetSelLength(14);
             e.SetHideSelection(false);
         }},
        {"windows_selection_colours",
         [](TVelinEdit& e) {
             e.SetText(u"first line\r\nsecond\r\nthird");
             e.SetOptions(e.Options() + TVelinEditOptions{veoWindowsSelColors});
             e.SetHideSelection(false);
             e.SetSelStart(6);
             e.SetSelLength(10);
         }},
        {"non_printing",
         [](TVelinEdit& e) {
             e.SetText(u"a b\tc\r\n\tx  \r\nend");
             e.SetShowNonPrintChars(TveNonPrintChars{veNPSpace, veNPTab, veNPReturn});
         }},
        {"wavy_and_end_of_text",
         [](TVelinEdit& e) {
             e.SetText(u"one spelt wrnog here");
             DynInfoRec wavy = DefaultDynInfo;
             wavy.DynStyle = uint8_t(vesDynActive | 0x18);
             wavy.Foregnd = 0;
             wavy.Backgnd = 0;
             // A run lasts from its offset to the next entry's. Offsets 10 and 15 enclose "wrnog",
             // and the plain entry at 15 ends the wavy style before " here". Entries are added in
             // rising offset order.
             wavy.DynOffset = 10;
             ParInfo& par = *e.IParList()->ParPointers(0);
             TDynInfoArray dyns;
             dyns.push_back(wavy);
             DynInfoRec plain = DefaultDynInfo;
             plain.DynOffset = 15;
             dyns.push_back(plain);
             SetParDyns(par, dyns);
             e.EndOfTextMark().SetColor(clRed);
         }},
        {"justified",
         [](TVelinEdit& e) {
             e.SetWordWrap(true);
             e.SetJustified(true);
             // The 47 characters need 235 pixels, more than the client's width, so the text wraps
             // and there are lines to stretch.
             e.SetText(u"aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp");
         }},
        {"background_picture",
         [](TVelinEdit& e) {
             TBitmap bmp(64, 16);
             bmp.Canvas().Brush().SetColor(clYellow);
             bmp.Canvas().FillRect({0, 0, 64, 16});
             TPicture pic;
             pic.SetGraphic(&bmp);
             e.SetBackgroundBmp(pic);
             e.SetText(u"over the picture\r\ncoloured");
             // Colours the second paragraph alone, so one screen shows a line over the picture and
             // a line with its own background.
             vesSetParBackgnd(*e.IParList()->ParPointers(1), clAqua);
         }},
        {"column_block",
         [](TVelinEdit& e) {
             // Columns 2..5 on three lines: one with a tab inside the block, one shorter than it.
             e.SetText(u"abcdefgh\r\na\tbcdef\r\nab\r\nlast");
             // With stops every 4 columns, the tab after "a" covers columns 1 to 3 and b stands in
             // column 4, so the block's left edge at 2 falls inside the tab.
             e.SetTabStops(4);
             e.SetOptions(e.Options() + TVelinEditOptions{veoBlockSelection, veoWindowsSelColors});
             e.SetHideSelection(false);
             e.SelectBlock(2, 0, 5, 2);
         }},
        {"right_line_scrolled",
         [](TVelinEdit& e) {
             e.SetText(u"0123456789012345678901234567890123456789\r\nb");
             e.SetScrollTime(0);
             e.RightLinePen().SetStyle(psDash);
             e.SetRightLinePos(30);
             // The window and the layout are made before scrolling, so that SetTopLeft works on a
             // laid-out text.
             e.HandleNeeded();
             e.LayOutParagraphs(0, e.ParagraphCount() - 1);
             e.SetTopLeft(3, 40, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new edit for each case keeps options and colours from carrying over to the next.
        TVelinEdit edit(nullptr);
        Prepare(edit);
        c.setup(edit);
        ExpectGolden(c.name, PaintDump(edit));
    }
}

namespace {

// Marks each line it is given with a 2-pixel block at its left edge.
class TMarkingHandler : public TvesCollapseHandler, public IveCollapseHandler {
public:
    using TvesCollapseHandler::TvesCollapseHandler;
    // Grows over all paints and is not cleared between them. Starts count from the paragraph's
    // beginning, so one-line paragraphs each add 0.
    std::vector<int32_t> LineStarts;
    void LinkMemo(TComponent*, bool) override {}
    void PaintLine(TComponent*, TCanvas& Canvas, int32_t LeftOrigin, int32_t LineHeightRT, const ParInfo&,
                   const LineInfo& Line) override {
        LineStarts.push_back(Line.Start);
        // Draws through the device handle, leaving the canvas brush alone. LeftOrigin is mixed
        // into the colour, so the record would show a changed origin.
        Canvas.Handle()->FillSolidRect({0, 0, 2, LineHeightRT}, TColor(0x123456 + LeftOrigin));
    }
};

// At 13 pixels a row the 40 lines are 520 pixels high, far more than the client, which leaves room
// to scroll.
UnicodeString Lines40() {
    UnicodeString text;
    for (int i = 0; i < 40; ++i) text += u"line\r\n";
    return text;
}

// The search resumes one character after a match, so overlapping matches count too: "aa" is found
// twice in "aaa". The call names searched for here cannot overlap themselves.
int Count(const std::string& Text, const std::string& What) {
    int n = 0;
    for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
    return n;
}

} // namespace

TEST_F(EditPaint, APictureWithoutPixelsDrawsNothingAndDividesByNothing) {
    // Zero width, zero height and both are tried apart, since tiling a picture works with each
    // dimension on its own.
    for (const TSize size : {TSize{0, 16}, TSize{16, 0}, TSize{0, 0}}) {
        SCOPED_TRACE(testing::Message() << size.cx << "x" << size.cy);
        for (const bool fixed : {false, true}) {
            TVelinEdit edit(nullptr);
            Prepare(edit);
            TBitmap bmp(size.cx, size.cy);
            TPicture pic;
            pic.SetGraphic(&bmp);
            edit.SetBackgroundBmp(pic);
            if (fixed) edit.SetOptions(edit.Options() + TVelinEditOptions{veoFixedBackground});
            edit.SetText(u"text");
            const std::string dump = PaintDump(edit);
            // Cut off at the window heading, because Blit calls in the window's part say nothing
            // about the picture. The next check shows that the row still gets its ordinary
            // background.
            EXPECT_EQ(0, Count(dump.substr(0, dump.find("-- window")), "Blit("));
            EXPECT_NE(std::string::npos, dump.find("FillRect(0,0,160,13) brush=clWindow/solid"));
        }
    }
}

TEST_F(EditPaint, SelectionFollowsFocusFullLineAndEndOfParagraph) {
    const struct {
        const char* name;
        bool hide, focused, fullLine;
        int inversions;           // selection rectangles and end blocks inverted
        const char* expectedRect; // the first line's inversion, "" when none
    } cases[] = {
        {"hidden when not focused", true, false, false, 0, ""},
        {"shown when focused", true, true, false, 3, "InvertRect(23,0,38,13)"},
        {"shown unfocused without HideSelection", false, false, false, 3, "InvertRect(23,0,38,13)"},
        {"full line: to the window's edge, no end block", false, false, true, 2, "InvertRect(23,0,160,13)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVelinEdit edit(nullptr);
        Prepare(edit);
        edit.SetText(u"abcdef\r\nxyz");
        edit.SetHideSelection(c.hide);
        if (c.fullLine) edit.SetOptions(edit.Options() + TVelinEditOptions{veoFullLineSelect});
        auto& host = HeadlessHost(edit);
        if (c.focused) host.Send(WM_SETFOCUS);
        edit.SetSelStart(3);
        // Covers "def", the line break and "x". That makes three inversions: "def", the end block
        // and "x". "def" runs from 8 + 3 * 5 = 23 to 38; with full-line selection it reaches 160
        // and takes in the end block, leaving two.
        edit.SetSelLength(6);
        const std::string dump = PaintDump(edit);
        EXPECT_EQ(c.inversions, Count(dump, "InvertRect("));
        if (*c.expectedRect) {
            EXPECT_NE(std::string::npos, dump.find(c.expectedRect)) << dump;
        }
    }
}

TEST_F(EditPaint, ParagraphBackgroundAgainstAHighlightersBackground) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        TVelinEdit edit(nullptr);
        Prepare(edit);
        edit.SetText(u"one two");
        if (keep) edit.SetOptions(edit.Options() + TVelinEditOptions{veoKeepParBackgnd});
        ParInfo& par = *edit.IParList()->ParPointers(0);
        vesSetParBackgnd(par, clAqua);
        DynInfoRec attr = DefaultDynInfo;
        attr.DynStyle = vesDynActive;
        attr.Foregnd = clRed;
        attr.Backgnd = clYellow;
        // The highlighted run starts at "two" and, with no later entry, lasts to the end of the
        // line.
        attr.DynOffset = 4;
        SetParDyns(par, TDynInfoArray{attr});
        const std::string dump = PaintDump(edit);
        EXPECT_NE(std::string::npos, dump.find("FillRect(0,0,160,13) brush=#00FFFF/solid"));
        EXPECT_NE(std::string::npos, dump.find(keep ? "SetBkColor(#00FFFF)" : "SetBkColor(#FFFF00)")) << dump;
        // The colour that lost must not appear at all. Without the option this also shows that
        // "one " is drawn with no SetBkColor of the paragraph's colour, as the row fill has
        // already laid it down.
        EXPECT_EQ(std::string::npos, dump.find(keep ? "SetBkColor(#FFFF00)" : "SetBkColor(#00FFFF)"));
        EXPECT_NE(std::string::npos, dump.find("SetTextColor(#FF0000)"));
    }
}

TEST_F(EditPaint, EndOfTextMarkWithoutColourDrawsNothing) {
    TVelinEdit edit(nullptr);
    Prepare(edit);
    edit.SetText(u"a");
    edit.EndOfTextMark().SetColor(TColor(-1));
    EXPECT_EQ(0, Count(PaintDump(edit), "LineTo("));
    edit.EndOfTextMark().SetColor(clBlue);
    // The count is 1 although the edit has been painted four times by now, because a dump holds
    // its last paint alone.
    EXPECT_EQ(1, Count(PaintDump(edit), "LineTo("));
}

TEST_F(EditPaint, RightLineDashesStayStillWhileScrolling) {
    TVelinEdit edit(nullptr);
    Prepare(edit);
    edit.SetText(Lines40());
    edit.SetScrollTime(0);
    edit.RightLinePen().SetStyle(psDash);
    edit.SetRightLinePos(10);
    auto& host = HeadlessHost(edit);
    edit.LayOutParagraphs(0, edit.ParagraphCount() - 1);
    // Runs past 24, the length of the dash pattern, to cover the point where the start wraps: top
    // 23 gives y0 = -23, top 24 gives 0 and top 25 gives -1.
    for (int32_t top = 0; top < 30; ++top) {
        SCOPED_TRACE(top);
        edit.SetTopLeft(top, 0, 0);
        const std::string window = host.Paint();
        const size_t at = window.find("SelectPen(#808080/1/dash)\nMoveTo(");
        ASSERT_NE(std::string::npos, at) << window;
        // The pen's text has no comma, so the first one after it separates x and y in MoveTo; stoi
        // stops at the closing bracket.
        const int32_t y0 = std::stoi(window.substr(window.find(',', at) + 1));
        EXPECT_EQ(0, (top + y0) % 24); // the dash pattern starts on a text row fixed to the text
        // Together with the remainder check, these bounds allow a single value, -(top % 24): the
        // nearest pattern start at or above the client's top edge.
        EXPECT_LE(y0, 0);
        EXPECT_GT(y0, -24);
    }
}

TEST_F(EditPaint, TrailingSpacesOfAWrappedLineShowOnlyAsVisibleSpaces) {
    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible);
        TVelinEdit edit(nullptr);
        Prepare(edit);
        edit.SetWordWrap(true);
        // The first word and its four spaces fit in the client but "bbbb" no longer does, so the
        // break falls after the spaces and they trail on the first line.
        edit.SetText(u"aaaaaaaaaaaaaaaaaaaaaaaaa    bbbb");
        if (visible) edit.SetShowNonPrintChars(TveNonPrintChars{veNPSpace});
        const std::string dump = PaintDump(edit);
        // The bytes are a middle dot in UTF-8. The quotes are part of the search, so each space
        // must be drawn as a text of its own.
        EXPECT_EQ(visible ? 4 : 0, Count(dump, "\"\xC2\xB7\"")) << dump;
        EXPECT_NE(std::string::npos, dump.find("\"bbbb\""));
    }
}

TEST_F(EditPaint, CollapseHandlerMarksEachLineInTheBitmap) {
    TVelinEdit edit(nullptr);
    Prepare(edit);
    TMarkingHandler handler(nullptr);
    edit.SetCollapseHandler(&handler);
    edit.SetText(u"a\r\nb\r\nc");
    const std::string dump = PaintDump(edit);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0, 0, 0}), handler.LineStarts); // two paints of three lines
    // Three and not six, since the record is cleared between the two paints while LineStarts is
    // not.
    EXPECT_EQ(3, Count(dump, "FillRect(0,0,2,13) brush="));
    // The handler is declared after the edit and so is destroyed first; detaching it keeps the
    // edit from holding a dead pointer.
    edit.SetCollapseHandler(nullptr);
}

TEST_F(EditPaint, DrawLinesOntoAnotherCanvas) {
    TVelinEdit edit(nullptr);
    Prepare(edit);
    edit.SetText(u"first\r\nsecond\r\nthird\r\nfourth");
    edit.SetSelStart(0);
    // Reaches past "first" into "second", one of the lines drawn below, so the missing InvertRect
    // really shows that DrawLines leaves the selection out.
    edit.SetSelLength(8);
    edit.SetHideSelection(false);
    HeadlessHost(edit);
    TBitmap target(400, 400);
    auto* device = dynamic_cast<headless::THeadlessDevice*>(&target.Device());
    ASSERT_NE(nullptr, device);
    device->ClearRecord();
    edit.DrawLines(1, 2, target.Canvas(), {100, 50}, 20.5);
    const std::string record = device->Record();
    const int32_t base = edit.LineBase();
    EXPECT_NE(std::string::npos, record.find("TextOut(" + std::to_string(108) + "," +
                                             std::to_string(50 + base) + ",\"second\")"))
        << record;
    EXPECT_NE(std::string::npos, record.find("TextOut(108," + std::to_string(71 + base) + ",\"third\")"))
        << record;
    EXPECT_EQ(std::string::npos, record.find("first"));
    EXPECT_EQ(std::string::npos, record.find("fourth"));
    // No background, no selection, no window output.
    EXPECT_EQ(0, Count(record, "FillRect("));
    EXPECT_EQ(0, Count(record, "InvertRect("));
    EXPECT_EQ(0, Count(record, "Blit("));
}
