// The editor's published properties: initial values, setter effects, and the form-stream round
// trip with its stored defaults.
#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/Properties.h"

#include <gtest/gtest.h>

#include <set>

using namespace velin;

namespace {

class EditProperties : public ::testing::Test {
protected:
    void SetUp() override { headless::InstallHeadlessBackEnd().Reset(); }
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }
};

// The names of the properties a stream holds, in order.
std::vector<UnicodeString> StoredNames(TVelinEdit& Edit) {
    TMemoryStream stream;
    WriteComponent(stream, &Edit);
    stream.SetPosition(0);
    TReader reader(stream);
    reader.ReadSignature();
    reader.ReadStr();
    reader.ReadStr();
    std::vector<UnicodeString> names;
    while (!reader.EndOfList()) {
        names.push_back(reader.ReadStr());
        reader.SkipValue();
    }
    return names;
}

// Every published value of Edit as text, name by name.
std::vector<std::pair<UnicodeString, TPropertyValue>> Values(TVelinEdit& Edit) {
    std::vector<std::pair<UnicodeString, TPropertyValue>> values;
    for (const TPropertyInfo& info : Edit.PublishedProperties()->Properties())
        if (info.Kind != pkClass) values.emplace_back(info.Name, info.Get(Edit));
    return values;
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
    edit.SetVersion(u"v1");
    EXPECT_EQ(u"v7.2", edit.Version());
    EXPECT_EQ(u"", edit.WordWrapChars());
    EXPECT_EQ(clWindow, edit.Color());
    EXPECT_FALSE(edit.ParentColor());
    EXPECT_FALSE(edit.ParentFont());
}

TEST_F(EditProperties, LayoutSettersReLayTheText) {
    TVelinEdit edit(nullptr);
    edit.SetText(u"one\r\ntwo");
    TParagraphsList& list = *edit.IParList();
    auto formatted = [&] { return list.ParPointers(0)->ParState.Contains(vepFormatted); };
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
        edit.SetMaxLineWidth(50);
        set();
        EXPECT_FALSE(formatted());
        EXPECT_EQ(-1, edit.MaxLineWidth());
    }
    // Without word wrap the margins and tab stops lay nothing out again.
    edit.SetWordWrap(false);
    list.ParPointers(0)->ParState.Include(vepFormatted);
    edit.SetTabStops(2);
    edit.SetLeftMargin(5);
    EXPECT_TRUE(formatted());
    // Alignment does when it leaves or enters right or centre.
    edit.SetAlignment(taCenter);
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
    host.Paint();
    EXPECT_TRUE(host.InvalidRect().IsEmpty());
    edit.SetOptions(TVelinEditOptions(edit.Options()).Include(veoKeepParBackgnd));
    EXPECT_EQ(edit.ClientRect(), host.InvalidRect());
    edit.SetOptions(TVelinEditOptions(edit.Options()).Exclude(veoFixedBackground));
    EXPECT_FALSE(edit.FixedBMPBackground());
}

TEST_F(EditProperties, StaticFormatReloadsOnlyANonEmptyText) {
    TVelinEdit edit(nullptr);
    edit.SetModified(false);
    edit.SetStaticFormat(true);
    EXPECT_TRUE(edit.StaticFormat());
    EXPECT_FALSE(edit.Modified()); // nothing was reloaded
    edit.SetText(u"a\x01" u"b");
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
        int32_t set, lines, expected;
    } cases[] = {
        {100000, 1, 65535}, {65535, 33000, 65075}, {65535, 65535, 32768}, {30, 100000, 30},
        {65535, 100000, 21474}, {65535, 2147483647, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TVelinEdit edit(nullptr);
        edit.SetLineHeight(c.set);
        edit.IParList()->fVisibleLineCount = c.lines;
        edit.UpdateFontDependantFields();
        EXPECT_EQ(c.expected, edit.LineHeightRT());
        EXPECT_LE(int64_t(edit.LineHeightRT()) * c.lines, int64_t(INT32_MAX));
        edit.IParList()->fVisibleLineCount = 1;
    }
}

