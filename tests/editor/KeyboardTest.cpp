// The keyboard, driven by key and character messages as a host sends them: scripts of keys with
// the resulting text, caret, selection and pending columns, for moves, deletion, typing, Enter and
// Tab, hot keys, column blocks, display-only scrolling, wrapped and folded text, and composition.
#include "editor/VelinEdit.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace velin;
using velin::headless::HeadlessHost;

namespace {

// "\n" in a test text stands for a paragraph break (CR LF).
UnicodeString FromTestText(std::string_view Text) {
    UnicodeString out;
    for (char c : Text) {
        if (c == '\n')
            out += u"\r\n";
        else
            out.push_back(char16_t(uint8_t(c)));
    }
    return out;
}

const std::map<std::string, uint16_t> kKeys = {
    {"Left", VK_LEFT},  {"Right", VK_RIGHT}, {"Up", VK_UP},        {"Down", VK_DOWN},  {"Home", VK_HOME},
    {"End", VK_END},    {"PgUp", VK_PRIOR},  {"PgDn", VK_NEXT},    {"Back", VK_BACK},  {"Del", VK_DELETE},
    {"Ins", VK_INSERT}, {"Tab", VK_TAB},     {"Enter", VK_RETURN}, {"Esc", VK_ESCAPE}, {"Apps", VK_APPS},
};

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        headless::InstallHeadlessBackEnd().Reset();
        edit.SetUpdateMode(umOnNeed);
        edit.SetWordWrap(false);
        edit.SetScrollTime(0);
        edit.SetTabStops(4);
        edit.SetBounds(0, 0, 404, 204);
    }
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }

    headless::THeadlessWindowHost& Host() { return HeadlessHost(edit); }

    void SetOptions(TVelinEditOptions Add, TVelinEditOptions Remove = {}) {
        edit.SetOptions((edit.Options() + Add) - Remove);
    }

    // Text with '|' for the caret and '[' ']' around the selection; a caret outside the brackets is
    // the independent caret.
    void Load(std::string_view Marked) {
        Host().SetFocus();
        std::string plain;
        int32_t caret = -1, start = -1, stop = -1;
        for (char c : Marked) {
            const int32_t at = int32_t(FromTestText(plain).size());
            if (c == '|')
                caret = at;
            else if (c == '[')
                start = at;
            else if (c == ']')
                stop = at;
            else
                plain.push_back(c);
        }
        edit.SetText(FromTestText(plain));
        edit.LayOutParagraphs(0, edit.ParagraphCount() - 1);
        if (start < 0) {
            edit.SetSelStart(caret);
        } else if (caret == start || caret == stop) {
            edit.SetSelStart(caret);
            edit.SetSelLength((caret == start ? stop : start) - caret);
        } else {
            edit.SetSelStart(stop);
            edit.SetSelLength(start - stop);
            edit.MoveCp(caret);
        }
        edit.UpdateCaret(false);
    }

    // The same notation back, "+n" after the caret for n pending columns.
    std::string State() {
        const UnicodeString text = edit.Text();
        const int32_t start = edit.SelStartNav()->Pos(), stop = edit.SelStopNav()->Pos();
        const int32_t caret = edit.CurrentPosNav()->Pos();
        const bool selection = start != stop;
        std::string out;
        for (int32_t i = 0; i <= int32_t(text.size()); ++i) {
            if (selection && i == start) out += '[';
            if (i == caret) {
                out += '|';
                if (edit.ExtraCols() > 0) out += "+" + std::to_string(edit.ExtraCols());
            }
            if (selection && i == stop) out += ']';
            if (i == int32_t(text.size())) break;
            const char16_t c = text[size_t(i)];
            if (c == u'\r' && i + 1 < int32_t(text.size()) && text[size_t(i) + 1] == u'\n') {
                out += '\n';
                ++i;
                if (selection && i == start) out += '[';
                if (i == caret) out += "|(in break)";
                if (selection && i == stop) out += ']';
            } else if (c < 128) {
                out += char(c);
            } else {
                out += Utf16ToUtf8(UnicodeString(1, c));
            }
        }
        if (edit.ColumnBlockSelection()) {
            const TRect xy = edit.ColumnBlockXY();
            out += " {cols " + std::to_string(xy.Left) + ".." + std::to_string(xy.Right) + " pars " +
                   std::to_string(xy.Top) + ".." + std::to_string(xy.Bottom) + "}";
        }
        return out;
    }

    void Key(uint16_t VK, TShiftState Shift, WideChar Char = 0) {
        Host().Send(KeyMessage(Shift.Contains(ssAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, VK, Shift));
        if (Char != 0) Host().Send(KeyMessage(WM_CHAR, Char, Shift));
        Host().Send(KeyMessage(Shift.Contains(ssAlt) ? WM_SYSKEYUP : WM_KEYUP, VK, Shift));
    }

    // Tokens: [S][C][A]+Name for a key (Name from kKeys, or a letter), 'text' typed character by
    // character, #n for character n. Enter and Tab also send their character, as hosts do.
    void Run(std::string_view Script) {
        size_t i = 0;
        while (i < Script.size()) {
            if (Script[i] == ' ') {
                ++i;
                continue;
            }
            if (Script[i] == '\'') {
                const size_t end = Script.find('\'', i + 1);
                for (size_t k = i + 1; k < end; ++k) Host().Send(KeyMessage(WM_CHAR, uint8_t(Script[k])));
                i = end + 1;
                continue;
            }
            size_t end = Script.find(' ', i);
            if (end == std::string_view::npos) end = Script.size();
            std::string token(Script.substr(i, end - i));
            i = end;
            if (token[0] == '#') {
                Host().Send(KeyMessage(WM_CHAR, uint16_t(std::stoi(token.substr(1)))));
                continue;
            }
            TShiftState shift;
            const size_t plus = token.find('+');
            if (plus != std::string::npos) {
                for (char m : token.substr(0, plus))
                    shift.Include(m == 'S' ? ssShift : m == 'C' ? ssCtrl : ssAlt);
                token = token.substr(plus + 1);
            }
            uint16_t vk;
            if (token.size() == 1)
                vk = uint16_t(token[0]);
            else
                vk = kKeys.at(token);
            const bool alt = shift.Contains(ssAlt);
            const WideChar ch = alt ? 0 : vk == VK_RETURN ? 13 : vk == VK_TAB ? 9 : 0;
            Key(vk, shift, ch);
        }
    }

    struct TScript {
        const char* before;
        const char* keys;
        const char* after;
    };
    void RunTable(std::initializer_list<TScript> Cases) {
        for (const TScript& c : Cases) {
            SCOPED_TRACE(testing::Message() << "\"" << c.before << "\" after " << c.keys);
            Load(c.before);
            Run(c.keys);
            EXPECT_EQ(c.after, State());
            ASSERT_EQ("", edit.IParList()->CheckInvariants());
        }
    }

    TVelinEdit edit{nullptr};
};

} // namespace

