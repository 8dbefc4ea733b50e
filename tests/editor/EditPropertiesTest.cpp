// The editor's published properties: initial values, setter effects, and the form-stream round
// trip with its stored defaults.
#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"
#include "tests/testlib/FormStreams.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/Menus.h"
#include "platform/Properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace velin;

namespace {

// Resets the shared headless back end on both sides of each test, so a test neither inherits its
// state nor passes any on. Editors and forms are locals of the test bodies, which means they are
// destroyed before TearDown runs the second reset.
class EditProperties : public ::testing::Test {
protected:
    void SetUp() override { headless::InstallHeadlessBackEnd().Reset(); }
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }
};

std::vector<UnicodeString> StoredNames(TVelinEdit& Edit) {
    return test::StoredPropertyNames(Edit);
}

// Every published value of Object, sub-objects' under dotted names.
void CollectValues(TPersistent& Object, const UnicodeString& Prefix,
                   std::vector<std::pair<UnicodeString, TPropertyValue>>& Out) {
    const TPropertyRegistry* registry = Object.PublishedProperties();
    // An object without a property registry contributes no entries and is not an error.
    if (registry == nullptr) return;
    for (const TPropertyInfo& info : registry->Properties()) {
        // A class-kind property never gives an entry of its own, only those of its sub-object, and
        // a null sub-object is skipped. With an empty prefix, the property Font becomes the prefix
        // "Font." for the recursive call, which then yields names such as "Font.Height".
        if (info.Kind != pkClass)
            Out.emplace_back(Prefix + info.Name, info.Get(Object));
        else if (TPersistent* sub = info.Object(Object))
            CollectValues(*sub, Prefix + info.Name + u".", Out);
    }
}

std::vector<std::pair<UnicodeString, TPropertyValue>> Values(TVelinEdit& Edit) {
    std::vector<std::pair<UnicodeString, TPropertyValue>> values;
    CollectValues(Edit, u"", values);
    return values;
}

std::vector<uint8_t> StreamBytes(TComponent& C) {
    TMemoryStream stream;
    WriteComponent(stream, &C);
    // The buffer takes its length from the finished stream. The rewind that follows is needed
    // because writing leaves the position at the end, where there would be nothing to read.
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// Turns each UTF-16 unit into one char without any conversion, which is right only for ASCII. That
// is enough here, as it serves property names in failure messages.
std::string Narrow(const UnicodeString& Text) {
    return std::string(Text.begin(), Text.end());
}

} // namespace

TEST_F(EditProperties, InitialValues) {
    TVelinEdit edit(nullptr);
    EXPECT_EQ(taLeftJustify, edit.Alignment());
    EXPECT_EQ(bsSingle, edit.BorderStyle());
    EXPECT_TRUE(edit.HideSelection());
    EXPECT_EQ(ssVertical, edit.ScrollBars());
    EXPECT_TRUE(edit.WantTabs());
    EXPECT_TRUE(edit.WordWrap());
    EXPECT_TRUE(edit.ApplyKeyWords());
    EXPECT_TRUE(edit.ApplyStartStopKeys());
    EXPECT_EQ(1, edit.CaretWidth());
    EXPECT_EQ(0, edit.ColumnWrap());
    EXPECT_FALSE(edit.DisplayOnly());
    EXPECT_TRUE(edit.EnableHotKeys());
    EXPECT_EQ(clRed, edit.EndOfTextMark().Color());
    EXPECT_EQ(clWindow, edit.HighlightBackgnd());
    EXPECT_EQ(255, edit.HighlightColor());
    EXPECT_FALSE(edit.Justified());
    EXPECT_EQ(0, edit.Keywords()->Count());
    EXPECT_EQ(vbCRLF, edit.LineBreak());
    EXPECT_EQ(-1, edit.MouseWheelFactor());
    EXPECT_EQ(0, edit.NullReplacement());
    EXPECT_EQ(vesDefaultEditOptions, edit.Options());
    EXPECT_FALSE(edit.Overwrite());
    EXPECT_TRUE(edit.PassOverCodes());
    EXPECT_EQ(300u, edit.ProgressInterval());
    EXPECT_FALSE(edit.ReadOnly());
    EXPECT_EQ(clGray, edit.RightLinePen().Color());
    EXPECT_EQ(0, edit.RightLinePos());
    EXPECT_EQ(300, edit.ScrollTime());
    EXPECT_EQ(clHighlight, edit.SelBackColor());
    EXPECT_EQ(clHighlightText, edit.SelTextColor());
    EXPECT_TRUE(edit.ShowEndParSelected());
    EXPECT_EQ(TveNonPrintChars{}, edit.ShowNonPrintChars());
    EXPECT_EQ(0, edit.StartStopKeys()->Count());
    EXPECT_FALSE(edit.StaticFormat());
    EXPECT_EQ(4194304, edit.UndoMaxSpace());
    EXPECT_EQ(65536, edit.UndoMaxLevel());
    EXPECT_EQ(veuAscii, edit.UpperCaseType());
    EXPECT_EQ(umBackground, edit.UpdateMode());
    EXPECT_EQ(u"v7.2", edit.Version());
    // Version is among the names that even a default editor stores, so it needs a setter, but a
    // value handed to it must not change what the editor reports.
    edit.SetVersion(u"v1");
    EXPECT_EQ(u"v7.2", edit.Version());
    EXPECT_EQ(u"", edit.WordWrapChars());
    EXPECT_EQ(clWindow, edit.Color());
    EXPECT_FALSE(edit.ParentColor());
    EXPECT_FALSE(edit.ParentFont());
}