TEST_F(EditProperties, ADefaultEditorStoresOnlyWhatIsAlwaysStored) {
    TVelinEdit edit(nullptr);
    const std::vector<UnicodeString> expected = {u"Left",       u"Top",          u"Width",        u"Height",
                                                 u"Alignment",  u"ScrollBars",   u"CaretWidth",   u"SelBackColor",
                                                 u"SelTextColor", u"Separators", u"Version"};
    EXPECT_EQ(expected, StoredNames(edit));
}

TEST_F(EditProperties, AFormStreamRoundTripKeepsEveryPublishedValue) {
    TComponent form(nullptr);
    auto* hl = new TVelinHighlighter(&form);
    hl->SetName(u"Highlighter1");
    auto* edit = new TVelinEdit(&form);
    edit->SetName(u"Edit1");
    edit->SetUpdateMode(umOnNeed);
    edit->SetText(u"first\r\nsecond");
    edit->SetAlignment(taRightJustify);
    edit->SetBorderStyle(bsNone);
    edit->SetHideSelection(false);
    edit->SetScrollBars(ssBoth);
    edit->SetWantTabs(false);
    edit->SetWordWrap(false);
    edit->SetApplyKeyWords(false);
    edit->SetApplyStartStopKeys(false);
    edit->SetCaretWidth(3);
    edit->SetColumnWrap(40);
    edit->SetDisplayOnly(true);
    edit->SetEnableHotKeys(false);
    edit->SetHighlightBackgnd(clYellow);
    edit->SetHighlightColor(clBlue);
    edit->SetJustified(true);
    edit->Keywords()->AddKeyWord(u"begin", {}, TVelinFontStyles{vfsBold}, 0, crDefault, -1, -1);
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
    edit->SetRightLinePos(80);
    edit->SetRightMargin(6);
    edit->SetScrollTime(50);
    edit->SetSelBackColor(clGreen);
    edit->SetSelTextColor(clWhite);
    edit->SetSeparators(" .;");
    edit->SetShowEndParSelected(false);
    edit->SetShowNonPrintChars(TveNonPrintChars{veNPTab, veNPReturn});
    edit->SetStaticFormat(true);
    edit->SetTabStops(-30);
    edit->SetUndoMaxSpace(1000);
    edit->SetUndoMaxLevel(10);
    edit->SetUpperCaseType(veuAnsi);
    edit->SetWordWrapChars(u"-/");
    edit->SetColor(clYellow);
    edit->SetHighlighter(hl);

    TMemoryStream stream;
    WriteComponent(stream, edit);
    const auto written = Values(*edit);
    const UnicodeString text = edit->Text();

    auto* copy = new TVelinEdit(&form);
    copy->SetUpdateMode(umOnNeed);
    stream.SetPosition(0);
    ReadComponent(stream, copy);
    EXPECT_EQ(u"Edit1", copy->Name());
    const auto read = Values(*copy);
    ASSERT_EQ(written.size(), read.size());
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(std::string(written[i].first.begin(), written[i].first.end()));
        EXPECT_TRUE(written[i].second == read[i].second);
    }
    EXPECT_EQ(text, copy->Text());
    EXPECT_EQ(1, copy->Keywords()->Count());
    EXPECT_EQ(hl, copy->Highlighter());
    EXPECT_NO_THROW(copy->CheckIntegrity());
    // Loaded re-laid the text, and with keywords applying would have highlighted it.
    EXPECT_FALSE(copy->IParList()->ParPointers(0)->ParState.Contains(vepFormatted));
}

TEST_F(EditProperties, AReferenceToAComponentThatIsNotThereFailsTheRead) {
    TComponent form(nullptr);
    auto* hl = new TVelinHighlighter(&form);
    hl->SetName(u"Gone");
    auto* edit = new TVelinEdit(&form);
    edit->SetHighlighter(hl);
    TMemoryStream stream;
    WriteComponent(stream, edit);
    delete hl;
    auto* copy = new TVelinEdit(&form);
    stream.SetPosition(0);
    EXPECT_THROW(ReadComponent(stream, copy), EReadError);
    EXPECT_EQ(nullptr, copy->Highlighter());
    EXPECT_NO_THROW(copy->CheckIntegrity());
}