TEST_F(Keyboard, CharacterMovesAndTheirSelection) {
    RunTable({
        {"ab|c", "Left", "a|bc"},
        {"ab|c", "Right", "abc|"},
        {"|abc", "Left", "|abc"}, // at the text start nothing moves
        {"abc|", "Right", "abc|"},
        {"ab\n|cd", "Left", "ab|\ncd"}, // a paragraph break is one step
        {"ab|\ncd", "Right", "ab\n|cd"},
        {"ab\n\n|cd", "Left Left", "ab|\n\ncd"},
        {"a|bcd", "S+Right S+Right", "a[bc|]d"},
        {"a[bc|]d", "S+Left", "a[b|]cd"},
        {"a[|bc]d", "S+Right S+Right S+Right", "abc[d|]"}, // the anchor stays at the far end
        {"a[bc|]d", "Left", "ab|cd"},                      // collapses, then moves from the caret
        {"a[|bc]d", "Right", "ab|cd"},
        {"ab|\ncd", "S+Right", "ab[\n|]cd"},
        {"ab\n|cd", "S+Left", "ab[|\n]cd"},
    });
}

TEST_F(Keyboard, LineEndsAndTextEnds) {
    RunTable({
        {"ab|cd\nef", "Home", "|abcd\nef"},
        {"ab|cd\nef", "End", "abcd|\nef"},
        {"ab|cd\nef", "S+End", "ab[cd|]\nef"},
        {"ab|cd\nef", "S+Home", "[|ab]cd\nef"},
        {"ab\nc|d\nef", "C+Home", "|ab\ncd\nef"},
        {"ab\nc|d\nef", "C+End", "ab\ncd\nef|"},
        {"ab\nc|d\nef", "SC+End", "ab\nc[d\nef|]"},
        {"ab\nc|d\nef", "SC+Home", "[|ab\nc]d\nef"},
        {"a[bc|]d", "End", "abcd|"},
        {"a[bc|]d", "S+Home", "[|a]bcd"}, // the anchor is the selection's other end
    });
}

TEST_F(Keyboard, WordMovesFollowTheDelimiters) {
    RunTable({
        {"one two| three", "C+Left", "one |two three"},
        {"one |two three", "C+Left", "|one two three"},
        {"one| two three", "C+Right", "one |two three"},
        {"o|ne two", "C+Right C+Right", "one two|"},
        {"ab|\ncd", "C+Right", "ab\n|cd"},
        {"ab\n|cd", "C+Left", "|ab\ncd"},
        {"|one two", "CS+Right", "[one|] two"},          // to the end of the word
        {"one| two", "CS+Right", "one[ two|]"},          // already there: the next word's end
        {"a|b \ncd", "CS+Right CS+Right", "a[b |]\ncd"}, // not past the end of the caret's paragraph
        {"ab|\ncd", "CS+Right", "ab[\ncd|]"},            // from a paragraph's end into the next
        {"one two| three", "CS+Left", "one [|two] three"},
    });
    edit.SetSeparators(" ");
    RunTable({{"foo-bar| baz", "C+Left", "|foo-bar baz"}});
    edit.SetSeparators(" -");
    RunTable({{"foo-bar| baz", "C+Left", "foo-|bar baz"}});
    SetOptions({veoLargeWordSelect});
    RunTable({{"|one two", "CS+Right", "[one |]two"}});
}

