// Painting: screens drawn on the headless device compared with readable dumps of what the line
// bitmap and the window recorded (paint_golden/<name>.txt; a mismatch writes <name>.new for
// review), and the paint's rules checked one by one.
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

class EditPaint : public ::testing::Test {
protected:
    void SetUp() override { headless::InstallHeadlessBackEnd().Reset(); }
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
        edit.LayOutParagraphs(0, edit.ParagraphCount() - 1);
        host.Paint();
        LineDevice(edit).ClearRecord();
        const std::string window = host.Paint();
        return "-- line bitmap\n" + LineDevice(edit).Record() + "-- window\n" + window;
    }

    void ExpectGolden(const std::string& Name, const std::string& Dump) {
        const std::string expectedPath = "paint_golden/" + Name + ".txt";
        const std::string newPath = "paint_golden/" + Name + ".new";
        std::string expected;
        if (fs::exists(expectedPath)) expected = test::ReadFile(expectedPath);
        if (expected != Dump) {
            test::WriteFile(newPath, Dump);
            ADD_FAILURE() << Name << ": the paint differs from " << expectedPath << "; see " << newPath;
        } else if (fs::exists(newPath)) {
            fs::remove(newPath);
        }
    }
};

} // namespace

TEST_F(EditPaint, GoldenScreens) {
    ASSERT_TRUE(fs::exists("paint_golden")) << "run from tests/editor, not " << fs::current_path();
    const struct {
        const char* name;
        std::function<void(TVelinEdit&)> setup;
    } cases[] = {
        {"plain", [](TVelinEdit& e) { e.SetText(u"Hello, world\r\nsecond line\r\n\r\nlast"); }},
        {"static_styles",
         [](TVelinEdit& e) {
             e.SetStaticFormat(true);
             e.SetText(u"plain \x02" u"bold\x02 \x01" u"ital\x01\r\n\x03" u"hi\x03 \x15" u"under\x15 \x04" u"alt");
         }},
        {"cpp_selection",
         [](TVelinEdit& e) {
             test::LoadKeys(e, test::ReadFile("golden/c_like.keys"));
             test::LoadAndHighlight(e, "if (a) // note\n  return \"s\";\nelse x;\n");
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
             vesSetParBackgnd(*e.IParList()->ParPointers(1), clAqua);
         }},
        {"right_line_scrolled",
         [](TVelinEdit& e) {
             e.SetText(u"0123456789012345678901234567890123456789\r\nb");
             e.SetScrollTime(0);
             e.RightLinePen().SetStyle(psDash);
             e.SetRightLinePos(30);
             e.HandleNeeded();
             e.LayOutParagraphs(0, e.ParagraphCount() - 1);
             e.SetTopLeft(3, 40, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVelinEdit edit(nullptr);
        Prepare(edit);
        c.setup(edit);
        ExpectGolden(c.name, PaintDump(edit));
    }
}
