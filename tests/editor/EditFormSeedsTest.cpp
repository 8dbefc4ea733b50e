// The seed corpus of fuzz_edit_form: form streams written from real editors, each with many
// properties set, compared with the files in tests/fuzz/corpus/fuzz_edit_form (a difference
// writes <name>.new beside the file, to be reviewed and renamed); each reads back into an editor
// that writes the same bytes again.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "platform/Menus.h"
#include "platform/Properties.h"
#include "tests/testlib/HighlightSetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace velin;

namespace {

namespace fs = std::filesystem;

// The components the references of the editors below name.
struct TSeedForm {
    // Must stay the first member. Members are initialised in the order they are declared, and the
    // three below are created with the address of this component. It owns them, which is why
    // nothing here deletes them.
    TComponent Form{nullptr};
    TVelinHighlighter* hl = new TVelinHighlighter(&Form);
    TvesCollapseHandler* folding = new TvesCollapseHandler(&Form);
    TPopupMenu* menu = new TPopupMenu(&Form);
    // The names are the same in every TSeedForm, so a reference written from an editor on one form
    // finds its counterpart when it is read on another.
    TSeedForm() {
        hl->SetName(u"Highlighter1");
        folding->SetName(u"Folding1");
        menu->SetName(u"Menu1");
    }
};

// Every published value away from its default, the references set.
void AllProperties(TVelinEdit& E, TSeedForm& F) {
    TVelinHighlighter* hl = F.hl;
    TvesCollapseHandler* folding = F.folding;
    TPopupMenu* menu = F.menu;
    E.SetName(u"Edit1");
    E.SetUpdateMode(umOnNeed);
    E.SetText(u"first\r\nsecond");
    E.SetTag(7);
    E.SetLeft(3);
    E.SetTop(4);
    E.SetWidth(300);
    E.SetHeight(200);
    E.SetColor(clYellow);
    E.SetCursor(crArrow);
    E.SetAlign(alClient);
    E.SetAnchors(TAnchors{akLeft, akBottom});
    E.Constraints().SetMaxHeight(500);
    E.Constraints().SetMaxWidth(400);
    E.Constraints().SetMinHeight(10);
    E.Constraints().SetMinWidth(20);
    E.SetBiDiMode(bdRightToLeft);
    E.SetCtl3D(false);
    E.SetDragCursor(crHandPoint);
    E.SetDragKind(dkDock);
    E.SetDragMode(dmAutomatic);
    E.SetImeMode(imClose);
    E.SetImeName(u"an input method");
    E.SetTabOrder(1);
    E.SetPopupMenu(menu);
    E.SetTabStop(false);
    E.SetEnabled(false);
    E.SetVisible(false);
    E.SetHint(u"a hint");
    E.SetShowHint(true);
    E.Font().SetName(u"Courier New");
    E.Font().SetSize(12);
    E.Font().SetStyle(TFontStyles{fsItalic});
    E.Font().SetColor(clMaroon);
    E.Font().SetCharset(ANSI_CHARSET);
    E.Font().SetPitch(fpFixed);
    E.SetAlignment(taRightJustify);
    E.SetBorderStyle(bsNone);
    E.SetHideSelection(false);
    E.SetScrollBars(ssBoth);
    E.SetWantTabs(false);
    E.SetWordWrap(false);
    TFont alt;
    alt.SetName(u"Serif");
    alt.SetHeight(-17);
    alt.SetStyle(TFontStyles{fsBold, fsUnderline});
    alt.SetColor(clTeal);
    alt.SetCharset(ANSI_CHARSET);
    alt.SetPitch(fpVariable);
    E.SetAltFont(alt);
    E.SetApplyKeyWords(false);
    E.SetApplyStartStopKeys(false);
    // The picture is not square and one of its coloured pixels is the bottom right one, (4, 3) in
    // a bitmap of 5 by 4. Swapped axes or a short last row would therefore change the bytes.
    TBitmap picture(5, 4);
    picture.Device().SetPixel(1, 2, clRed);
    picture.Device().SetPixel(4, 3, RGB(9, 8, 7));
    E.BackgroundBmp().SetGraphic(&picture);
    E.SetCaretWidth(3);
    E.SetCollapseHandler(folding);
    E.SetColumnWrap(40);
    E.SetDisplayOnly(true);
    E.SetEnableHotKeys(false);
    // One pen serves three properties and gets a new colour, width, style and mode before each, so
    // the end mark, the right line and the special underline can be told apart in the stream.
    TPen pen;
    pen.SetColor(clBlue);
    pen.SetWidth(2);
    pen.SetStyle(psDot);
    pen.SetMode(pmXor);
    E.SetEndOfTextMark(pen);
    E.SetHighlightBackgnd(clYellow);
    E.SetHighlightColor(clBlue);
    E.SetJustified(true);
    E.Keywords()->AddKeyWord(u"begin", {woMatchCase}, TVelinFontStyles{vfsBold}, 4, crHandPoint, clLime,
                             clNavy);
    E.Keywords()->SetResetKeywords(true);
    E.SetLeftMargin(4);
    E.SetLineBreak(vbLF);
    E.SetLineHeight(20);
    E.SetMouseWheelFactor(3);
    E.SetNullReplacement(u'?');
    E.SetOptions(TVelinEditOptions{veoKeepColumnPos, veoSmartTabs, veoFixedBackground});
    E.SetOverwrite(true);
    E.SetPassOverCodes(false);
    E.SetProgressInterval(100);
    E.SetReadOnly(true);
    pen.SetColor(clSilver);
    pen.SetWidth(3);
    pen.SetStyle(psDash);
    pen.SetMode(pmMask);
    E.SetRightLinePen(pen);
    E.SetRightLinePos(80);
    E.SetRightMargin(6);
    E.SetScrollTime(50);
    E.SetSelBackColor(clGreen);
    E.SetSelTextColor(clWhite);
    E.SetSeparators(" .;");
    E.SetShowEndParSelected(false);
    E.SetShowNonPrintChars(TveNonPrintChars{veNPTab, veNPReturn});
    pen.SetColor(clGreen);
    pen.SetWidth(4);
    pen.SetStyle(psDashDotDot);
    pen.SetMode(pmNotXor);
    E.SetSpecUnderline(pen);
    E.StartStopKeys()->AddStartStopKey(u"/*", u"*/", {}, TVelinFontStyles{vfsItalic}, 2, crDefault, clAqua,
                                       clPurple, true);
    E.SetStaticFormat(true);
    E.SetTabStops(-30);
    E.SetUndoMaxSpace(1000);
    E.SetUndoMaxLevel(10);
    E.SetUpperCaseType(veuAnsi);
    E.SetWordWrapChars(u"-/");
    E.SetHighlighter(hl);
}

// Static styles in the text, highlighting lists of both kinds, tabs and no word wrap.
void StylesAndLists(TVelinEdit& E, TSeedForm&) {
    E.SetName(u"Edit2");
    E.SetStaticFormat(true);
    E.SetWordWrap(false);
    E.SetTabStops(4);
    E.SetShowNonPrintChars(TveNonPrintChars{veNPSpace, veNPTab, veNPReturn});
    test::LoadKeys(E, R"([keywords]
if=3,1,1,0,536870911,255,0,0,
int=3,1,5,0,536870911,128,0,0,
TODO=3,4,7,0,65535,536870911,0,0,
[startstop]
"|"=1,0,2,0,536870911,32768,1,0,0,
//|=1,2,3,0,536870911,8421504,1,0,0,
/*|*/=1,2,3,0,536870911,8421504,0,0,0,
)");
    // The text touches both lists: a keyword, a string, a line comment, and a comment that runs
    // over a paragraph break with "if" inside it. The literal is split after \x02 because the "b"
    // of "bold" would otherwise count as a hex digit of the escape.
    E.SetText(u"plain \x02"
              u"bold\x02 \x01"
              u"italic\x01\r\n\tint x; /* if\r\n */ \"str\" // TODO\r\n\r\nend");
}

// A default editor holding a few paragraphs, one of them long.
void DefaultWithText(TVelinEdit& E, TSeedForm&) {
    E.SetText(u"first\r\nsecond line that runs on for a while, far past any window width\r\n\r\nlast");
}

// Leaves the editor as it was constructed, apart from the update mode that the test sets for every
// seed.
void Empty(TVelinEdit&, TSeedForm&) {}

std::vector<uint8_t> Written(TComponent& C) {
    TMemoryStream stream;
    WriteComponent(stream, &C);
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    // Writing leaves the position at the end of the stream, so without this step there would be
    // nothing left to read.
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

std::string AsString(const std::vector<uint8_t>& Bytes) {
    // Built from the iterator range, so zero bytes inside the form data are kept and do not end
    // the string early.
    return std::string(Bytes.begin(), Bytes.end());
}

} // namespace

TEST(EditFormSeeds, TheCorpusIsWhatRealEditorsWriteAndEachReadsBack) {
    headless::InstallHeadlessBackEnd().Reset();
    const fs::path dir = "../fuzz/corpus/fuzz_edit_form";
    // The path is relative to the working directory. The check stops a run from elsewhere before
    // it takes every seed for missing and tries to write new files.
    ASSERT_TRUE(fs::is_directory(dir)) << "run from tests/editor, not " << fs::current_path();
    const struct {
        const char* name;
        std::function<void(TVelinEdit&, TSeedForm&)> setup;
    } seeds[] = {
        {"editor_all_properties", AllProperties},
        {"editor_styles_and_lists", StylesAndLists},
        {"editor_default_text", DefaultWithText},
        {"editor_empty", Empty},
    };
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        // Each round has a form of its own. It owns the editor created next and frees it at the
        // end of the round.
        TSeedForm form;
        auto* edit = new TVelinEdit(&form.Form);
        edit->SetUpdateMode(umOnNeed);
        seed.setup(*edit, form);
        const std::vector<uint8_t> bytes = Written(*edit);

        const fs::path file = dir / (std::string(seed.name) + ".bin");
        const fs::path fresh = dir / (std::string(seed.name) + ".new");
        // A missing file reads as an empty string, which differs from what was written. A newly
        // added seed thus gets its first .new file by the same route as a changed one.
        const std::string stored = fs::exists(file) ? test::ReadFile(file.string()) : std::string();
        if (stored != AsString(bytes)) {
            test::WriteFile(fresh.string(), AsString(bytes));
            // Records a failure without leaving the test, so the read-back below still runs for
            // this seed and the later seeds are still compared.
            ADD_FAILURE() << file << " is not what the editor writes now; see " << fresh;
        } else if (fs::exists(fresh)) {
            // The stored file matches again, so a .new file from an earlier run is out of date.
            fs::remove(fresh);
        }

        // A second form with components of the same names, so the references of the copy resolve
        // here and not to those of the first form.
        TSeedForm other;
        auto* copy = new TVelinEdit(&other.Form);
        copy->SetUpdateMode(umOnNeed);
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        stream.SetPosition(0);
        // Fatal when it throws: a half-read copy is not compared, and the seeds after it are not
        // tried.
        ASSERT_NO_THROW(ReadComponent(stream, copy));
        // Writing the copy again shows a value lost or altered in reading as a difference in the
        // bytes, without a check for each property.
        EXPECT_TRUE(Written(*copy) == bytes);
        EXPECT_EQ(edit->Text(), copy->Text());
        EXPECT_NO_THROW(copy->CheckIntegrity());
    }
}