TEST_F(Keyboard, VerticalMovesKeepTheirX) {
    // With veoPutExtraSpaces (and no word wrap) every vertical move takes the caret's x anew.
    RunTable({{"abcdef\nab\nabcd|ef", "Up Up", "ab|cdef\nab\nabcdef"}});
    SetOptions({}, {veoPutExtraSpaces});
    RunTable({
        {"abcdef\nab\nabcd|ef", "Up Up", "abcd|ef\nab\nabcdef"}, // back to the x on the long line
        {"abcd|ef\nab\nabcdef", "Down Down", "abcdef\nab\nabcd|ef"},
        {"ab|c\nd", "Down", "abc\nd|"},
        {"ab|c\ndef", "S+Down", "ab[c\nde|]f"},
        {"ab|c\ndef", "Up", "ab|c\ndef"},                                   // the first line
        {"abc\nd|ef", "Down", "abc\nd|ef"},                                 // the last line
        {"abcdef\nab\nabcd|ef", "Up Up Right Down", "abcdef\nab|\nabcdef"}, // a horizontal move forgets x
        {"abc\nd[ef|]", "Up", "abc|\ndef"},
    });
}

TEST_F(Keyboard, PendingColumnsWithKeepColumnPos) {
    SetOptions({veoKeepColumnPos}, {veoWrapCaret});
    RunTable({
        {"ab|\ncd", "Right Right", "ab|+2\ncd"}, // the caret moves on into empty space
        {"ab|\ncd", "Right Right 'x'", "ab  x|\ncd"},
        {"ab|\ncd", "Right Right Left", "ab|+1\ncd"},
        {"ab|\ncd", "Right Back", "ab|\ncd"},
        {"abcdef|\nab\nx", "Down", "abcdef\nab|+4\nx"}, // the remembered x past a short line's end
        {"abcdef|\nab\nx", "Down Down", "abcdef\nab\nx|+5"},
        {"ab|\ncd", "Right Right Home", "|ab\ncd"},
    });
    // Typing spaces first needs veoPutExtraSpaces; without it the text goes in at the line end.
    SetOptions({}, {veoPutExtraSpaces});
    RunTable({{"ab|\ncd", "Right Right 'x'", "abx|\ncd"}});
    // veoWrapCaret makes Right at a line end go on to the next line.
    SetOptions({veoWrapCaret});
    RunTable({{"ab|\ncd", "Right", "ab\n|cd"}});
}

TEST_F(Keyboard, Deletion) {
    RunTable({
        {"ab|c", "Back", "a|c"},
        {"|abc", "Back", "|abc"},
        {"ab\n|cd", "Back", "ab|cd"},
        {"one two|", "C+Back", "one |"},
        {"a[bc|]d", "Back", "a|d"},
        {"a|bc", "Del", "a|c"},
        {"ab|\ncd", "Del", "ab|cd"},
        {"abc|", "Del", "abc|"},
        {"a[|bc]d", "Del", "a|d"},
        {"a|bc def\nx", "C+Del", "a|\nx"}, // to the end of the line
        {"ab|c", "S+Del", "a[|b]c"},       // only selects what a cut would take
        {"ab\n|c", "S+Del", "ab[|\n]c"},
        {"|abc", "S+Del", "|abc"},
    });
}

TEST_F(Keyboard, BackIndentReturnsToTheIndentationAbove) {
    SetOptions({veoBackIndent});
    RunTable({
        {"    x\n        |", "Back", "    x\n    |"},
        {"    x\n        |y", "Back", "    x\n    |y"},
        {"x\n    |", "Back", "x\n|"},
        {"    x\n      |  ", "Back", "    x\n     |  "}, // not at the end of the indentation
        {"  a\n    b\n        |", "Back Back", "  a\n    b\n  |"},
    });
    SetOptions({}, {veoBackIndent});
    RunTable({{"    x\n        |", "Back", "    x\n       |"}});
}

TEST_F(Keyboard, TypingAndOverwriting) {
    RunTable({
        {"ab|", "'xy'", "abxy|"},
        {"a[bc|]d", "'x'", "ax|d"},
        {"|", "#1", "|"},
        {"ab\ncd|", "#1", "[ab\ncd|]"},
        {"ab|", "#2 #5 #127", "ab|"}, // other control characters type nothing; Ctrl+E checks the text
    });
    edit.SetOverwrite(true);
    RunTable({
        {"a|bc", "'xy'", "axy|"},
        {"ab|\ncd", "'x'", "abx|\ncd"}, // at a paragraph's end nothing is overwritten
        {"a[bc|]d", "'x'", "ax|d"},
        {"a|b\ncd", "Enter", "ab\n|cd"}, // Enter moves to the next line
        {"ab\nc|d", "Enter", "ab\ncd\n|"},
    });
    edit.SetOverwrite(false);
    SetOptions({veoNoOverwriteBlocks});
    RunTable({{"a[bc|]d", "'x'", "abcx|d"}, {"a[|bc]d", "'x'", "ax|bcd"}});
    // The Insert key toggles overwriting with veoInsertKeyActive only.
    Load("a|bc");
    Run("Ins 'x'");
    EXPECT_EQ("ax|c", State());
    SetOptions({}, {veoInsertKeyActive});
    Run("Ins 'y'");
    EXPECT_EQ("axy|", State());
}