// Watches the vepFormatted flag of paragraph 0. The test sets the flag by hand before the setters
// run, so a cleared flag afterwards can only be their doing, without any real layout having to
// take place.
TEST_F(EditProperties, LayoutSettersReLayTheText) {
    TVelinEdit edit(nullptr);
    edit.SetText(u"one\r\ntwo");
    TParagraphsList& list = *edit.IParList();
    auto formatted = [&] { return list.ParPointers(0)->ParState.Contains(vepFormatted); };
    // The entries run in this order on one editor, each adding to the settings left by those
    // before. Word wrap is on from the start, so the first entry sets the value already held, and
    // even that must drop the layout.
    const std::vector<std::pair<const char*, std::function<void()>>> setters = {
        {"WordWrap", [&] { edit.SetWordWrap(true); }},
        {"TabStops", [&] { edit.SetTabStops(4); }},
        {"LeftMargin", [&] { edit.SetLeftMargin(3); }},
        {"RightMargin", [&] { edit.SetRightMargin(3); }},
        {"ColumnWrap", [&] { edit.SetColumnWrap(20); }},
        {"WordWrapChars", [&] { edit.SetWordWrapChars(u"-"); }},
        {"AltFont", [&] { edit.AltFont().SetHeight(-20); }},
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        list.ParPointers(0)->ParState.Include(vepFormatted);
        // A recognisable width is planted so that the return to -1 is visible; without it, a width
        // that was already -1 would pass unnoticed.
        edit.SetMaxLineWidth(50);
        set();
        EXPECT_FALSE(formatted());
        EXPECT_EQ(-1, edit.MaxLineWidth());
    }
    // Without word wrap and left aligned, lines break at no width: the left margin and the wrap
    // characters lay nothing out again, but tabs, the right margin (the width a line may reach),
    // a column wrap (counting in characters) and the alternative font still measure.
    edit.SetWordWrap(false);
    // The values differ from those the first table left behind (tab stops 4 to 2, right margin 3
    // to 5, column wrap 20 to 0, font height -20 to -12), so each setter makes a real change.
    const std::vector<std::pair<const char*, std::function<void()>>> unwrapped = {
        {"TabStops", [&] { edit.SetTabStops(2); }},
        {"RightMargin", [&] { edit.SetRightMargin(5); }},
        {"ColumnWrap", [&] { edit.SetColumnWrap(0); }},
        {"AltFont", [&] { edit.AltFont().SetHeight(-12); }},
    };
    for (const auto& [name, set] : unwrapped) {
        SCOPED_TRACE(std::string("without word wrap: ") + name);
        list.ParPointers(0)->ParState.Include(vepFormatted);
        set();
        EXPECT_FALSE(formatted());
    }
    // The flag is set once for both setters below, so it survives only if neither of them clears
    // it. Both values are real changes: the margin goes from 3 to 5 and the wrap characters from
    // "-" to "/".
    list.ParPointers(0)->ParState.Include(vepFormatted);
    edit.SetLeftMargin(5);
    edit.SetWordWrapChars(u"/");
    EXPECT_TRUE(formatted());
    // Alignment does when it leaves or enters right or centre.
    edit.SetAlignment(taCenter);
    // The flag was still set just before the alignment changed, so it is the step from left to
    // centre that cleared it, with word wrap still off.
    EXPECT_FALSE(formatted());
}

TEST_F(EditProperties, OptionsRecomputeTheFixedBackgroundAndRepaint) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed);
    auto& host = headless::HeadlessHost(edit);
    edit.SetOptions(TVelinEditOptions(edit.Options()).Include(veoFixedBackground));
    EXPECT_FALSE(edit.FixedBMPBackground()); // no picture
    TBitmap picture(4, 3);
    edit.BackgroundBmp().SetGraphic(&picture);
    EXPECT_TRUE(edit.FixedBMPBackground());
    // Painting empties the invalid rectangle. The check after it proves this clean start, so the
    // full client rectangle found after the next option change can come only from that change.
    host.Paint();
    EXPECT_TRUE(host.InvalidRect().IsEmpty());
    edit.SetOptions(TVelinEditOptions(edit.Options()).Include(veoKeepParBackgnd));
    EXPECT_EQ(edit.ClientRect(), host.InvalidRect());
    edit.SetOptions(TVelinEditOptions(edit.Options()).Exclude(veoFixedBackground));
    EXPECT_FALSE(edit.FixedBMPBackground());
}

