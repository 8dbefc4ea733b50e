// The style commands: inline code pairs around the selection (or between which typing goes on),
// and dynamic attributes laid and cleared over ranges given in any order and beyond the text.
#include "editor/VelinEdit.h"
#include "tests/testlib/AttributeDump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace velin;

namespace {

// Checks the commands that put control codes around the selection, and the calls that lay and
// clear dynamic attributes. A table row holds a command, the selection before it, and the text and
// selection expected after it; one parameterised test runs the rows on "abc def". The fixture
// further down lays one fixed attribute over ranges of a two-paragraph text and compares string
// dumps of the paragraph list. A clearing is right when the dump equals one taken earlier, so the
// order of dumps and calls matters there.
struct TStyleCase {
    const char* Name;
    void (TVelinEdit::*Command)();
    bool StaticFormat;
    int32_t SelStart, SelLength; // on "abc def"
    const char16_t* Expected;
    int32_t NewSelStart, NewSelLength;
};

class StyleCommands : public ::testing::TestWithParam<TStyleCase> {};

// With static format on, the two codes become part of the selection and its direction is kept: 4,3
// grows to 4,5, and 7,-3 becomes 9,-5. Without a selection the caret moves past the first code
// only, from 4 to 5. With static format off, neither text nor selection may change.
TEST_P(StyleCommands, WrapTheSelectionOrLeaveTheCaretBetweenTheCodes) {
    const TStyleCase& c = GetParam();
    TVelinEdit edit(nullptr);
    edit.SetWordWrap(false);
    edit.SetText(u"abc def");
    edit.SetStaticFormat(c.StaticFormat);
    edit.SetSelStart(c.SelStart);
    edit.SetSelLength(c.SelLength);
    (edit.*c.Command)();
    EXPECT_EQ(UnicodeString(c.Expected), edit.Text());
    EXPECT_EQ(c.NewSelStart, edit.SelStart());
    EXPECT_EQ(c.NewSelLength, edit.SelLength());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

// Some literals are split after a code because a hex escape takes in all hex digits that follow:
// "\x02def" would be read as a single escape.
const TStyleCase styleCases[] = {
    {"BoldNoSelection", &TVelinEdit::SetBold, true, 4, 0,
     u"abc \x02\x02"
     u"def",
     5, 0},
    {"BoldOff", &TVelinEdit::SetBold, false, 4, 0, u"abc def", 4, 0},
    {"ItalicRight", &TVelinEdit::SetItalic, true, 4, 3,
     u"abc \x01"
     u"def\x01",
     4, 5},
    {"ItalicOff", &TVelinEdit::SetItalic, false, 4, 3, u"abc def", 4, 3},
    {"UnderlineLeft", &TVelinEdit::SetUnderline, true, 7, -3,
     u"abc \x15"
     u"def\x15",
     9, -5},
    {"UnderlineNoSelection", &TVelinEdit::SetUnderline, true, 0, 0,
     u"\x15\x15"
     u"abc def",
     1, 0},
    {"HighlightAtEnd", &TVelinEdit::SetHighlight, true, 7, 0, u"abc def\x03\x03", 8, 0},
    {"HighlightOff", &TVelinEdit::SetHighlight, false, 7, -7, u"abc def", 7, -7},
    {"AltFontAll", &TVelinEdit::SetAltFont, true, 0, 7,
     u"\x04"
     u"abc def\x04",
     0, 9},
    {"AltFontOffNoSelection", &TVelinEdit::SetAltFont, false, 2, 0, u"abc def", 2, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, StyleCommands, ::testing::ValuesIn(styleCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(StyleCommandsTyping, TextTypedBetweenTheCodesTakesTheStyle) {
    TVelinEdit edit(nullptr);
    edit.SetWordWrap(false);
    edit.SetStaticFormat(true);
    edit.SetText(u"ab");
    edit.SetSelStart(1);
    edit.SetBold();
    edit.SetSelText(u"XY");
    EXPECT_EQ(u"a\x02XY\x02"
              u"b",
              edit.Text());
    EXPECT_NO_THROW(edit.CheckIntegrity());
    // The text is now a, code, X, Y, code, b. Position 3 lies between X and Y, inside the pair,
    // and position 6 is the end of the text, past the closing code.
    TVelinNavigator nav(&edit);
    nav.SetPos(3);
    EXPECT_TRUE(nav.Style().Contains(vfsBold));
    nav.SetPos(6);
    EXPECT_FALSE(nav.Style().Contains(vfsBold));
}

class DynStyles : public ::testing::Test {
protected:
    void SetUp() override {
        edit.SetWordWrap(false);
        edit.SetText(u"alpha beta\r\ngamma");
    }
    std::string Dump() { return test::DumpHighlight(*edit.IParList(), false, false); }
    // The attribute values are fixed so that two dumps can differ only through the ranges. The 7
    // is what the dump shows as "ctx7".
    void Lay(int32_t From, int32_t To) {
        edit.SetDynStyle(From, To, TVelinFontStyles{vfsBold}, false, 7, 0, TColor(255), TColor(0), false);
    }
    TVelinEdit edit{nullptr};
};

// In this text "beta" covers 6 to 10, CR is at 10, LF at 11, and "gamma" covers 12 to 17.
TEST_F(DynStyles, RangesInEitherOrderAndBeyondTheTextLayTheSameAttribute) {
    Lay(6, 10);
    const std::string forward = Dump();
    EXPECT_NE(std::string::npos, forward.find("\"beta\"")) << forward;
    EXPECT_NE(std::string::npos, forward.find("ctx7")) << forward;

    TVelinEdit other(nullptr);
    other.SetWordWrap(false);
    other.SetText(edit.Text());
    other.SetDynStyle(10, 6, TVelinFontStyles{vfsBold}, false, 7, 0, TColor(255), TColor(0), false);
    EXPECT_EQ(forward, test::DumpHighlight(*other.IParList(), false, false));

    // From the middle of the break (between CR and LF) to far beyond the end.
    Lay(11, 1000);
    EXPECT_NO_THROW(edit.CheckIntegrity());
    Lay(-50, 2);
    EXPECT_NO_THROW(edit.CheckIntegrity());
    EXPECT_EQ(0, edit.LockedCount());
}

TEST_F(DynStyles, NavigatorsOfAnotherEditorAreRefused) {
    TVelinEdit other(nullptr);
    TVelinNavigator a(&other), b(&edit);
    // One foreign or null navigator is enough for a refusal, and the equal dump shows that nothing
    // was laid before the exception.
    const std::string before = Dump();
    EXPECT_THROW(edit.SetDynStyle(&a, &b, {}, false, 1, 0, 0, 0, false), EListError);
    EXPECT_THROW(edit.SetDynStyle(nullptr, &b, {}, false, 1, 0, 0, 0, false), EListError);
    EXPECT_EQ(before, Dump());
}

TEST_F(DynStyles, ClearStyleRemovesTheRunAtThePositionOnly) {
    const std::string plain = Dump();
    Lay(0, 5);
    const std::string one = Dump();
    Lay(12, 17);
    // Position 14 lies inside the run 12 to 17, so the whole run goes while the one on "alpha"
    // stays.
    edit.ClearStyle(14);
    EXPECT_EQ(one, Dump());
    edit.ClearStyle(8); // no attribute there
    EXPECT_EQ(one, Dump());
    edit.ClearStyle(2);
    EXPECT_EQ(plain, Dump());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

TEST_F(DynStyles, ClearStyleRangeEndsForAnyRange) {
    const std::string plain = Dump();
    struct TCase {
        int32_t From, To;
    };
    // Beyond the last boundary, before the start, reversed, empty, outside the text.
    const TCase cases[] = {{0, 1000}, {17, 0}, {3, 3}, {-20, -5}, {12, 14}, {200, 100}};
    // The text is not reset between rows, so attributes left by one range are still there for the
    // next. Only the last clearing, 1000 to 0, has to bring back the plain dump.
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.From << ".." << c.To);
        Lay(0, 5);
        Lay(12, 17);
        edit.ClearStyleRange(c.From, c.To);
        EXPECT_NO_THROW(edit.CheckIntegrity());
        EXPECT_EQ(0, edit.LockedCount());
    }
    Lay(0, 5);
    Lay(12, 17);
    edit.ClearStyleRange(1000, 0);
    EXPECT_EQ(plain, Dump());
}

} // namespace