TEST_F(Keyboard, DiscardedTrailingBlanksWaitAsPendingColumns) {
    SetOptions({veoDiscardTrailingSpaces});
    RunTable({
        {"ab|", "' '", "ab|+1"},
        {"ab|", "' ' 'x'", "ab x|"},
        {"ab|", "Tab", "ab|+2"}, // to the next tab stop
        {"ab|", "Tab 'x'", "ab  x|"},
        {"a|b", "' '", "a |b"},
    });
}

TEST_F(Keyboard, TabStopsOfZeroOrInPixelsNeverDivide) {
    SetOptions({veoDiscardTrailingSpaces, veoAutoIndent});
    for (int32_t tabs : {0, -1, -3 * edit.SpaceWidth()}) {
        SCOPED_TRACE(tabs);
        edit.SetTabStops(tabs);
        const int32_t perTab = tabs == -3 * edit.SpaceWidth() ? 3 : 1;
        Load("ab|");
        Run("Tab");
        EXPECT_EQ(perTab - 2 % perTab, edit.ExtraCols());
        Load("\t\tab|");
        Run("Enter");
        EXPECT_EQ("\t\tab\n|+2", State()); // each tab counts one column without a positive TabStops
    }
}

TEST_F(Keyboard, BlanksBeforeALineEndArePassedOverWhenTheyWouldBeDiscarded) {
    SetOptions({veoDiscardTrailingSpaces});
    RunTable({
        {"a|  b", "Right", "a | b"},
        {"a |b", "Left", "a| b"},
        {"ab\n|cd", "Left", "ab|\ncd"},
        // Blanks left at a line end by a deletion are stepped over at once.
        {"ab|cd\nx", "'  ' Del Del Home Right Right", "ab|  \nx"},
        {"ab|cd\nx", "'  ' Del Del Home Right Right Right", "ab  \n|x"},
        {"ab|cd\nx", "'  ' Del Del Down Home Left", "ab|  \nx"}, // and back over them
    });
    SetOptions({}, {veoDiscardTrailingSpaces});
    RunTable({{"ab|  \nx", "Right", "ab | \nx"}, {"ab  \n|x", "Left", "ab  |\nx"}});
}

TEST_F(Keyboard, EnterWithAutoIndent) {
    RunTable({{"ab|cd", "Enter", "ab\n|cd"}, {"a[bc|]d", "Enter", "a\n|d"}});
    SetOptions({veoAutoIndent});
    RunTable({
        {"  ab|", "Enter", "  ab\n  |"},
        {"\t ab|", "Enter", "\t ab\n\t |"},
        {"    ab\n\n|", "Enter", "    ab\n\n\n|"}, // limited to the caret's column
        {"    ab\n  |", "Enter", "    ab\n  \n  |"},
        {"    a|b", "Enter", "    a\n    |b"},
        {"  |  ab", "Enter", "  \n  |  ab"},
        {"a[bc|]d", "Enter", "a\n|d"},
    });
    SetOptions({veoDiscardTrailingSpaces});
    RunTable({{"\t ab|", "Enter", "\t ab\n|+5"}, {"  ab|", "Enter 'x'", "  ab\n  x|"}});
}

TEST_F(Keyboard, TabAndSmartTabs) {
    RunTable({{"a|b", "Tab", "a\t|b"}, {"a[b|]c", "Tab", "a\t|c"}, {"a|b", "A+Tab", "a|b"}});
    SetOptions({veoSmartTabs});
    RunTable({
        {"abc  def\n|", "Tab", "abc  def\n     |"},
        {"abc  def\nab|", "Tab", "abc  def\nab   |"},
        {"abc  def g\nabc  d|", "Tab", "abc  def g\nabc  d   |"},
        {"abcdef\nabc\nabc|", "Tab", "abcdef\nabc\nabc   |"}, // the nearest long enough paragraph
        {"ab\nabcd|", "Tab", "ab\nabcd|"},                    // none is long enough
        {"|x", "Tab", "|x"},                                  // the first paragraph
    });
    EXPECT_EQ(u"", edit.SmartTabText());
    edit.SetWordWrap(true);
    Load("ab\n|");
    EXPECT_EQ(u"\t", edit.SmartTabText());
}

TEST_F(Keyboard, HotKeys) {
    RunTable({
        {"a|b", "C+T", "a\t|b"},
        {"a|b", "C+P", "a\n\f|b"},
        {"a[b|]c", "C+T", "a\t|c"},
    });
    // Clipboard keys (Ctrl+C, Ctrl+V and Ctrl+X arrive as their characters) and undo.
    RunTable({
        {"a[bc|]d", "#3 End #22", "abcdbc|"},
        {"a[bc|]d", "#24", "a|d"},
        {"a[bc|]d", "S+Del End S+Ins", "adbc|"},
        {"a[bc|]d", "C+Ins Home S+Ins", "bc|abcd"},
        {"a|b", "'xy' C+Z", "a|b"},
        {"a|b", "'xy' C+Z SC+Z", "axy|b"},
    });
    edit.SetStaticFormat(true);
    RunTable({
        {"a[bc|]d", "C+B",
         "a[\x02"
         "bc\x02|]d"},
        {"a|bcd", "C+J 'x'",
         "a\x01x|\x01"
         "bcd"},
    });
    edit.SetStaticFormat(false);
    edit.SetEnableHotKeys(false);
    RunTable({{"a|b", "C+T C+P", "a|b"}});
    edit.SetEnableHotKeys(true);
    edit.SetReadOnly(true);
    RunTable({
        {"a|b", "C+T 'x' Enter Tab Back Del C+Z", "a|b"},
        {"a|b", "Right S+Left", "a[|b]"}, // moves still work
    });
}