// The Modified flag serves as the trace of a reload: it is cleared before each switch, stays clear
// when the text is empty, and is set once there is text to load again.
TEST_F(EditProperties, StaticFormatReloadsOnlyANonEmptyText) {
    TVelinEdit edit(nullptr);
    edit.SetModified(false);
    edit.SetStaticFormat(true);
    EXPECT_TRUE(edit.StaticFormat());
    EXPECT_FALSE(edit.Modified()); // nothing was reloaded
    // The literal is split because a hex escape takes in every hex digit that follows: "\x01b"
    // would be the single character 0x1B instead of character 1 and the letter b.
    edit.SetText(u"a\x01"
                 u"b");
    const UnicodeString before = edit.Text();
    edit.SetModified(false);
    edit.SetStaticFormat(false);
    EXPECT_FALSE(edit.StaticFormat());
    EXPECT_TRUE(edit.Modified()); // reloaded
    EXPECT_EQ(before, edit.Text());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

TEST_F(EditProperties, LineHeightClampsAndTheLinePositionsStayWithin32Bits) {
    // Heights times visible lines never pass 2^31 - 1, for any number of lines.
    const struct {
        // The expected height is the smallest of the requested height, 65535 and 2147483647
        // divided by the line count, rounded down. For 33000 lines the division gives 65075.26, so
        // 65535 becomes 65075; for 100000 lines it gives 21474.8, so 65535 becomes 21474 while 30
        // stays as it is.
        int32_t set, lines, expected;
    } cases[] = {
        {100000, 1, 65535}, {65535, 33000, 65075},  {65535, 65535, 32768},
        {30, 100000, 30},   {65535, 100000, 21474}, {65535, 2147483647, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TVelinEdit edit(nullptr);
        edit.SetLineHeight(c.set);
        // The count is written straight into the list, which allows a case of two thousand million
        // lines without such a text. The call after it makes the editor work out its line height
        // again from this count.
        edit.IParList()->fVisibleLineCount = c.lines;
        edit.UpdateFontDependantFields();
        EXPECT_EQ(c.expected, edit.LineHeightRT());
        // The product is formed in 64 bits, since in 32 bits the very overflow this test looks for
        // would spoil the comparison.
        EXPECT_LE(int64_t(edit.LineHeightRT()) * c.lines, int64_t(INT32_MAX));
        // The invented count is taken back before the editor is destroyed at the end of the pass.
        edit.IParList()->fVisibleLineCount = 1;
    }
}

TEST_F(EditProperties, ADefaultEditorStoresOnlyWhatIsAlwaysStored) {
    TVelinEdit edit(nullptr);
    const std::vector<UnicodeString> expected = {
        u"Left",       u"Top",          u"Width",        u"Height",     u"Alignment", u"ScrollBars",
        u"CaretWidth", u"SelBackColor", u"SelTextColor", u"Separators", u"Version"};
    // Compares whole vectors, so a missing name, an extra one or a changed order fails. A new
    // published property whose initial value differs from its stored default would turn up here.
    EXPECT_EQ(expected, StoredNames(edit));
}

// Sets the published properties away from their defaults, checks that their names are stored, then
// writes the editor and reads it into a second one on the same form. The copy is compared value by
// value and, for what the values do not show, by the bytes it writes in turn.
TEST_F(EditProperties, AFormStreamRoundTripKeepsEveryPublishedValue) {
    TComponent form(nullptr);
    auto* hl = new TVelinHighlighter(&form);
    // The highlighter, the collapse handler and the menu need names because a stream holds a
    // reference to another component as its name, which is looked up again when the copy is read.
    hl->SetName(u"Highlighter1");
    auto* folding = new TvesCollapseHandler(&form);
    folding->SetName(u"Folding1");
    auto* menu = new TPopupMenu(&form);
    menu->SetName(u"Menu1");
    // A parent with two windowed children before the editor, so that its tab order can move.
    auto* panel = new TWinControl(&form);
    for (int i = 0; i < 2; ++i) (new TWinControl(&form))->SetParent(panel);
    auto* edit = new TVelinEdit(&form);
    edit->SetName(u"Edit1");
    edit->SetParent(panel);
    edit->SetUpdateMode(umOnNeed);
    edit->SetText(u"first\r\nsecond");
    edit->SetTag(7);
    edit->SetLeft(3);
    edit->SetTop(4);
    edit->SetWidth(300);
    edit->SetHeight(200);
    edit->SetColor(clYellow);
    edit->SetCursor(crArrow);
    edit->SetAlign(alClient);
    // Comes after SetAlign because a change of alignment replaces the anchors; in the opposite
    // order the anchors chosen here would be lost.
    edit->SetAnchors(TAnchors{akLeft, akBottom});
    edit->Constraints().SetMaxHeight(500);
    edit->Constraints().SetMaxWidth(400);
    edit->Constraints().SetMinHeight(10);
    edit->Constraints().SetMinWidth(20);
    edit->SetBiDiMode(bdRightToLeft);
    edit->SetCtl3D(false);
    edit->SetDragCursor(crHandPoint);
    edit->SetDragKind(dkDock);
    edit->SetDragMode(dmAutomatic);
    edit->SetImeMode(imClose);
    edit->SetImeName(u"an input method");
    // The editor is the panel's third child and so starts at tab order 2; moving it to 1 gives the
    // stream a position that a newly added control would not have by itself.
    edit->SetTabOrder(1);
    edit->SetPopupMenu(menu);
    edit->SetTabStop(false);
    edit->SetEnabled(false);
    edit->SetVisible(false);
    edit->SetHint(u"a hint");
    edit->SetShowHint(true);
    edit->Font().SetName(u"Courier New");
    edit->Font().SetSize(12);
    edit->Font().SetStyle(TFontStyles{fsItalic});
    edit->Font().SetColor(clMaroon);
    edit->Font().SetCharset(ANSI_CHARSET);
    edit->Font().SetPitch(fpFixed);
    edit->SetAlignment(taRightJustify);
    edit->SetBorderStyle(bsNone);
    edit->SetHideSelection(false);
    edit->SetScrollBars(ssBoth);
    edit->SetWantTabs(false);
    edit->SetWordWrap(false);
    TFont alt;
    alt.SetName(u"Serif");
    alt.SetHeight(-17);
    alt.SetStyle(TFontStyles{fsBold, fsUnderline});
    alt.SetColor(clTeal);
    alt.SetCharset(ANSI_CHARSET);
    alt.SetPitch(fpVariable);
    edit->SetAltFont(alt);
    edit->SetApplyKeyWords(false);
    edit->SetApplyStartStopKeys(false);
    TBitmap picture(5, 4);
    picture.Device().SetPixel(1, 2, clRed);
    // Column 4, row 3 is the last pixel of the 5 by 4 picture. The copy is checked at this pixel,
    // so a picture cut short or read with wrong dimensions is noticed.
    picture.Device().SetPixel(4, 3, RGB(9, 8, 7));
    edit->BackgroundBmp().SetGraphic(&picture);
    edit->SetCaretWidth(3);
    edit->SetCollapseHandler(folding);
    edit->SetColumnWrap(40);
    edit->SetDisplayOnly(true);
    edit->SetEnableHotKeys(false);
    // One pen object is used for all three pen properties, with another colour, width, style and
    // mode each time. If reading mixed the pens up, the comparison of values would show it.
    TPen pen;
    pen.SetColor(clBlue);
    pen.SetWidth(2);
    pen.SetStyle(psDot);
    pen.SetMode(pmXor);
    edit->SetEndOfTextMark(pen);
    edit->SetHighlightBackgnd(clYellow);
    edit->SetHighlightColor(clBlue);
    edit->SetJustified(true);
    edit->Keywords()->AddKeyWord(u"begin", {woMatchCase}, TVelinFontStyles{vfsBold}, 4, crHandPoint, clLime,
                                 clNavy);
    edit->Keywords()->SetResetKeywords(true);
    edit->SetLeftMargin(4);
    edit->SetLineBreak(vbLF);
    edit->SetLineHeight(20);
    edit->SetMouseWheelFactor(3);
    edit->SetNullReplacement(u'?');
    edit->SetOptions(TVelinEditOptions{veoKeepColumnPos, veoSmartTabs, veoFixedBackground});
    edit->SetOverwrite(true);
    edit->SetPassOverCodes(false);
    edit->SetProgressInterval(100);
    edit->SetReadOnly(true);
    pen.SetColor(clSilver);
    pen.SetWidth(3);
    pen.SetStyle(psDash);
    pen.SetMode(pmMask);
    edit->SetRightLinePen(pen);
    edit->SetRightLinePos(80);
    edit->SetRightMargin(6);
    edit->SetScrollTime(50);
    edit->SetSelBackColor(clGreen);
    edit->SetSelTextColor(clWhite);
    edit->SetSeparators(" .;");
    edit->SetShowEndParSelected(false);
    edit->SetShowNonPrintChars(TveNonPrintChars{veNPTab, veNPReturn});
    pen.SetColor(clGreen);
    pen.SetWidth(4);
    pen.SetStyle(psDashDotDot);
    pen.SetMode(pmNotXor);
    edit->SetSpecUnderline(pen);
    edit->StartStopKeys()->AddStartStopKey(u"/*", u"*/", {}, TVelinFontStyles{vfsItalic}, 2, crDefault,
                                           clAqua, clPurple, true);
    edit->SetStaticFormat(true);
    edit->SetTabStops(-30);
    edit->SetUndoMaxSpace(1000);
    edit->SetUndoMaxLevel(10);
    edit->SetUpperCaseType(veuAnsi);
    edit->SetWordWrapChars(u"-/");
    edit->SetHighlighter(hl);

    // Everything published was set away from its default, so everything is written: each value
    // property, each property of the fonts and pens (a font's Size is its Height in points, never
    // written by itself), and the defined data. ParentFont and ParentColor alone stay false: a font
    // or colour taken from the parent is not written (the tests below).
    const std::vector<UnicodeString> names = StoredNames(*edit);
    const std::set<UnicodeString> stored(names.begin(), names.end());
    std::vector<UnicodeString> published;
    // The expected names come from the registry itself, so a property published later joins this
    // check without further work and fails it until a value other than its default is set above.
    for (const auto& [name, value] : Values(*edit))
        if (!name.ends_with(u".Size") && name != u"ParentFont" && name != u"ParentColor")
            published.push_back(name);
    // These names are added by hand because CollectValues does not deliver them: they stand for
    // list contents, picture data and references to other components.
    for (const char16_t* data : {u"Lines.Strings", u"Keywords.Strings", u"StartStopKeys.Keys",
                                 u"BackgroundBmp.Data", u"Highlighter", u"CollapseHandler", u"PopupMenu"})
        published.push_back(data);
    // Checks one direction only: each expected name must be stored, while a stored name that is
    // not expected goes unreported.
    for (const UnicodeString& name : published) EXPECT_TRUE(stored.count(name)) << Narrow(name);

    // The values and bytes must be taken before the copy is read. Reading moves the copy to tab
    // order 1 and pushes this editor to 2, so a later snapshot would no longer match what was
    // written.
    const auto written = Values(*edit);
    const std::vector<uint8_t> bytes = StreamBytes(*edit);
    const UnicodeString text = edit->Text();
    TMemoryStream stream;
    WriteComponent(stream, edit);

    auto* copy = new TVelinEdit(&form);
    copy->SetUpdateMode(umOnNeed);
    copy->SetParent(panel);
    // The panel then holds two plain children, the editor and the copy, so the copy starts last,
    // at 3. This proves that the 1 found after reading came from the stream.
    ASSERT_EQ(3, copy->TabOrder());
    stream.SetPosition(0);
    ReadComponent(stream, copy);
    EXPECT_EQ(u"Edit1", copy->Name());
    EXPECT_EQ(1, copy->TabOrder());
    EXPECT_EQ(2, edit->TabOrder());
    const auto read = Values(*copy);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(written.size(), read.size());
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(Narrow(written[i].first));
        EXPECT_EQ(written[i].first, read[i].first);
        EXPECT_TRUE(written[i].second == read[i].second);
    }
    // What no published value shows (the lists' entries, the picture, the references) is checked
    // by writing the copy again: the same bytes.
    EXPECT_TRUE(bytes == StreamBytes(*copy));
    EXPECT_EQ(text, copy->Text());
    ASSERT_EQ(1, copy->Keywords()->Count());
    EXPECT_EQ(1, copy->StartStopKeys()->Count());
    EXPECT_EQ(RGB(9, 8, 7), copy->BackgroundBmp().Bitmap().Device().Pixel(4, 3));
    EXPECT_TRUE(copy->FixedBMPBackground());
    EXPECT_EQ(hl, copy->Highlighter());
    EXPECT_EQ(folding, copy->CollapseHandler());
    EXPECT_EQ(menu, copy->PopupMenu());
    EXPECT_EQ(4, copy->SpecUnderline().Width());
    EXPECT_NO_THROW(copy->CheckIntegrity());
    // Loaded re-laid the text, and with keywords applying would have highlighted it.
    EXPECT_FALSE(copy->IParList()->ParPointers(0)->ParState.Contains(vepFormatted));
}

// The first half shows that a font of the editor's own is stored, so the absence of every Font
// name in the second half is due to ParentFont and not to a font that happens to equal its
// default.
TEST_F(EditProperties, AFontTakenFromTheParentIsNotStored) {
    TVelinEdit edit(nullptr);
    edit.Font().SetSize(20);
    const std::vector<UnicodeString> withFont = StoredNames(edit);
    // The size was set, but the name to look for is Font.Height, as the size is not written by
    // itself.
    EXPECT_TRUE(std::find(withFont.begin(), withFont.end(), u"Font.Height") != withFont.end());
    edit.SetParentFont(true);
    for (const UnicodeString& name : StoredNames(edit))
        EXPECT_FALSE(name.starts_with(u"Font.")) << Narrow(name);
}

TEST_F(EditProperties, AColourTakenFromTheParentIsNotStoredAndComesFromTheParentWhenRead) {
    // The parents are declared before the editor and are therefore destroyed after it, so the
    // editor never outlives its parent.
    TWinControl yellow(nullptr), blue(nullptr);
    yellow.SetColor(clYellow);
    blue.SetColor(clBlue);
    TVelinEdit edit(nullptr);
    edit.SetParent(&yellow);
    edit.SetParentColor(true);
    EXPECT_EQ(clYellow, edit.Color());
    const std::vector<UnicodeString> names = StoredNames(edit);
    EXPECT_TRUE(std::find(names.begin(), names.end(), u"ParentColor") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), u"Color") == names.end());
    TMemoryStream stream;
    WriteComponent(stream, &edit);
    // One stream is read under two parents. Under the blue parent the copy must turn blue; if the
    // yellow seen at writing time had been stored, it would show here.
    for (auto [parent, colour] : {std::pair{&yellow, clYellow}, std::pair{&blue, clBlue}}) {
        SCOPED_TRACE(colour);
        TVelinEdit copy(nullptr);
        copy.SetParent(parent);
        // Each pass reads the same stream, and the previous read left the position behind the
        // data, so it has to be rewound.
        stream.SetPosition(0);
        ReadComponent(stream, &copy);
        EXPECT_TRUE(copy.ParentColor());
        EXPECT_EQ(colour, copy.Color());
    }
}

