// Clipboard round trips on the headless clipboard (plain text, column blocks by their marker,
// text of other programs, empty and huge selections), InsertBlock, the popup menu's items and
// commands, and the edit-action queries.
#include "editor/VelinEdit.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/Clipboard.h"
#include "platform/Menus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace velin;
using velin::headless::HeadlessHost;

namespace {

// Changes one option by taking the current set, adding or removing the one element and writing the
// whole set back. The other options keep their state, so two calls in a row add up, as the tests
// that need a kept block rely on.
void SetOption(TVelinEdit& Edit, TVelinEditOption Option, bool On) {
    TVelinEditOptions options = Edit.Options();
    if (On)
        options.Include(Option);
    else
        options.Exclude(Option);
    Edit.SetOptions(options);
}

// Two independent editors that share the headless clipboard: most round trips copy from edit and
// paste into other, so what arrives can have come only through the clipboard.
class EditClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        headless::InstallHeadlessBackEnd().Reset();
        for (TVelinEdit* e : {&edit, &other}) {
            e->SetUpdateMode(umOnNeed);
            e->SetWordWrap(false);
            e->SetTabStops(4);
        }
    }
    // The clipboard belongs to the back end, not to the fixture, so it is reset here as well as in
    // SetUp; otherwise text left by one test would be pasted by a later one.
    void TearDown() override { headless::InstallHeadlessBackEnd().Reset(); }
    // Calling InstallHeadlessBackEnd again hands back the back end in place with its contents;
    // just Reset empties it. The tests depend on this when they look at the board after a copy.
    headless::THeadlessClipboard& Board() { return headless::InstallHeadlessBackEnd().HeadlessClipboard(); }
    // ASSERT_EQ leaves just this helper, not the calling test: when the paragraph list reports a
    // broken invariant, CheckIntegrity is skipped and the test goes on.
    void Check(TVelinEdit& E) {
        ASSERT_EQ("", E.IParList()->CheckInvariants());
        E.CheckIntegrity();
    }

    TVelinEdit edit{nullptr};
    TVelinEdit other{nullptr};
};

} // namespace

TEST_F(EditClipboard, PlainTextRoundTrip) {
    edit.SetText(u"first line\r\nsecond line");
    edit.SetSelStart(6);
    // From index 6, 12 units cover "line" (4), CR LF (2) and "second" (6); a break counts as two
    // positions.
    edit.SetSelLength(12); // "line\r\nsecond"
    edit.CopyToClipboard();
    EXPECT_EQ(u"line\r\nsecond", Clipboard().Text());
    EXPECT_FALSE(Clipboard().HasFormat(TVelinEdit::ColumnBlockClipboardFormat()));
    EXPECT_EQ(std::vector<uint32_t>{CF_UNICODETEXT}, Board().Formats());

    other.SetText(u"<>");
    other.SetSelStart(1);
    other.PasteFromClipboard();
    EXPECT_EQ(u"<line\r\nsecond>", other.Text());
    // The caret ends behind the pasted text: position 1 plus 12 units.
    EXPECT_EQ(13, other.SelStart());
    Check(other);

    edit.CutToClipboard();
    // Copying left the selection in place, so the cut takes the same 12 units. The space before
    // "line" and the one after "second" both stay, hence two spaces.
    EXPECT_EQ(u"first  line", edit.Text());
    EXPECT_EQ(u"line\r\nsecond", Clipboard().Text());
    Check(edit);
}