TEST_F(Keyboard, AKeyDownHandlerThatClearsTheKeySuppressesTheAction) {
    edit.OnKeyDown = [](TObject*, uint16_t& Key, TShiftState) {
        if (Key == VK_LEFT) Key = 0;
    };
    edit.OnKeyPress = [](TObject*, WideChar& Key) {
        if (Key == u'q') Key = 0;
    };
    RunTable({{"ab|c", "Left Right 'q' 'w'", "abcw|"}});
    // Up on the first line is offered to the key-down handling once more.
    int ups = 0;
    edit.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) { ups += Key == VK_UP; };
    Load("a\nb|");
    Run("Up");
    EXPECT_EQ(1, ups);
    Run("Up");
    EXPECT_EQ(3, ups);
    EXPECT_EQ("a|\nb", State());
}

TEST_F(Keyboard, TheInsertKeyReportsTheStyleChange) {
    int styles = 0;
    edit.OnStyleChange = [&](TObject*) { ++styles; };
    Load("a|b");
    Run("Ins");
    EXPECT_TRUE(edit.Overwrite());
    EXPECT_EQ(1, styles);
    Run("Ins");
    EXPECT_FALSE(edit.Overwrite());
    EXPECT_EQ(2, styles);
    Run("A+Ins S+Ins C+Ins");
    EXPECT_FALSE(edit.Overwrite());
    EXPECT_EQ(2, styles);
}

TEST_F(Keyboard, PersistentBlocksMoveOnlyTheCaret) {
    SetOptions({veoPersistentBlocks});
    RunTable({
        {"a[bc|]de", "Right", "a[bc]d|e"},
        {"a[bc|]de", "Right S+Right", "abcd[e|]"}, // the independent caret starts a new selection
        {"a[bc|]de", "S+Right", "a[bcd|]e"},
        {"a[|bc]de", "S+Left", "[|abc]de"},
        {"a[bc|]de", "End", "a[bc]de|"},
        {"a[bc|]de", "Left", "ab|cde"}, // Left keeps a selection only with veoBlockSelection
    });
    SetOptions({veoBlockSelection});
    // Typing replaces the selection wherever the caret stands, unless veoNoOverwriteBlocks.
    RunTable({{"a[bc|]de", "Left", "a[b|c]de"}, {"a[bc]de|", "'x'", "ax|de"}});
    // With veoNoOverwriteBlocks the kept block stays selected while the caret types, deletes and
    // breaks lines elsewhere, its ends following the text.
    SetOptions({veoPersistentBlocks, veoNoOverwriteBlocks});
    RunTable({
        {"a[bc]de|", "'xy'", "a[bc]dexy|"},
        {"a[bc|]de", "Right 'x'", "a[bc]dx|e"},
        {"xa[bc]d|e", "Home 'y'", "y|xa[bc]de"},
        {"a[bc]de|", "Back Back", "a[bc|]"}, // the caret meets the block's end
        {"a[bc]de|", "Enter", "a[bc]de\n|"},
    });
}

TEST_F(Keyboard, ColumnBlocksWithAltShift) {
    SetOptions({veoBlockSelection});
    RunTable({
        {"ab|cd\nefgh\nijkl", "SA+Right SA+Down", "ab[cd\nefg|]h\nijkl {cols 2..3 pars 0..1}"},
        {"ab|cd\nefgh\nijkl", "SA+Right SA+Down 'x'", "ab[cd\nefg|]h\nijkl {cols 2..3 pars 0..1}"},
        {"ab|cd\nefgh\nijkl", "SA+Right SA+Down Del", "abd\nef|h\nijkl"},
        {"ab|cd\nefgh\nijkl", "SA+Right SA+Down #27 'x'", "abd\nefx|h\nijkl"},
        {"ab|cd\nefgh\nijkl", "SA+Down SA+Down SA+Right SA+Right",
         "ab[cd\nefgh\nijkl|] {cols 2..4 pars 0..2}"},
        // Columns past a short line's end are pending.
        {"abc|d\nef\nijkl", "SA+Down", "abc[d\nef|+1]\nijkl {cols 3..3 pars 0..1}"},
        {"ab|cd\nefgh", "SA+Right Right", "abcd|\nefgh"}, // a move without Shift ends the block
        // Columns are visual: a tab spans up to the next stop (TabStops 4).
        {"\ta|bc\n\tabcd", "SA+Right SA+Down", "\ta[bc\n\tab|]cd {cols 5..6 pars 0..1}"},
        {"\ta|bc\n\tabcd", "SA+Right SA+Down Del", "\tac\n\ta|cd"},
    });
    SetOptions({}, {veoBlockSelection});
    RunTable({{"ab|cd\nefgh", "SA+Right SA+Down", "ab|cd\nefgh"}}); // passed on
    SetOptions({veoBlockSelection});
    edit.SetWordWrap(true);
    RunTable({{"ab|cd\nefgh", "SA+Right", "ab|cd\nefgh"}});
}