TEST_F(EditProperties, ValuesFollowingTheParentAreNotStoredAndOwnOnesAlwaysAre) {
    // The parent's values differ from the editor's defaults, so that a followed value is visible.
    TWinControl parent(nullptr);
    parent.SetShowHint(true);
    parent.SetBiDiMode(bdRightToLeft);
    parent.SetCtl3D(false);
    // For each property the table names the value and its parent flag, gives a setter that assigns
    // the editor's default as its own value, and a test for that default. The parent above holds
    // the opposite of each default.
    const struct {
        const char16_t* name;
        const char16_t* parentName;
        std::function<void(TVelinEdit&)> setOwnDefault;
        std::function<bool(TVelinEdit&)> isDefault;
    } cases[] = {
        {u"ShowHint", u"ParentShowHint", [](TVelinEdit& E) { E.SetShowHint(false); },
         [](TVelinEdit& E) { return !E.ShowHint(); }},
        {u"BiDiMode", u"ParentBiDiMode", [](TVelinEdit& E) { E.SetBiDiMode(bdLeftToRight); },
         [](TVelinEdit& E) { return E.BiDiMode() == bdLeftToRight; }},
        {u"Ctl3D", u"ParentCtl3D", [](TVelinEdit& E) { E.SetCtl3D(true); },
         [](TVelinEdit& E) { return E.Ctl3D(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        TVelinEdit edit(nullptr);
        edit.SetParent(&parent);
        EXPECT_FALSE(c.isDefault(edit)); // the parent's
        auto has = [](const std::vector<UnicodeString>& names, const char16_t* name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        std::vector<UnicodeString> names = StoredNames(edit);
        EXPECT_FALSE(has(names, c.name));
        EXPECT_FALSE(has(names, c.parentName));
        // The assigned value equals the default, yet both names must now be stored. Leaving the
        // value out as a default would lose the fact that it is the editor's own.
        c.setOwnDefault(edit);
        names = StoredNames(edit);
        EXPECT_TRUE(has(names, c.name));
        EXPECT_TRUE(has(names, c.parentName));
        // Read into an editor in the same parent: the own value, not the parent's.
        TMemoryStream stream;
        WriteComponent(stream, &edit);
        TVelinEdit copy(nullptr);
        // The copy gets the parent before reading so that it starts out following it. For ShowHint
        // the parent has true and the stream false, and the copy must end with false.
        copy.SetParent(&parent);
        stream.SetPosition(0);
        ReadComponent(stream, &copy);
        EXPECT_TRUE(c.isDefault(copy));
    }
}

TEST_F(EditProperties, AnchorsDifferingOnlyFromTheAlignmentReadBack) {
    // Whether anchors are stored depends on the alignment, not on one fixed default. Left and top
    // are the plain set for alNone and are left out there, but with alTop, whose own set also has
    // the right side, the same two must be written.
    const struct {
        TAlign align;
        TAnchors anchors;
        bool stored;
    } cases[] = {
        {alNone, {akLeft, akTop}, false},
        {alNone, {akRight}, true},
        {alClient, {akLeft, akTop, akRight, akBottom}, false},
        // The anchors of alNone, which an alignment would replace when read.
        {alClient, {akLeft, akTop}, true},
        {alTop, {akLeft, akTop}, true},
        {alTop, {akLeft, akTop, akRight}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.align));
        TVelinEdit edit(nullptr);
        edit.SetAlign(c.align);
        // The order matters: aligning after this call would replace the anchors that the case is
        // about.
        edit.SetAnchors(c.anchors);
        const std::vector<UnicodeString> names = StoredNames(edit);
        EXPECT_EQ(c.stored, std::find(names.begin(), names.end(), u"Anchors") != names.end());
        TMemoryStream stream;
        WriteComponent(stream, &edit);
        TVelinEdit copy(nullptr);
        stream.SetPosition(0);
        ReadComponent(stream, &copy);
        EXPECT_EQ(c.align, copy.Align());
        EXPECT_EQ(c.anchors, copy.Anchors());
    }
}

TEST_F(EditProperties, ANegativeConstraintInAStreamIsAReadError) {
    TVelinEdit edit(nullptr);
    edit.Constraints().SetMaxWidth(50);
    TMemoryStream stream;
    WriteComponent(stream, &edit);
    // Turn the written 50 (vaInt8) into -50.
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    // The property name stands in the stream as plain bytes, so a byte search finds the place to
    // change without parsing the rest.
    const std::string name = "Constraints.MaxWidth";
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(bytes.end(), at);
    // Steps over the name to the type byte, with the value in the byte after it. The two
    // assertions confirm this layout before the value is overwritten. Since -50 also fits in one
    // byte, as 206, the stream keeps its length and everything behind it stays in place.
    at += std::ptrdiff_t(name.size());
    ASSERT_EQ(vaInt8, *at);
    ASSERT_EQ(50, *(at + 1));
    *(at + 1) = uint8_t(-50);
    TMemoryStream bad;
    bad.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    TVelinEdit copy(nullptr);
    bad.SetPosition(0);
    EXPECT_THROW(ReadComponent(bad, &copy), EReadError);
    // What came before stays: the width the constraint had brought the editor to.
    EXPECT_EQ(0, copy.Constraints().MaxWidth());
    EXPECT_EQ(50, copy.Width());
    EXPECT_NO_THROW(copy.CheckIntegrity());
}

TEST_F(EditProperties, WithoutThe3DLookASingleBorderIsAPlainBorder) {
    TVelinEdit edit(nullptr);
    edit.SetBounds(0, 0, 100, 60);
    // The client edge takes 2 pixels on each side, 100 - 2 * 2 = 96, and the plain border below
    // takes 1, 100 - 2 * 1 = 98.
    EXPECT_EQ(96, edit.ClientWidth());
    edit.SetCtl3D(false);
    EXPECT_EQ(98, edit.ClientWidth());
    auto& host = headless::HeadlessHost(edit);
    EXPECT_EQ(WS_BORDER, host.Params().Style & WS_BORDER);
    EXPECT_EQ(0u, host.Params().ExStyle & WS_EX_CLIENTEDGE);
    edit.SetCtl3D(true); // the window is made again with the client edge
    EXPECT_TRUE(edit.HandleAllocated());
    // The host is asked for again because the setter replaced the window; the reference taken
    // above was for the window before it.
    EXPECT_EQ(0u, headless::HeadlessHost(edit).Params().Style & WS_BORDER);
    EXPECT_EQ(WS_EX_CLIENTEDGE, headless::HeadlessHost(edit).Params().ExStyle & WS_EX_CLIENTEDGE);
    EXPECT_EQ(96, edit.ClientWidth());
}

// Reads one stream twice: first while the form has the menu, then when the same name belongs to a
// component of another class. Finding the name is not enough, since the type must fit as well.
TEST_F(EditProperties, APopupMenuIsReadByNameAndAMissingOneFailsTheRead) {
    TComponent form(nullptr);
    auto* menu = new TPopupMenu(&form);
    menu->SetName(u"EditMenu");
    auto* edit = new TVelinEdit(&form);
    edit->SetPopupMenu(menu);
    TMemoryStream stream;
    WriteComponent(stream, edit);
    auto* copy = new TVelinEdit(&form);
    stream.SetPosition(0);
    ReadComponent(stream, copy);
    EXPECT_EQ(menu, copy->PopupMenu());
    delete menu; // free notification clears both references
    EXPECT_EQ(nullptr, edit->PopupMenu());
    EXPECT_EQ(nullptr, copy->PopupMenu());
    // Another component of that name is no popup menu.
    auto* impostor = new TVelinHighlighter(&form);
    // The name can be given out again because the menu that held it has been deleted from the
    // form.
    impostor->SetName(u"EditMenu");
    auto* other = new TVelinEdit(&form);
    stream.SetPosition(0);
    EXPECT_THROW(ReadComponent(stream, other), EReadError);
    EXPECT_EQ(nullptr, other->PopupMenu());
    EXPECT_NO_THROW(other->CheckIntegrity());
}

TEST_F(EditProperties, AReferenceToAComponentThatIsNotThereFailsTheRead) {
    TComponent form(nullptr);
    auto* hl = new TVelinHighlighter(&form);
    hl->SetName(u"Gone");
    auto* edit = new TVelinEdit(&form);
    edit->SetHighlighter(hl);
    TMemoryStream stream;
    WriteComponent(stream, edit);
    // Deleted only after writing, so the stream names a component the form no longer has. The
    // failed read must leave the copy without a highlighter and otherwise consistent.
    delete hl;
    auto* copy = new TVelinEdit(&form);
    stream.SetPosition(0);
    EXPECT_THROW(ReadComponent(stream, copy), EReadError);
    EXPECT_EQ(nullptr, copy->Highlighter());
    EXPECT_NO_THROW(copy->CheckIntegrity());
}

TEST_F(EditProperties, SelStyleAndSelContextReadTheAttributeAtTheCaret) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed);
    edit.Font().SetStyle(TFontStyles{fsBold});
    edit.StartStopKeys()->AddStartStopKey(u"/*", u"*/", {}, TVelinFontStyles{vfsItalic}, 5, crDefault, -1, -1,
                                          false);
    edit.SetText(u"ab /* cd */ ef");
    // No attribute at the start: the static style (none) toggles the font's own bold.
    EXPECT_EQ(0, edit.SelContext());
    edit.SetSelStart(6);
    // Parsed on demand up to the caret's paragraph: the range's own style, masked to 0x3F.
    EXPECT_EQ(0x02, edit.SelStyle());
    EXPECT_EQ(5, edit.SelContext());
    edit.SetSelStart(13);
    EXPECT_EQ(0x01, edit.SelStyle());
    EXPECT_EQ(0, edit.SelContext());
}

TEST_F(EditProperties, FormatCompletedFollowsTheLayoutProgress) {
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed);
    edit.SetText(u"a\r\nb\r\nc");
    TParagraphsList& list = *edit.IParList();
    // The progress is set by hand to 2 of the 3 paragraphs, which shows that FormatCompleted reads
    // this field while nothing is being loaded or saved.
    list.fUpdateStartPar = 2;
    EXPECT_EQ(2, edit.FormatCompleted());
    // While loading, the load position is the progress; the report after the load shows the
    // layout's again.
    std::vector<std::pair<int32_t, int32_t>> seen; // FormatCompleted, load position
    // Both values are recorded in the same call, since the load position moves on between reports
    // and could not be compared afterwards.
    edit.OnProgress = [&](TObject*) { seen.emplace_back(edit.FormatCompleted(), list.fLoadPosition); };
    UnicodeString text;
    for (int i = 0; i < 40; ++i) text += u"paragraph\r\n";
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), int64_t(text.size() * 2));
    stream.SetPosition(0);
    // An interval of 0 keeps the reports from being held back by elapsed time, so that even this
    // short text of 880 bytes gives some during the load.
    edit.SetProgressInterval(0);
    list.fUpdateStartPar = 0;
    edit.LoadFromStream(stream, false);
    ASSERT_GE(seen.size(), 2u);
    // Leaves out the last entry, which is the report made after the load and is checked separately
    // below. The assertion on the size ensures that at least one report from during the load
    // remains.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_GT(seen[i].second, 0);
        EXPECT_EQ(seen[i].second, seen[i].first);
    }
    EXPECT_EQ(list.fUpdateStartPar, seen.back().first);
    EXPECT_EQ(list.fUpdateStartPar, edit.FormatCompleted());
    EXPECT_EQ(stream.Size(), seen.back().second); // the report after the load: all of it read
    // While saving, the save position.
    seen.clear();
    edit.OnProgress = [&](TObject*) { seen.emplace_back(edit.FormatCompleted(), list.fSavePosition); };
    TMemoryStream saved;
    edit.SaveToStream(saved, false);
    ASSERT_FALSE(seen.empty());
    for (const auto& [completed, position] : seen) EXPECT_EQ(position, completed);
}

