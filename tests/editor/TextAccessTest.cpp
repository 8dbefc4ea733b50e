// Reading the text through buffers, offsets and paragraph numbers, writing one paragraph with the
// caret kept, and loading that tells its listeners and reloads without losing characters.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velin;
using namespace std::string_literals;

namespace {

// Checks how the editor's text is read through buffers, offsets and paragraph numbers, and what a
// write to one paragraph does to the selection. The fixture gives each test a fresh editor without
// word wrap, so display lines and paragraphs have the same numbers. Further tests follow loading
// through a listener and event handlers, make an edit fail through OnBeforeChange, and switch
// wrapping per paragraph in an editor with a headless host. Many of them end by asking for a lock
// count of zero and an intact structure, since an exception could leave either wrong.
class TextAccess : public ::testing::Test {
protected:
    void SetUp() override { edit.SetWordWrap(false); }
    void Check() { EXPECT_NO_THROW(edit.CheckIntegrity()); }
    TVelinEdit edit{nullptr};
};

// A buffer with guards on both sides, so that a write outside the size given shows.
struct TGuardedBuffer {
    // A negative size counts as zero, so the two guards exist in any case and a size of -5 gives
    // just "##".
    explicit TGuardedBuffer(int32_t Size) : Units(size_t(std::max(Size, 0)) + 2, u'#') {}
    WideChar* Data() { return Units.data() + 1; }
    // Takes the units by range and not up to a terminator, so zeros and the guards behind them
    // take part in the comparison.
    UnicodeString All() const { return UnicodeString(Units.begin(), Units.end()); }
    std::vector<WideChar> Units;
};

// The size includes the terminating zero: size 3 gives two characters and a zero, size 1 only the
// zero, and size 0 or less writes nothing. The returned count leaves the zero out.
TEST_F(TextAccess, TextBuffersCopyAtMostTheirSizeLessOneAndNothingForSizesBelowOne) {
    edit.SetText(u"ab\r\ncd");
    struct TCase {
        int32_t Size;
        int32_t Count;
        UnicodeString Buffer; // with the guards
    };
    // The s suffix keeps the zeros inside the literals. In the row of size 9 the text and its zero
    // take 7 units, so two units of the buffer and the guard must still be '#'.
    const TCase cases[] = {
        {-5, 0, u"##"s},        {0, 0, u"##"s},           {1, 0, u"#\0#"s},           {3, 2, u"#ab\0#"s},
        {5, 4, u"#ab\r\n\0#"s}, {7, 6, u"#ab\r\ncd\0#"s}, {9, 6, u"#ab\r\ncd\0###"s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Size);
        TGuardedBuffer buffer(c.Size);
        EXPECT_EQ(c.Count, edit.GetTextBuf(c.Size < 0 ? buffer.Units.data() + 1 : buffer.Data(), c.Size));
        EXPECT_EQ(c.Buffer, buffer.All());
    }
    EXPECT_EQ(6, edit.GetTextLen());
}

TEST_F(TextAccess, TheSelectionBufferStartsAtTheLeftEndWhicheverWayTheSelectionRuns) {
    edit.SetText(u"hello world");
    for (int32_t length : {5, -5}) {
        SCOPED_TRACE(length);
        // Both rounds select 6 to 11, "world": once from 6 with length 5, once from 11 with length
        // -5.
        edit.SetSelStart(length > 0 ? 6 : 11);
        edit.SetSelLength(length);
        TGuardedBuffer full(8), cut(3), none(0);
        EXPECT_EQ(5, edit.GetSelTextBuf(full.Data(), 8));
        // The explicit length 10 is the buffer's 8 units plus two guards; without it the literal
        // would end at its zero.
        EXPECT_EQ(UnicodeString(u"#world\0###", 10), full.All());
        EXPECT_EQ(2, edit.GetSelTextBuf(cut.Data(), 3));
        EXPECT_EQ(UnicodeString(u"#wo\0#", 5), cut.All());
        EXPECT_EQ(0, edit.GetSelTextBuf(none.Data(), 0));
        EXPECT_EQ(u"##", none.All());
    }
}

TEST_F(TextAccess, PartBuffersAreClampedAndNullOnlyForAReversedRange) {
    edit.SetText(u"abc\r\nde");
    struct TCase {
        int32_t Start, Stop;
        const char16_t* Expected; // null: no buffer
    };
    // The text is 7 units long, so -4..2 is read as 0..2 and 2..100 as 2..7. An empty range inside
    // the text, 3..3, gives an empty string and not null. Ranges wholly outside, such as 50..60,
    // give null like the reversed 5..2, so a caller has to test the pointer before reading.
    const TCase cases[] = {{-4, 2, u"ab"},    {2, 100, u"c\r\nde"}, {3, 3, u""},         {5, 2, nullptr},
                           {50, 60, nullptr}, {-9, -3, nullptr},    {0, 7, u"abc\r\nde"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Start << ".." << c.Stop);
        const TVelinEdit::TTextBuffer part = edit.GetTextPartBuf(c.Start, c.Stop);
        if (c.Expected == nullptr) {
            EXPECT_EQ(nullptr, part.get());
        } else {
            ASSERT_NE(nullptr, part.get());
            EXPECT_EQ(UnicodeString(c.Expected), UnicodeString(part.get()));
        }
    }
}

TEST_F(TextAccess, OffsetsAndIndicesOutsideTheTextAreRefused) {
    edit.SetText(u"ab\r\n\r\ncd");
    const UnicodeString text = edit.Text();
    for (int32_t i = 0; i < int32_t(text.size()); ++i) EXPECT_EQ(text[size_t(i)], edit.Chars(i)) << i;
    EXPECT_THROW(edit.Chars(-1), EListError);
    EXPECT_THROW(edit.Chars(edit.CharCount()), EListError);

    // A break belongs to the paragraph it ends: offsets 2 and 3, the first CR and LF, are still
    // paragraph 0. There are nine entries for eight characters because the offset at the very end
    // is valid here, while Chars refuses it.
    const int32_t expectedPar[] = {0, 0, 0, 0, 1, 1, 2, 2, 2};
    for (int32_t offset = 0; offset <= edit.CharCount(); ++offset)
        EXPECT_EQ(expectedPar[offset], edit.PargrphNumber(offset)) << offset;
    EXPECT_THROW(edit.PargrphNumber(-1), EListError);
    EXPECT_THROW(edit.PargrphNumber(edit.CharCount() + 1), EListError);

    // Paragraph 2 starts at 6: two letters, the first break, and the second break that makes up
    // the empty paragraph.
    EXPECT_EQ(6, edit.PargrphOffset(2));
    EXPECT_THROW(edit.PargrphOffset(3), EListError);
    EXPECT_THROW(edit.PargrphBuf(-1), EListError);
    EXPECT_THROW(edit.ParBuffers(3), EListError);
}

TEST_F(TextAccess, ParagraphAndLineBuffersHoldTheirTextAndAnEmptyParagraphAnEmptyString) {
    edit.SetText(u"first\r\n\r\nthird");
    EXPECT_EQ(u"first", UnicodeString(edit.PargrphBuf(0).get()));
    EXPECT_EQ(u"", UnicodeString(edit.PargrphBuf(1).get()));
    ASSERT_NE(nullptr, edit.ParBuffers(1));
    EXPECT_EQ(u"", UnicodeString(edit.ParBuffers(1)));
    EXPECT_EQ(u"third", UnicodeString(edit.ParBuffers(2)));
    EXPECT_EQ(u"third", UnicodeString(edit.LinesBuf(2).get()));
    // A line number out of range gives null here, whereas PargrphBuf and ParBuffers raise
    // EListError for a bad paragraph number.
    EXPECT_EQ(nullptr, edit.LinesBuf(3).get());
    EXPECT_EQ(nullptr, edit.LinesBuf(-1).get());
}

// A caret behind the written paragraph moves by the change in length: "ONE!!" is two units longer
// than "one", so 11 becomes 13, and "a\r\nb" is one longer, so 11 becomes 12. A caret before it
// stays. When the caret is in the paragraph itself, it goes to the paragraph's start and the
// selection is dropped: 6,2 becomes 5,0. An index beyond the last paragraph fills the gap with
// empty ones, so index 4 also creates paragraph 3.
TEST_F(TextAccess, WritingAParagraphKeepsTheCaretAndSelectionWhereTheyWere) {
    struct TCase {
        const char* Name;
        int32_t Index;
        const char16_t* Text;
        int32_t SelStart, SelLength; // before
        const char16_t* Expected;
        int32_t NewSelStart, NewSelLength; // after
    };
    // "one\r\ntwo\r\nthree": paragraph 1 starts at 5, paragraph 2 at 10.
    const TCase cases[] = {
        {"before the caret, longer", 0, u"ONE!!", 11, 2, u"ONE!!\r\ntwo\r\nthree", 13, 2},
        {"before the caret, with a break", 0, u"a\r\nb", 11, -1, u"a\r\nb\r\ntwo\r\nthree", 12, -1},
        {"after the caret", 2, u"3", 1, 2, u"one\r\ntwo\r\n3", 1, 2},
        {"the caret's paragraph", 1, u"TWO2", 6, 2, u"one\r\nTWO2\r\nthree", 5, 0},
        {"beyond the last", 4, u"five", 2, 0, u"one\r\ntwo\r\nthree\r\n\r\nfive", 2, 0},
        {"null empties it", 1, nullptr, 0, 3, u"one\r\n\r\nthree", 0, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        edit.SetText(u"one\r\ntwo\r\nthree");
        edit.SetSelStart(c.SelStart);
        edit.SetSelLength(c.SelLength);
        edit.setParsBuf(c.Index, c.Text);
        EXPECT_EQ(UnicodeString(c.Expected), edit.Text());
        EXPECT_EQ(c.NewSelStart, edit.SelStart());
        EXPECT_EQ(c.NewSelLength, edit.SelLength());
        EXPECT_EQ(0, edit.LockedCount());
        Check();
    }
    // Only the upper end is open: a negative index is refused, not clamped.
    EXPECT_THROW(edit.setParsBuf(-1, u"x"), EListError);
    edit.SetParsArray(0, u"via the array");
    EXPECT_EQ(u"via the array", edit.ParsArray(0));
}

class TEventLog : public IvesNotify {
public:
    // New content is looked at first, so one notification carrying both events would log "new
    // change ". The "change new " expected below therefore proves two notifications in that order.
    void Notify(TComponent*, TveEvents Events) override {
        if (Events.Contains(veeNewContent)) Log += "new ";
        if (Events.Contains(veeChange)) Log += "change ";
    }
    std::string Log;
};

TEST_F(TextAccess, ALoadTellsChangeAndThenNewContentButAFailedOneNeither) {
    TEventLog log;
    edit.NotifyList().Add(&log);
    std::vector<std::pair<int32_t, int32_t>> parsed;
    edit.OnParse = [&](TObject*, int32_t From, int32_t To) { parsed.push_back({From, To}); };
    int changes = 0;
    edit.OnChange = [&](TObject*) { ++changes; };
    TMemoryStream in;
    // Five UTF-16 units are 10 bytes. The handler must see them as one parsed range, 0 to 5, which
    // includes both units of the break.
    in.WriteBuffer(u"ab\r\nc", 10);
    in.SetPosition(0);
    edit.LoadFromStream(in, false);
    EXPECT_EQ("change new ", log.Log);
    EXPECT_EQ(1, changes);
    ASSERT_EQ(1u, parsed.size());
    EXPECT_EQ(std::make_pair(0, 5), parsed[0]);

    class TFailing : public TMemoryStream {
        int64_t Read(void*, int64_t) override { throw EReadError(u"gone"); }
    } failing;
    // Four bytes are put in so that the stream is not empty and the load has a reason to call
    // Read, which raises at once.
    failing.WriteBuffer("x\0y\0", 4);
    failing.SetPosition(0);
    log.Log.clear();
    EXPECT_THROW(edit.LoadFromStream(failing, false), EReadError);
    EXPECT_EQ("", log.Log);
    EXPECT_EQ(1, changes);
    EXPECT_EQ(0, edit.LockedCount());
    Check();
    // The editor belongs to the fixture and outlives this local listener, so it must not keep a
    // pointer to it.
    edit.NotifyList().Unregister(&log);
}

TEST_F(TextAccess, ReloadsForStaticStylesAndTrailingBlanksKeepEveryCharacter) {
    // The text mixes characters beyond 8 bits, a surrogate pair and blanks at both paragraph ends.
    // A reload that went through an 8-bit encoding or trimmed too early would show up in the
    // comparisons.
    const UnicodeString wide = u"\u0141\u00f3d\u017a \u4e2d\u6587 \U0001F600 \u20ac  \r\n\u0394x\t";
    edit.SetText(wide);
    edit.SetStaticFormat(true);
    EXPECT_EQ(wide, edit.Text());
    edit.SetStaticFormat(false);
    EXPECT_EQ(wide, edit.Text());
    // SetOptions takes the whole set, so the present options are copied and one is added; passing
    // the new option alone would drop the others.
    edit.SetOptions([&] {
        TVelinEditOptions o = edit.Options();
        o.Include(veoDiscardTrailingSpaces);
        return o;
    }());
    EXPECT_EQ(u"\u0141\u00f3d\u017a \u4e2d\u6587 \U0001F600 \u20ac\r\n\u0394x", edit.Text());
    Check();
}

} // namespace

namespace {

// Every command that takes an update lock gives it back when the edit under it raises.
TEST(TextCommandLocks, AnEditThatRaisesLeavesNoLockBehind) {
    struct TCase {
        const char* Name;
        std::function<void(TVelinEdit&)> Command;
    };
    TVelinEdit donor(nullptr);
    donor.SetText(u"abc");
    // DynText supplies the string in the form SetDynText takes, so that row gets as far as the
    // edit that raises.
    const UnicodeString transfer = donor.DynText(0, 3);
    // Index 5 lies beyond the two paragraphs, so that row covers the path that has to add
    // paragraphs. The text must come out unchanged there too, with no empty ones left at the end.
    const TCase cases[] = {
        {"setParsBuf", [](TVelinEdit& E) { E.setParsBuf(1, u"new"); }},
        {"setParsBuf beyond the last", [](TVelinEdit& E) { E.setParsBuf(5, u"new"); }},
        {"SetDynText", [&](TVelinEdit& E) { E.SetDynText(0, 2, transfer); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelinEdit edit(nullptr);
        edit.SetWordWrap(false);
        edit.SetText(u"one\r\ntwo");
        // Set after the text, so that only the command under test meets the exception.
        edit.OnBeforeChange = [](TObject*, const WideChar*&) { throw EListError(u"refused"); };
        EXPECT_THROW(c.Command(edit), EListError);
        EXPECT_EQ(0, edit.LockedCount());
        EXPECT_EQ(u"one\r\ntwo", edit.Text());
        EXPECT_NO_THROW(edit.CheckIntegrity());
    }
}

} // namespace

namespace {

TEST(ParagraphProperties, ColoursAreStoredAndWrappingIsSwitchedPerParagraph) {
    headless::InstallHeadlessBackEnd().Reset();
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umImmediate);
    // The width of 120 forces the long first paragraph to wrap. The assertion on more than two
    // lines makes sure of this, as the later checks would mean little without it.
    edit.SetBounds(0, 0, 120, 200);
    headless::HeadlessHost(edit);
    edit.SetText(u"many short words that will never fit on one line\r\nshort");
    edit.SetParagraphsBackground(1, TColor(0x00FF00));
    edit.SetParagraphsForeground(1, TColor(0x0000FF));
    EXPECT_EQ(TColor(0x00FF00), edit.ParagraphsBackground(1));
    EXPECT_EQ(TColor(0x0000FF), edit.ParagraphsForeground(1));
    EXPECT_THROW(edit.SetParagraphsBackground(2, 0), EListError);

    const int32_t wrapped = edit.LineCount();
    ASSERT_GT(wrapped, 2);
    EXPECT_TRUE(edit.ParagraphsWrapable(0));
    edit.SetParagraphsWrapable(0, false);
    EXPECT_FALSE(edit.ParagraphsWrapable(0));
    // One line for each of the two paragraphs, so the change of the flag alone must have led to a
    // new layout.
    EXPECT_EQ(2, edit.LineCount());
    edit.BeginUpdate();
    edit.SetParagraphsWrapable(0, true);
    EXPECT_EQ(2, edit.LineCount()); // laid out when the lock goes
    edit.EndUpdate();
    EXPECT_EQ(wrapped, edit.LineCount());
    EXPECT_NO_THROW(edit.CheckIntegrity());
    headless::InstallHeadlessBackEnd().Reset();
}

} // namespace