TEST_F(Keyboard, ReleasingAltEndsTheColumnOperation) {
    SetOptions({veoBlockSelection});
    Load("ab|cd\nefgh");
    Run("SA+Right");
    EXPECT_TRUE(edit.BlockOperation());
    Host().Send(KeyMessage(WM_KEYUP, VK_MENU));
    EXPECT_FALSE(edit.BlockOperation());
    Run("'x'"); // typed over the block now
    EXPECT_EQ("abx|d\nefgh", State());
    // Alt still held keeps the operation going across other keys.
    Load("ab|cd\nefgh");
    Run("SA+Right A+Down");
    EXPECT_TRUE(edit.BlockOperation());
}

TEST_F(Keyboard, WrappedLines) {
    edit.SetWordWrap(true);
    Host();
    // Twelve characters of the headless font per line.
    const int32_t frame = edit.Width() - edit.ClientWidth();
    edit.SetBounds(0, 0, 12 * edit.SpaceWidth() + edit.LeftMargin() + edit.RightMargin() + frame, 204);
    Load("|aaaa bbbb cccc dddd");
    ASSERT_EQ(2, edit.LineCount());
    const UnicodeString first = edit.LinesArray(0);
    const int32_t firstLength = int32_t(first.size());
    Run("End");
    EXPECT_EQ(firstLength, edit.SelStart());
    Run("Home");
    EXPECT_EQ(0, edit.SelStart());
    Run("Right Right Down");
    EXPECT_EQ(1, edit.SelLine());
    EXPECT_EQ(2, edit.SelCol());
    Run("S+Up");
    EXPECT_EQ(0, edit.SelLine());
    EXPECT_EQ(2, edit.SelStart());
    EXPECT_EQ(firstLength, edit.SelLength());
    Run("C+End");
    EXPECT_EQ(edit.CharCount(), edit.SelStart());
    Run("Up End");
    EXPECT_EQ(0, edit.SelLine());
    // Deleting and typing at a wrap: the paragraph stays one, its lines are laid again.
    Run("C+Home Down Home Back");
    EXPECT_EQ(firstLength - 1, edit.SelStart());
    EXPECT_EQ(u"aaaa bbbbcccc dddd", edit.Text());
    Run("' '");
    EXPECT_EQ(u"aaaa bbbb cccc dddd", edit.Text());
    EXPECT_EQ(firstLength, edit.SelStart());
    EXPECT_EQ(1, edit.ParagraphCount());
    Run("C+End S+Home Del");
    EXPECT_EQ(first, edit.Text());
    EXPECT_EQ(1, edit.LineCount());
}

TEST_F(Keyboard, FoldedParagraphsAreSkipped) {
    Load("p0\np1|\np2\np3\np4");
    TParagraphsList& list = *edit.IParList();
    list.MakeCollapsibleBlock(1, 3);
    ASSERT_TRUE(list.CollapseExpandBlock(1, 1, true));
    edit.RefreshDisplay();
    ASSERT_EQ(3, edit.IParList()->fVisibleLineCount);
    Run("Down");
    EXPECT_EQ("p0\np1\np2\np3\np4|", State());
    Run("Up");
    EXPECT_EQ("p0\np1|\np2\np3\np4", State());
    Run("Right");
    EXPECT_EQ("p0\np1\np2\np3\n|p4", State()); // into the fold: the start of its visible line
    Run("Left");
    EXPECT_EQ("p0\np1|\np2\np3\np4", State()); // back out: the end of the visible line above
    Run("C+End Up Up");
    EXPECT_EQ("p0|\np1\np2\np3\np4", State());
    Run("Down S+Down");
    EXPECT_EQ("p0\np1[\np2\np3\np4|]", State()); // the selection takes the folded paragraphs in
}

TEST_F(Keyboard, PagesMoveTheCaretAndTheDisplay) {
    UnicodeString text;
    for (int i = 0; i < 60; ++i)
        text += (i ? u"\r\nline " : u"line ") + UnicodeString(1, char16_t(u'a' + i % 26));
    Host().SetFocus();
    edit.SetText(text);
    edit.SetSelStart(0);
    const int32_t page = edit.DisplayLines();
    ASSERT_GT(page, 3);
    const int32_t lh = edit.LineHeightRT();
    Run("Right Right");
    Run("PgDn");
    EXPECT_EQ(page - 1, edit.SelLine());
    EXPECT_EQ(2, edit.SelCol());
    EXPECT_EQ((page - 1) * lh, edit.TopOrigin());
    Run("PgDn");
    EXPECT_EQ(2 * (page - 1), edit.SelLine());
    Run("PgUp");
    EXPECT_EQ(page - 1, edit.SelLine());
    EXPECT_EQ((page - 1) * lh, edit.TopOrigin());
    Run("S+PgUp");
    EXPECT_EQ(0, edit.SelLine());
    EXPECT_EQ(2, edit.SelStart());
    EXPECT_EQ(edit.SelStopNav()->Pos() - 2, edit.SelLength());
    EXPECT_EQ(0, edit.TopOrigin());
    Run("C+PgDn");
    EXPECT_EQ(page - 1, edit.SelLine());
    Run("C+End PgDn");
    EXPECT_EQ(59, edit.SelLine());
    Run("C+Home PgUp");
    EXPECT_EQ(0, edit.SelStart());
}