TEST_F(EditProperties, DelimitersAtDesignTimeHighlightAgain) {
    TVelinEdit edit(nullptr);
    edit.SetText(u"a b");
    ParInfo& par = *edit.IParList()->ParPointers(0);
    par.ParState.Include(vepKeywDone).Include(vepSSDone);
    // The set passed in holds only the blank; the characters 10 and 13 found afterwards were added
    // by the setter, so a paragraph break cannot stop being a delimiter.
    edit.SetDelimiters(TveCharSet{32});
    EXPECT_TRUE(par.ParState.Contains(vepKeywDone)); // not designing: kept for the next pass
    EXPECT_TRUE(edit.Delimiters().Contains(10));
    EXPECT_TRUE(edit.Delimiters().Contains(13));
    edit.SetComponentState(csDesigning, true);
    edit.SetDelimiters(TveCharSet{32, 9});
    // The paragraph is looked up again instead of going through par, so the check does not rely on
    // the old record having outlived the setter.
    EXPECT_FALSE(edit.IParList()->ParPointers(0)->ParState.Contains(vepKeywDone));
    EXPECT_FALSE(edit.IParList()->ParPointers(0)->ParState.Contains(vepSSDone));
}

TEST_F(EditProperties, TheStoreStaysConsistentAfterEverySetterWindowedOrNot) {
    for (bool windowed : {false, true}) {
        SCOPED_TRACE(windowed);
        TVelinEdit edit(nullptr);
        edit.SetUpdateMode(umOnNeed);
        // The text brings together what the setters treat differently: trailing blanks, a tab, a
        // pair of style-code characters and a last paragraph long enough to wrap.
        edit.SetText(u"one  \r\n\ttwo three \r\nx \r\nfour\x01x\x01 five six seven eight nine ten");
        if (windowed) headless::HeadlessHost(edit).Send(WM_SETFOCUS);
        // The selection runs from 5, the end of the first paragraph's text, over the CR LF to 11,
        // just behind "two", so each step also has to cope with a selection that spans a break.
        edit.SetSelStart(5);
        edit.SetSelLength(6);
        TFont big;
        big.SetHeight(-30);
        TBitmap picture(3, 3);
        // The steps share one editor and their effects add up, so the order is part of the test:
        // the picture is there before the fixed background is switched on, for example. The update
        // lock step calls EndUpdate once more than BeginUpdate, and the editor must stay
        // consistent after that too.
        const std::vector<std::pair<const char*, std::function<void()>>> steps = {
            {"Alignment", [&] { edit.SetAlignment(taCenter); }},
            {"WordWrap off", [&] { edit.SetWordWrap(false); }},
            {"Alignment right", [&] { edit.SetAlignment(taRightJustify); }},
            {"WordWrap on", [&] { edit.SetWordWrap(true); }},
            {"Justified", [&] { edit.SetJustified(true); }},
            {"TabStops 0", [&] { edit.SetTabStops(0); }},
            {"TabStops -20", [&] { edit.SetTabStops(-20); }},
            {"margins", [&] { edit.SetLeftMargin(30), edit.SetRightMargin(40); }},
            {"ColumnWrap", [&] { edit.SetColumnWrap(5); }},
            {"WordWrapChars", [&] { edit.SetWordWrapChars(u"e"); }},
            {"AltFont", [&] { edit.SetAltFont(big); }},
            {"Font", [&] { edit.Font().SetHeight(-25); }},
            {"LineHeight fixed", [&] { edit.SetLineHeight(40); }},
            {"LineHeight automatic", [&] { edit.SetLineHeight(0); }},
            {"ScrollBars", [&] { edit.SetScrollBars(ssNone); }},
            {"BorderStyle", [&] { edit.SetBorderStyle(bsNone); }},
            {"HideSelection", [&] { edit.SetHideSelection(false); }},
            {"CaretWidth", [&] { edit.SetCaretWidth(0); }},
            {"DisplayOnly", [&] { edit.SetDisplayOnly(true), edit.SetDisplayOnly(false); }},
            {"Overwrite", [&] { edit.SetOverwrite(true); }},
            {"colours", [&] { edit.SetSelBackColor(clRed), edit.SetHighlightColor(clBlue); }},
            {"BackgroundBmp", [&] { edit.BackgroundBmp().SetGraphic(&picture); }},
            {"Options",
             [&] {
                 // Assigns a whole set rather than adding to the current one, so the trailing
                 // blanks step that follows also takes these two options away again.
                 edit.SetOptions(TVelinEditOptions{veoFixedBackground, veoFullLineSelect});
             }},
            {"trailing blanks", [&] { edit.SetOptions(TVelinEditOptions{veoDiscardTrailingSpaces}); }},
            {"StaticFormat on", [&] { edit.SetStaticFormat(true); }},
            {"StaticFormat off", [&] { edit.SetStaticFormat(false); }},
            {"Separators", [&] { edit.SetSeparators(""); }},
            {"UpperCaseType", [&] { edit.SetUpperCaseType(veuAnsi); }},
            {"SelStyle", [&] { (void)edit.SelStyle(); }},
            {"bounds", [&] { edit.SetBounds(0, 0, 57, 33); }},
            {"update lock",
             [&] { edit.BeginUpdate(), edit.SetTabStops(3), edit.EndUpdate(), edit.EndUpdate(); }},
            {"UpdateMode", [&] { edit.SetUpdateMode(umImmediate), edit.SetUpdateMode(umOnNeed); }},
            {"Loaded", [&] { edit.Loaded(); }},
            {"Clear", [&] { edit.Clear(); }},
        };
        for (const auto& [name, step] : steps) {
            SCOPED_TRACE(name);
            step();
            EXPECT_NO_THROW(edit.CheckIntegrity());
            // No step may create a window for an editor that had none, nor leave one that had a
            // window without it, even where a setter has to make the window again.
            EXPECT_EQ(windowed, edit.HandleAllocated());
        }
    }
}