TEST_F(EditClipboard, ColumnBlockRoundTripByItsMarker) {
    const UnicodeString block = u"cde\r\nklm\r\n";
    const struct {
        const char* name;
        bool blockOption;
        const char16_t* target;
        // A character index into the text, from which the column is worked out. In the tab case
        // index 2 lies behind the tab, which with tab stops of 4 is column 4, so the second line
        // gets its part after four x's.
        int32_t caret;
        const char16_t* after;
    } cases[] = {
        {"into a block editor at the caret's column", true, u"1234\r\n5678\r\n9", 1,
         u"1cde234\r\n5klm678\r\n9"},
        {"short lines are padded up to the column", true, u"1234\r\n5\r\n", 3, u"123cde4\r\n5  klm\r\n"},
        {"lines beyond the text are appended", true, u"1234", 2, u"12cde34\r\n  klm"},
        {"tabs count as their columns", true, u"a\tb\r\nxxxxxxxx", 2, u"a\tcdeb\r\nxxxxklmxxxx"},
        {"without the option it is ordinary text", false, u"1234\r\n5678", 1, u"1cde\r\nklm\r\n234\r\n5678"},
    };
    edit.SetText(u"abcdefgh\r\nijklmnop\r\nqrstuvwx");
    edit.SelectBlock(2, 0, 5, 1);
    edit.CopyToClipboard();
    EXPECT_EQ(block, Clipboard().Text());
    const auto marker = Clipboard().Data(TVelinEdit::ColumnBlockClipboardFormat());
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(std::vector<uint8_t>{2}, *marker);
    EXPECT_EQ(u"Borland IDE Block Type", ClipboardFormatName(TVelinEdit::ColumnBlockClipboardFormat()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker stays on the clipboard for all cases, so the receiving editor's option alone
        // makes the difference. With it off, the block's closing CR LF is pasted too and pushes
        // "234" onto a line of its own.
        SetOption(other, veoBlockSelection, c.blockOption);
        other.SetText(c.target);
        other.SetSelStart(c.caret);
        other.PasteFromClipboard();
        EXPECT_EQ(c.after, other.Text());
        Check(other);
    }
}

TEST_F(EditClipboard, TheMarkerDecidesAndForeignTextIsPlain) {
    const uint32_t format = TVelinEdit::ColumnBlockClipboardFormat();
    const struct {
        const char* name;
        // Kept apart from bytes because a marker of zero length differs from no marker: the first
        // pastes as a block, the second as plain text. In {3, 2} the leading 3 makes it plain; the
        // 2 behind it does not count.
        bool marker;
        std::vector<uint8_t> bytes;
        const char16_t* after;
    } cases[] = {
        {"another program's text, no marker", false, {}, u"1ab\r\ncd\r\n234\r\n5678"},
        {"a marker of 2", true, {2}, u"1ab234\r\n5cd678"},
        {"an empty marker block counts as a block", true, {}, u"1ab234\r\n5cd678"},
        {"a marker of another value is plain", true, {3, 2}, u"1ab\r\ncd\r\n234\r\n5678"},
    };
    SetOption(other, veoBlockSelection, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and marker are put down between one Open and Close, so that both formats are on the
        // clipboard together when the paste looks for them.
        Clipboard().Open();
        Clipboard().SetText(u"ab\r\ncd\r\n");
        if (c.marker) Clipboard().SetData(format, c.bytes);
        Clipboard().Close();
        other.SetText(u"1234\r\n5678");
        other.SetSelStart(1);
        other.PasteFromClipboard();
        EXPECT_EQ(c.after, other.Text());
        Check(other);
    }
}

TEST_F(EditClipboard, EmptySelectionsAndEmptyClipboardsChangeNothing) {
    Clipboard().SetText(u"kept");
    edit.SetText(u"hello");
    edit.SetSelStart(2);
    // With nothing selected, copy and cut must leave the clipboard alone rather than replace
    // "kept" with an empty string.
    edit.CopyToClipboard();
    edit.CutToClipboard();
    EXPECT_EQ(u"kept", Clipboard().Text());
    EXPECT_EQ(u"hello", edit.Text());

    Board().Clear();
    edit.PasteFromClipboard();
    EXPECT_EQ(u"hello", edit.Text());
    EXPECT_EQ(2, edit.SelStart());
    // A marker without text pastes nothing either.
    SetOption(edit, veoBlockSelection, true);
    Clipboard().SetData(TVelinEdit::ColumnBlockClipboardFormat(), {2});
    edit.PasteFromClipboard();
    EXPECT_EQ(u"hello", edit.Text());
}

TEST_F(EditClipboard, HugeSelectionsRoundTrip) {
    UnicodeString text;
    for (int i = 0; i < 100000; ++i) {
        if (i > 0) text += u"\r\n";
        text += u"line " + UnicodeString(size_t(i % 50), u'x');
    }
    edit.SetText(text);
    edit.SelectAll();
    edit.CopyToClipboard();
    // The sizes, 3,149,998 units, are compared first; the contents are compared after the paste,
    // which covers both directions at once.
    EXPECT_EQ(text.size(), Clipboard().Text().size());
    other.PasteFromClipboard();
    EXPECT_EQ(text, other.Text());
    EXPECT_EQ(int32_t(text.size()), other.SelStart());
    Check(other);
}

TEST_F(EditClipboard, PlainClipboardDropsStyleCodes) {
    edit.SetStaticFormat(true);
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, "\x02b" would be the single character 0x2B instead of the style code and a "b".
    edit.SetText(u"a \x02"
                 u"bold\x02 c");
    const UnicodeString raw = u"a \x02"
                              u"bold\x02 c";
    ASSERT_EQ(raw, edit.Text());
    edit.SelectAll();
    edit.CopyToClipboard();
    EXPECT_EQ(raw, Clipboard().Text());
    SetOption(edit, veoPlainClipboard, true);
    edit.SelectAll();
    edit.CopyToClipboard();
    EXPECT_EQ(u"a bold c", Clipboard().Text());
}

TEST_F(EditClipboard, InsertBlockPlacesEachLineAtTheCaretsColumn) {
    const struct {
        const char* name;
        const char16_t* text;
        int32_t caret;
        const char16_t* block;
        const char16_t* after;
        // The caret ends behind the part placed on the last line. For "aXbc", CR LF, "dYef" that
        // is 4 + 2 + 2 = 8. In the padding case the second line "x" gets one space to reach column
        // 2, and the caret stands at 7 + 2 = 9.
        int32_t caretAfter;
    } cases[] = {
        {"CR LF lines", u"abc\r\ndef", 1, u"X\r\nY", u"aXbc\r\ndYef", 8},
        {"CR and LF alone split too", u"abc\r\ndef\r\nghi", 1, u"X\rY\nZ", u"aXbc\r\ndYef\r\ngZhi", 14},
        {"a final break opens no line", u"abc", 0, u"X\r\n", u"Xabc", 1},
        {"empty lines pad only", u"abcd\r\nx", 2, u"X\r\n\r\n", u"abXcd\r\nx ", 9},
        {"nothing to insert", u"abc", 1, u"", u"abc", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit.SetText(c.text);
        edit.SetSelStart(c.caret);
        edit.InsertBlock(c.block);
        EXPECT_EQ(c.after, edit.Text());
        EXPECT_EQ(c.caretAfter, edit.SelStart());
        EXPECT_EQ(0, edit.LockedCount());
        Check(edit);
    }
}

TEST_F(EditClipboard, PasteKeepsTheBlockWithNoOverwriteBlocks) {
    Clipboard().SetText(u"ZZ");
    SetOption(edit, veoNoOverwriteBlocks, true);
    edit.SetText(u"hello world");
    edit.SetSelStart(5);
    // A negative length selects leftward from SelStart, so "hello" is selected while the insertion
    // point stays at 5, behind it.
    edit.SetSelLength(-5);
    edit.PasteFromClipboard();
    // The selection collapses at the caret instead of being replaced.
    EXPECT_EQ(u"helloZZ world", edit.Text());
    // With persistent blocks added, the selection is no longer given up: the paste goes in at 5
    // and moves the caret to 7, while the selected range still spans "hello". It is therefore read
    // through its two navigators and not from the caret.
    SetOption(edit, veoPersistentBlocks, true);
    edit.SetSelStart(5);
    edit.SetSelLength(-5);
    edit.PasteFromClipboard();
    EXPECT_EQ(u"helloZZZZ world", edit.Text());
    EXPECT_EQ(7, edit.SelStart());
    EXPECT_EQ(u"hello", edit.GetTextPart(edit.SelStartNav()->Pos(), edit.SelStopNav()->Pos()));
    EXPECT_EQ(0, edit.LockedCount());
}

TEST_F(EditClipboard, EditActionQueriesFollowTheState) {
    const struct {
        const char* name;
        const char16_t* text;
        int32_t selLength;
        bool readOnly, displayOnly;
        // Expected answers in the order they are checked below. Read-only refuses what changes the
        // text but still allows copying and selecting; display-only refuses all five. Empty text
        // can be pasted into but has nothing to select.
        bool cut, copy, paste, selectAll, del;
    } cases[] = {
        {"selection", u"abc", 2, false, false, true, true, true, true, true},
        {"no selection", u"abc", 0, false, false, false, false, true, true, false},
        {"read-only", u"abc", 2, true, false, false, true, false, true, false},
        {"display-only", u"abc", 2, false, true, false, false, false, false, false},
        {"empty text", u"", 0, false, false, false, false, true, false, false},
    };
    Board().Clear(); // CanPaste does not ask the clipboard
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are cleared before the text and selection are set up, so that a case does not
        // inherit the state of the one before it.
        edit.SetReadOnly(false);
        edit.SetDisplayOnly(false);
        edit.SetText(c.text);
        edit.SetSelStart(0);
        edit.SetSelLength(c.selLength);
        edit.SetReadOnly(c.readOnly);
        edit.SetDisplayOnly(c.displayOnly);
        EXPECT_EQ(c.cut, edit.CanCut());
        EXPECT_EQ(c.copy, edit.CanCopy());
        EXPECT_EQ(c.paste, edit.CanPaste());
        EXPECT_EQ(c.selectAll, edit.CanSelectAll());
        EXPECT_EQ(c.del, edit.CanDelete());
    }
}

TEST_F(EditClipboard, PopupItemsAreEnabledByStateAndRunTheirCommands) {
    auto& menus = headless::InstallHeadlessBackEnd().HeadlessMenus();
    TPopupMenu* menu = edit.InternalPopup();
    ASSERT_EQ(menu, edit.InternalPopup()); // created once
    ASSERT_EQ(8, menu->Items().Count());
    // Tags in menu order. Tag 0 at index 6 is the separator shown as "-" below; index 2 carries
    // the same tag.
    const int tags[] = {100, 101, 0, 102, 103, 104, 0, 105};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tags[i], menu->Items().Items(i)->Tag());
    int opened = 0;
    edit.OnInternalPopup = [&](TObject* Sender) {
        EXPECT_EQ(menu, Sender);
        ++opened;
    };
    const struct {
        const char* name;
        int32_t selLength;
        bool readOnly;
        bool clipboardText;
        std::vector<std::string> items; // the last five
    } cases[] = {
        {"selection and clipboard text", 2, false, true, {"Cu&t", "&Copy", "&Paste", "-", "&Select all"}},
        {"no selection", 0, false, true, {"(Cu&t)", "(&Copy)", "&Paste", "-", "&Select all"}},
        {"empty clipboard", 2, false, false, {"Cu&t", "&Copy", "(&Paste)", "-", "&Select all"}},
        {"read-only", 2, true, true, {"(Cu&t)", "&Copy", "(&Paste)", "-", "&Select all"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board().Clear();
        // Unlike CanPaste, the menu's Paste item does depend on the clipboard: without text there
        // it is disabled, which the item list shows by parentheses.
        if (c.clipboardText) Clipboard().SetText(u"clip");
        edit.SetReadOnly(c.readOnly);
        edit.SetText(u"hello");
        edit.SetSelStart(0);
        edit.SetSelLength(c.selLength);
        menu->Popup(0, 0);
        const std::vector<std::string> items = menus.LastItems();
        ASSERT_EQ(8u, items.size());
        EXPECT_EQ(c.items, std::vector<std::string>(items.begin() + 3, items.end()));
    }
    EXPECT_EQ(4, opened);

    edit.SetReadOnly(false);
    edit.SetText(u"hello world");
    HeadlessHost(edit);
    // The steps build on each other: copy "hello", cut it, paste it back at the caret, select
    // everything, copy again. The last step proves the select-all, since the clipboard grows from
    // "hello" to "hello world".
    const struct {
        int index;
        const char16_t* text;
        const char16_t* clip;
    } commands[] = {
        {4, u"hello world", u"hello"}, // copy
        {3, u" world", u"hello"},      // cut
        {5, u"hello world", u"hello"}, // paste at the caret
        {7, u"hello world", u"hello"}, // select all
        {4, u"hello world", u"hello world"},
    };
    edit.SetSelStart(0);
    edit.SetSelLength(5);
    for (const auto& c : commands) {
        SCOPED_TRACE(testing::Message() << "item " << c.index);
        menu->Popup(0, 0);
        menus.Choose(c.index);
        EXPECT_EQ(c.text, edit.Text());
        EXPECT_EQ(c.clip, Clipboard().Text());
    }
    // SelLength is negative when the selection runs leftward from SelStart, so its size is
    // compared without regard to direction.
    EXPECT_EQ(edit.CharCount(), edit.SelLength() < 0 ? -edit.SelLength() : edit.SelLength());

    // Undo and redo follow the undo list: the paste is undone and done again.
    menu->Popup(0, 0);
    EXPECT_EQ("&Undo", menus.LastItems()[0]);
    EXPECT_EQ("(&Redo)", menus.LastItems()[1]);
    menus.Choose(0);
    EXPECT_EQ(u" world", edit.Text());
    menu->Popup(0, 0);
    EXPECT_EQ("&Redo", menus.LastItems()[1]);
    menus.Choose(1);
    EXPECT_EQ(u"hello world", edit.Text());
}

TEST_F(EditClipboard, WindowMessagesCutCopyAndPaste) {
    edit.SetText(u"one two");
    auto& host = HeadlessHost(edit);
    edit.SetSelStart(0);
    edit.SetSelLength(4);
    host.Send(WM_COPY);
    EXPECT_EQ(u"one ", Clipboard().Text());
    host.Send(WM_CUT);
    EXPECT_EQ(u"two", edit.Text());
    edit.SetSelStart(3);
    host.Send(WM_PASTE);
    EXPECT_EQ(u"twoone ", edit.Text());
}

TEST_F(EditClipboard, AFreedPopupIsCreatedAgain) {
    TPopupMenu* first = edit.InternalPopup();
    // The menu is deleted from outside the editor, which has to forget its pointer; if it kept it,
    // the next InternalPopup would return a dangling one. The two addresses are not compared,
    // because the allocator may hand out the same one again.
    delete first;
    TPopupMenu* second = edit.InternalPopup();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(8, second->Items().Count());
}

TEST_F(EditClipboard, ClipboardTextIsReadWithinItsBlock) {
    const struct {
        const char* name;
        // Raw bytes of the block, two per character with the low byte first. Five bytes hold two
        // whole characters, "ab", and the odd byte is dropped; reading has to stop at the block's
        // end even where no zero unit closes the text.
        std::vector<uint8_t> bytes;
        const char16_t* after;
    } cases[] = {
        {"no terminator, odd trailing byte", {'a', 0, 'b', 0, 'c'}, u"<ab>"},
        {"a zero unit ends the text", {'a', 0, 0, 0, 'b', 0}, u"<a>"},
        {"an empty block", {}, u"<>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board().Clear();
        Board().SetData(CF_UNICODETEXT, c.bytes);
        edit.SetText(u"<>");
        edit.SetSelStart(1);
        edit.PasteFromClipboard();
        EXPECT_EQ(c.after, edit.Text());
    }
}

TEST_F(EditClipboard, AHandlerFailingAsTheKeptBlockEndsFailsThePaste) {
    // The change report comes as the kept block's lock is released; what its handler raises
    // reaches the caller of the paste, with the text pasted and no lock left behind.
    Clipboard().SetText(u"ZZ");
    SetOption(edit, veoNoOverwriteBlocks, true);
    SetOption(edit, veoPersistentBlocks, true);
    edit.SetText(u"hello world");
    edit.SetSelStart(5);
    edit.SetSelLength(-5);
    // Lets the handler be switched off after each expected failure, so that the checks that follow
    // run without it raising again.
    bool fail = true;
    edit.OnChange = [&](TObject*) {
        if (fail) throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(edit.PasteFromClipboard(), std::runtime_error);
    fail = false;
    EXPECT_EQ(u"helloZZ world", edit.Text());
    EXPECT_EQ(0, edit.LockedCount());
    Check(edit);
    // And the same for a column block inserted with the block kept.
    fail = true;
    // The selection is still kept from the paste, so InsertBlock takes the same path: the
    // handler's exception must reach the caller and the lock count must still return to 0.
    EXPECT_THROW(edit.InsertBlock(u"ab\r\ncd"), std::runtime_error);
    fail = false;
    EXPECT_EQ(0, edit.LockedCount());
    Check(edit);
}