TEST_F(Keyboard, DisplayOnlyScrollsAndNeverMovesTheCaret) {
    UnicodeString text;
    for (int i = 0; i < 60; ++i) text += (i ? u"\r\n" : u"") + UnicodeString(size_t(300), u'x');
    Host().SetFocus();
    edit.SetText(text);
    edit.LayOutParagraphs(0, edit.ParagraphCount() - 1);
    edit.SetSelStart(5);
    edit.SetDisplayOnly(true);
    const int32_t page = edit.DisplayLines();
    const int32_t lastPage = 60 - page + 1;
    const int32_t width = edit.ClientWidth();
    const int32_t rightmost = edit.MaxLineWidth() + edit.RightMargin() - width;
    const struct {
        const char* keys;
        int32_t topLine, left;
    } cases[] = {
        {"Down Down", 2, 0},
        {"Up", 1, 0},
        {"PgDn", 1 + page - 1, 0},
        {"C+PgDn", lastPage, 0},
        {"PgDn", lastPage, 0},
        {"PgUp", lastPage - page + 1, 0},
        {"C+PgUp", 0, 0},
        {"Up", 0, 0},
        {"Right", 0, width / 5 + 1},
        {"End", 0, rightmost},
        {"Right", 0, rightmost},
        {"Left", 0, rightmost - width / 5 - 1},
        {"Home", 0, 0},
        {"Left", 0, 0},
        {"'abc' Del Back Enter", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Run(c.keys);
        EXPECT_EQ(c.topLine, edit.FirstVisibleLine());
        EXPECT_EQ(c.left, edit.LeftOrigin());
        EXPECT_EQ(5, edit.SelStart());
        EXPECT_EQ(0, edit.SelLength());
    }
    EXPECT_EQ(text, edit.Text());
}

TEST_F(Keyboard, MovesBringTheCaretIntoView) {
    UnicodeString text;
    for (int i = 0; i < 60; ++i) text += (i ? u"\r\n" : u"") + UnicodeString(size_t(200), u'x');
    Host().SetFocus();
    edit.SetText(text);
    edit.SetSelStart(0);
    Run("C+End");
    EXPECT_GT(edit.TopOrigin(), 0);
    EXPECT_GT(edit.LeftOrigin(), 0);
    EXPECT_LT(edit.CaretY(), edit.ClientHeight());
    EXPECT_LT(edit.CaretX(), edit.ClientWidth());
    Run("C+Home");
    EXPECT_EQ(0, edit.TopOrigin());
    EXPECT_EQ(0, edit.LeftOrigin());
}

TEST_F(Keyboard, OneSelectionReportPerKey) {
    Load("ab|cd\nef");
    int moves = 0;
    edit.OnSelMove = [&](TObject*) { ++moves; };
    Run("S+Right");
    EXPECT_EQ(1, moves);
    Run("Down");
    EXPECT_EQ(2, moves);
    Run("Up");
    EXPECT_EQ(3, moves);
    // Pending columns count as moves of the caret.
    SetOptions({veoKeepColumnPos}, {veoWrapCaret});
    Load("ab|");
    moves = 0;
    Run("Right Right Back");
    EXPECT_EQ("ab|+1", State());
    EXPECT_EQ(3, moves);
}

TEST_F(Keyboard, CompositionCommitsItsResultOnce) {
    Load("ab|cd");
    int changes = 0, before = 0;
    edit.OnChange = [&](TObject*) { ++changes; };
    edit.OnBeforeChange = [&](TObject*, const WideChar*&) { ++before; };
    auto& host = Host();
    host.Send(WM_IME_STARTCOMPOSITION);
    EXPECT_TRUE(edit.InComposition());
    ASSERT_TRUE(host.ImePosition().has_value());
    EXPECT_EQ(edit.CaretX(), host.ImePosition()->X);
    EXPECT_EQ(edit.CaretY(), host.ImePosition()->Y);
    host.Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    EXPECT_EQ("ab|cd", State()); // the text being composed is the host's to show
    const UnicodeString result = u"\u65e5\u672c";
    TMessage commit;
    commit.Msg = WM_IME_COMPOSITION;
    commit.WParam = uintptr_t(result.c_str());
    commit.LParam = GCS_RESULTSTR;
    EXPECT_EQ(1, host.Send(commit)); // taken: the host sends no characters for it
    host.Send(WM_IME_ENDCOMPOSITION);
    EXPECT_FALSE(edit.InComposition());
    EXPECT_EQ(u"ab\u65e5\u672ccd", edit.Text());
    EXPECT_EQ(4, edit.SelStart());
    EXPECT_EQ(1, changes);
    EXPECT_EQ(1, before); // one replacement: one undo record
    // The window follows the caret while composing: a character moves it, without the font.
    host.Send(WM_IME_STARTCOMPOSITION);
    host.Send(KeyMessage(WM_CHAR, u'z'));
    EXPECT_EQ(edit.CaretX(), host.ImePosition()->X);
    EXPECT_NE(std::string::npos, host.LogText().find("SetImeCompositionPos(" + std::to_string(edit.CaretX()) +
                                                     "," + std::to_string(edit.CaretY()) + ")"));
    host.Send(WM_IME_ENDCOMPOSITION);
}

TEST_F(Keyboard, AnAbandonedCompositionLeavesTheTextAlone) {
    Load("a[b|]c");
    int changes = 0;
    edit.OnChange = [&](TObject*) { ++changes; };
    auto& host = Host();
    host.Send(WM_IME_STARTCOMPOSITION);
    host.Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    host.Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    host.Send(WM_IME_ENDCOMPOSITION);
    EXPECT_EQ("a[b|]c", State());
    EXPECT_EQ(0, changes);
    // A result announced without a carrier arrives as characters, typed one by one.
    host.Send(WM_IME_STARTCOMPOSITION);
    EXPECT_EQ(0, host.Send(WM_IME_COMPOSITION, 0, GCS_RESULTSTR));
    host.Send(KeyMessage(WM_CHAR, u'x'));
    host.Send(WM_IME_ENDCOMPOSITION);
    EXPECT_EQ("ax|c", State());
    // A read-only editor takes no composed text; control codes in a result are dropped.
    edit.SetReadOnly(true);
    const UnicodeString result = u"q";
    TMessage commit;
    commit.Msg = WM_IME_COMPOSITION;
    commit.WParam = uintptr_t(result.c_str());
    commit.LParam = GCS_RESULTSTR;
    host.Send(commit);
    EXPECT_EQ("ax|c", State());
    edit.SetReadOnly(false);
    const UnicodeString withCodes = u"\r\ny\t";
    commit.WParam = uintptr_t(withCodes.c_str());
    host.Send(commit);
    EXPECT_EQ("axy|c", State());
}

TEST_F(Keyboard, StyleCodesArePassedOver) {
    // The text of a style ends with the codes that restore the style before it.
    edit.SetStaticFormat(true);
    RunTable({
        {"a|\x01"
         "b",
         "Right",
         "a\x01"
         "b|\x01"},
        {"a\x01|b", "Left",
         "|a\x01"
         "b\x01"},
        {"a\x01"
         "b|",
         "Left", "a\x01|b\x01"},
        // Backspace takes the visible character before the codes; the codes that style what
        // follows are put back.
        {"a\x01|b", "Back", "\x01|b\x01"},
        {"a|\x01\x02"
         "b",
         "Del", "a|"},
    });
    edit.SetPassOverCodes(false);
    RunTable({{"a|\x01"
               "b",
               "Right", "a\x01|b\x01"},
              {"a\x01|b", "Left",
               "a|\x01"
               "b\x01"}});
}

TEST_F(Keyboard, TheApplicationsKeyOpensTheAssignedMenuAtTheCaret) {
    TPopupMenu menu(nullptr);
    edit.SetPopupMenu(&menu);
    Load("ab|c");
    auto& menus = headless::InstallHeadlessBackEnd().HeadlessMenus();
    const int before = menus.PopupCount();
    Run("Apps");
    EXPECT_EQ(before + 1, menus.PopupCount());
    EXPECT_EQ(&menu, menus.LastMenu());
    const TPoint at = edit.ClientToScreen({edit.CaretX(), edit.CaretY()});
    EXPECT_EQ(at.X, menus.LastPosition().X);
    EXPECT_EQ(at.Y, menus.LastPosition().Y);
    EXPECT_EQ("ab|c", State());
    edit.SetPopupMenu(nullptr);
}

TEST_F(Keyboard, AnEditorFreedByAHandlerDuringAKeystroke) {
    // Run under AddressSanitizer: the handlers below free the editor in the middle of the key.
    const struct {
        uint32_t msg;
        uint16_t code;
        TShiftState shift;
        bool changes, moves; // which of OnChange and OnSelMove the key fires
    } keys[] = {
        {WM_CHAR, u'x', {}, true, true},
        {WM_CHAR, 13, {}, true, true},
        {WM_KEYDOWN, VK_BACK, {}, true, true},
        {WM_KEYDOWN, VK_DELETE, {}, true, false},
        {WM_KEYDOWN, VK_T, {ssCtrl}, true, true},
        {WM_CHAR, 9, {}, true, true},
        {WM_KEYDOWN, VK_RIGHT, {ssShift}, false, true},
        {WM_KEYDOWN, VK_UP, {}, false, true},
    };
    for (const auto& k : keys) {
        for (bool byChange : {true, false}) {
            if (!(byChange ? k.changes : k.moves)) continue;
            SCOPED_TRACE(testing::Message()
                         << k.msg << " " << k.code << (byChange ? " OnChange" : " OnSelMove"));
            auto* other = new TVelinEdit(nullptr);
            other->SetUpdateMode(umOnNeed);
            other->SetWordWrap(false);
            auto& host = HeadlessHost(*other);
            host.SetFocus();
            other->SetText(u"ab\r\ncd");
            other->SetSelStart(5);
            bool gone = false;
            auto* nav = new TVelinNavigator(other);
            nav->SetOnFree([&](TObject*) { gone = true; });
            if (byChange)
                other->OnChange = [&](TObject*) { delete other; };
            else
                other->OnSelMove = [&](TObject*) { delete other; };
            host.Send(KeyMessage(k.msg, k.code, k.shift));
            EXPECT_TRUE(gone);
            if (!gone) delete other;
            EXPECT_EQ(0, TVelinEdit::DeferredDestroyCount());
        }
    }
}