TEST_F(EditProperties, SeparatorsListTheDelimitersInCodeOrderAndKeepTheBreaks) {
    TVelinEdit edit(nullptr);
    // The string comes back sorted by character code, whatever order was set: "z- a" below returns
    // as line feed, carriage return, blank, "-", "a", "z". The two break characters remain even
    // after an empty string.
    EXPECT_EQ(AnsiString("\t\n\r $%&,./:;<=>"), edit.Separators());
    edit.SetSeparators("");
    EXPECT_EQ(AnsiString("\n\r"), edit.Separators());
    edit.SetSeparators("z- a");
    EXPECT_EQ(AnsiString("\n\r -az"), edit.Separators());
}

// Unlike the reload caused by StaticFormat, this one must leave Modified as it was, so the test
// runs with both values of the flag.
TEST_F(EditProperties, DiscardingTrailingBlanksReloadsTheTextButKeepsModified) {
    for (bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        TVelinEdit edit(nullptr);
        edit.SetText(u"one  \r\ntwo\t\r\n three \t");
        edit.SetModified(modified);
        edit.SetOptions(TVelinEditOptions(edit.Options()).Include(veoDiscardTrailingSpaces));
        // Blanks and tabs go only from the end of a paragraph: " three \t" loses its last two
        // characters and keeps the leading blank.
        EXPECT_EQ(u"one\r\ntwo\r\n three", edit.Text());
        EXPECT_EQ(modified, edit.Modified());
        EXPECT_NO_THROW(edit.CheckIntegrity());
        // Switching it off changes no text, and blanks typed afterwards stay.
        edit.SetOptions(TVelinEditOptions(edit.Options()).Exclude(veoDiscardTrailingSpaces));
        EXPECT_EQ(u"one\r\ntwo\r\n three", edit.Text());
        EXPECT_EQ(modified, edit.Modified());
        edit.SetText(u"four  ");
        EXPECT_EQ(u"four  ", edit.Text());
    }
}

TEST_F(EditProperties, LoadedHighlightsAgainWhenSomethingHighlightsElseOnlyReLays) {
    const struct {
        const char* what;
        // The first two say whether the source has a keyword or a start-stop key, the next two
        // whether these are applied, and the last is the expected outcome. An entry counts only
        // while it is applied, whereas a highlighter counts even with both switches off.
        bool keywords, startStop, applyKeywords, applyStartStop, highlighter, highlights;
    } cases[] = {
        {"nothing to highlight with", false, false, true, true, false, false},
        {"keywords", true, false, true, true, false, true},
        {"keywords not applied", true, false, false, true, false, false},
        {"start-stop keys", false, true, true, true, false, true},
        {"start-stop keys not applied", false, true, true, false, false, false},
        {"a highlighter", false, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TComponent form(nullptr);
        auto* hl = new TVelinHighlighter(&form);
        hl->SetName(u"Hl");
        auto* source = new TVelinEdit(&form);
        if (c.keywords)
            source->Keywords()->AddKeyWord(u"two", {}, TVelinFontStyles{vfsBold}, 0, crDefault, -1, -1);
        if (c.startStop)
            source->StartStopKeys()->AddStartStopKey(u"<", u">", {}, TVelinFontStyles{vfsBold}, 0, crDefault,
                                                     -1, -1, false);
        source->SetApplyKeyWords(c.applyKeywords);
        source->SetApplyStartStopKeys(c.applyStartStop);
        if (c.highlighter) source->SetHighlighter(hl);
        TMemoryStream stream;
        WriteComponent(stream, source);

        // The target already holds a parsed and laid-out text; the stream carries no text.
        auto* target = new TVelinEdit(&form);
        target->SetUpdateMode(umOnNeed);
        target->SetText(u"one two");
        ParInfo& par = *target->IParList()->ParPointers(0);
        par.ParState.Include(vepFormatted).Include(vepSSDone).Include(vepKeywDone);
        // Together with the flags above, 0 marks the first paragraph as already parsed. A new
        // highlight must put this back to -1 as well as clear the two flags, while a mere new
        // layout leaves all three alone.
        target->IParList()->fLastStartStopParsed = 0;
        stream.SetPosition(0);
        ReadComponent(stream, target);
        // The state is copied from the paragraph as it stands after the read, so the checks do not
        // depend on the par reference taken before it.
        const TParStates state = target->IParList()->ParPointers(0)->ParState;
        EXPECT_FALSE(state.Contains(vepFormatted)); // re-laid either way
        EXPECT_EQ(!c.highlights, state.Contains(vepKeywDone));
        EXPECT_EQ(!c.highlights, state.Contains(vepSSDone));
        EXPECT_EQ(c.highlights ? -1 : 0, target->IParList()->fLastStartStopParsed);
        EXPECT_NO_THROW(target->CheckIntegrity());
    }
}
